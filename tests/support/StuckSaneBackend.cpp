// A SANE backend for tests ("stuck", loaded by libsane from libsane-stuck.so.1): one device
// that delivers small grey pages and can be told, through its option "stop-answering", to
// stop answering at one call for good, as a scanner that hangs does:
//   "never"  - answers everything; the feeder holds three sheets;
//   "read"   - the first page arrives, then reading never returns (use the feeder);
//   "cancel" - every cancel waits for ever, the one at the end of a page too;
//   "close"  - closing waits for ever.
// Like a backend that ends its threads at exit, its sane_exit waits for a call that never
// returned; otherwise it closes the devices still open.
#include <sane/sane.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{

constexpr int kWidth = 40;
constexpr int kHeight = 30;
constexpr SANE_Byte kGrey = 200;
constexpr int kFeederSheets = 3;

enum Option { NumOptions, Source, StopAnswering, OptionCount };

SANE_String_Const sources[] = {"Flatbed", "Automatic Document Feeder", nullptr};
SANE_String_Const stops[] = {"never", "read", "cancel", "close", nullptr};

struct Device {
    std::string source = "Flatbed";
    std::string stop = "never";
    int sheets = 0; // started from the feeder
    bool scanning = false;
    int sent = 0;
    SANE_Option_Descriptor options[OptionCount]{};
};

std::mutex devicesLock;
std::vector<Device *> openDevices;

const SANE_Device device0{"0", "Test", "scanner that stops answering", "virtual device"};
const SANE_Device *deviceList[] = {&device0, nullptr};

std::atomic<int> callsNeverReturning{0};

[[noreturn]] void neverAnswer()
{
    ++callsNeverReturning;
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

void describe(Device &d)
{
    SANE_Option_Descriptor &count = d.options[NumOptions];
    count.name = "";
    count.title = "Number of options";
    count.type = SANE_TYPE_INT;
    count.size = sizeof(SANE_Word);
    count.cap = SANE_CAP_SOFT_DETECT;
    const auto stringList = [](SANE_Option_Descriptor &o, const char *name, SANE_String_Const *values) {
        o.name = name;
        o.title = name;
        o.desc = name;
        o.type = SANE_TYPE_STRING;
        o.size = 32;
        o.cap = SANE_CAP_SOFT_DETECT | SANE_CAP_SOFT_SELECT;
        o.constraint_type = SANE_CONSTRAINT_STRING_LIST;
        o.constraint.string_list = values;
    };
    stringList(d.options[Source], "source", sources);
    stringList(d.options[StopAnswering], "stop-answering", stops);
}

bool listed(SANE_String_Const *values, const char *value)
{
    for (int i = 0; values[i]; ++i)
        if (std::strcmp(values[i], value) == 0)
            return true;
    return false;
}

} // namespace

extern "C" {

// For the tests: how many calls are waiting for ever now (a cancel is certain to find the
// device stuck only once this has grown).
int stuck_backend_calls_waiting()
{
    return callsNeverReturning;
}

SANE_Status sane_stuck_init(SANE_Int *version, SANE_Auth_Callback)
{
    if (version)
        *version = SANE_VERSION_CODE(SANE_CURRENT_MAJOR, 0, 0);
    return SANE_STATUS_GOOD;
}

void sane_stuck_close(SANE_Handle handle);
void sane_stuck_cancel(SANE_Handle handle);

void sane_stuck_exit()
{
    if (callsNeverReturning > 0)
        neverAnswer();
    std::vector<Device *> still;
    {
        const std::lock_guard lock(devicesLock);
        still = openDevices;
    }
    for (Device *d : still)
        sane_stuck_close(d);
}

SANE_Status sane_stuck_get_devices(const SANE_Device ***list, SANE_Bool)
{
    *list = deviceList;
    return SANE_STATUS_GOOD;
}

SANE_Status sane_stuck_open(SANE_String_Const name, SANE_Handle *handle)
{
    if (name && name[0] && std::strcmp(name, device0.name) != 0)
        return SANE_STATUS_INVAL;
    auto *d = new Device;
    describe(*d);
    const std::lock_guard lock(devicesLock);
    openDevices.push_back(d);
    *handle = d;
    return SANE_STATUS_GOOD;
}

void sane_stuck_close(SANE_Handle handle)
{
    auto *d = static_cast<Device *>(handle);
    sane_stuck_cancel(d);
    if (d->stop == "close")
        neverAnswer();
    {
        const std::lock_guard lock(devicesLock);
        openDevices.erase(std::remove(openDevices.begin(), openDevices.end(), d), openDevices.end());
    }
    delete d;
}

const SANE_Option_Descriptor *sane_stuck_get_option_descriptor(SANE_Handle handle, SANE_Int option)
{
    if (option < 0 || option >= OptionCount)
        return nullptr;
    return &static_cast<Device *>(handle)->options[option];
}

SANE_Status sane_stuck_control_option(SANE_Handle handle, SANE_Int option, SANE_Action action, void *value,
                                      SANE_Int *info)
{
    auto *d = static_cast<Device *>(handle);
    if (info)
        *info = 0;
    if (option < 0 || option >= OptionCount || d->scanning)
        return SANE_STATUS_INVAL;
    std::string &text = option == Source ? d->source : d->stop;
    if (action == SANE_ACTION_GET_VALUE) {
        if (option == NumOptions)
            *static_cast<SANE_Word *>(value) = OptionCount;
        else
            std::strcpy(static_cast<char *>(value), text.c_str());
        return SANE_STATUS_GOOD;
    }
    if (action != SANE_ACTION_SET_VALUE || option == NumOptions)
        return SANE_STATUS_INVAL;
    const char *wanted = static_cast<const char *>(value);
    if (!listed(option == Source ? sources : stops, wanted))
        return SANE_STATUS_INVAL;
    text = wanted;
    return SANE_STATUS_GOOD;
}

SANE_Status sane_stuck_get_parameters(SANE_Handle, SANE_Parameters *p)
{
    p->format = SANE_FRAME_GRAY;
    p->last_frame = SANE_TRUE;
    p->bytes_per_line = kWidth;
    p->pixels_per_line = kWidth;
    p->lines = kHeight;
    p->depth = 8;
    return SANE_STATUS_GOOD;
}

SANE_Status sane_stuck_start(SANE_Handle handle)
{
    auto *d = static_cast<Device *>(handle);
    if (d->source != "Flatbed" && d->sheets == kFeederSheets)
        return SANE_STATUS_NO_DOCS;
    ++d->sheets;
    d->scanning = true;
    d->sent = 0;
    return SANE_STATUS_GOOD;
}

SANE_Status sane_stuck_read(SANE_Handle handle, SANE_Byte *data, SANE_Int max, SANE_Int *length)
{
    auto *d = static_cast<Device *>(handle);
    *length = 0;
    if (!d->scanning)
        return SANE_STATUS_INVAL;
    if (d->stop == "read" && d->sheets > 1)
        neverAnswer();
    const int left = kWidth * kHeight - d->sent;
    if (left == 0)
        return SANE_STATUS_EOF;
    const int n = std::min(left, max);
    std::memset(data, kGrey, size_t(n));
    d->sent += n;
    *length = n;
    return SANE_STATUS_GOOD;
}

void sane_stuck_cancel(SANE_Handle handle)
{
    auto *d = static_cast<Device *>(handle);
    if (d->stop == "cancel")
        neverAnswer();
    d->scanning = false;
}

SANE_Status sane_stuck_set_io_mode(SANE_Handle, SANE_Bool nonBlocking)
{
    return nonBlocking ? SANE_STATUS_UNSUPPORTED : SANE_STATUS_GOOD;
}

SANE_Status sane_stuck_get_select_fd(SANE_Handle, SANE_Int *)
{
    return SANE_STATUS_UNSUPPORTED;
}

} // extern "C"

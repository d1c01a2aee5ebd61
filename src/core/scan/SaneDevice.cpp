/*
 * Wraps the SANE scanner library for the program. One process-wide library object runs sane_init
 * once and lists devices. A SaneDevice opens a handle, copies each option descriptor and its
 * current value into a SaneOption list, and rebuilds that list after every option write or button
 * press. readPage loops over frames: it starts each frame, checks the frame layout, and feeds the
 * bytes from sane_read through FrameAssembler into one QImage until the last frame ends. Cancel
 * and close calls record their start time in an atomic, so another thread can see how long the
 * device has been stuck stopping.
 */
#include "core/scan/SaneDevice.h"

#include "core/common/Error.h"

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <QThread>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <vector>

namespace dz
{

// Joins vendor and model with one space and trims the result, so a missing vendor or model leaves
// no stray space: vendor "" and model "X" give "X".
QString SaneDeviceInfo::label() const
{
    return QStringLiteral("%1 %2").arg(vendor, model).trimmed();
}

// Known statuses get fixed user-facing messages. Any other status falls back to the library's own
// text from sane_strstatus.
QString saneStatusText(int status)
{
    switch (status) {
    case SANE_STATUS_JAMMED:
        return QStringLiteral("扫描仪卡纸");
    case SANE_STATUS_COVER_OPEN:
        return QStringLiteral("扫描仪盖板打开");
    case SANE_STATUS_IO_ERROR:
        return QStringLiteral("扫描仪输入输出错误");
    case SANE_STATUS_DEVICE_BUSY:
        return QStringLiteral("扫描仪正忙");
    case SANE_STATUS_ACCESS_DENIED:
        return QStringLiteral("无权访问扫描仪");
    case SANE_STATUS_NO_DOCS:
        return QStringLiteral("送纸器中没有文档");
    case SANE_STATUS_NO_MEM:
        return QStringLiteral("扫描仪内存不足");
    case SANE_STATUS_INVAL:
        return QStringLiteral("扫描仪参数无效");
    case SANE_STATUS_UNSUPPORTED:
        return QStringLiteral("扫描仪不支持该操作");
    case SANE_STATUS_CANCELLED:
        return QStringLiteral("扫描已取消");
    default:
        return QString::fromUtf8(sane_strstatus(SANE_Status(status)));
    }
}

// ---------------------------------------------------------------- library

SaneLibrary &SaneLibrary::instance()
{
    // A function-local static, so it is built on the first call with thread-safe initialisation
    // and destroyed at program exit, which runs the destructor below.
    static SaneLibrary library;
    return library;
}

SaneLibrary::SaneLibrary()
{
    // Network backends write to sockets the scanner may have closed; that must end the
    // scan with an I/O error, not the program.
    std::signal(SIGPIPE, SIG_IGN);
    SANE_Int version = 0;
    // m_ok records only whether sane_init succeeded. The reported version is not used.
    m_ok = sane_init(&version, nullptr) == SANE_STATUS_GOOD;
}

SaneLibrary::~SaneLibrary()
{
    // sane_exit runs only after a successful init and only while m_callLeftRunning is false.
    if (m_ok && !m_callLeftRunning)
        sane_exit();
}

// Returns an empty list when the library failed to initialise or the device query fails.
QList<SaneDeviceInfo> SaneLibrary::devices()
{
    QList<SaneDeviceInfo> result;
    if (!m_ok)
        return result;
    const SANE_Device **list = nullptr;
    // Passing SANE_FALSE as local_only lets backends also report network devices.
    if (sane_get_devices(&list, SANE_FALSE) != SANE_STATUS_GOOD || !list)
        return result;
    // The device array ends with a null pointer.
    for (int i = 0; list[i]; ++i) {
        const SANE_Device *dev = list[i];
        result.append({QString::fromUtf8(dev->name), QString::fromUtf8(dev->vendor),
                       QString::fromUtf8(dev->model), QString::fromUtf8(dev->type)});
    }
    return result;
}

// ---------------------------------------------------------------- frames

QString saneFrameLayoutProblem(const SaneFrameLayout &l)
{
    const QString invalid = QStringLiteral("扫描仪送来的图像参数无效（每行 %1 像素、%2 字节，%3 行，%4 位）")
                                .arg(l.pixelsPerLine)
                                .arg(l.bytesPerLine)
                                .arg(l.lines)
                                .arg(l.depth);
    // The side limit is 100000 and the pixel cap is 512 Mi, which is 536,870,912 pixels.
    constexpr qint64 kMaxSide = 100000;
    constexpr qint64 kMaxPixels = 512LL * 1024 * 1024;
    // In SANE, lines = -1 means the page length is unknown (hand scanners), so -1 passes. Zero and
    // any other negative value are rejected.
    if (l.pixelsPerLine <= 0 || l.pixelsPerLine > kMaxSide || l.lines > kMaxSide || l.lines == 0 ||
        l.lines < -1)
        return invalid;
    // The area is checked only when the length is known. For example, 100000 × 6000 = 6e8 is over
    // the cap and is rejected.
    if (l.lines > 0 && qint64(l.pixelsPerLine) * l.lines > kMaxPixels)
        return invalid;
    if (l.depth != 1 && l.depth != 8 && l.depth != 16)
        return QStringLiteral("扫描仪送来的图像格式不受支持");
    // Minimum bytes per row, rounded up to whole bytes. An 8-bit RGB row of 1000 pixels gives 3000
    // samples and 3000 bytes. A 1-bit gray row of 1001 pixels gives (1001 + 7) / 8 = 126 bytes.
    const qint64 samples = qint64(l.pixelsPerLine) * (l.format == SANE_FRAME_RGB ? 3 : 1);
    const qint64 needed = (samples * l.depth + 7) / 8;
    if (l.format == SANE_FRAME_RGB && l.depth == 1)
        return QStringLiteral("扫描仪送来的图像格式不受支持");
    // A row shorter than the data it must carry is rejected. Padding is accepted up to four times
    // the needed size plus 64 KiB.
    if (l.bytesPerLine < needed || l.bytesPerLine > 4 * needed + 65536)
        return invalid;
    return QString();
}

namespace
{

// Assembles the rows sane_read hands out in pieces of any length into the page image,
// converting each row as soon as it is complete, so the raw bytes are never held whole.
class FrameAssembler
{
  public:
    // Returns false for a frame layout we cannot store.
    bool begin(const SANE_Parameters &p, QImage &image)
    {
        // Each frame resets the row buffer and counters. The buffer keeps at least one byte even
        // before the layout checks below reject a zero width.
        m_p = p;
        m_row.assign(size_t(std::max(p.bytes_per_line, 1)), 0);
        m_filled = 0;
        m_line = 0;
        if (p.pixels_per_line <= 0 || p.bytes_per_line <= 0)
            return false;
        if (p.depth != 1 && p.depth != 8 && p.depth != 16)
            return false;
        // -1 marks interleaved gray or RGB frames. The values 0 to 2 select which byte of each
        // RGB888 pixel a single-colour frame of a three-pass scan writes.
        m_channel = -1;
        switch (p.format) {
        case SANE_FRAME_GRAY:
            break;
        case SANE_FRAME_RGB:
            break;
        case SANE_FRAME_RED:
            m_channel = 0;
            break;
        case SANE_FRAME_GREEN:
            m_channel = 1;
            break;
        case SANE_FRAME_BLUE:
            m_channel = 2;
            break;
        default:
            return false;
        }
        // 1-bit gray becomes Mono and 8- or 16-bit gray becomes Grayscale8. Every colour frame
        // type becomes RGB888.
        QImage::Format format = QImage::Format_RGB888;
        if (p.format == SANE_FRAME_GRAY)
            format = p.depth == 1 ? QImage::Format_Mono : QImage::Format_Grayscale8;
        // The image is reused when its format and width already match, so the red, green and blue
        // frames land in one picture. An unknown length starts at 256 rows, and storeRow grows it
        // as needed.
        if (image.isNull() || image.format() != format || image.width() != p.pixels_per_line) {
            const int height = p.lines > 0 ? p.lines : 256;
            image = QImage(p.pixels_per_line, height, format);
            if (image.isNull())
                return false;
            // Index 0 is black and index 1 is white, which the inversion in storeRow relies on.
            if (format == QImage::Format_Mono)
                image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
            // Every row is written before the page is handed on (rows never sent are cut
            // off), except where one colour frame of a three-pass scan comes up short.
            if (m_channel >= 0)
                image.fill(Qt::white);
        }
        m_image = &image;
        return true;
    }

    // Data arrives in chunks of any length. Example with 3000-byte rows: a 7000-byte chunk stores
    // two rows directly and buffers 1000 bytes. A following 2500-byte chunk completes that row
    // with 2000 bytes and buffers the remaining 500.
    void feed(const SANE_Byte *data, int length)
    {
        const int rowBytes = int(m_row.size());
        while (length > 0) {
            if (m_filled == 0 && length >= rowBytes) {
                // Whole rows straight from the device's buffer, without the row copy.
                storeRow(data);
                data += rowBytes;
                length -= rowBytes;
                continue;
            }
            // Takes no more than the partial row still lacks, so a row never swallows bytes of the
            // next one.
            const int take = std::min(length, int(m_row.size()) - m_filled);
            std::memcpy(m_row.data() + m_filled, data, size_t(take));
            m_filled += take;
            data += take;
            length -= take;
            if (m_filled == rowBytes) {
                storeRow(m_row.data());
                m_filled = 0;
            }
        }
    }

    // Rows completed so far in this frame.
    int lines() const { return m_line; }

  private:
    void storeRow(const SANE_Byte *src)
    {
        QImage &img = *m_image;
        // The image doubles in height (at least 256 rows) and the written rows are copied over. If
        // that allocation fails, the row is neither stored nor counted.
        if (m_line >= img.height()) {
            // Unknown page length (hand scanners) or a device sending more than it said.
            QImage bigger(img.width(), std::max(img.height() * 2, 256), img.format());
            if (bigger.isNull())
                return;
            // Copying the colour table keeps Mono's black and white mapping. The white fill keeps
            // channels that are never written white in single-colour frames.
            bigger.setColorTable(img.colorTable());
            if (m_channel >= 0)
                bigger.fill(Qt::white);
            for (int y = 0; y < img.height(); ++y)
                std::memcpy(bigger.scanLine(y), img.constScanLine(y), size_t(img.bytesPerLine()));
            img = std::move(bigger);
        }
        uchar *dst = img.scanLine(m_line);
        const int w = img.width();
        // SANE sends 16-bit samples in host byte order. Shifting right by 8 keeps the high byte,
        // so 0xABCD becomes 0xAB.
        const auto sample16 = [src](int i) {
            quint16 v;
            std::memcpy(&v, src + 2 * i, 2);
            return uchar(v >> 8);
        };
        // Bits are read most significant first within each byte. Pixel 10 is byte 1, shifted right
        // by 5.
        const auto bit = [src](int i) { return (src[i >> 3] >> (7 - (i & 7))) & 1; };
        if (m_channel >= 0) {
            for (int x = 0; x < w; ++x) {
                // A single-colour frame writes one byte of each RGB triplet. 1-bit samples become
                // 0 or 255.
                uchar v = m_p.depth == 8 ? src[x] : m_p.depth == 16 ? sample16(x) : uchar(bit(x) ? 255 : 0);
                dst[3 * x + m_channel] = v;
            }
        } else if (img.format() == QImage::Format_Mono) {
            // The device sends 1 for black; the page convention has 0 for black.
            const int n = std::min(int(m_row.size()), int(img.bytesPerLine()));
            for (int i = 0; i < n; ++i)
                dst[i] = uchar(~src[i]);
        } else {
            // RGB888 holds three samples per pixel. The 8-bit copy is clipped to the row length
            // the device sends.
            const int samples = img.format() == QImage::Format_RGB888 ? 3 * w : w;
            if (m_p.depth == 8)
                std::memcpy(dst, src, size_t(std::min<int>(samples, int(m_row.size()))));
            else if (m_p.depth == 16)
                for (int i = 0; i < samples; ++i)
                    dst[i] = sample16(i);
            else
                for (int i = 0; i < samples; ++i)
                    dst[i] = bit(i) ? 255 : 0;
        }
        ++m_line;
    }

    // Parameters of the frame in progress.
    SANE_Parameters m_p{};
    // Holds a row that arrived split across reads.
    std::vector<SANE_Byte> m_row;
    // Bytes of the partial row held so far.
    int m_filled = 0;
    // The next row to write, which is also the count of rows completed in this frame.
    int m_line = 0;
    int m_channel = -1;
    // Points at the caller's image, so that image must outlive every feed call.
    QImage *m_image = nullptr;
};

// A null library string becomes a null QString instead of being read.
QString fromSane(SANE_String_Const s)
{
    return s ? QString::fromUtf8(s) : QString();
}

} // namespace

// ---------------------------------------------------------------- device

struct SaneDevice::Private {
    // Null before a successful open and after close.
    SANE_Handle handle = nullptr;
    QString name;
    QList<SaneOption> options;
    // steady_clock ticks at which the running cancel or close began; 0 while none runs.
    std::atomic<std::chrono::steady_clock::rep> stoppingSince{0};

    // A device call that ends a scan, timed so that the window can stop waiting for a
    // device that does not answer it.
    template <class F> void stopping(F &&call)
    {
        // The tick count is raised to at least 1, so a clock reading of 0 is never mistaken for
        // "nothing running". It is atomic because another thread reads it through
        // SaneDevice::stoppingSince.
        stoppingSince = std::max<std::chrono::steady_clock::rep>(
            1, std::chrono::steady_clock::now().time_since_epoch().count());
        call();
        stoppingSince = 0;
    }

    void cancelScan()
    {
        stopping([this] { sane_cancel(handle); });
    }

    // Option 0 holds the option count including itself, so descriptors are read from 1. Each group
    // entry sets the group name for the options after it.
    void reload()
    {
        options.clear();
        SANE_Int count = 0;
        if (sane_control_option(handle, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD)
            return;
        QString group;
        for (int i = 1; i < count; ++i) {
            const SANE_Option_Descriptor *desc = sane_get_option_descriptor(handle, i);
            if (!desc)
                continue;
            SaneOption o;
            o.index = i;
            o.name = desc->name ? QByteArray(desc->name) : QByteArray();
            o.title = fromSane(desc->title);
            o.description = fromSane(desc->desc);
            switch (desc->type) {
            case SANE_TYPE_BOOL:
                o.type = SaneOption::Type::Bool;
                break;
            case SANE_TYPE_INT:
                o.type = SaneOption::Type::Int;
                break;
            case SANE_TYPE_FIXED:
                o.type = SaneOption::Type::Fixed;
                break;
            case SANE_TYPE_STRING:
                o.type = SaneOption::Type::String;
                break;
            case SANE_TYPE_BUTTON:
                o.type = SaneOption::Type::Button;
                break;
            case SANE_TYPE_GROUP:
                o.type = SaneOption::Type::Group;
                break;
            }
            if (o.type == SaneOption::Type::Group) {
                group = o.title;
                o.group = group;
                options.append(o);
                continue;
            }
            o.group = group;
            switch (desc->unit) {
            case SANE_UNIT_PIXEL:
                o.unit = SaneOption::Unit::Pixel;
                break;
            case SANE_UNIT_BIT:
                o.unit = SaneOption::Unit::Bit;
                break;
            case SANE_UNIT_MM:
                o.unit = SaneOption::Unit::Mm;
                break;
            case SANE_UNIT_DPI:
                o.unit = SaneOption::Unit::Dpi;
                break;
            case SANE_UNIT_PERCENT:
                o.unit = SaneOption::Unit::Percent;
                break;
            case SANE_UNIT_MICROSECOND:
                o.unit = SaneOption::Unit::Microsecond;
                break;
            default:
                o.unit = SaneOption::Unit::None;
                break;
            }
            const bool numeric =
                desc->type == SANE_TYPE_INT || desc->type == SANE_TYPE_FIXED || desc->type == SANE_TYPE_BOOL;
            // Numeric options hold size / sizeof(SANE_Word) values, with a minimum of one. Size 16
            // with 4-byte words gives 4 values. A string counts as one value.
            o.valueCount = numeric ? std::max<int>(1, desc->size / int(sizeof(SANE_Word))) : 1;
            o.softSelect = SANE_OPTION_IS_SETTABLE(desc->cap);
            o.softDetect = (desc->cap & SANE_CAP_SOFT_DETECT) != 0;
            o.inactive = !SANE_OPTION_IS_ACTIVE(desc->cap);
            o.advanced = (desc->cap & SANE_CAP_ADVANCED) != 0;
            o.automatic = (desc->cap & SANE_CAP_AUTOMATIC) != 0;
            // Fixed values are 16.16 fixed point and are converted back to double with SANE_UNFIX.
            const auto number = [&](SANE_Word w) {
                return desc->type == SANE_TYPE_FIXED ? SANE_UNFIX(w) : double(w);
            };
            switch (desc->constraint_type) {
            case SANE_CONSTRAINT_RANGE:
                if (desc->constraint.range) {
                    o.constraint = SaneOption::Constraint::Range;
                    o.min = number(desc->constraint.range->min);
                    o.max = number(desc->constraint.range->max);
                    o.quant = number(desc->constraint.range->quant);
                }
                break;
            case SANE_CONSTRAINT_WORD_LIST:
                if (desc->constraint.word_list) {
                    o.constraint = SaneOption::Constraint::WordList;
                    // word_list[0] holds the count, and the values follow from index 1.
                    for (int k = 1; k <= desc->constraint.word_list[0]; ++k)
                        o.words.append(number(desc->constraint.word_list[k]));
                }
                break;
            case SANE_CONSTRAINT_STRING_LIST:
                if (desc->constraint.string_list) {
                    o.constraint = SaneOption::Constraint::StringList;
                    // The string list ends with a null pointer.
                    for (int k = 0; desc->constraint.string_list[k]; ++k)
                        o.strings.append(fromSane(desc->constraint.string_list[k]));
                }
                break;
            default:
                break;
            }
            // Only active, readable, single-valued, non-button options get a current value. All
            // others keep an invalid QVariant.
            if (!o.inactive && o.softDetect && o.valueCount == 1 && o.type != SaneOption::Type::Button &&
                desc->size > 0) {
                // The buffer is one byte longer than the option and zero-filled, so a string value
                // always ends in a terminator.
                std::vector<char> buf(size_t(desc->size) + 1, 0);
                if (sane_control_option(handle, i, SANE_ACTION_GET_VALUE, buf.data(), nullptr) ==
                    SANE_STATUS_GOOD) {
                    SANE_Word w;
                    std::memcpy(&w, buf.data(), sizeof w);
                    switch (desc->type) {
                    case SANE_TYPE_BOOL:
                        o.value = w != SANE_FALSE;
                        break;
                    case SANE_TYPE_INT:
                        o.value = int(w);
                        break;
                    case SANE_TYPE_FIXED:
                        o.value = SANE_UNFIX(w);
                        break;
                    case SANE_TYPE_STRING:
                        o.value = QString::fromUtf8(buf.data());
                        break;
                    default:
                        break;
                    }
                }
            }
            options.append(o);
        }
    }

    // Group entries never match. The returned pointer lives only until the next reload clears the
    // list.
    const SaneOption *find(const QByteArray &n) const
    {
        for (const SaneOption &o : options)
            if (o.name == n && o.type != SaneOption::Type::Group)
                return &o;
        return nullptr;
    }
};

// Throws Error when the library did not initialise or sane_open fails, and loads the option list
// right away.
SaneDevice::SaneDevice(const QString &name) : d(std::make_unique<Private>())
{
    d->name = name;
    if (!SaneLibrary::instance().available())
        throw Error(QStringLiteral("无法初始化扫描仪接口"));
    const SANE_Status status = sane_open(name.toUtf8().constData(), &d->handle);
    if (status != SANE_STATUS_GOOD || !d->handle)
        throw Error(QStringLiteral("无法打开扫描仪：%1").arg(saneStatusText(status)));
    d->reload();
}

SaneDevice::~SaneDevice()
{
    close();
}

// Any running scan is cancelled before the handle closes, and both calls are timed. Nulling the
// handle makes a second close, including the one in the destructor, do nothing.
void SaneDevice::close()
{
    if (!d->handle)
        return;
    d->cancelScan();
    d->stopping([this] { sane_close(d->handle); });
    d->handle = nullptr;
}

// Rebuilds a time_point from the stored ticks, or returns nullopt while no cancel or close is
// running.
std::optional<std::chrono::steady_clock::time_point> SaneDevice::stoppingSince() const
{
    const auto ticks = d->stoppingSince.load();
    if (ticks == 0)
        return std::nullopt;
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(ticks));
}

const QString &SaneDevice::name() const
{
    return d->name;
}

const QList<SaneOption> &SaneDevice::options() const
{
    return d->options;
}

// The pointer goes stale after setOption or pressButton, because both rebuild the list.
const SaneOption *SaneDevice::option(const QByteArray &name) const
{
    return d->find(name);
}

// Returns false for an unknown, unsettable, multi-valued or button option, and throws Error when
// the device refuses the value.
bool SaneDevice::setOption(const QByteArray &name, const QVariant &value)
{
    const SaneOption *o = d->find(name);
    if (!o || !o->isSettable() || o->valueCount != 1 || o->type == SaneOption::Type::Button)
        return false;
    const SANE_Option_Descriptor *desc = sane_get_option_descriptor(d->handle, o->index);
    if (!desc)
        return false;
    // The buffer holds at least one word plus a terminator and is zero-filled.
    std::vector<char> buf(size_t(std::max<SANE_Int>(desc->size, sizeof(SANE_Word))) + 1, 0);
    SANE_Word w = 0;
    switch (o->type) {
    case SaneOption::Type::Bool:
        w = value.toBool() ? SANE_TRUE : SANE_FALSE;
        break;
    case SaneOption::Type::Int:
        // Integers are rounded, so 299.6 becomes 300.
        w = SANE_Word(qRound(value.toDouble()));
        break;
    case SaneOption::Type::Fixed:
        w = SANE_FIX(value.toDouble());
        break;
    case SaneOption::Type::String: {
        const QByteArray bytes = value.toString().toUtf8();
        // The string is cut to desc->size - 1 bytes, so the zero byte after it still ends it.
        std::memcpy(buf.data(), bytes.constData(), size_t(std::min<qsizetype>(bytes.size(), desc->size - 1)));
        break;
    }
    default:
        return false;
    }
    if (o->type != SaneOption::Type::String)
        std::memcpy(buf.data(), &w, sizeof w);
    SANE_Int info = 0;
    const int index = o->index;
    const SANE_Status status =
        sane_control_option(d->handle, index, SANE_ACTION_SET_VALUE, buf.data(), &info);
    if (status != SANE_STATUS_GOOD)
        throw Error(
            QStringLiteral("扫描仪拒绝了设置“%1”：%2").arg(QString::fromUtf8(name), saneStatusText(status)));
    // Values of other options may follow from this one (SANE_INFO_RELOAD_OPTIONS), and
    // the device may have rounded the value (SANE_INFO_INEXACT): read everything back.
    d->reload();
    return true;
}

// Buttons carry no value, so SET_VALUE gets a null pointer. Options are reloaded because pressing
// one may change others.
bool SaneDevice::pressButton(const QByteArray &name)
{
    const SaneOption *o = d->find(name);
    if (!o || o->type != SaneOption::Type::Button || !o->isSettable())
        return false;
    SANE_Int info = 0;
    const SANE_Status status =
        sane_control_option(d->handle, o->index, SANE_ACTION_SET_VALUE, nullptr, &info);
    if (status != SANE_STATUS_GOOD)
        throw Error(saneStatusText(status));
    d->reload();
    return true;
}

namespace
{

// Returns 0 for a missing, inactive, unread or string-valued option and for any value below 1, so
// 0 always means no usable resolution.
double activeNumber(const SaneOption *o)
{
    if (!o || !o->isActive() || !o->value.isValid() || o->value.typeId() == QMetaType::QString)
        return 0;
    const double v = o->value.toDouble();
    return v >= 1 ? v : 0;
}

} // namespace

double SaneDevice::resolutionX() const
{
    // The per-axis option wins, and the shared resolution option is the fallback. resolutionY
    // follows the same order.
    const double x = activeNumber(d->find(SANE_NAME_SCAN_X_RESOLUTION));
    return x > 0 ? x : activeNumber(d->find(SANE_NAME_SCAN_RESOLUTION));
}

double SaneDevice::resolutionY() const
{
    const double y = activeNumber(d->find(SANE_NAME_SCAN_Y_RESOLUTION));
    return y > 0 ? y : activeNumber(d->find(SANE_NAME_SCAN_RESOLUTION));
}

// Does nothing once the device is closed.
void SaneDevice::cancel()
{
    if (d->handle)
        d->cancelScan();
}

// Repeats start, parameters and read for each frame until one reports last_frame. A three-pass
// colour scan sends red, green and blue as separate frames into the same image.
SaneFrameResult SaneDevice::readPage(const CancelFlag &cancelFlag, const ProgressFn &progress)
{
    SaneFrameResult result;
    // Every failure cancels the device first and drops any partial image. NO_DOCS and CANCELLED
    // get their own end kinds, and any other status counts as Failed.
    const auto fail = [&](SANE_Status status) {
        d->cancelScan();
        result.image = QImage();
        switch (status) {
        case SANE_STATUS_NO_DOCS:
            result.end = SaneEnd::NoDocuments;
            break;
        case SANE_STATUS_CANCELLED:
            result.end = SaneEnd::Cancelled;
            break;
        default:
            result.end = SaneEnd::Failed;
            break;
        }
        result.reason = saneStatusText(status);
        return result;
    };
    const auto cancelled = [&] {
        d->cancelScan();
        result.image = QImage();
        result.end = SaneEnd::Cancelled;
        return result;
    };

    // Reads are made through one reusable 128 KiB buffer.
    std::vector<SANE_Byte> buffer(128 * 1024);
    FrameAssembler assembler;
    QImage image;
    int lastPercent = -1;
    for (;;) {
        if (cancelFlag.isCancelled())
            return cancelled();
        SANE_Status status = sane_start(d->handle);
        if (status != SANE_STATUS_GOOD)
            return fail(status);
        // The size is only certain once the scan has started.
        SANE_Parameters p{};
        status = sane_get_parameters(d->handle, &p);
        if (status != SANE_STATUS_GOOD)
            return fail(status);
        // The layout is checked before the assembler allocates anything sized by device-reported
        // numbers.
        const QString problem =
            saneFrameLayoutProblem({int(p.format), p.depth, p.pixels_per_line, p.bytes_per_line, p.lines});
        if (!problem.isEmpty() || !assembler.begin(p, image)) {
            d->cancelScan();
            result.end = SaneEnd::Failed;
            result.reason = problem.isEmpty() ? QStringLiteral("扫描仪送来的图像格式不受支持") : problem;
            return result;
        }
        // Progress is measured in bytes only when the length is known. Otherwise -1 is reported
        // once.
        const qint64 total = p.lines > 0 ? qint64(p.lines) * p.bytes_per_line : 0;
        qint64 received = 0;
        int idleReads = 0;
        if (total == 0 && progress)
            progress(-1); // the page length is unknown until the device ends it
        for (;;) {
            if (cancelFlag.isCancelled())
                return cancelled();
            SANE_Int length = 0;
            status = sane_read(d->handle, buffer.data(), SANE_Int(buffer.size()), &length);
            if (status == SANE_STATUS_EOF)
                break;
            if (status != SANE_STATUS_GOOD)
                return fail(status);
            // After more than 10 empty reads in a row, each further empty read sleeps 2 ms so the
            // loop does not spin.
            if (length <= 0) {
                // Non-blocking backends may answer with nothing yet.
                if (++idleReads > 10)
                    QThread::msleep(2);
                continue;
            }
            idleReads = 0;
            assembler.feed(buffer.data(), length);
            received += length;
            if (total > 0 && progress) {
                // With a total of 3,000,000 bytes and 1,500,000 received, this gives 50. A value
                // is reported only when it changes.
                const int percent = int(std::min<qint64>(100, received * 100 / total));
                if (percent != lastPercent) {
                    lastPercent = percent;
                    progress(percent);
                }
            }
        }
        if (p.last_frame)
            break;
    }
    // begin resets the row count on every frame, so this counts the rows of the last frame only.
    const int rows = assembler.lines();
    if (rows <= 0) {
        result.end = SaneEnd::Failed;
        result.reason = QStringLiteral("扫描仪没有送来图像数据");
        return result;
    }
    // Cuts off rows that were allocated but never received. A 512-row image holding 300 rows is
    // cut to 300.
    if (rows < image.height())
        image = image.copy(0, 0, image.width(), rows);
    // The resolution comes from the device options and is stored as dots per metre: 300 dpi is 300
    // / 0.0254 ≈ 11811.
    const double dx = resolutionX(), dy = resolutionY();
    if (dx > 0)
        image.setDotsPerMeterX(qRound(dx / 0.0254));
    if (dy > 0)
        image.setDotsPerMeterY(qRound(dy / 0.0254));
    result.image = std::move(image);
    return result;
}

} // namespace dz

#pragma once
// Our own layer over the SANE scanner interface. Nothing here exposes SANE's header;
// every SANE call of the program is in SaneDevice.cpp.
#include "core/common/Progress.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

namespace dz
{

struct SaneDeviceInfo {
    QString name; // what sane_open takes, e.g. "test:0" or "airscan:e0:Office"
    QString vendor;
    QString model;
    QString type;
    // The text the operator sees in the source list.
    QString label() const;
};

struct SaneOption {
    enum class Type { Bool, Int, Fixed, String, Button, Group };
    enum class Unit { None, Pixel, Bit, Mm, Dpi, Percent, Microsecond };
    enum class Constraint { None, Range, WordList, StringList };

    int index = 0;
    QByteArray name;
    QString title;
    QString description;
    QString group; // title of the group the option belongs to
    Type type = Type::Int;
    Unit unit = Unit::None;
    int valueCount = 1; // number of values (arrays have more than one)
    bool softSelect = false;
    bool softDetect = false;
    bool inactive = false;
    bool advanced = false;
    bool automatic = false;
    Constraint constraint = Constraint::None;
    double min = 0, max = 0, quant = 0; // Range, in the option's own numbers (FIXED unfixed)
    QList<double> words;                // WordList
    QStringList strings;                // StringList
    QVariant value;                     // bool, int, double or QString; invalid when not readable or an array

    bool isActive() const { return !inactive; }
    bool isSettable() const { return softSelect && !inactive && type != Type::Group; }
};

// How one reading ended.
enum class SaneEnd { Good, NoDocuments, Cancelled, Failed };

struct SaneFrameResult {
    SaneEnd end = SaneEnd::Good;
    QString reason; // operator text for every end but Good
    QImage image;   // Grayscale8, Mono (page convention) or RGB888
};

// A frame's layout as the device announces it (the numbers of SANE's frame parameters:
// format 0 grey, 1 RGB, 2/3/4 red/green/blue; lines -1 when the length is unknown).
struct SaneFrameLayout {
    int format = 0;
    int depth = 8;
    int pixelsPerLine = 0;
    int bytesPerLine = 0;
    int lines = 0;
};

// Why a frame cannot be read as announced (the operator's text), or an empty string when
// it can: rows shorter than their pixels need, or sizes beyond any page (more than
// 100,000 pixels or lines, more pixels than the page cap, rows of absurd length).
QString saneFrameLayoutProblem(const SaneFrameLayout &layout);

// The Chinese text for a SANE status code (numbers as SANE defines them).
QString saneStatusText(int status);

// libsane, initialised once per process on first use (it reads SANE_CONFIG_DIR then).
class SaneLibrary
{
  public:
    static SaneLibrary &instance();
    // False when sane_init failed; then there are no devices.
    bool available() const { return m_ok; }
    QList<SaneDeviceInfo> devices();
    // A thread was left inside a device call that never returned. The library is then not
    // shut down at exit: backends close their open devices there and would wait for that
    // same device again. Any thread.
    void leaveCallRunning() { m_callLeftRunning = true; }

  private:
    SaneLibrary();
    ~SaneLibrary();
    bool m_ok = false;
    std::atomic<bool> m_callLeftRunning{false};
};

// One opened device. Opening and every other call may throw dz::Error with the
// device's reason. The device is cancelled and closed when the object goes away.
class SaneDevice
{
  public:
    explicit SaneDevice(const QString &name);
    ~SaneDevice();
    SaneDevice(const SaneDevice &) = delete;
    SaneDevice &operator=(const SaneDevice &) = delete;

    const QString &name() const;
    // Descriptors and current values; re-read after a set that asked for it.
    const QList<SaneOption> &options() const;
    const SaneOption *option(const QByteArray &name) const;
    // Sets an option by name; the value is converted to the option's type. Returns false
    // (and changes nothing) when the option does not exist, is inactive or not settable.
    // Throws dz::Error when the device refuses the value.
    bool setOption(const QByteArray &name, const QVariant &value);
    // Presses a button option.
    bool pressButton(const QByteArray &name);

    // The resolutions the device scans at, from "resolution" and "x-resolution"/
    // "y-resolution" where present; 0 when unknown.
    double resolutionX() const;
    double resolutionY() const;

    // Scans one page (all its frames). Called on a worker thread. `cancel` is polled
    // between reads; once set, the device is cancelled and Cancelled returned.
    // `progress` gets 0..100 while the page arrives (not for unknown page lengths).
    SaneFrameResult readPage(const CancelFlag &cancel, const ProgressFn &progress);
    // Ends a batch: after the last page of a run the device must be cancelled.
    void cancel();
    // Cancels and closes the device now instead of when the object goes away; later calls
    // do nothing. Called on the thread that reads.
    void close();
    // Since when a cancel or the close has been waiting for the device to answer; nothing
    // while no such call runs. A device that has stopped answering stays in that call for
    // good. Any thread may ask.
    std::optional<std::chrono::steady_clock::time_point> stoppingSince() const;

  private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace dz

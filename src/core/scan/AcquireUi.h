#pragma once
// The dialogs of acquisition behind one interface: the program shows widgets, tests
// answer with a scripted implementation and run whole acquisitions without clicks.
#include "core/scan/AcquireTypes.h"
#include "core/scan/SaneDevice.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

namespace dz
{

// One device option as the operator set it, in the order it is to be applied.
struct ScanSetting {
    QByteArray name;
    QVariant value;
    bool operator==(const ScanSetting &) const = default;
};
using ScanSettings = QList<ScanSetting>;

// Replaces or appends `name` in `settings`.
void putSetting(ScanSettings &settings, const QByteArray &name, const QVariant &value);

// The after-scan choice kept among a device's settings, under names no device option has
// (applying settings passes over them), and putting it there.
AfterScan afterScanOf(const ScanSettings &settings);
void putAfterScan(ScanSettings &settings, const AfterScan &after);

// A running acquisition's display. Created and used on the user-interface thread.
class AcquireProgress
{
  public:
    virtual ~AcquireProgress() = default;
    // `page` is 1-based; `percent` is -1 when the page length is unknown.
    virtual void setStatus(int page, int percent) = 0;
};

class AcquireUi
{
  public:
    virtual ~AcquireUi() = default;

    // The source list; `current` is the highlighted entry (-1: none). Returns the chosen
    // entry, or nothing when the operator cancelled.
    virtual std::optional<int> chooseSource(const QStringList &entries, int current) = 0;

    // The scanner's own dialog. `options` shows the device as it stands (with the
    // settings of the previous scan already applied); `settings` comes in as those
    // settings and goes out as the ones to scan with. `probe` (may be empty) tries
    // settings out on the device and returns its options then, so the dialog can follow
    // options that a mode or source switches on or off. False: the operator cancelled.
    using OptionsProbe = std::function<QList<SaneOption>(const ScanSettings &)>;
    virtual bool editScanSettings(const QString &deviceLabel, const QList<SaneOption> &options,
                                  const OptionsProbe &probe, ScanSettings &settings) = 0;

    // The images of a camera card (full paths). Returns those to acquire, in order, or
    // nothing when the operator cancelled.
    virtual std::optional<QStringList> chooseCardImages(const QString &cardLabel,
                                                        const QStringList &images) = 0;

    // Shown while the device delivers; `cancel` is called (on the user-interface thread)
    // when the operator cancels. The display closes when the object is destroyed.
    virtual std::unique_ptr<AcquireProgress> beginProgress(const QString &title,
                                                           std::function<void()> cancel) = 0;
};

} // namespace dz

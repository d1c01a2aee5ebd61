#pragma once
// Scanners reached through SANE (local ones and network ones through its backends).
#include "core/scan/AcquireSource.h"
#include "core/scan/AcquireUi.h"

#include <QHash>
#include <chrono>

namespace dz
{

class SaneDevice;

// Settings the operator chose per device, kept for the rest of the run.
using RememberedScanSettings = QHash<QString, ScanSettings>;

// While pages are read, the window keeps painting. Once the operator cancelled, or once the
// device has been asked to stop (a cancel at the end of a batch, the close), the device gets
// answerTime() to do so. A device that does not answer in that time is left behind: the
// thread inside its call is abandoned together with the open device, the acquisition ends as
// Failed with "扫描失败：扫描仪没有响应", and the pages delivered before stay delivered.
class SaneSourceKind : public AcquireSourceKind
{
  public:
    SaneSourceKind();
    // Starts from settings remembered earlier (per device name).
    explicit SaneSourceKind(RememberedScanSettings remembered);
    QList<std::shared_ptr<AcquireSource>> sources() override;
    static QString kindId() { return QStringLiteral("sane"); }

    // A feeder ejecting its sheet may take a while to answer a cancel; longer than this
    // and the scanner is taken to have stopped answering.
    static constexpr std::chrono::milliseconds kDefaultAnswerTime{20000};
    std::chrono::milliseconds answerTime() const { return m_answerTime; }
    // For the sources listed from now on (every acquisition lists them afresh).
    void setAnswerTime(std::chrono::milliseconds time) { m_answerTime = time; }

  private:
    std::shared_ptr<RememberedScanSettings> m_remembered;
    std::chrono::milliseconds m_answerTime = kDefaultAnswerTime;
};

// Applies settings in order. An option can become active only through an earlier one
// (a mode or source), so options not yet settable are tried once more at the end. A value
// the device refuses throws, unless `refused` is given: the setting is then skipped (the
// option keeps the device's value) and collected there.
void applyScanSettings(SaneDevice &device, const ScanSettings &settings, ScanSettings *refused = nullptr);

// True when the device's "source" option names a document feeder.
bool isFeederSource(const QString &sourceValue);

// The scan loop on an opened, configured device: pages until the flatbed page is in,
// or until the feeder runs empty. Runs on the calling thread; used by the SANE source on
// its worker and by measurements. `deliver` is called on this same thread.
struct SaneRunResult {
    SaneEnd end = SaneEnd::Good;
    QString reason;
    int pages = 0;
};
SaneRunResult runSaneScan(SaneDevice &device, bool feeder, const CancelFlag &cancel,
                          const std::function<void(int page, int percent)> &progress,
                          const std::function<bool(AcquiredPage &&)> &deliver);

} // namespace dz

#pragma once
// Choosing the acquisition source and acquiring pages from it.
#include "core/scan/AcquireSource.h"
#include "core/scan/AcquireTypes.h"

#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace dz
{

class AcquireUi;

class AcquisitionManager
{
  public:
    // SANE scanners and camera cards on mounted removable volumes; `ui` shows the dialogs
    // and must outlive the manager.
    explicit AcquisitionManager(AcquireUi &ui);
    // The given kinds, in the order the source list shows them.
    AcquisitionManager(std::vector<std::unique_ptr<AcquireSourceKind>> kinds, AcquireUi &ui);
    ~AcquisitionManager();

    enum class SourceChoice { NoDevices, Cancelled, Chosen };
    // Lists the devices and, when there is any, lets the operator choose one in the source
    // dialog; the choice is kept for the rest of the run. NoDevices: nothing was shown, the
    // caller tells the operator that no device could be located.
    SourceChoice selectAcquireSource();

    // Runs one acquisition from the selected source; until the operator chose one, that
    // is the first device of the first kind. `deliver` receives each page on the calling
    // thread as soon as it has arrived. Never throws: failures come back as Failed with
    // the text for the error display; pages delivered before a failure stay delivered.
    AcquireOutcome acquire(const DeliverFn &deliver);
    // Ends a running acquire() at the next buffer or page, like the progress display's
    // cancel button. Callable from any thread; ignored when nothing runs.
    void cancel() { m_cancel.cancel(); }

    struct SourceId {
        QString kind;
        QString device;
        bool operator==(const SourceId &) const = default;
    };
    // The operator's choice, if any.
    std::optional<SourceId> chosenSource() const { return m_chosen; }

  private:
    QList<std::shared_ptr<AcquireSource>> allSources();

    std::vector<std::unique_ptr<AcquireSourceKind>> m_kinds;
    AcquireUi &m_ui;
    std::optional<SourceId> m_chosen;
    CancelFlag m_cancel;
    int m_firstKindCount = 0; // sources of the first kind at the front of the last list
};

} // namespace dz

#pragma once
// Choosing the acquisition source and acquiring pages from it.
#include "scan/AcquireSource.h"
#include "scan/AcquireTypes.h"

#include <QString>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace dz {

class AcquireUi;

class AcquisitionManager {
public:
    // SANE scanners and camera cards on mounted removable volumes, with the widget dialogs.
    AcquisitionManager();
    // The given kinds, in the order the source list shows them; `ui` null: widget dialogs.
    explicit AcquisitionManager(std::vector<std::unique_ptr<AcquireSourceKind>> kinds, AcquireUi *ui = nullptr);
    ~AcquisitionManager();

    void setUi(AcquireUi *ui); // null restores the widget dialogs

    // Shows the source dialog (or, with no device at all, the message that none could be
    // located) and keeps the operator's choice for the rest of the run.
    void selectAcquireSource(QWidget *parent);

    // Runs one acquisition from the selected source; until the operator chose one, that
    // is the first device of the first kind. `deliver` receives each page on the calling
    // thread as soon as it has arrived. Never throws: failures come back as Failed with
    // the text for the error display; pages delivered before a failure stay delivered.
    AcquireOutcome acquire(QWidget *parent, const DeliverFn &deliver);

    struct SourceId {
        QString kind;
        QString device;
        bool operator==(const SourceId &) const = default;
    };
    // The operator's choice, if any.
    std::optional<SourceId> chosenSource() const { return m_chosen; }

private:
    QList<std::shared_ptr<AcquireSource>> allSources();
    AcquireUi &ui();

    std::vector<std::unique_ptr<AcquireSourceKind>> m_kinds;
    AcquireUi *m_ui = nullptr;
    std::optional<SourceId> m_chosen;
    int m_firstKindCount = 0; // sources of the first kind at the front of the last list
};

} // namespace dz

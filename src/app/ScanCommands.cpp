#include "app/ScanCommands.h"

#include "app/CurrentPage.h"
#include "core/common/Error.h"
#include "core/common/LongOperation.h"
#include "core/common/OperationRunner.h"
#include "core/document/DocumentRules.h"
#include "core/document/PageList.h"
#include "core/scan/AcquisitionManager.h"
#include "core/scan/ScanCleanup.h"
#include "widgets/dialogs/Messages.h"
#include "widgets/dialogs/Prompts.h"
#include "widgets/scan/AcquireDialogs.h"
#include "widgets/strip/ThumbnailStrip.h"

#include <QScopeGuard>
#include <QWidget>

namespace dz
{

namespace
{

// Raw scanned pages waiting for the clean-up at most (a colour letter page at 300 dpi is
// 25 MB).
constexpr int kMaxWaitingPages = 2;

} // namespace

ScanCommands::ScanCommands(QWidget &window, PageList &pages, CurrentPage &current, ThumbnailStrip &strip,
                           OperationRunner &runner, std::function<void(const QString &)> showStatus)
    : m_window(window), m_pages(pages), m_current(current), m_strip(strip), m_runner(runner),
      m_showStatus(std::move(showStatus))
{
}

ScanCommands::~ScanCommands() = default;

AcquisitionManager &ScanCommands::acquisition()
{
    if (!m_acquisition) {
        m_ui = std::make_unique<WidgetAcquireUi>(&m_window);
        m_acquisition = std::make_unique<AcquisitionManager>(*m_ui);
    }
    return *m_acquisition;
}

void ScanCommands::setAcquisition(std::unique_ptr<AcquisitionManager> manager)
{
    m_acquisition = std::move(manager);
}

void ScanCommands::selectSource()
{
    AcquisitionManager &manager = acquisition();
    auto choice = AcquisitionManager::SourceChoice::Cancelled;
    // Listing devices may take seconds (network scanners are found by asking the network):
    // a long operation like any other, and the status bar says what is going on.
    if (m_showStatus)
        m_showStatus(QStringLiteral("正在查找扫描仪……"));
    {
        const auto restore = qScopeGuard([this] {
            if (m_showStatus)
                m_showStatus(QString());
        });
        m_runner.runBusy([&] { choice = manager.selectAcquireSource(); }, {});
    }
    if (choice == AcquisitionManager::SourceChoice::NoDevices)
        prompts().messageBox(&m_window,
                             QStringLiteral("No acquisition devices could be located on your computer."),
                             applicationTitle(), BoxIcon::Error, BoxButtons::QuotedOk);
}

void ScanCommands::scan()
{
    AcquisitionManager &manager = acquisition();
    m_pages.deselect();
    AcquireOutcome outcome;
    // Pages to be cleaned up go through a queue of their own, so the feeder is read on
    // meanwhile; they join the document in order as they are done.
    std::unique_ptr<ScanCleanupQueue> cleanup;
    int skipped = 0;
    const auto insertCleaned = [&] {
        for (ScanCleanupQueue::Result &r : cleanup->takeReady()) {
            if (!r.page) {
                ++skipped;
                continue;
            }
            const int idx = m_pages.insertPrepared(m_pages.count(), std::move(*r.page));
            setPageCaptions(m_pages, idx);
            m_pages.setBlankMark(idx, r.blank);
        }
    };
    m_runner.runBusy(
        [&] {
            outcome = manager.acquire([&](AcquiredPage &&page) {
                if (page.after.any()) {
                    if (!cleanup)
                        cleanup = std::make_unique<ScanCleanupQueue>(m_pages.store(), page.after);
                    cleanup->add(std::move(page.image));
                    // A scanner faster than the clean-up waits here (the window still
                    // painting), so raw pages do not pile up in memory.
                    if (cleanup->waiting() >= kMaxWaitingPages)
                        runWhilePumping([&] { cleanup->waitUntilFewerWaiting(kMaxWaitingPages); });
                    insertCleaned();
                    return;
                }
                const int idx =
                    m_pages.insertPrepared(m_pages.count(), preparePage(m_pages.store(), page.image));
                setPageCaptions(m_pages, idx);
            });
            if (cleanup) {
                runWhilePumping([&] { cleanup->waitUntilDone(); });
                insertCleaned();
            }
        },
        [&manager] { manager.cancel(); });
    if (m_showHint && skipped > 0)
        m_showHint(QStringLiteral("已跳过 %1 张空白页").arg(skipped));
    if (outcome.pages > 0 && m_pages.count() > 0) {
        m_pages.setCurrentIndex(m_pages.count() - 1);
        m_current.show(m_pages.currentIndex());
        m_current.showPageCount();
        m_strip.centerSelected();
    }
    if (outcome.status == AcquireOutcome::Failed ||
        (outcome.status == AcquireOutcome::NoDocuments && !outcome.message.isEmpty()))
        throw Error(outcome.message, outcome.notAnswering ? Error::AtClose::Shown : Error::AtClose::Silent);
    if (!m_window.isActiveWindow())
        m_window.activateWindow();
}

} // namespace dz

// The scanning commands of the main window.
#include "app/MainWindow.h"

#include "core/common/Error.h"
#include "core/document/PageList.h"
#include "core/scan/AcquisitionManager.h"
#include "widgets/dialogs/Messages.h"
#include "widgets/dialogs/Prompts.h"
#include "widgets/scan/AcquireDialogs.h"
#include "widgets/strip/ThumbnailStrip.h"

namespace dz
{

// Creates the acquisition manager on first use, with one function-static widget UI that every
// manager made here shares. A manager passed to setAcquisition beforehand is used instead.
AcquisitionManager &MainWindow::ImageEnMIO1()
{
    if (!m_acquisition) {
        static WidgetAcquireUi ui;
        m_acquisition = std::make_unique<AcquisitionManager>(ui);
    }
    return *m_acquisition;
}

void MainWindow::setAcquisition(std::unique_ptr<AcquisitionManager> manager)
{
    m_acquisition = std::move(manager);
}

void MainWindow::actScanSetupExecute(Action *)
{
    if (ImageEnMIO1().selectAcquireSource() == AcquisitionManager::SourceChoice::NoDevices)
        prompts().messageBox(this,
                             QStringLiteral("No acquisition devices could be located on your computer."),
                             applicationTitle(), BoxIcon::Error, BoxButtons::Ok);
}

void MainWindow::actScanExecute(Action *)
{
    // Deselecting first means no page is current while pages arrive. Each page is stored, appended
    // at the end and captioned inside the acquisition callback.
    m_pages->DeSelect();
    AcquireOutcome outcome;
    runBusy(
        [&] {
            outcome = ImageEnMIO1().acquire([this](AcquiredPage &&page) {
                // Each page goes into the store as soon as it has arrived.
                PreparedPage prepared = preparePage(*m_store, page.image);
                const int idx = m_pages->insertPrepared(m_pages->ImageCount(), std::move(prepared));
                ImageEnMIO1AfterAcquireBitmap(idx);
            });
        },
        {});
    // Only when at least one page arrived: the last page is selected and shown, and the strip is
    // centered on it.
    if (outcome.pages > 0) {
        m_pages->setSelectedImage(m_pages->ImageCount() - 1);
        ImageEnViewListImageSelect(m_pages->SelectedImage());
        ShowPageCount();
        ImageEnViewList->CenterSelected();
    }
    // A failure keeps the pages delivered before it and then says why.
    if (outcome.status == AcquireOutcome::Failed ||
        (outcome.status == AcquireOutcome::NoDocuments && !outcome.message.isEmpty()))
        throw Error(outcome.message);
    // Reached only when no error was raised; it re-activates the window when it is not active.
    if (!isActiveWindow())
        activateWindow();
}

// Called once per acquired page with its index; it captions only that page.
void MainWindow::ImageEnMIO1AfterAcquireBitmap(int idx)
{
    SetPageCaptions(idx);
}

} // namespace dz

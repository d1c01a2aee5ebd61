// The scanning commands of the main window.
#include "mainwindow/TfmMain.h"

#include "app/Error.h"
#include "pages/PageList.h"
#include "pages/ThumbnailStrip.h"
#include "scan/AcquisitionManager.h"

namespace dz {

AcquisitionManager &TfmMain::ImageEnMIO1()
{
    if (!m_acquisition)
        m_acquisition = std::make_unique<AcquisitionManager>();
    return *m_acquisition;
}

void TfmMain::setAcquisition(std::unique_ptr<AcquisitionManager> manager)
{
    m_acquisition = std::move(manager);
}

void TfmMain::actScanSetupExecute(Action *)
{
    ImageEnMIO1().selectAcquireSource(this);
}

void TfmMain::actScanExecute(Action *)
{
    m_pages->DeSelect();
    AcquireOutcome outcome;
    runBusy(
        [&] {
            outcome = ImageEnMIO1().acquire(this, [this](AcquiredPage &&page) {
                // Each page goes into the store as soon as it has arrived.
                PreparedPage prepared = preparePage(*m_store, page.image);
                const int idx = m_pages->insertPrepared(m_pages->ImageCount(), std::move(prepared));
                ImageEnMIO1AfterAcquireBitmap(idx);
            });
        },
        {});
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
    if (!isActiveWindow())
        activateWindow();
}

void TfmMain::ImageEnMIO1AfterAcquireBitmap(int idx)
{
    SetPageCaptions(idx);
}

} // namespace dz

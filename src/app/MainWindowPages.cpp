// Page list handlers of the main window: showing the selected page, storing the view
// back, captions, page count, the blank placeholder rule and the page commands.
#include "app/MainWindow.h"

#include "core/common/Error.h"
#include "core/document/PageList.h"
#include "widgets/strip/ThumbnailStrip.h"
#include "widgets/view/PageView.h"

#include <QLabel>
#include <QScopeGuard>

namespace dz
{

// Shows the list's selected page in the view, not page idx, so callers set the selection first;
// idx only has to be in range. It then re-applies the checked fit mode: width, else height, else
// whole page. m_viewPage records which page the view holds, for the check in UpdateCurrentPage.
void MainWindow::ImageEnViewListImageSelect(int idx)
{
    if (idx < 0 || idx >= m_pages->ImageCount())
        return;
    const int current = m_pages->SelectedImage();
    if (current < 0)
        return;
    ImageEn1->Assign(m_pages->GetTIEBitmap(current));
    m_viewPage = m_pages->pageUid(current);
    ImageEn1->update();
    if (actFitWidth->Checked())
        actFitWidthExecute(nullptr);
    else if (actFitHeight->Checked())
        actFitHeightExecute(nullptr);
    else
        actFitExecute(nullptr);
}

void MainWindow::ImageEnViewListViewChange(int)
{
    ShowPageCount();
}

// Stores the view's image back into the current page and refreshes its thumbnail. It refuses when
// the view's page uid differs from the current page's, so edits are never written into another
// page.
void MainWindow::UpdateCurrentPage()
{
    const int current = m_pages->SelectedImage();
    if (current >= m_pages->ImageCount())
        throw Error(QStringLiteral("图象序号超出了有效范围！"));
    if (current >= 0 && m_pages->pageUid(current) != m_viewPage)
        throw Error(QStringLiteral("页面视图显示的不是当前页，修改没有保存"));
    m_pages->SetIEBitmap(current, ImageEn1->image()); // -1 raises the list index error
    m_pages->UpdateImage(current);
}

// Sets the size caption and the one-based bottom label of page idx; for example, idx 2 gets "图像3".
// A negative idx captions every page, and an idx past the end does nothing.
void MainWindow::SetPageCaptions(int idx)
{
    auto caption = [this](int i) {
        m_pages->setImageInfoText(
            i, QStringLiteral("%1 x %2").arg(m_pages->ImageWidth(i)).arg(m_pages->ImageHeight(i)));
        m_pages->setImageBottomText(i, QStringLiteral("图像%1").arg(i + 1));
    };
    if (idx >= 0) {
        if (idx < m_pages->ImageCount())
            caption(idx);
        return;
    }
    for (int i = 0; i < m_pages->ImageCount(); ++i)
        caption(i);
}

void MainWindow::ShowPageCount()
{
    RzStatusPane2->setText(QStringLiteral("当前共 %1 页").arg(m_pages->ImageCount()));
}

// Removes the last page only when it is narrower than 2 pixels, as the 1 x 1 placeholder that
// actInsertPageExecute appends is. The save and upload commands call it before writing.
void MainWindow::DropTrailingBlankPage()
{
    const int count = m_pages->ImageCount();
    if (count == 0)
        return;
    const int last = count - 1;
    if (m_pages->ImageWidth(last) >= 2)
        return;
    const bool wasCurrent = m_pages->SelectedImage() == last;
    m_pages->DeleteImage(last);
    // The view still holds the deleted placeholder's image: leave no page current, so a
    // later correction can never store that image into another page.
    if (wasCurrent)
        m_pages->DeSelect();
}

// Reuses a placeholder already at the end instead of appending a second one. Otherwise it appends
// a 1 x 1 monochrome page, makes it current and shows it.
void MainWindow::actInsertPageExecute(Action *)
{
    const int count = m_pages->ImageCount();
    if (count > 0 && m_pages->ImageWidth(count - 1) < 2) {
        m_pages->setSelectedImage(count - 1);
        ImageEnViewListImageSelect(count - 1);
    } else {
        const int idx = m_pages->AppendImage(1, 1, QImage::Format_Mono);
        m_pages->UpdateImage(idx);
        m_pages->setSelectedImage(idx);
        ImageEnViewListImageSelect(idx);
        m_pages->Update();
    }
    ShowPageCount();
}

// Deletes every selected page while list updates are locked. The guard deselects, refreshes the
// count and unlocks even when the deletion throws. The view is blanked and m_viewPage reset first,
// so the view no longer stands for any deleted page.
void MainWindow::actDeletePageExecute(Action *)
{
    if (m_pages->SelectedImage() < 0)
        return;
    m_pages->LockUpdate();
    const auto finish = qScopeGuard([this] {
        m_pages->DeSelect();
        ShowPageCount();
        m_pages->UnLockUpdate();
    });
    ImageEn1->Blank();
    m_viewPage = 0;
    m_pages->DeleteSelectedImages();
}

// Stores the blanked view through UpdateCurrentPage, which first checks that the view still shows
// the current page.
void MainWindow::actClearExecute(Action *)
{
    if (m_pages->SelectedImage() < 0)
        return;
    ImageEn1->Blank();
    UpdateCurrentPage();
}

} // namespace dz

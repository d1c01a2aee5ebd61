// Reordering pages by dragging thumbnails within the strip.
#include "app/MainWindow.h"

#include "core/document/PageList.h"
#include "widgets/strip/ThumbnailStrip.h"

#include <QDragMoveEvent>
#include <QDropEvent>

namespace dz
{

void MainWindow::ImageEnViewListMouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers, const QPoint &)
{
    if (!(buttons & Qt::LeftButton))
        return;
    ImageEnViewList->setMouseInteractSelect(false);
    ImageEnViewList->IEBeginDrag();
}

void MainWindow::ImageEnViewListDragOver(QDragMoveEvent *event)
{
    event->acceptProposedAction();
    const QPoint pos = event->position().toPoint();
    ImageEnViewList->setInsertMarker(ImageEnViewList->InsertingPoint(pos.x(), pos.y()));
}

// Every page of the multi-selection moves to the inserting index, in selection order;
// a page that came from behind the destination pushes the destination one further. The
// current page stays the same page, so the view's image still belongs to it.
void MainWindow::ImageEnViewListDragDrop(QDropEvent *event)
{
    const QPoint pos = event->position().toPoint();
    int d = ImageEnViewList->InsertingPoint(pos.x(), pos.y());
    const int n = m_pages->MultiSelectedImagesCount();
    for (int k = 0; k < n; ++k) {
        const int p = m_pages->MultiSelectedImages(k);
        m_pages->MoveImage(p, d);
        if (p > d)
            ++d;
    }
    event->acceptProposedAction();
}

void MainWindow::ImageEnViewListEndDrag()
{
    ImageEnViewList->IEEndDrag();
    ImageEnViewList->setMouseInteractSelect(true);
}

} // namespace dz

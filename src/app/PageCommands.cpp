#include "app/PageCommands.h"

#include "app/CurrentPage.h"
#include "core/document/DocumentRules.h"
#include "core/document/PageList.h"
#include "widgets/strip/ThumbnailStrip.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QScopeGuard>

namespace dz
{

PageCommands::PageCommands(PageList &pages, CurrentPage &current, ThumbnailStrip &strip)
    : m_pages(pages), m_current(current), m_strip(strip)
{
}

void PageCommands::insertPage()
{
    const int count = m_pages.count();
    if (count > 0 && m_pages.imageWidth(count - 1) < 2) {
        m_pages.setCurrentIndex(count - 1);
        m_current.show(count - 1);
    } else {
        const int idx = m_pages.appendPage(1, 1, QImage::Format_Mono);
        m_pages.updateThumbnail(idx);
        m_pages.setCurrentIndex(idx);
        m_current.show(idx);
        m_pages.refresh();
    }
    m_current.showPageCount();
}

void PageCommands::deletePage()
{
    if (m_pages.currentIndex() < 0)
        return;
    m_pages.lockUpdate();
    const auto finish = qScopeGuard([this] {
        m_pages.deselect();
        m_current.showPageCount();
        m_pages.unlockUpdate();
    });
    m_current.blankView();
    m_pages.deleteSelectedPages();
}

void PageCommands::clearPage()
{
    if (m_pages.currentIndex() < 0)
        return;
    m_current.blankPageImage();
    m_current.store();
}

void PageCommands::stripMouseMoved(Qt::MouseButtons buttons, const QPoint &)
{
    if (!(buttons & Qt::LeftButton))
        return;
    m_strip.setMouseInteractSelect(false);
    m_strip.beginDrag();
}

void PageCommands::stripDragMoved(QDragMoveEvent *event)
{
    event->acceptProposedAction();
    const QPoint pos = event->position().toPoint();
    m_strip.setInsertMarker(m_strip.insertingPoint(pos.x(), pos.y()));
}

void PageCommands::stripDropped(QDropEvent *event)
{
    const QPoint pos = event->position().toPoint();
    moveSelectedPages(m_pages, m_strip.insertingPoint(pos.x(), pos.y()));
    event->acceptProposedAction();
}

void PageCommands::stripDragEnded()
{
    m_strip.endDrag();
    m_strip.setMouseInteractSelect(true);
}

} // namespace dz

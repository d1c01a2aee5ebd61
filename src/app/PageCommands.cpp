/*
 * Carries out the page commands on the page list through CurrentPage, which shows pages in the
 * view and stores the view back. Insert reuses a trailing placeholder narrower than 2 pixels
 * rather than appending a second one. Delete locks list updates, and its scope guard deselects and
 * unlocks even on a throw. Clear blanks the page image and stores it, and reordering is passed to
 * moveSelectedPages from the document rules.
 */
#include "app/PageCommands.h"

#include "app/CurrentPage.h"
#include "core/document/DocumentRules.h"
#include "core/document/PageList.h"

#include <QScopeGuard>

namespace dz
{

PageCommands::PageCommands(PageList &pages, CurrentPage &current) : m_pages(pages), m_current(current) {}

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

void PageCommands::moveSelectedPages(int insertAt)
{
    dz::moveSelectedPages(m_pages, insertAt);
}

} // namespace dz

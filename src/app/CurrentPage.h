#pragma once
// The current page of the page list shown in the page view: the view's working copy bound
// to the page (WorkingPage, which does the showing and storing back), refitted after a page
// is shown, and the status bar's page count. User-interface thread only.
#include "core/editing/WorkingPage.h"

#include <QImage>
#include <QtGlobal>
#include <functional>

class QLabel;

namespace dz
{

class PageList;
class PageView;

class CurrentPage
{
  public:
    // `reapplyFit` re-applies the view's fit mode after a page is shown.
    CurrentPage(PageList &pages, PageView &view, QLabel &pageCountPane, std::function<void()> reapplyFit);

    // Shows the current page in the view, fitted as the fit mode says. Nothing happens
    // for an index outside the pages or when no page is current.
    void show(int index) { m_page.show(index); }
    // Stores the view's working copy back into the current page (WorkingPage::store).
    void store() { m_page.store(); }
    // The same with the new image's thumbnail made by the caller.
    void store(const QImage &thumbnail) { m_page.store(thumbnail); }
    // Blanks the view; it then holds no page's image.
    void blankView() { m_page.blank(); }
    // Blanks the image of the page the view holds (the view still stands for that page).
    void blankPageImage() { m_page.blankPageImage(); }
    // The page-count pane shows the page count.
    void showPageCount();

    // The current page's thumbnail (null when none is current).
    QImage thumbnail() const { return m_page.thumbnail(); }

    // Identity of the page whose image the view holds; 0 when it holds none.
    quint64 viewPageUid() const { return m_page.pageUid(); }

    // The current page and its working copy, which the corrections work on.
    WorkingPage &workingPage() { return m_page; }

  private:
    PageList &m_pages;
    QLabel &m_countPane;
    WorkingPage m_page;
};

} // namespace dz

#pragma once
// The current page of the page list and the page view's working copy of it: showing the
// page the operator selected, storing the view back into its page after an edit, and the
// status bar's page count. User-interface thread only.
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
    void show(int index);
    // Stores the view's image back into the current page and redraws its thumbnail; when
    // no edit changed the view's pixels since the page was shown or last stored, the page
    // keeps its image and the document does not count as changed. Throws "图象序号超出了有效范围！" for a
    // current index past the pages, "List index out of bounds (-1)" when no page is current, and refuses when
    // the view does not hold the current page's image (a deleted or dropped page's image is never stored
    // elsewhere).
    void store();
    // The same with the new image's thumbnail made by the caller.
    void store(const QImage &thumbnail);
    // Blanks the view; it then holds no page's image.
    void blankView();
    // Blanks the image of the page the view holds (the view still stands for that page).
    void blankPageImage();
    // The page-count pane shows the page count.
    void showPageCount();

    // The current page's thumbnail (null when none is current).
    QImage thumbnail() const;

    // Identity of the page whose image the view holds; 0 when it holds none.
    quint64 viewPageUid() const { return m_viewPage; }

  private:
    PageList &m_pages;
    PageView &m_view;
    QLabel &m_countPane;
    std::function<void()> m_reapplyFit;
    quint64 m_viewPage = 0;
    quint64 m_storedEdits = 0; // the view's edit count when it last matched its page
};

} // namespace dz

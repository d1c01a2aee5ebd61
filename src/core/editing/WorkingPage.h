#pragma once
// The current page of the page list and its working copy: putting the page the operator
// selected into the copy, storing the copy back into its page after an edit. Works without
// a view; the view only shows the copy. User-interface thread only.
#include <QImage>
#include <QtGlobal>
#include <functional>

namespace dz
{

class PageList;
class WorkingCopy;

class WorkingPage
{
  public:
    // `zoom` gives the zoom in per cent the page will be shown at (a large page shown small
    // is decoded off this thread); `laidOut` runs once the copy has the page's size (the
    // view re-applies its fit mode there). Either may be empty.
    WorkingPage(PageList &pages, WorkingCopy &copy, std::function<double()> zoom = {},
                std::function<void()> laidOut = {});

    WorkingCopy &copy() { return m_copy; }
    PageList &pages() { return m_pages; }

    // Puts the current page into the copy. Nothing happens for an index outside the pages
    // or when no page is current.
    void show(int index);
    // Stores the copy back into the current page and redraws its thumbnail; when no edit
    // changed the copy's pixels since the page was put in or last stored, the page keeps
    // its image and the document does not count as changed. Throws "图象序号超出了有效范围！"
    // for a current index past the pages, "List index out of bounds (-1)" when no page is
    // current, and refuses when the copy does not hold the current page's image (a deleted
    // or dropped page's image is never stored elsewhere).
    void store();
    // The same with the new image's thumbnail made by the caller.
    void store(const QImage &thumbnail);
    // Blanks the copy; it then holds no page's image.
    void blank();
    // Blanks the image of the page the copy holds (the copy still stands for that page).
    void blankPageImage();

    // The current page's thumbnail (null when none is current).
    QImage thumbnail() const;
    // Identity of the page whose image the copy holds; 0 when it holds none.
    quint64 pageUid() const { return m_page; }

  private:
    PageList &m_pages;
    WorkingCopy &m_copy;
    std::function<double()> m_zoom;
    std::function<void()> m_laidOut;
    quint64 m_page = 0;
    quint64 m_storedEdits = 0; // the copy's edit count when it last matched its page
};

} // namespace dz

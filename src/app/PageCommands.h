#pragma once
// The page commands: "插入页(&I)", "删除页", "清空当前页", and reordering pages by dragging
// their thumbnails within the strip. User-interface thread only.
#include <Qt>

class QDragMoveEvent;
class QDropEvent;
class QPoint;

namespace dz
{

class CurrentPage;
class PageList;
class ThumbnailStrip;

class PageCommands
{
  public:
    PageCommands(PageList &pages, CurrentPage &current, ThumbnailStrip &strip);

    // "插入页(&I)": a 1 x 1 placeholder page at the end, current and shown; a placeholder
    // already at the end is only made current again.
    void insertPage();
    // "删除页": deletes every selected page; afterwards no page is current.
    void deletePage();
    // "清空当前页": the current page becomes a blank 1 x 1 image.
    void clearPage();

    // The strip's drag events: a movement with the left button held starts a drag of the
    // selected pages; moving over the strip shows where they would go; a drop from this
    // strip moves them there.
    void stripMouseMoved(Qt::MouseButtons buttons, const QPoint &pos);
    void stripDragMoved(QDragMoveEvent *event);
    void stripDropped(QDropEvent *event);
    void stripDragEnded();

  private:
    PageList &m_pages;
    CurrentPage &m_current;
    ThumbnailStrip &m_strip;
};

} // namespace dz

#pragma once
// The page commands: "插入页(&I)", "删除页", "清空当前页", and reordering pages by dragging
// their thumbnails within the strip. User-interface thread only.
namespace dz
{

class CurrentPage;
class PageList;

class PageCommands
{
  public:
    PageCommands(PageList &pages, CurrentPage &current);

    // "插入页(&I)": a 1 x 1 placeholder page at the end, current and shown; a placeholder
    // already at the end is only made current again.
    void insertPage();
    // "删除页": deletes every selected page; afterwards no page is current.
    void deletePage();
    // "清空当前页": the current page becomes a blank 1 x 1 image.
    void clearPage();

    // The strip's drop: the selected pages move before page `insertAt`.
    void moveSelectedPages(int insertAt);

  private:
    PageList &m_pages;
    CurrentPage &m_current;
};

} // namespace dz

#pragma once
// Rules of the document that several commands share: the page captions and page count
// text, the blank placeholder page, the check before a document is written, and moving
// the selected pages to where a drag dropped them. User-interface thread only.
#include <QString>

namespace dz
{

class PageList;

// Writes the captions of page `index`: "%d x %d" (width x height) above and "图像%d"
// (1-based number) below. index -1: every page. An index outside the pages changes nothing.
void setPageCaptions(PageList &list, int index);

// The text of the page-count pane: "当前共 %d 页".
QString pageCountText(int count);

// The last page counts as a blank placeholder when its image is narrower than 2 pixels.
// Deletes it; when it was the current page, no page is current afterwards (the view still
// holds its image, so a later correction cannot store that image into another page).
void dropTrailingBlankPage(PageList &list);

// The check before a document is written (saved or uploaded): a document without pages,
// or one that is empty once the placeholder is dropped, throws "不能保存一个空白图像";
// the placeholder is dropped.
void requirePagesToWrite(PageList &list);

// Whether closing keeps the document for the next start: it has a page that is more than
// the blank placeholder and changed since it was last saved or uploaded.
bool keepDocumentOnClose(const PageList &list);

// Moves every page of the multi-selection, in the order the pages were selected, to the
// inserting index `insertAt` (0..count): a page that came from behind the destination
// pushes the destination one further. The current page stays the same page.
void moveSelectedPages(PageList &list, int insertAt);

} // namespace dz

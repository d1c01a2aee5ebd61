/*
 * Shared document rules that run on the page list: page captions, the page-count text, the narrow
 * placeholder page at the end, the check before writing, and moving the multi-selection to a drop
 * position.
 */
#include "core/document/DocumentRules.h"

#include "core/common/Error.h"
#include "core/document/PageList.h"

namespace dz
{

void setPageCaptions(PageList &list, int index)
{
    auto caption = [&list](int i) {
        list.setInfoText(i, QStringLiteral("%1 x %2").arg(list.imageWidth(i)).arg(list.imageHeight(i)));
        list.setBottomText(i, QStringLiteral("图像%1").arg(i + 1));
    };
    // Only a non-negative index names one page, and one past the end is skipped; any negative
    // index, not just -1, captions every page.
    if (index >= 0) {
        if (index < list.count())
            caption(index);
        return;
    }
    for (int i = 0; i < list.count(); ++i)
        caption(i);
}

QString pageCountText(int count)
{
    return QStringLiteral("当前共 %1 页").arg(count);
}

void dropTrailingBlankPage(PageList &list)
{
    const int count = list.count();
    if (count == 0)
        return;
    const int last = count - 1;
    // A last page 2 or more pixels wide is a real page and stays; widths 0 and 1 mark the
    // placeholder.
    if (list.imageWidth(last) >= 2)
        return;
    // Taken before the delete, while `last` is still the page's index.
    const bool wasCurrent = list.currentIndex() == last;
    list.deletePage(last);
    if (wasCurrent)
        list.deselect();
}

bool keepDocumentOnClose(const PageList &list)
{
    // An unchanged document is never kept, however many real pages it has.
    if (!list.changedSinceSaved())
        return false;
    for (int i = 0; i < list.count(); ++i)
        if (list.imageWidth(i) >= 2)
            return true;
    return false;
}

void requirePagesToWrite(PageList &list)
{
    const QString empty = QStringLiteral("不能保存一个空白图像");
    if (list.count() == 0)
        throw Error(empty);
    dropTrailingBlankPage(list);
    // Nothing is left once the placeholder is gone: no empty file is written.
    if (list.count() == 0)
        throw Error(empty);
}

void moveSelectedPages(PageList &list, int insertAt)
{
    // `d` moves past each page that came from behind it, so the next selected page lands after it:
    // with pages 5 then 6 selected and insertAt 2, page 5 goes to 2, then `d` becomes 3 for page
    // 6.
    int d = insertAt;
    const int n = list.selectionCount();
    for (int k = 0; k < n; ++k) {
        const int p = list.selectedIndex(k);
        list.movePage(p, d);
        if (p > d)
            ++d;
    }
}

} // namespace dz

#include "app/CurrentPage.h"

#include "core/common/Error.h"
#include "core/document/DocumentRules.h"
#include "core/document/PageList.h"
#include "widgets/view/PageView.h"

#include <QLabel>

namespace dz
{

CurrentPage::CurrentPage(PageList &pages, PageView &view, QLabel &pageCountPane,
                         std::function<void()> reapplyFit)
    : m_pages(pages), m_view(view), m_countPane(pageCountPane), m_reapplyFit(std::move(reapplyFit))
{
}

void CurrentPage::show(int index)
{
    if (index < 0 || index >= m_pages.count())
        return;
    const int current = m_pages.currentIndex();
    if (current < 0)
        return;
    m_view.assign(m_pages.image(current));
    m_viewPage = m_pages.pageUid(current);
    m_view.update();
    if (m_reapplyFit)
        m_reapplyFit();
}

void CurrentPage::store()
{
    store(QImage());
}

QImage CurrentPage::thumbnail() const
{
    return m_pages.thumbnail(m_pages.currentIndex());
}

void CurrentPage::store(const QImage &thumbnail)
{
    const int current = m_pages.currentIndex();
    if (current >= m_pages.count())
        throw Error(QStringLiteral("图象序号超出了有效范围！"));
    if (current >= 0 && m_pages.pageUid(current) != m_viewPage)
        throw Error(QStringLiteral("页面视图显示的不是当前页，修改没有保存"));
    m_pages.setImage(current, m_view.image(), thumbnail); // -1 raises the list index error
    m_pages.updateThumbnail(current);
}

void CurrentPage::blankView()
{
    m_view.blank();
    m_viewPage = 0;
}

void CurrentPage::blankPageImage()
{
    m_view.blank();
}

void CurrentPage::showPageCount()
{
    m_countPane.setText(pageCountText(m_pages.count()));
}

} // namespace dz

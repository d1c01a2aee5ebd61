#include "app/CurrentPage.h"

#include "core/common/Error.h"
#include "core/document/DocumentRules.h"
#include "core/document/PageList.h"
#include "core/store/PagePreview.h"
#include "core/store/PageStore.h"
#include "widgets/view/PageView.h"

#include <QLabel>

#include <cmath>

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
    const QSize size(m_pages.imageWidth(current), m_pages.imageHeight(current));
    if (qint64(size.width()) * size.height() < kPreviewPixels) {
        m_view.assign(m_pages.image(current));
        m_viewPage = m_pages.pageUid(current);
        m_storedEdits = m_view.editCount();
        m_view.update();
        if (m_reapplyFit)
            m_reapplyFit();
        return;
    }
    // A large page: laid out and fitted by its size first. Shown small, it is painted from
    // its stored preview or a reduced decode at once while the full decode runs off this
    // thread; shown at half size or more, it is decoded here.
    m_view.assignLoading(size);
    m_viewPage = m_pages.pageUid(current);
    m_storedEdits = m_view.editCount();
    if (m_reapplyFit)
        m_reapplyFit();
    PageStore &store = m_pages.store();
    const PageStore::Id id = m_pages.imageId(current);
    const double scale = m_view.zoom() / 100.0;
    if (scale > 0.5) {
        m_view.assign(store.get(id));
        m_view.update();
        return;
    }
    const QSize shown(int(std::ceil(size.width() * scale)), int(std::ceil(size.height() * scale)));
    // The stored preview unless the view would enlarge it more than twice, which looks
    // blurred even for the moment it is shown.
    QImage preview = store.getPreview(id);
    if (preview.isNull() || qint64(preview.width()) * 2 < shown.width()) {
        try {
            preview = store.getReduced(id, shown);
        } catch (const Error &) {
            // The full decode says what is wrong with the page when its pixels are needed.
        }
    }
    m_view.startLoading(preview, [&store, id] { return store.get(id); });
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
    if (current >= 0 && m_view.editCount() == m_storedEdits) {
        // Undo without a copy, a crop or clearing without a selection: the page's pixels
        // are as stored, so the document stays as saved and is not kept at close for that.
        // A grey page still takes the view's colour format, as every write-back gives it.
        const QImage &shown = m_view.image();
        if (shown.format() != m_pages.imageFormat(current))
            m_pages.setSamePixels(current, shown);
        m_pages.updateThumbnail(current);
        return;
    }
    m_pages.setImage(current, m_view.image(), thumbnail); // -1 raises the list index error
    m_storedEdits = m_view.editCount();
    m_pages.updateThumbnail(current);
}

void CurrentPage::blankView()
{
    m_view.blank();
    m_viewPage = 0;
    m_storedEdits = m_view.editCount();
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

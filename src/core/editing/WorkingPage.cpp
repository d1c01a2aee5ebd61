#include "core/editing/WorkingPage.h"

#include "core/common/Error.h"
#include "core/document/PageList.h"
#include "core/editing/WorkingCopy.h"
#include "core/store/PagePreview.h"
#include "core/store/PageStore.h"

#include <cmath>

namespace dz
{

WorkingPage::WorkingPage(PageList &pages, WorkingCopy &copy, std::function<double()> zoom,
                         std::function<void()> laidOut)
    : m_pages(pages), m_copy(copy), m_zoom(std::move(zoom)), m_laidOut(std::move(laidOut))
{
}

void WorkingPage::show(int index)
{
    if (index < 0 || index >= m_pages.count())
        return;
    const int current = m_pages.currentIndex();
    if (current < 0)
        return;
    const QSize size(m_pages.imageWidth(current), m_pages.imageHeight(current));
    if (qint64(size.width()) * size.height() < kPreviewPixels) {
        m_copy.assign(m_pages.image(current));
        m_page = m_pages.pageUid(current);
        m_storedEdits = m_copy.editCount();
        if (m_laidOut)
            m_laidOut();
        return;
    }
    // A large page: laid out and fitted by its size first. Shown small, it is painted from
    // its stored preview or a reduced decode at once while the full decode runs off this
    // thread; shown at half size or more, it is decoded here.
    m_copy.assignLoading(size);
    m_page = m_pages.pageUid(current);
    m_storedEdits = m_copy.editCount();
    if (m_laidOut)
        m_laidOut();
    PageStore &store = m_pages.store();
    const PageStore::Id id = m_pages.imageId(current);
    const double scale = (m_zoom ? m_zoom() : 100.0) / 100.0;
    if (scale > 0.5) {
        m_copy.assign(store.get(id));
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
    m_copy.startLoading(preview, [&store, id] { return store.get(id); });
}

void WorkingPage::store()
{
    store(QImage());
}

QImage WorkingPage::thumbnail() const
{
    return m_pages.thumbnail(m_pages.currentIndex());
}

void WorkingPage::store(const QImage &thumbnail)
{
    const int current = m_pages.currentIndex();
    if (current >= m_pages.count())
        throw Error(QStringLiteral("图象序号超出了有效范围！"));
    if (current >= 0 && m_pages.pageUid(current) != m_page)
        throw Error(QStringLiteral("页面视图显示的不是当前页，修改没有保存"));
    if (current >= 0 && m_copy.editCount() == m_storedEdits) {
        // Undo without a copy, a crop or clearing without a selection: the page's pixels
        // are as stored, so the document stays as saved and is not kept at close for that.
        // A grey page still takes the copy's colour format, as every write-back gives it.
        const QImage &shown = m_copy.image();
        if (shown.format() != m_pages.imageFormat(current))
            m_pages.setSamePixels(current, shown);
        m_pages.updateThumbnail(current);
        return;
    }
    m_pages.setImage(current, m_copy.image(), thumbnail); // -1 raises the list index error
    m_storedEdits = m_copy.editCount();
    m_pages.updateThumbnail(current);
}

void WorkingPage::blank()
{
    m_copy.blank();
    m_page = 0;
    m_storedEdits = m_copy.editCount();
}

void WorkingPage::blankPageImage()
{
    m_copy.blank();
}

} // namespace dz

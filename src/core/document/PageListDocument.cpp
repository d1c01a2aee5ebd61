/*
 * Copies a PageList's store ids, page uids, parameter records and image shapes into parallel lists
 * when it is built, so the writer can read pages without touching the list. Images and text are
 * fetched from the shared store on each call. applyParams() matches the edited records back to
 * pages by uid.
 */
#include "core/document/PageListDocument.h"

#include "core/page/PageText.h"

namespace dz
{

// The store is held by reference, so it must outlive this snapshot.
PageListDocument::PageListDocument(const PageList &pages) : m_store(pages.store())
{
    const int n = pages.count();
    m_ids.reserve(n);
    m_uids.reserve(n);
    m_params.reserve(n);
    m_shapes.reserve(n);
    for (int i = 0; i < n; ++i) {
        m_ids.append(pages.imageId(i));
        m_uids.append(pages.pageUid(i));
        m_params.append(pages.params(i));
        m_shapes.append(PageShape{QSize(pages.imageWidth(i), pages.imageHeight(i)), pages.imageFormat(i)});
    }
}

QImage PageListDocument::pageImage(int index) const
{
    return m_store.get(m_ids.at(index));
}

bool PageListDocument::pageAsJpeg(int index, int quality, QByteArray &jpeg) const
{
    return m_store.getAsJpeg(m_ids.at(index), quality, jpeg);
}

QByteArray PageListDocument::pageTextPdf(int index) const
{
    // Text is read only after includeText(true).
    if (!m_includeText)
        return QByteArray();
    const std::optional<PageText> text = PageText::parse(m_store.getText(m_ids.at(index)));
    // Missing or unparsable text gives an empty array.
    return text ? text->textPdf : QByteArray();
}

void PageListDocument::applyParams(PageList &pages) const
{
    for (int i = 0; i < m_uids.size(); ++i) {
        // Matching by uid lets reordered pages get their own records; pages removed since the
        // snapshot give -1 and are skipped.
        const int index = pages.indexOfUid(m_uids[i]);
        if (index >= 0)
            pages.setParams(index, m_params[i]);
    }
}

} // namespace dz

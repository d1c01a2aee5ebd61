/*
 * Holds the one undo copy that the header describes, in one of two kinds. take() keeps a single
 * page's image: a 1-bit image as a QImage, any other through PageStore::putScratch. addStored()
 * builds a step of several pages whose images are already in the page store. Each kind ends the
 * other: take() clears the step, and addStored() drops a single copy. copyOf() looks in the step
 * before the single copy, and clear() hands every stored id back to the page store for removal.
 */
#include "core/store/UndoStore.h"

#include "core/page/PageImage.h"
#include "core/store/PageStore.h"

namespace dz
{

UndoStore::UndoStore(PageStore &store) : m_store(store) {}

UndoStore::~UndoStore()
{
    clear();
}

void UndoStore::take(quint64 pageUid, const QImage &image)
{
    // This check comes before anything is stored, so a null or one-pixel-wide image leaves the
    // held copy and the step as they were.
    if (image.width() < 2 || image.height() < 2)
        return;
    // Store the new copy before dropping the old one: a failed write keeps the old copy.
    QImage inMemory;
    quint64 stored = 0;
    if (isBlackWhite(image))
        inMemory = image;
    else
        stored = m_store.putScratch(image);
    clear();
    m_pageUid = pageUid;
    m_inMemory = inMemory;
    m_stored = stored;
}

std::optional<QImage> UndoStore::copyOf(quint64 pageUid) const
{
    if (pageUid == 0)
        return std::nullopt;
    for (const StepPage &page : m_step) {
        if (page.pageUid == pageUid)
            return m_store.get(page.stored);
    }
    if (pageUid != m_pageUid)
        return std::nullopt;
    // A non-zero id means the copy went to the page store; zero means it is the in-memory 1-bit
    // image.
    if (m_stored != 0)
        return m_store.get(m_stored);
    return m_inMemory;
}

void UndoStore::clear()
{
    if (m_stored != 0)
        m_store.remove(m_stored);
    m_stored = 0;
    m_inMemory = QImage();
    m_pageUid = 0;
    for (const StepPage &page : std::as_const(m_step))
        m_store.remove(page.stored);
    m_step.clear();
}

void UndoStore::addStored(quint64 pageUid, quint64 stored)
{
    if (m_pageUid != 0) {
        // A single page's copy ends with the start of a step.
        if (m_stored != 0)
            m_store.remove(m_stored);
        m_stored = 0;
        m_inMemory = QImage();
        m_pageUid = 0;
    }
    m_step.append({pageUid, stored});
}

QList<quint64> UndoStore::stepPages() const
{
    QList<quint64> pages;
    for (const StepPage &page : m_step)
        pages.append(page.pageUid);
    return pages;
}

} // namespace dz

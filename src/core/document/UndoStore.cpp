/*
 * Keeps one undo copy for one page: a black-and-white image stays in memory, any other is written
 * to the page store as a scratch entry, and taking a new copy drops the previous one.
 */
#include "core/document/UndoStore.h"

#include "core/document/PageImage.h"
#include "core/document/PageStore.h"

namespace dz
{

UndoStore::UndoStore(PageStore &store) : m_store(store) {}

UndoStore::~UndoStore()
{
    clear();
}

void UndoStore::take(quint64 pageUid, const QImage &image)
{
    // An image narrower or lower than 2 pixels gets no copy and leaves the previous copy in place.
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
    // A uid of 0 means that no copy is held, so it never matches.
    if (pageUid == 0 || pageUid != m_pageUid)
        return std::nullopt;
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
}

} // namespace dz

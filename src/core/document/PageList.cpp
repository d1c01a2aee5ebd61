/*
 * Keeps the document's pages as records that hold a store id rather than pixels, each with a uid
 * that is never reused and that the current page, anchor and multi-selection refer to. A
 * uid-to-index hash is rebuilt lazily after any insert, delete or move. Every mutation goes
 * through markChanged(), which bumps the revision for content changes and arms a single-shot
 * timer, so a burst of changes reaches the store as one snapshot. Layout and selection signals are
 * held back while lockUpdate() is in force and are sent again by refresh() at the last
 * unlockUpdate(). Images go into the store before a page record refers to their id.
 */
#include "core/document/PageList.h"

#include "core/common/Error.h"
#include "core/page/PageImage.h"
#include "core/store/Thumbnail.h"

#include <QTimer>

#include <algorithm>

namespace dz
{

namespace
{

// Snapshots go to the store at most this often, unless one is asked for.
constexpr int kManifestIntervalMs = 500;

} // namespace

QImage storedThumbnail(const PageStore &store, PageStore::Id id)
{
    try {
        // Any store Error (unreadable or missing page) becomes a null thumbnail instead of
        // propagating to the caller.
        return makeThumbnail(store.getReduced(id, kThumbnailBox));
    } catch (const Error &) {
        return QImage();
    }
}

PreparedPage preparePage(PageStore &store, const QImage &image, std::optional<IOParams> params)
{
    PreparedPage page;
    // The put comes first, so a write failure throws before any thumbnail work is done; a null
    // image still gets an id and records a 0 x 0 size.
    page.id = store.put(image);
    page.size = image.isNull() ? QSize(0, 0) : image.size();
    page.format = image.format();
    page.thumbnail = makeThumbnail(image);
    page.params = std::move(params);
    return page;
}

PageList::PageList(PageStore &store, QObject *parent)
    : QObject(parent), m_store(store), m_manifestTimer(new QTimer(this))
{
    // Single-shot, and markChanged() never restarts a running timer, so every change made while it
    // waits joins the same snapshot.
    m_manifestTimer->setSingleShot(true);
    connect(m_manifestTimer, &QTimer::timeout, this, qOverload<>(&PageList::flushManifest));
    // Started here so that the first markChanged() measures its delay from construction.
    m_sinceManifest.start();
}

PageList::~PageList()
{
    flushManifest();
}

void PageList::markChanged(bool content)
{
    if (content)
        ++m_revision;
    m_changedAt = QDateTime::currentDateTimeUtc();
    m_manifestDirty = true;
    if (!m_manifestTimer->isActive())
        m_manifestTimer->start(int(std::max<qint64>(0, kManifestIntervalMs - m_sinceManifest.elapsed())));
}

PageStore::Snapshot PageList::snapshot() const
{
    PageStore::Snapshot s;
    s.pages.reserve(m_pages.size());
    for (const Page &p : m_pages)
        s.pages.append({p.image, p.infoText, p.bottomText, p.params});
    s.current = currentIndex();
    // A list never changed since construction reports the time of the snapshot.
    s.changed = m_changedAt.isValid() ? m_changedAt : QDateTime::currentDateTimeUtc();
    return s;
}

void PageList::flushManifest()
{
    if (!m_manifestDirty)
        return;
    // Stopped because a direct call makes the pending timed flush redundant.
    m_manifestTimer->stop();
    m_store.writeManifest(snapshot());
    m_manifestDirty = false;
    m_sinceManifest.restart();
}

void PageList::flushManifest(StoreFolder retire)
{
    // Writes even when nothing is dirty, because `retire` must reach the store with a snapshot.
    m_manifestTimer->stop();
    m_store.writeManifest(snapshot(), std::move(retire));
    m_manifestDirty = false;
    m_sinceManifest.restart();
}

void PageList::rebuildIndex() const
{
    // Insert, delete and move clear m_indexValid; lookups after them pay one O(n) rebuild.
    if (m_indexValid)
        return;
    m_index.clear();
    m_index.reserve(m_pages.size());
    for (int i = 0; i < m_pages.size(); ++i)
        m_index.insert(m_pages[i].uid, i);
    m_indexValid = true;
}

PageList::Uid PageList::pageUid(int index) const
{
    // 0 never names a page: m_nextUid starts at 1.
    return index >= 0 && index < m_pages.size() ? m_pages[index].uid : 0;
}

PageStore::Id PageList::imageId(int index) const
{
    return index >= 0 && index < m_pages.size() ? m_pages[index].image : 0;
}

int PageList::indexOfUid(Uid uid) const
{
    // Skips the rebuild when no page is current (m_current == 0).
    if (uid == 0)
        return -1;
    rebuildIndex();
    return m_index.value(uid, -1);
}

void PageList::checkIndex(int index) const
{
    if (index < 0 || index >= m_pages.size())
        throw Error(QStringLiteral("List index out of bounds (%1)").arg(index));
}

int PageList::imageWidth(int index) const
{
    return index >= 0 && index < m_pages.size() ? m_pages[index].size.width() : 0;
}

int PageList::imageHeight(int index) const
{
    return index >= 0 && index < m_pages.size() ? m_pages[index].size.height() : 0;
}

QImage::Format PageList::imageFormat(int index) const
{
    return index >= 0 && index < m_pages.size() ? m_pages[index].format : QImage::Format_Invalid;
}

QImage PageList::image(int index) const
{
    if (index < 0 || index >= m_pages.size())
        return QImage();
    // Decoded from the store on each call; nothing is cached here except thumbnails.
    return m_store.get(m_pages[index].image);
}

QImage PageList::currentImage() const
{
    const int current = currentIndex();
    return current < 0 ? QImage() : image(current);
}

void PageList::setImage(int index, const QImage &image, const QImage &thumbnail)
{
    checkIndex(index);
    // The new image is stored before the old one is removed, so a failing put throws with the page
    // still on its old image.
    const PageStore::Id id = m_store.put(image);
    Page &page = m_pages[index];
    m_store.remove(page.image);
    page.image = id;
    page.size = image.isNull() ? QSize(0, 0) : image.size();
    page.format = image.format();
    page.thumbnail = thumbnail.isNull() ? makeThumbnail(image) : thumbnail;
    page.thumbnailValid = true;
    page.blankMark = false;
    markChanged(true);
}

PageStore::Id PageList::replacePrepared(int index, PreparedPage prepared)
{
    checkIndex(index);
    Page &page = m_pages[index];
    // The old id is not removed from the store; the caller takes it over, and `prepared.params` is
    // ignored.
    const PageStore::Id old = page.image;
    page.image = prepared.id;
    page.size = prepared.size;
    page.format = prepared.format;
    page.thumbnail = std::move(prepared.thumbnail);
    page.thumbnailValid = true;
    page.blankMark = false;
    markChanged(true);
    return old;
}

void PageList::setBlankMark(int index, bool marked)
{
    // No markChanged(): the mark is absent from snapshot() and does not count toward revision().
    if (index < 0 || index >= m_pages.size() || m_pages[index].blankMark == marked)
        return;
    m_pages[index].blankMark = marked;
    // While updates are locked the signal is dropped, not queued; refresh() does not resend it.
    if (m_lock == 0)
        emit thumbnailChanged(index);
}

bool PageList::hasBlankMark(int index) const
{
    return index >= 0 && index < m_pages.size() && m_pages[index].blankMark;
}

int PageList::blankMarkCount() const
{
    // Linear scan over all pages on each call.
    return int(
        std::count_if(m_pages.cbegin(), m_pages.cend(), [](const Page &page) { return page.blankMark; }));
}

void PageList::setSamePixels(int index, const QImage &image)
{
    checkIndex(index);
    const PageStore::Id id = m_store.put(image);
    Page &page = m_pages[index];
    // The same pixels read the same: the recognised text stays with them.
    if (const QByteArray text = m_store.getText(page.image); !text.isEmpty())
        m_store.putText(id, text);
    m_store.remove(page.image);
    page.image = id;
    page.format = image.format();
    // Size and thumbnail stay; the snapshot gets the new id but revision() does not move.
    markChanged(false);
}

void PageList::updateThumbnail(int index)
{
    if (index < 0 || index >= m_pages.size())
        return;
    // The store is decoded only when the cached thumbnail is not valid; the signal goes out either
    // way when unlocked.
    if (!m_pages[index].thumbnailValid) {
        m_pages[index].thumbnail = storedThumbnail(m_store, m_pages[index].image);
        m_pages[index].thumbnailValid = true;
    }
    if (m_lock == 0)
        emit thumbnailChanged(index);
}

QImage PageList::thumbnail(int index) const
{
    if (index < 0 || index >= m_pages.size())
        return QImage();
    const Page &page = m_pages[index];
    if (!page.thumbnailValid) {
        // Filled through the mutable cache, so a const read can populate it.
        page.thumbnail = storedThumbnail(m_store, page.image);
        page.thumbnailValid = true;
    }
    return page.thumbnail;
}

QString PageList::infoText(int index) const
{
    return index >= 0 && index < m_pages.size() ? m_pages[index].infoText : QString();
}

void PageList::setInfoText(int index, const QString &text)
{
    if (index < 0 || index >= m_pages.size())
        return;
    m_pages[index].infoText = text;
    // A caption edit counts as content and is redrawn with the thumbnail.
    markChanged(true);
    if (m_lock == 0)
        emit thumbnailChanged(index);
}

QString PageList::bottomText(int index) const
{
    return index >= 0 && index < m_pages.size() ? m_pages[index].bottomText : QString();
}

void PageList::setBottomText(int index, const QString &text)
{
    if (index < 0 || index >= m_pages.size())
        return;
    m_pages[index].bottomText = text;
    markChanged(true);
    if (m_lock == 0)
        emit thumbnailChanged(index);
}

IOParams PageList::freshParamsFor(int insertionIndex) const
{
    if (!m_ioListCreated || m_pages.isEmpty())
        return IOParams();
    // The neighbour is the page now at the insertion index, which will follow the new one, or the
    // last page when appending: with 3 pages, index 1 uses page 1 and index 3 uses page 2.
    const int neighbour = insertionIndex < m_pages.size() ? insertionIndex : int(m_pages.size()) - 1;
    return IOParams::freshFrom(&m_pages[neighbour].params);
}

int PageList::appendPage(int width, int height, QImage::Format format)
{
    QImage image(width, height, format);
    // The table is set before fill(0) so that, for mono formats, 0 selects the shared table's
    // first entry.
    if (format == QImage::Format_Mono || format == QImage::Format_MonoLSB)
        image.setColorTable(monoColorTable());
    image.fill(0);
    PreparedPage prepared = preparePage(m_store, image);
    const int index = insertPrepared(int(m_pages.size()), std::move(prepared));
    // Unlike insertPrepared(), appending this way moves the current page, selection and anchor to
    // the new page.
    m_current = m_pages[index].uid;
    m_multi = {m_current};
    m_anchor = m_current;
    notifySelection();
    return index;
}

int PageList::appendEmptyPage()
{
    PreparedPage prepared = preparePage(m_store, QImage());
    const int index = insertPrepared(int(m_pages.size()), std::move(prepared));
    m_current = m_pages[index].uid;
    m_multi = {m_current};
    m_anchor = m_current;
    notifySelection();
    return index;
}

int PageList::insertPrepared(int index, PreparedPage prepared)
{
    // With 4 pages, -5 becomes 0 and 99 becomes 4 (append).
    index = std::clamp(index, 0, int(m_pages.size()));
    // A page read from a file brings the parameter list into being, so its values are not
    // reset by a later ensureIOList().
    if (prepared.params)
        ensureIOList();
    Page page;
    // Uids increase monotonically, so a deleted page's uid never comes back.
    page.uid = m_nextUid++;
    page.image = prepared.id;
    page.size = prepared.size;
    page.format = prepared.format;
    page.thumbnail = std::move(prepared.thumbnail);
    page.thumbnailValid = true;
    page.params = prepared.params ? *prepared.params : freshParamsFor(index);
    m_pages.insert(index, std::move(page));
    m_indexValid = false;
    markChanged(true);
    // The current page is unchanged because it is held by uid; only its index may shift.
    notifyLayout();
    return index;
}

void PageList::removeAt(int index)
{
    // No bounds check: callers validate the index first.
    m_store.remove(m_pages[index].image);
    m_pages.removeAt(index);
    m_indexValid = false;
    markChanged(true);
}

// The page that was current stays current at its shifted index; when the deleted page
// was current, the page that takes its index becomes current (or the new last page).
// Afterwards the multi-selection holds only the current page.
void PageList::deletePage(int index)
{
    if (index < 0 || index >= m_pages.size())
        return;
    const bool wasCurrent = m_pages[index].uid == m_current;
    removeAt(index);
    if (wasCurrent) {
        // With 5 pages and the current one at index 4 deleted, min(4, 3) makes index 3 current.
        // m_anchor is left alone; if it named the deleted page, anchorIndex() returns -1.
        m_current = m_pages.isEmpty() ? 0 : m_pages[std::min<int>(index, int(m_pages.size()) - 1)].uid;
    }
    m_multi.clear();
    if (m_current != 0)
        m_multi.append(m_current);
    notifyLayout();
    notifySelection();
}

void PageList::deleteSelectedPages()
{
    QList<int> indexes = multiSelection();
    // Highest index first, so each deletion leaves the indexes still to delete in place; selection
    // {2, 5, 3} deletes 5, 3, 2.
    std::sort(indexes.begin(), indexes.end(), std::greater<int>());
    // unique() after sorting drops duplicate indexes so no page is deleted twice.
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    for (int index : std::as_const(indexes))
        deletePage(index);
}

void PageList::movePage(int p, int d)
{
    const int count = int(m_pages.size());
    if (p < 0 || p >= count || d < 0 || p == d)
        return;
    // d is applied to the shortened list: with 4 pages, moving 0 to 2 leaves the page at index 2.
    Page page = m_pages.takeAt(p);
    if (d >= count)
        m_pages.append(std::move(page));
    else
        m_pages.insert(d, std::move(page));
    m_indexValid = false;
    markChanged(true);
    notifyLayout();
}

int PageList::currentIndex() const
{
    return indexOfUid(m_current);
}

void PageList::setCurrentIndex(int index)
{
    if (index < 0 || index >= m_pages.size())
        return;
    const Uid uid = m_pages[index].uid;
    if (uid == m_current)
        return;
    m_current = uid;
    m_multi = {uid};
    m_anchor = uid;
    notifySelection();
}

int PageList::selectedIndex(int k) const
{
    // k counts in the order pages joined the selection, not by index.
    return k >= 0 && k < m_multi.size() ? indexOfUid(m_multi[k]) : -1;
}

QList<int> PageList::multiSelection() const
{
    QList<int> result;
    result.reserve(m_multi.size());
    for (Uid uid : m_multi) {
        const int index = indexOfUid(uid);
        // Uids of pages deleted since they were selected are skipped.
        if (index >= 0)
            result.append(index);
    }
    return result;
}

bool PageList::isSelected(int index) const
{
    const Uid uid = pageUid(index);
    return uid != 0 && m_multi.contains(uid);
}

void PageList::deselect()
{
    if (m_current == 0 && m_multi.isEmpty())
        return;
    m_current = 0;
    m_multi.clear();
    notifySelection();
}

void PageList::userSelect(int index)
{
    if (index < 0 || index >= m_pages.size())
        return;
    const Uid uid = m_pages[index].uid;
    m_current = uid;
    m_multi = {uid};
    m_anchor = uid;
    notifySelection();
    emit pageSelected(index);
}

void PageList::userToggle(int index)
{
    if (index < 0 || index >= m_pages.size())
        return;
    const Uid uid = m_pages[index].uid;
    m_anchor = uid;
    // Three cases: a selected page among others is removed (current falls to the most recently
    // added remaining page); an unselected page is added and becomes current; the only selected
    // page stays and becomes current.
    if (m_multi.contains(uid) && m_multi.size() > 1) {
        m_multi.removeAll(uid);
        if (m_current == uid)
            m_current = m_multi.constLast();
    } else if (!m_multi.contains(uid)) {
        m_multi.append(uid);
        m_current = uid;
    } else {
        m_current = uid;
    }
    notifySelection();
    emit pageSelected(indexOfUid(m_current));
}

void PageList::userSelectRange(int anchor, int index)
{
    if (index < 0 || index >= m_pages.size())
        return;
    // An invalid anchor makes a one-page range at `index`.
    if (anchor < 0 || anchor >= m_pages.size())
        anchor = index;
    m_multi.clear();
    const int step = index >= anchor ? 1 : -1;
    // Walks from anchor toward index, so m_multi is ordered from the anchor: anchor 5, index 2
    // gives pages 5, 4, 3, 2. The loop ends because the step always moves toward index.
    for (int i = anchor;; i += step) {
        m_multi.append(m_pages[i].uid);
        if (i == index)
            break;
    }
    m_current = m_pages[index].uid;
    m_anchor = m_pages[anchor].uid;
    notifySelection();
    emit pageSelected(index);
}

void PageList::userExtend(int index)
{
    if (index < 0 || index >= m_pages.size())
        return;
    const Uid uid = m_pages[index].uid;
    // Extending never removes a page, even one already selected.
    if (!m_multi.contains(uid))
        m_multi.append(uid);
    m_current = uid;
    m_anchor = uid;
    notifySelection();
    emit pageSelected(index);
}

int PageList::anchorIndex() const
{
    return indexOfUid(m_anchor);
}

void PageList::ensureIOList()
{
    if (m_ioListCreated)
        return;
    // Runs once: existing pages drop their parameters for a default record.
    for (Page &page : m_pages)
        page.params = IOParams();
    m_ioListCreated = true;
    // An empty list has nothing to record, so no change is marked.
    if (!m_pages.isEmpty())
        markChanged(true);
}

IOParams PageList::params(int index) const
{
    return index >= 0 && index < m_pages.size() ? m_pages[index].params : IOParams();
}

void PageList::setParams(int index, const IOParams &params)
{
    // Equal parameters are not written, so revision() does not move.
    if (index >= 0 && index < m_pages.size() && !(m_pages[index].params == params)) {
        m_pages[index].params = params;
        markChanged(true);
    }
}

void PageList::lockUpdate()
{
    // Nested: each lockUpdate() needs its own unlockUpdate().
    ++m_lock;
}

void PageList::unlockUpdate()
{
    // An unmatched unlock is ignored, so m_lock never goes negative.
    if (m_lock == 0)
        return;
    if (--m_lock == 0)
        refresh();
}

void PageList::refresh()
{
    // Both signals go out unconditionally, so the pending flags are only cleared here.
    m_layoutPending = false;
    m_selectionPending = false;
    emit layoutChanged();
    emit selectionChanged();
}

void PageList::notifyLayout()
{
    if (m_lock > 0) {
        m_layoutPending = true;
        return;
    }
    emit layoutChanged();
}

void PageList::notifySelection()
{
    // The current page is in the snapshot, so a selection change schedules one without bumping
    // revision().
    markChanged(false);
    if (m_lock > 0) {
        m_selectionPending = true;
        return;
    }
    emit selectionChanged();
}

} // namespace dz

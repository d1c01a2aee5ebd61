#pragma once
// The document: an ordered list of pages, each with its image (kept in the PageStore),
// two captions, its I/O parameter record and a cached thumbnail; plus the current page
// and the multi-selection (page indexes in the order the pages joined it).
//
// Selection is tracked by page identity, so moving or inserting pages keeps the current
// page the same page at its new index.
//
// The document is also kept for recovery: every change (pages, their order, captions,
// parameters, the current page) marks it, and at most twice a second a snapshot of it is
// handed to the page store, which writes the manifest on its worker. flushManifest()
// hands one over at once; the window asks for it at the end of every load, scan and
// correction. Taking a snapshot copies a few implicitly shared values per page: well
// under a millisecond for a thousand pages.
//
// Thread rule: user-interface thread only (it needs an event loop for the coalescing
// timer). Long operations prepare pages on a worker with preparePage() (thread-safe) and
// insert the result here on the UI thread.
#include "core/page/IOParams.h"
#include "core/store/PageStore.h"
#include "core/store/StoreFolder.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>
#include <optional>

class QTimer;

namespace dz
{

// A page image already written to the store, with its thumbnail: what a worker thread
// hands to the UI thread for insertion.
struct PreparedPage {
    PageStore::Id id = 0;
    QSize size;
    QImage::Format format = QImage::Format_Invalid;
    QImage thumbnail;
    std::optional<IOParams> params; // from a file; none for acquired or blank pages
};

// Hands the image to the store (coded and written on the store's worker) and makes its
// thumbnail. Thread-safe. Throws the store's unreported write failure (PageStore::put).
PreparedPage preparePage(PageStore &store, const QImage &image, std::optional<IOParams> params = {});

// The thumbnail of a stored page, from a reduced decode where the coding allows.
// Thread-safe; a null image when the page cannot be read.
QImage storedThumbnail(const PageStore &store, PageStore::Id id);

class PageList : public QObject
{
    Q_OBJECT
  public:
    using Uid = quint64;

    explicit PageList(PageStore &store, QObject *parent = nullptr);
    // Hands over the last changes, if any, so the store can keep them; the page files
    // stay with the store, which deletes or keeps its folder.
    ~PageList() override;

    PageStore &store() const { return m_store; }

    // --- pages ---
    int count() const { return int(m_pages.size()); }
    Uid pageUid(int index) const;           // 0 outside the pages
    PageStore::Id imageId(int index) const; // the page's image in the store; 0 outside
    int indexOfUid(Uid uid) const;          // -1 when no page has it
    int imageWidth(int index) const;        // 0 outside the pages
    int imageHeight(int index) const;
    QImage::Format imageFormat(int index) const;
    QImage image(int index) const; // reads page `index` from the store; null outside
    QImage currentImage() const;   // the current page's image; null when none is current
    // Replaces page `index`'s image by a copy of `image` and discards its thumbnail.
    // Throws "List index out of bounds (%d)" for an index outside the pages.
    // `thumbnail`, when given, is the new image's thumbnail made by the caller (a turned
    // copy of the old one, say), so the page is not reduced again.
    void setImage(int index, const QImage &image, const QImage &thumbnail = QImage());
    // Replaces page `index`'s image by `image`, the same pixels in another format (the page
    // view's working format). The thumbnail stays, and the content does not count as changed
    // (revision()); the manifest records the new image.
    void setSamePixels(int index, const QImage &image);
    // Redraws page `index`'s thumbnail from its image; ignored outside the pages.
    void updateThumbnail(int index);
    QImage thumbnail(int index) const; // cached, made on first need
    // Replaces page `index`'s image by a prepared page's (already in the store; its
    // parameters are not used) and returns the id of the image the page had, which the
    // caller owns from now on (keeps it for undo or removes it). Throws like setImage().
    PageStore::Id replacePrepared(int index, PreparedPage page);

    // --- blank marks ---
    // A page called blank carries a mark until its image changes or the mark is cleared.
    // A mark is not content: it is not counted as a change and not kept for recovery.
    void setBlankMark(int index, bool marked); // ignored outside the pages
    bool hasBlankMark(int index) const;        // false outside the pages
    int blankMarkCount() const;

    QString infoText(int index) const;
    void setInfoText(int index, const QString &text);
    QString bottomText(int index) const;
    void setBottomText(int index, const QString &text);

    // Appends a page with a new image of that size and format, filled with 0; it becomes
    // current (and the only selected page). Returns its index.
    int appendPage(int width, int height, QImage::Format format);
    // Appends an empty (0 x 0) page that becomes current.
    int appendEmptyPage();
    // Inserts a prepared page at `index` (clamped to 0..count) without changing which page
    // is current. Pages with no parameters get a fresh record (neighbour rule).
    int insertPrepared(int index, PreparedPage page);
    // Deletes page `index`; see the .cpp for which page is current afterwards.
    void deletePage(int index);
    // Deletes every page of the multi-selection, from the highest index down.
    void deleteSelectedPages();
    // Moves page p so that it has index d (the end when d >= count).
    void movePage(int p, int d);

    // --- selection ---
    int currentIndex() const;
    // Makes page i current and the only selected page; no pageSelected. Ignored outside
    // the pages or when i is already current.
    void setCurrentIndex(int index);
    int selectionCount() const { return int(m_multi.size()); }
    int selectedIndex(int k) const;
    QList<int> multiSelection() const;
    bool isSelected(int index) const;
    void deselect();
    // Gestures of the strip: they change the selection and raise pageSelected with the
    // new current index.
    void userSelect(int index);                  // plain click / plain navigation
    void userToggle(int index);                  // Ctrl+click
    void userSelectRange(int anchor, int index); // Shift+click / Shift+navigation
    void userExtend(int index);                  // Ctrl+navigation: current and added, never removed
    int anchorIndex() const;                     // page the last plain or Ctrl click was on

    // --- I/O parameters ---
    bool ioListCreated() const { return m_ioListCreated; }
    // Brings the parallel parameter list into being (first open or save).
    void ensureIOList();
    IOParams params(int index) const;
    void setParams(int index, const IOParams &params);

    // --- updates ---
    void lockUpdate();
    void unlockUpdate();
    bool updateLocked() const { return m_lock > 0; }
    void refresh(); // lays out again and repaints

    // --- recovery ---
    // Counts every change of the document's content (pages added, deleted, moved or
    // changed, captions, parameters), not of the selection: the window notes it at a
    // successful save or upload and compares at close.
    quint64 revision() const { return m_revision; }
    // The document as it is now was saved or uploaded.
    void markSaved() { m_savedRevision = m_revision; }
    // Whether the content changed since the last markSaved() (or since the start).
    bool changedSinceSaved() const { return m_revision != m_savedRevision; }
    // The document as the manifest records it.
    PageStore::Snapshot snapshot() const;
    // Hands the store a snapshot now when something changed since the last one.
    void flushManifest();
    // Hands the store a snapshot now, and `retire` (a folder whose pages were taken over)
    // to be deleted once that snapshot is on disk.
    void flushManifest(StoreFolder retire);

  signals:
    void pageSelected(int index); // a user's selection only
    void layoutChanged();         // pages added, removed or moved
    void selectionChanged();
    void thumbnailChanged(int index);

  private:
    struct Page {
        Uid uid = 0;
        PageStore::Id image = 0;
        QSize size;
        QImage::Format format = QImage::Format_Invalid;
        QString infoText;
        QString bottomText;
        IOParams params;
        mutable QImage thumbnail;
        mutable bool thumbnailValid = false;
        bool blankMark = false;
    };

    void checkIndex(int index) const;
    void rebuildIndex() const;
    void notifyLayout();
    void notifySelection();
    IOParams freshParamsFor(int insertionIndex) const;
    void removeAt(int index);
    // The document changed (content: more than the selection); schedules a snapshot.
    void markChanged(bool content);

    PageStore &m_store;
    QList<Page> m_pages;
    Uid m_nextUid = 1;
    Uid m_current = 0;
    QList<Uid> m_multi;
    Uid m_anchor = 0;
    bool m_ioListCreated = false;
    int m_lock = 0;
    bool m_layoutPending = false;
    bool m_selectionPending = false;
    mutable QHash<Uid, int> m_index;
    mutable bool m_indexValid = false;
    quint64 m_revision = 0;
    quint64 m_savedRevision = 0;
    bool m_manifestDirty = false;
    QDateTime m_changedAt;
    QElapsedTimer m_sinceManifest;
    QTimer *m_manifestTimer = nullptr;
};

} // namespace dz

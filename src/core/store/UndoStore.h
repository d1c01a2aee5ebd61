#pragma once
// The undo store of the corrections: one copy of a page's image as it was before the last
// correction, tied to the page it was taken from. Undo on any other page finds nothing, so
// a copy is never put into another page; a deleted page's copy goes with it.
//
// A 1-bit copy is kept in memory (an A4 page is about 1 MB); any other copy goes into the
// page store, so a colour page does not hold 26 MB of memory for a possible undo.
// User-interface thread only.
#include <QImage>
#include <QList>
#include <QtGlobal>
#include <optional>

namespace dz
{

class PageStore;

class UndoStore
{
  public:
    explicit UndoStore(PageStore &store);
    ~UndoStore();
    UndoStore(const UndoStore &) = delete;
    UndoStore &operator=(const UndoStore &) = delete;

    // Keeps `image` as the copy of page `pageUid`, replacing the copy held before (of any
    // page). An image narrower or lower than 2 pixels is not kept: the previous copy stays.
    void take(quint64 pageUid, const QImage &image);
    // The copy of page `pageUid`; nothing when the copy held belongs to another page or
    // none is held. The copy stays, so asking again gives the same image again.
    std::optional<QImage> copyOf(quint64 pageUid) const;
    // The page whose copy is held; 0 when none is held.
    quint64 pageUid() const { return m_pageUid; }
    // Drops the copy.
    void clear();

    // A step of several pages: adds page `pageUid`'s earlier image, already in the store as
    // `stored` (owned by the undo store from now on), to the step held, so that one undo
    // restores every page of it. take() and clear() end the step.
    void addStored(quint64 pageUid, quint64 stored);
    // The pages of the step held, in the order they were added; empty when the copy held
    // was taken with take().
    QList<quint64> stepPages() const;

  private:
    PageStore &m_store;
    quint64 m_pageUid = 0;
    QImage m_inMemory;    // a 1-bit copy
    quint64 m_stored = 0; // the page store's id of any other copy
    struct StepPage {
        quint64 pageUid;
        quint64 stored;
    };
    QList<StepPage> m_step; // a step of several pages
};

} // namespace dz

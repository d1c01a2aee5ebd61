#pragma once
// Documents left behind by earlier runs, and putting them back.
//
// A run's document folder (PageStore.h) outlives the run when the program ended without
// closing (a crash, a killed session, a power cut) or closed with pages changed since the
// last successful save or upload. At the next start the window offers each such folder
// back: restored, its pages become part of this run's document and the old folder goes;
// discarded, the old folder is deleted.
//
// What a folder holds: the pages its manifest names, in order with their captions and
// parameters, and, after them, any whole page file written after the last manifest
// (pages that came in during the last half second before a crash), in the order they were
// stored, with empty captions.
//
// Threading: findLeftDocuments(), adoptLeftDocument() and discardLeftDocument() run on any
// thread; insertRestored() and restoreLeftDocument() on the page list's thread.
#include "core/common/Progress.h"
#include "core/document/PageList.h"
#include "core/store/DocumentManifest.h"
#include "core/store/StoreFolder.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <vector>

namespace dz
{

class PageStore;

// Pages of a left document taken over into this run's store, ready for the page list.
struct RestoredPages {
    std::vector<PreparedPage> pages;
    QStringList infoTexts;
    QStringList bottomTexts;
    int current = -1; // among `pages`, -1 when none
    int unreadable = 0;
    DocumentOrigin origin;
};

// One folder no running program holds, locked by this object: no other program can take
// it while the object lives. Destroyed without being restored or discarded, the folder
// stays for a later start.
class LeftDocument
{
  public:
    QString folder() const { return m_folder.path(); }
    // The document id and server address its program was started with.
    DocumentOrigin origin() const { return m_manifest.origin; }
    int pageCount() const { return int(m_manifest.pages.size() + m_orphans.size()); }
    // The last change of the document.
    QDateTime lastChange() const { return m_lastChange; }
    // The question the window asks about it:
    // "上次有未保存的文档（文档编号 %1，%2 页，%3）。要恢复这些页面吗？".
    QString questionText() const;
    // The question about a document that is not restored into this one:
    // "上次留下的文档（文档编号 %1，%2 页，%3）不属于当前文档，不能加入。要将它另存为文件吗？".
    QString saveElsewhereText() const;
    // The time as the question shows it: "yyyy-MM-dd HH:mm" in local time.
    static QString timeText(const QDateTime &time);

  private:
    friend std::vector<LeftDocument> findLeftDocuments(const QString &root, QStringList *unreadable);
    friend RestoredPages adoptLeftDocument(LeftDocument &doc, PageStore &store);
    friend int insertRestored(RestoredPages &&pages, LeftDocument &&doc, PageList &list);
    friend void discardLeftDocument(LeftDocument &&doc);
    friend void saveLeftDocument(LeftDocument &&doc, QString &fileName, FileType fileType,
                                 const ProgressFn &progress, const CancelFlag *cancel);

    StoreFolder m_folder;
    DocumentManifest m_manifest; // pages whose files exist
    QStringList m_orphans;       // page files the manifest does not name, oldest first
    QDateTime m_lastChange;
};

// Every document folder under root that no running program holds, newest first, each
// locked by its object. Folders that hold no page, and folders left half made by a crash
// while being created, are deleted on the way; a folder whose manifest cannot be read
// (damaged, written by a later version, not a regular file, or far larger than its page
// files can explain) is left alone, not offered, and its path added to `unreadable`.
//
// Hostile manifests cost nothing beyond their bounded size: a page is taken from the
// manifest only when its file is a page file in the folder not named before; of pages
// without a file (the empty page a document gets when a file gave nothing) only the first
// is kept. Reads only the manifests and the folder listings: quick, but run it off the
// window's thread all the same (a slow disk, a network home folder).
std::vector<LeftDocument> findLeftDocuments(const QString &root, QStringList *unreadable = nullptr);

// What the window offers for a left document:
//  - Restore ("恢复" or "丢弃"): it was left by a program started for `current`'s
//    document id and server;
//  - SaveElsewhere ("另存为…" or "丢弃"): its pages belong to another document, or to
//    none it knows of, and it has waited more than kSaveElsewhereDays days, or it does not
//    know its document (no manifest was written before its program ended): never mixed
//    into this one, never waiting for ever;
//  - Keep: another document's, younger: kept for a start for its own document.
enum class LeftDocumentOffer { Restore, SaveElsewhere, Keep };
inline constexpr int kSaveElsewhereDays = 30;
LeftDocumentOffer offerFor(const LeftDocument &doc, const DocumentOrigin &current, const QDateTime &now);

// A left document's pages taken over into `store` (files hard-linked, or copied where that
// is not possible), with thumbnails made from reduced decodes. Touches only the store:
// run it on a worker if the document is large. A page whose file can no longer be decoded
// is skipped and counted. Throws dz::Error when a file cannot be taken over (a full disk);
// the pages taken over before are removed from the store again, and the left folder is
// untouched.
RestoredPages adoptLeftDocument(LeftDocument &doc, PageStore &store);

// Appends restored pages at the end of `list` with their captions and parameters, makes
// the restored current page current, has the manifest written at once, and hands the left
// folder to the store, which deletes it once that manifest is on disk. Returns the index of
// the page made current (-1 when none).
int insertRestored(RestoredPages &&pages, LeftDocument &&doc, PageList &list);

// adoptLeftDocument() and insertRestored() in one, on the calling thread.
int restoreLeftDocument(LeftDocument &&doc, PageList &list);

// Deletes the folder with its pages.
void discardLeftDocument(LeftDocument &&doc);

// Writes the left document's pages that can be read as one document file (saveDocument(),
// DocumentWriter.h: fileName takes the type's extension), then deletes its folder. Pages
// without a file and pages that cannot be decoded are left out; when none is left, throws
// "不能保存一个空白图像" and the folder stays. Throws what the writer throws, the folder
// then staying too. Any thread.
void saveLeftDocument(LeftDocument &&doc, QString &fileName, FileType fileType, const ProgressFn &progress,
                      const CancelFlag *cancel);

} // namespace dz

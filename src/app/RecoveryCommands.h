#pragma once
// Documents left behind by earlier runs (a crash, a killed session, a close with pages
// never saved), offered back when the window is first shown. User-interface thread only;
// taking a document's pages over runs through the operation runner on a worker thread.
#include "core/store/DocumentManifest.h"

class QWidget;

namespace dz
{

class CurrentPage;
class LeftDocument;
class OperationRunner;
class PageList;

class RecoveryCommands
{
  public:
    // `origin`: the document id and server address this run was started with.
    RecoveryCommands(QWidget &dialogParent, PageList &pages, CurrentPage &current, OperationRunner &runner,
                     DocumentOrigin origin);

    // Asks about the document folders under the store's root that no running program
    // holds, newest first (offerFor(), Recovery.h, says which question each gets):
    //  - left for this run's document id and server: "恢复" appends its pages, in order
    //    with their captions and parameters, to this run's document and makes its current
    //    page current; "丢弃" deletes the folder. Says so when some pages could not be read;
    //  - another document's, after waiting long enough (or one that does not know its
    //    document): "另存为…" writes its pages to a file the operator chooses, then deletes
    //    the folder; "丢弃" deletes it. Never mixed into this run's document;
    //  - another document's, younger: kept, not asked about.
    // A folder whose document cannot be read is named once in a warning and kept.
    // Throws when a document cannot be taken over or written; its folder then stays for
    // the next start.
    void offerLeftDocuments();

  private:
    void offerRestore(LeftDocument &&doc);
    void offerSaveElsewhere(LeftDocument &&doc);

    QWidget &m_dialogParent;
    PageList &m_pages;
    CurrentPage &m_current;
    OperationRunner &m_runner;
    DocumentOrigin m_origin;
};

} // namespace dz

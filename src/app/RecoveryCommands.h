#pragma once
// Documents left behind by earlier runs (a crash, a killed session, a close with pages
// never saved), offered back when the window is first shown. User-interface thread only;
// taking a document's pages over runs through the operation runner on a worker thread.
#include "core/document/DocumentManifest.h"

class QWidget;

namespace dz
{

class CurrentPage;
class OperationRunner;
class PageList;

class RecoveryCommands
{
  public:
    // `origin`: the document id and server address this run was started with.
    RecoveryCommands(QWidget &dialogParent, PageList &pages, CurrentPage &current, OperationRunner &runner,
                     DocumentOrigin origin);

    // Asks about every document folder under the store's root that no running program
    // holds, newest first: "恢复" appends its pages, in order with their captions and
    // parameters, to this run's document and makes its current page current; "丢弃"
    // deletes the folder. Says so when restored pages belong to another document id, or
    // when some could not be read. Throws when a document cannot be taken over; its
    // folder then stays for the next start.
    void offerLeftDocuments();

  private:
    QWidget &m_dialogParent;
    PageList &m_pages;
    CurrentPage &m_current;
    OperationRunner &m_runner;
    DocumentOrigin m_origin;
};

} // namespace dz

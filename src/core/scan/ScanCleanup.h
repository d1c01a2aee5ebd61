#pragma once
// The clean-up of scanned pages as they arrive: each page is straightened, cut out of a
// feeder's border and judged blank as the after-scan choice says, then handed to the page
// store, on worker threads of its own (two where the machine has the cores: a fast feeder
// outruns one), so the acquisition goes on meanwhile and the window keeps painting. Pages
// come out in the order they went in.
//
// add() and takeReady() are for one thread (the user-interface thread); the work runs on
// the queue's threads. Destroying the queue waits for the pages in hand and drops the rest.
#include "core/document/PageList.h"
#include "core/scan/AcquireTypes.h"

#include <QImage>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace dz
{

// A page after the clean-up: the page (none when it was blank and blank pages are dropped)
// and whether it was called blank.
struct CleanedPage {
    QImage image; // null when dropped
    bool blank = false;
};

// The after-scan clean-up of one page. Pure; any thread.
CleanedPage cleanScannedPage(const QImage &page, const AfterScan &after);

class ScanCleanupQueue
{
  public:
    struct Result {
        std::optional<PreparedPage> page; // none: a blank page dropped
        bool blank = false;
    };

    ScanCleanupQueue(PageStore &store, AfterScan after);
    ~ScanCleanupQueue();
    ScanCleanupQueue(const ScanCleanupQueue &) = delete;
    ScanCleanupQueue &operator=(const ScanCleanupQueue &) = delete;

    void add(QImage page);
    // Pages added and not yet taken up by the work.
    int waiting();
    // Blocks until fewer than `count` pages are waiting.
    void waitUntilFewerWaiting(int count);
    // The pages done so far, in order, up to the first not yet done; rethrows a failure of
    // the work once the pages before it have been taken.
    std::vector<Result> takeReady();
    // Blocks until every page added is done.
    void waitUntilDone();

  private:
    struct Done {
        Result result;
        std::exception_ptr failure;
    };
    void work();

    PageStore &m_store;
    const AfterScan m_after;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::pair<quint64, QImage>> m_waiting; // with each page's place in the run
    std::map<quint64, Done> m_done;
    quint64 m_added = 0;
    quint64 m_taken = 0; // pages handed out by takeReady()
    int m_inHand = 0;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

} // namespace dz

#pragma once
// Codes the pages of a document ahead of the writer on worker threads, in page order,
// with only a few pages under way at any time: the writer takes page i while pages
// i+1 .. i+window are being coded, so memory does not grow with the page count.
#include "core/common/Progress.h"
#include "core/output/PageEncoder.h"

#include <condition_variable>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace dz
{

class PageQueue
{
  public:
    using EncodeFn = std::function<EncodedPage(int index)>;

    // Starts `threads` workers over pages 0 .. count-1. `encode` runs on the workers.
    PageQueue(int count, EncodeFn encode, int threads, const CancelFlag *cancel);
    // Stops the workers; pages still under way are finished and dropped.
    ~PageQueue();
    PageQueue(const PageQueue &) = delete;
    PageQueue &operator=(const PageQueue &) = delete;

    // The coded page `index`, waiting for it when needed; rethrows what coding it threw.
    // Pages are meant to be taken in order; a page asked for out of order or a second
    // time is coded again on the calling thread.
    EncodedPage take(int index);

    // Worker threads for this machine: two cores code while the writer stores.
    static int defaultThreads();

  private:
    void work();

    const int m_count;
    const EncodeFn m_encode;
    const CancelFlag *m_cancel;
    const int m_window;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_next = 0;  // next page a worker starts
    int m_taken = 0; // next page the writer takes
    bool m_stopping = false;
    std::map<int, EncodedPage> m_done;
    std::map<int, std::exception_ptr> m_failed;
    std::vector<std::thread> m_workers;
};

} // namespace dz

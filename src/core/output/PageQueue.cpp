/*
 * Codes pages ahead of the writer on worker threads. The workers claim page indices in order under
 * one mutex, code each page outside the lock, and park the result or the exception in maps keyed
 * by index. A worker starts page m_next only while it is below m_taken + m_window, so at most a
 * window of pages lies between the writer and the workers. After a failure no further pages start,
 * and take rethrows that failure for the failed page or any page after it.
 */
#include "core/output/PageQueue.h"

#include "core/common/Error.h"

#include <QThread>
#include <algorithm>

namespace dz
{

PageQueue::PageQueue(int count, EncodeFn encode, int threads, const CancelFlag *cancel)
    : m_count(count), m_encode(std::move(encode)), m_cancel(cancel), m_window(std::max(1, threads))
{
    // Never more workers than pages; a count of 0 starts none.
    const int n = std::min(std::max(1, threads), std::max(0, count));
    m_workers.reserve(size_t(n));
    for (int i = 0; i < n; ++i)
        m_workers.emplace_back([this] { work(); });
}

PageQueue::~PageQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    // Wakes both the workers and any waiting take so they see m_stopping.
    m_changed.notify_all();
    for (std::thread &t : m_workers)
        t.join();
}

int PageQueue::defaultThreads()
{
    // Keeps the count at 1 or 2 whatever idealThreadCount returns.
    return std::clamp(QThread::idealThreadCount(), 1, 2);
}

void PageQueue::work()
{
    for (;;) {
        int index;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock,
                           [&] { return m_stopping || (m_next < m_count && m_next < m_taken + m_window); });
            if (m_stopping)
                return;
            index = m_next++;
        }
        EncodedPage page;
        std::exception_ptr failure;
        try {
            // Checked inside the try, so a cancellation is stored and rethrown like any coding
            // failure.
            if (m_cancel && m_cancel->isCancelled())
                throw Error(QStringLiteral("保存已取消"));
            page = m_encode(index);
        } catch (...) {
            failure = std::current_exception();
        }
        {
            std::lock_guard lock(m_mutex);
            if (failure) {
                m_failed.emplace(index, failure);
                // Nothing after a failed page will be wanted.
                m_next = m_count;
            } else {
                m_done.emplace(index, std::move(page));
            }
        }
        m_changed.notify_all();
    }
}

EncodedPage PageQueue::take(int index)
{
    std::unique_lock lock(m_mutex);
    // A page asked for out of order, or beyond the count, is coded on the calling thread and not
    // stored.
    if (index != m_taken || index >= m_count) {
        lock.unlock();
        return m_encode(index);
    }
    // Also wakes when an earlier page failed: no further pages start after that, so this one might
    // never arrive. m_failed.begin() holds the lowest failed index.
    m_changed.wait(lock, [&] {
        return m_done.count(index) || m_failed.count(index) ||
               (!m_failed.empty() && m_failed.begin()->first < index);
    });
    if (auto f = m_failed.find(index); f != m_failed.end())
        std::rethrow_exception(f->second);
    if (m_done.count(index) == 0)
        std::rethrow_exception(m_failed.begin()->second);
    EncodedPage page = std::move(m_done.at(index));
    m_done.erase(index);
    // Moving m_taken forward opens the window for one more page; the notify below wakes the
    // workers for it.
    m_taken = index + 1;
    lock.unlock();
    m_changed.notify_all();
    return page;
}

} // namespace dz

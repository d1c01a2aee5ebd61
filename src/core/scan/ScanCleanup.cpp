/*
 * Turns the after-scan choices into and out of a setting list, cleans single pages, and runs a
 * queue whose worker threads clean pages and prepare them for the page store. add() stamps each
 * page with a running place number. A worker moves the page from the waiting deque into m_done
 * under that number. takeReady() hands results out only while the next place in order is present,
 * so a page that finishes early waits for the ones before it. One mutex and one condition variable
 * cover all of this state, and every change wakes all waiters.
 */
#include "core/scan/ScanCleanup.h"

#include "core/imageops/PageCleanup.h"
#include "core/scan/AcquireUi.h"

#include <algorithm>

namespace dz
{

namespace
{

// Not the names of device options: applying settings to a device passes over them.
const QByteArray kStraighten = QByteArrayLiteral("after-scan-straighten");
const QByteArray kRemoveBorder = QByteArrayLiteral("after-scan-border");
const QByteArray kBlank = QByteArrayLiteral("after-scan-blank");

} // namespace

AfterScan afterScanOf(const ScanSettings &settings)
{
    AfterScan after;
    for (const ScanSetting &s : settings) {
        // Names other than the three keys are passed over. When a key appears twice, the later
        // entry wins.
        if (s.name == kStraighten)
            after.straighten = s.value.toBool();
        else if (s.name == kRemoveBorder)
            after.removeBorder = s.value.toBool();
        else if (s.name == kBlank)
            after.blank = AfterScan::Blank(std::clamp(s.value.toInt(), 0, 2));
    }
    // The blank choice is clamped into the enum's range: a stored 5 becomes 2 and -1 becomes 0.
    return after;
}

// putSetting replaces an existing entry, so calling this again updates the list instead of adding
// duplicates.
void putAfterScan(ScanSettings &settings, const AfterScan &after)
{
    putSetting(settings, kStraighten, after.straighten);
    putSetting(settings, kRemoveBorder, after.removeBorder);
    putSetting(settings, kBlank, int(after.blank));
}

CleanedPage cleanScannedPage(const QImage &page, const AfterScan &after)
{
    CleanedPage out{page, false};
    // The border first: a straightened page's turned border would no longer run along the
    // edges.
    if (after.removeBorder)
        out.image = imageops::removeBorder(out.image);
    if (after.straighten)
        out.image = imageops::straighten(out.image);
    // With Keep, blank detection is skipped, so `blank` stays false even on an empty page.
    if (after.blank != AfterScan::Blank::Keep) {
        out.blank = imageops::isBlankPage(out.image);
        if (out.blank && after.blank == AfterScan::Blank::Delete)
            out.image = QImage();
    }
    return out;
}

ScanCleanupQueue::ScanCleanupQueue(PageStore &store, AfterScan after) : m_store(store), m_after(after)
{
    const int workers = std::thread::hardware_concurrency() >= 2 ? 2 : 1;
    for (int i = 0; i < workers; ++i)
        m_threads.emplace_back([this] { work(); });
}

ScanCleanupQueue::~ScanCleanupQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        // Pages not yet taken by a worker are dropped here. Workers finish the page in hand, then
        // see m_stop and return, which lets the joins below end.
        m_waiting.clear();
    }
    m_changed.notify_all();
    for (std::thread &t : m_threads)
        t.join();
}

void ScanCleanupQueue::add(QImage page)
{
    {
        std::lock_guard lock(m_mutex);
        m_waiting.emplace_back(m_added++, std::move(page));
    }
    m_changed.notify_all();
}

int ScanCleanupQueue::waiting()
{
    std::lock_guard lock(m_mutex);
    return int(m_waiting.size());
}

void ScanCleanupQueue::waitUntilFewerWaiting(int count)
{
    std::unique_lock lock(m_mutex);
    // m_stop is part of the condition so that a waiter is released during destruction instead of
    // blocking for good.
    m_changed.wait(lock, [&] { return int(m_waiting.size()) < count || m_stop; });
}

std::vector<ScanCleanupQueue::Result> ScanCleanupQueue::takeReady()
{
    std::lock_guard lock(m_mutex);
    std::vector<Result> ready;
    // Example: places 0, 1 and 3 are done and m_taken is 0. Places 0 and 1 are returned and
    // m_taken becomes 2. Place 3 stays until place 2 arrives.
    for (auto it = m_done.find(m_taken); it != m_done.end(); it = m_done.find(m_taken)) {
        if (it->second.failure) {
            if (!ready.empty())
                break; // the pages before the failure first
            // The failed place is consumed before rethrowing, so the next call goes on with the
            // pages after it.
            const std::exception_ptr failure = it->second.failure;
            m_done.erase(it);
            ++m_taken;
            std::rethrow_exception(failure);
        }
        ready.push_back(std::move(it->second.result));
        m_done.erase(it);
        ++m_taken;
    }
    return ready;
}

void ScanCleanupQueue::waitUntilDone()
{
    std::unique_lock lock(m_mutex);
    // m_inHand counts pages taken out of the waiting deque but not yet stored in m_done. Without
    // it, done would be reported while a worker is still cleaning.
    m_changed.wait(lock, [this] { return (m_waiting.empty() && m_inHand == 0) || m_stop; });
}

void ScanCleanupQueue::work()
{
    for (;;) {
        quint64 place = 0;
        QImage page;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_stop || !m_waiting.empty(); });
            // Checked before the deque, so a stopping queue leaves waiting pages unprocessed.
            if (m_stop)
                return;
            place = m_waiting.front().first;
            page = std::move(m_waiting.front().second);
            m_waiting.pop_front();
            ++m_inHand;
        }
        // A page taken makes room for the scanner's next one.
        m_changed.notify_all();
        Done done;
        try {
            const CleanedPage cleaned = cleanScannedPage(page, m_after);
            page = QImage(); // the raw page goes before the next one is read
            done.result.blank = cleaned.blank;
            // A null image means a blank page was dropped; the result then has no page.
            if (!cleaned.image.isNull())
                done.result.page = preparePage(m_store, cleaned.image);
        } catch (...) {
            done.failure = std::current_exception();
        }
        {
            std::lock_guard lock(m_mutex);
            --m_inHand;
            m_done.emplace(place, std::move(done));
        }
        m_changed.notify_all();
    }
}

} // namespace dz

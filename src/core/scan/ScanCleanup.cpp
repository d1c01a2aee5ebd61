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
        if (s.name == kStraighten)
            after.straighten = s.value.toBool();
        else if (s.name == kRemoveBorder)
            after.removeBorder = s.value.toBool();
        else if (s.name == kBlank)
            after.blank = AfterScan::Blank(std::clamp(s.value.toInt(), 0, 2));
    }
    return after;
}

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
    if (after.blank != AfterScan::Blank::Keep) {
        out.blank = imageops::isBlankPage(out.image);
        if (out.blank && after.blank == AfterScan::Blank::Delete)
            out.image = QImage();
    }
    return out;
}

ScanCleanupQueue::ScanCleanupQueue(PageStore &store, AfterScan after)
    : m_store(store), m_after(after), m_thread([this] { work(); })
{
}

ScanCleanupQueue::~ScanCleanupQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_waiting.clear();
    }
    m_changed.notify_all();
    m_thread.join();
}

void ScanCleanupQueue::add(QImage page)
{
    {
        std::lock_guard lock(m_mutex);
        m_waiting.push_back(std::move(page));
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
    m_changed.wait(lock, [&] { return int(m_waiting.size()) < count || m_stop; });
}

std::vector<ScanCleanupQueue::Result> ScanCleanupQueue::takeReady()
{
    std::lock_guard lock(m_mutex);
    std::vector<Result> ready;
    ready.swap(m_ready);
    if (ready.empty() && m_failure) {
        std::exception_ptr failure = m_failure;
        m_failure = nullptr;
        std::rethrow_exception(failure);
    }
    return ready;
}

void ScanCleanupQueue::waitUntilDone()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return (m_waiting.empty() && m_inHand == 0) || m_stop; });
}

void ScanCleanupQueue::work()
{
    for (;;) {
        QImage page;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_stop || !m_waiting.empty(); });
            if (m_stop)
                return;
            page = std::move(m_waiting.front());
            m_waiting.pop_front();
            ++m_inHand;
        }
        Result result;
        std::exception_ptr failure;
        try {
            const CleanedPage cleaned = cleanScannedPage(page, m_after);
            page = QImage(); // the raw page goes before the next one is read
            result.blank = cleaned.blank;
            if (!cleaned.image.isNull())
                result.page = preparePage(m_store, cleaned.image);
        } catch (...) {
            failure = std::current_exception();
        }
        {
            std::lock_guard lock(m_mutex);
            --m_inHand;
            if (failure) {
                if (!m_failure)
                    m_failure = failure;
            } else {
                m_ready.push_back(std::move(result));
            }
        }
        m_changed.notify_all();
    }
}

} // namespace dz

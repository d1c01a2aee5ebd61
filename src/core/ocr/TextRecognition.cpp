#include "core/ocr/TextRecognition.h"

#include "core/document/PageList.h"
#include "core/ocr/TextRecognizer.h"

#include <QThread>
#include <QTimer>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <sched.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <unordered_set>

namespace dz
{

namespace
{

// Below the window's threads, so that painting and commands go first: a batch thread
// never preempts an interactive one when it wakes, and a small nice value gives it a
// smaller share when both want a core. A large one starves the workers as soon as the
// machine has other work: measured on a busy two-core machine, a page took ten times as
// long at nice 10, and as long as on the window's thread with a batch thread at nice 2.
constexpr int kWorkerNice = 2;
constexpr int kLookIntervalMs = 500;

bool hasPicture(const PageList &pages, int index)
{
    return pages.imageId(index) != 0 && pages.imageWidth(index) >= 2 && pages.imageHeight(index) >= 2;
}

} // namespace

struct TextRecognition::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> pending; // page order
    std::unordered_set<quint64> running;
    std::atomic<bool> stop{false};
    std::atomic<int> alive{0};
    std::vector<std::thread> workers;
    QString languages;
    QString dataFolder;
};

TextRecognition::TextRecognition(PageList &pages, QObject *parent)
    : QObject(parent), m_pages(pages), m_languages(TextRecognizer::defaultLanguages()),
      m_workerCount(std::max(1, QThread::idealThreadCount()))
{
    m_timer = new QTimer(this);
    m_timer->setInterval(kLookIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &TextRecognition::look);
    connect(&m_pages, &PageList::layoutChanged, this, &TextRecognition::look);
    connect(&m_pages, &PageList::thumbnailChanged, this, &TextRecognition::look);
}

TextRecognition::~TextRecognition()
{
    stopWorkers();
    for (const std::shared_ptr<Shared> &old : m_stopping) {
        for (std::thread &worker : old->workers)
            worker.join();
    }
}

void TextRecognition::setLanguages(const QString &languages, const QString &dataFolder)
{
    m_languages = languages;
    m_dataFolder = dataFolder;
}

QStringList TextRecognition::missingLanguages() const
{
    return TextRecognizer::missingLanguages(m_languages, m_dataFolder);
}

void TextRecognition::setWorkerCount(int count)
{
    m_workerCount = std::max(1, count);
}

void TextRecognition::setEnabled(bool enabled)
{
    if (enabled == m_enabled || (enabled && !missingLanguages().isEmpty()))
        return;
    m_enabled = enabled;
    if (enabled) {
        startWorkers();
        m_timer->start();
        look();
    } else {
        m_timer->stop();
        stopWorkers();
    }
}

QList<int> TextRecognition::failedPages() const
{
    QList<int> failed;
    for (int i = 0; i < m_pages.count(); ++i) {
        const auto it = m_read.constFind(m_pages.imageId(i));
        if (it != m_read.constEnd() && !it.value())
            failed.append(i);
    }
    return failed;
}

std::optional<PageText> TextRecognition::pageText(int index) const
{
    if (index < 0 || index >= m_pages.count())
        return std::nullopt;
    return PageText::parse(m_pages.store().getText(m_pages.imageId(index)));
}

// Brings the workers' queue in line with the document: every image not yet read, in page
// order; images no longer in the document are dropped from it.
void TextRecognition::look()
{
    if (!m_enabled)
        return;
    QList<quint64> ids;
    QList<Job> jobs;
    ids.reserve(m_pages.count());
    int finished = 0;
    for (int i = 0; i < m_pages.count(); ++i) {
        if (!hasPicture(m_pages, i))
            continue;
        const quint64 id = m_pages.imageId(i);
        ids.append(id);
        if (m_read.contains(id)) {
            ++finished;
            continue;
        }
        // A page kept from an earlier run, or the same picture again after an undo.
        if (!m_checked.contains(id)) {
            if (!m_pages.store().getText(id).isEmpty()) {
                m_read.insert(id, true);
                ++finished;
                continue;
            }
            m_checked.insert(id);
        }
        const IOParams params = m_pages.params(i);
        jobs.append({id, params.DpiX, params.DpiY});
    }
    if (ids != m_ids && m_shared) {
        m_ids = ids;
        std::lock_guard lock(m_shared->mutex);
        m_shared->pending.clear();
        for (const Job &job : std::as_const(jobs)) {
            if (!m_shared->running.count(job.id))
                m_shared->pending.push_back(job);
        }
        m_shared->wake.notify_all();
    }
    if (finished != m_finished || ids.size() != m_total) {
        m_finished = finished;
        m_total = int(ids.size());
        emit progressChanged(m_finished, m_total);
    }
}

void TextRecognition::startWorkers()
{
    // Workers stopped earlier that have ended since are joined now.
    m_stopping.erase(std::remove_if(m_stopping.begin(), m_stopping.end(),
                                    [](const std::shared_ptr<Shared> &old) {
                                        if (old->alive > 0)
                                            return false;
                                        for (std::thread &worker : old->workers)
                                            worker.join();
                                        return true;
                                    }),
                     m_stopping.end());
    m_shared = std::make_shared<Shared>();
    m_shared->languages = m_languages;
    m_shared->dataFolder = m_dataFolder;
    m_ids.clear(); // the next look hands the workers every page still to read
    m_shared->alive = m_workerCount;
    for (int i = 0; i < m_workerCount; ++i)
        m_shared->workers.emplace_back([this, shared = m_shared] {
            workerLoop(*shared);
            --shared->alive;
        });
}

// Stops the workers without waiting for them: an engine still loading its models cannot
// be interrupted, and the window must not wait for it. They end on their own; the
// destructor waits for those still running then.
void TextRecognition::stopWorkers()
{
    if (!m_shared)
        return;
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->stop = true;
        m_shared->pending.clear();
    }
    m_shared->wake.notify_all();
    m_stopping.push_back(std::move(m_shared));
    m_shared.reset();
}

void TextRecognition::workerLoop(Shared &s)
{
    sched_param none{};
    ::sched_setscheduler(0, SCHED_BATCH, &none);
    ::setpriority(PRIO_PROCESS, ::gettid(), kWorkerNice);
    PageStore &store = m_pages.store();
    std::unique_ptr<TextRecognizer> engine; // made for the first page, kept for the rest
    for (;;) {
        Job job;
        {
            std::unique_lock lock(s.mutex);
            s.wake.wait(lock, [&] { return s.stop || !s.pending.empty(); });
            if (s.stop)
                return;
            job = s.pending.front();
            s.pending.pop_front();
            s.running.insert(job.id);
        }
        bool ok = false;
        try {
            if (!engine)
                engine = std::make_unique<TextRecognizer>(s.languages, s.dataFolder, store.folder());
            const PageText text = engine->recognize(store.get(job.id), job.dpiX, job.dpiY, &s.stop);
            // False for a page gone meanwhile: then there is nothing to record.
            if (!store.putText(job.id, text.serialize())) {
                std::lock_guard lock(s.mutex);
                s.running.erase(job.id);
                continue;
            }
            ok = true;
        } catch (const TextRecognizer::Cancelled &) {
            return;
        } catch (...) {
            ok = false;
        }
        // The page stays among the running ones until the window has its result, so that a
        // look at the document meanwhile does not hand it out again.
        QMetaObject::invokeMethod(
            this, [this, id = job.id, ok] { jobDone(id, ok); }, Qt::QueuedConnection);
    }
}

void TextRecognition::jobDone(quint64 id, bool ok)
{
    m_read.insert(id, ok);
    m_checked.remove(id);
    if (m_shared) {
        std::lock_guard lock(m_shared->mutex);
        m_shared->running.erase(id);
    }
    look(); // counted afresh: a result counts once, and only for a page still there
}

} // namespace dz

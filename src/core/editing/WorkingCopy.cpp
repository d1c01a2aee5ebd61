#include "core/editing/WorkingCopy.h"

#include "core/common/Error.h"
#include "core/page/PageImage.h"
#include "core/view/ZoomMath.h"

#include <condition_variable>
#include <mutex>

namespace dz
{

namespace
{

QImage whitePixel(QImage::Format format)
{
    if (format == QImage::Format_Mono || format == QImage::Format_MonoLSB) {
        QImage img = makeMonoImage(1, 1);
        img.fill(1);
        return img;
    }
    QImage img(1, 1, QImage::Format_RGB888);
    img.fill(WorkingCopy::background());
    return img;
}

} // namespace

struct WorkingCopy::Loading {
    std::function<QImage()> load;
    bool started = false;  // UI thread only: the page has been handed its preview
    bool decoding = false; // UI thread only: the decode was started (on the thread or here)
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    QImage image;
    QString error;

    // Runs the decode and keeps its outcome; any thread.
    void decode()
    {
        QImage result;
        QString why;
        try {
            result = load();
            if (result.isNull())
                why = QStringLiteral("无法读取页面图像");
        } catch (const Error &e) {
            why = e.message();
        } catch (const std::exception &e) {
            why = QString::fromLocal8Bit(e.what());
        }
        {
            std::lock_guard lock(mutex);
            image = std::move(result);
            error = why;
            done = true;
        }
        finished.notify_all();
    }
};

WorkingCopy::WorkingCopy(QObject *parent) : QObject(parent)
{
    takeImage(QImage());
    // Pages are decoded one at a time; a newer one waits for the one being decoded.
    m_loader.setMaxThreadCount(1);
}

WorkingCopy::~WorkingCopy()
{
    // The decoding tasks call back into this object: none may outlive it.
    m_loader.clear();
    m_loader.waitForDone();
}

QSize WorkingCopy::size() const
{
    return m_loading ? m_loadingSize : m_image.size();
}

bool WorkingCopy::isEmpty() const
{
    return size().width() < 2 && size().height() < 2;
}

const QImage &WorkingCopy::image() const
{
    if (m_loading)
        const_cast<WorkingCopy *>(this)->finishLoading();
    return m_image;
}

void WorkingCopy::takeImage(const QImage &img)
{
    m_loading.reset();
    QImage converted = toViewFormat(img);
    if (converted.isNull())
        converted = whitePixel(QImage::Format_RGB888);
    m_image = converted;
}

void WorkingCopy::assign(const QImage &img)
{
    takeImage(img);
    const bool had = m_hasSelection;
    m_hasSelection = false;
    m_selection = QRect();
    Q_EMIT changed(Change::Assigned, 0);
    if (had)
        Q_EMIT selectionChanged();
}

void WorkingCopy::assignLoading(QSize size)
{
    assign(QImage());
    m_loader.clear(); // a page no longer shown need not be decoded
    m_loading = std::make_shared<Loading>();
    m_loadingSize = size;
    m_preview = whitePixel(QImage::Format_RGB888);
    Q_EMIT changed(Change::Loading, 0);
}

void WorkingCopy::startLoading(const QImage &preview, std::function<QImage()> load)
{
    const std::shared_ptr<Loading> loading = m_loading;
    if (!loading || loading->started)
        return;
    loading->started = true;
    loading->load = std::move(load);
    if (!preview.isNull()) {
        m_preview = toViewFormat(preview);
        Q_EMIT changed(Change::Preview, 0);
    }
    // The decode starts once the preview is painted (the paint request is already queued),
    // so that its threads do not hold up the paint.
    std::weak_ptr<Loading> later = loading;
    QMetaObject::invokeMethod(
        this,
        [this, later] {
            if (const std::shared_ptr<Loading> current = later.lock())
                startDecoding(current);
        },
        Qt::QueuedConnection);
}

void WorkingCopy::startDecoding(const std::shared_ptr<Loading> &loading)
{
    if (loading != m_loading || loading->decoding)
        return; // another page is shown by now, or its pixels were needed at once
    loading->decoding = true;
    m_loader.start([this, loading] {
        loading->decode();
        // The copy waits for this task before it goes, so it is alive here; the call is
        // dropped if it goes before the call is delivered. The call does not keep the
        // pixels: a page no longer shown by then lets them go with this task.
        std::weak_ptr<Loading> arrived = loading;
        QMetaObject::invokeMethod(
            this,
            [this, arrived] {
                if (const std::shared_ptr<Loading> current = arrived.lock())
                    loadingDone(current);
            },
            Qt::QueuedConnection);
    });
}

void WorkingCopy::cancelLoading()
{
    m_loader.clear();
    m_loader.waitForDone();
    if (m_loading) {
        takeImage(QImage());
        m_preview = QImage();
        Q_EMIT changed(Change::Loaded, 0);
    }
}

void WorkingCopy::loadingDone(const std::shared_ptr<Loading> &loading)
{
    if (loading != m_loading || !loading->error.isEmpty())
        return; // another page is shown by now, or the preview stays and image() says why
    finishLoading();
}

void WorkingCopy::finishLoading()
{
    const std::shared_ptr<Loading> loading = m_loading;
    if (!loading->started)
        throw Error(QStringLiteral("页面图像还没有读取"));
    if (!loading->decoding) {
        // Needed before the decode was handed to the thread: decoded here.
        loading->decoding = true;
        loading->decode();
    }
    std::unique_lock lock(loading->mutex);
    loading->finished.wait(lock, [&] { return loading->done; });
    if (!loading->error.isEmpty())
        throw Error(loading->error);
    const QImage image = loading->image;
    lock.unlock();
    takeImage(image);
    m_preview = QImage();
    Q_EMIT changed(Change::Loaded, 0);
}

void WorkingCopy::setImage(const QImage &img)
{
    // Pixels still being decoded cannot be compared: that counts as a change.
    const bool wasLoading = m_loading != nullptr;
    const QImage before = m_image;
    takeImage(img);
    if (wasLoading || !samePixels(m_image, before))
        ++m_editCount;
    bool selectionMoved = false;
    if (m_hasSelection) {
        const QRect kept = m_selection.intersected(QRect(QPoint(0, 0), size()));
        if (kept.isEmpty()) {
            m_hasSelection = false;
            m_selection = QRect();
            selectionMoved = true;
        } else if (kept != m_selection) {
            m_selection = kept;
            selectionMoved = true;
        }
    }
    Q_EMIT changed(Change::Edited, 0);
    if (selectionMoved)
        Q_EMIT selectionChanged();
}

void WorkingCopy::setImageTurned(const QImage &turned, int quarterTurns)
{
    takeImage(turned);
    ++m_editCount;
    const bool had = m_hasSelection;
    m_hasSelection = false;
    m_selection = QRect();
    Q_EMIT changed(Change::Turned, quarterTurns);
    if (had)
        Q_EMIT selectionChanged();
}

void WorkingCopy::blank()
{
    const QImage white = whitePixel(m_image.format());
    const bool changedPixels = m_loading != nullptr || !samePixels(white, m_image);
    assign(white);
    if (changedPixels)
        ++m_editCount;
}

QRect WorkingCopy::selectedRect() const
{
    if (!m_hasSelection)
        return QRect(QPoint(0, 0), size());
    return m_selection;
}

bool WorkingCopy::setSelection(const QRect &r)
{
    if (r.isEmpty()) {
        if (!m_hasSelection)
            return false;
        m_hasSelection = false;
        m_selection = QRect();
        return true;
    }
    if (m_hasSelection && r == m_selection)
        return false;
    m_hasSelection = true;
    m_selection = r;
    return true;
}

void WorkingCopy::select(int x1, int y1, int x2, int y2)
{
    setSelection(rectFromCorners(x1, y1, x2, y2, size()));
    Q_EMIT selectionChanged();
}

void WorkingCopy::deselect()
{
    if (!m_hasSelection)
        return;
    setSelection(QRect());
    Q_EMIT selectionChanged();
}

} // namespace dz

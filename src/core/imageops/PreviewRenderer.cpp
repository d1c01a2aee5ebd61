/*
 * Computes one preview frame at a time on a one-thread pool. request() keeps only the newest job
 * and starts it when nothing runs. Each finished frame is posted back to this object's thread,
 * where the callback receives it and the next waiting job starts.
 */
#include "core/imageops/PreviewRenderer.h"

#include <QMetaObject>

namespace dz
{

PreviewRenderer::PreviewRenderer(FrameReady onFrame, QObject *parent)
    : QObject(parent), m_onFrame(std::move(onFrame))
{
    m_pool.setMaxThreadCount(1);
}

PreviewRenderer::~PreviewRenderer()
{
    // The finished frame's queued hand-over is dropped with this object's posted events.
    m_pending.reset();
    m_pool.waitForDone();
}

void PreviewRenderer::request(Job job)
{
    // An older job still waiting is replaced here; the one already running is not interrupted.
    m_pending = std::move(job);
    if (!m_running)
        startNext();
}

void PreviewRenderer::startNext()
{
    if (!m_pending)
        return;
    Job job = std::move(*m_pending);
    m_pending.reset();
    m_running = true;
    m_pool.start([this, job = std::move(job)] {
        QImage frame;
        try {
            frame = job.inside ? applyEffectSettings(job.source, job.settings, regionCopy)
                               : applyEffectSettings(job.source, job.settings);
        } catch (...) {
            frame = QImage();
        }
        QMetaObject::invokeMethod(
            this,
            [this, serial = job.serial, frame = std::move(frame)] {
                // Cleared before the callback, so a request() made from inside the callback only
                // stores its job, and startNext() below starts it.
                m_running = false;
                m_onFrame(serial, frame);
                startNext();
            },
            Qt::QueuedConnection);
    });
}

} // namespace dz

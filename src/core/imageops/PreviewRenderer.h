#pragma once
// Computes the effect dialog's preview frames on a worker thread, so that dragging a slider
// never waits for a frame. Requests that arrive while a frame is being computed replace one
// another: only the newest is computed next, and a burst of slider changes costs at most two
// frames. Created, fed and destroyed on the user-interface thread; the callback runs there.
// The destructor waits for the frame being computed.
#include "core/imageops/PreviewSettings.h"

#include <QImage>
#include <QObject>
#include <QRect>
#include <QThreadPool>
#include <functional>
#include <optional>

namespace dz
{

class PreviewRenderer : public QObject
{
    Q_OBJECT
  public:
    struct Job {
        QImage source;            // the preview source the frame is computed on
        PreviewSettings settings; // positions already in the source's coordinates
        bool inside = false;      // the source is a copy of a region smaller than the page (RegionCopy)
        quint64 serial = 0;       // the caller's number for this request
    };
    // `frame` is null when the effect failed (it cannot on valid input; the dialog then
    // shows an empty result rather than failing).
    using FrameReady = std::function<void(quint64 serial, const QImage &frame)>;

    explicit PreviewRenderer(FrameReady onFrame, QObject *parent = nullptr);
    ~PreviewRenderer() override;

    void request(Job job);
    // A frame is being computed or waits to be.
    bool busy() const { return m_running || m_pending.has_value(); }

  private:
    void startNext();

    FrameReady m_onFrame;
    QThreadPool m_pool;
    std::optional<Job> m_pending;
    bool m_running = false;
};

} // namespace dz

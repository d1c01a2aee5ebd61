#pragma once
// The one busy mechanism of the program. A long operation (loading, writing, uploading,
// scanning) runs through the runner: the command stays synchronous for its caller, the
// window keeps repainting and taking input meanwhile, commands that would change the page
// list are refused while isBusy(), and cancelRunning() (closing the window) asks the
// running operation to stop.
//
// User-interface thread only; the work of run() goes to a worker thread.
#include "core/common/Progress.h"

#include <QObject>
#include <functional>

namespace dz
{

class OperationRunner : public QObject
{
    Q_OBJECT
  public:
    using Work = std::function<void(const ProgressFn &progress, const CancelFlag &cancel)>;

    explicit OperationRunner(QObject *parent = nullptr);

    bool isBusy() const { return m_depth > 0; }

    // Runs `work` on a worker thread and processes events here until it ends. Progress
    // values the work reports arrive here as progressChanged(). Rethrows what it throws.
    void run(const Work &work);

    // Runs `body` on this thread as a long operation; `body` keeps the window alive itself
    // (it waits with runWhilePumping or a modal dialog). `cancel` (may be empty) is what
    // cancelRunning() calls meanwhile; any thread may be the one it runs on later.
    void runBusy(const std::function<void()> &body, const std::function<void()> &cancel);

    // Asks the running operation to stop; nothing happens when none runs.
    void cancelRunning();

  signals:
    void busyChanged(bool busy);
    void progressChanged(int percent);
    // The outermost operation has ended (also by an error).
    void idle();

  private:
    int m_depth = 0;
    std::function<void()> m_cancel;
};

} // namespace dz

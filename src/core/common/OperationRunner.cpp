/*
 * Counts nested long operations and keeps the cancel action of the innermost one. run() wraps
 * runWhilePumping with a cancel flag and a progress path that ends on this thread.
 */
#include "core/common/OperationRunner.h"

#include "core/common/LongOperation.h"

#include <QScopeGuard>

namespace dz
{

OperationRunner::OperationRunner(QObject *parent) : QObject(parent) {}

void OperationRunner::runBusy(const std::function<void()> &body, const std::function<void()> &cancel)
{
    // The outer operation's cancel action is kept aside and restored when this one ends.
    std::function<void()> previous = std::exchange(m_cancel, cancel);
    if (m_depth++ == 0)
        emit busyChanged(true);
    // Runs even when `body` throws; busyChanged(false) and idle() come only when the outermost
    // operation ends.
    const auto restore = qScopeGuard([&] {
        m_cancel = std::move(previous);
        if (--m_depth == 0) {
            emit busyChanged(false);
            emit idle();
        }
    });
    body();
}

void OperationRunner::run(const Work &work)
{
    CancelFlag cancel;
    QueuedCalls calls;
    // Progress is posted through `calls`, so progressChanged() is emitted on this thread.
    const ProgressFn progress = [this, &calls](int percent) {
        calls.post([this, percent] { emit progressChanged(percent); });
    };
    runBusy([&] { runWhilePumping([&] { work(progress, cancel); }, &calls); },
            [&cancel] { cancel.cancel(); });
}

void OperationRunner::cancelRunning()
{
    if (m_cancel)
        m_cancel();
}

} // namespace dz

#pragma once
// Long operations (loading, writing, uploading, scanning) keep the command synchronous
// for its caller while the window keeps repainting: the work runs on a worker thread and
// the calling user-interface thread processes events until it is done.
//
// Calls from the worker to the calling thread go through a QueuedCalls object that lives
// exactly as long as the operation: when it is destroyed, calls not yet run are dropped
// with it, so no queued call ever reaches an object of a finished operation.
#include "core/common/Progress.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

namespace dz
{

// Receives calls posted from any thread and runs them, in order, on the thread that
// created it. Destroying it discards the calls it has not run yet.
class QueuedCalls : public QObject
{
  public:
    // Queues fn() for the owning thread; callable from any thread.
    void post(std::function<void()> fn)
    {
        QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
    }
    // Runs fn() on the owning thread and waits for it; from a worker thread only.
    void call(std::function<void()> fn)
    {
        QMetaObject::invokeMethod(this, std::move(fn), Qt::BlockingQueuedConnection);
    }
    // Runs every call queued so far; on the owning thread.
    void drain() { QCoreApplication::sendPostedEvents(this, QEvent::MetaCall); }
};

// Runs work() on a new thread and processes events on the calling thread until it ends.
// Returns its result or rethrows its exception in the caller. Calls the worker posted to
// `calls` (may be null) before it ended are run before this returns.
template <class F> auto runWhilePumping(F &&work, QueuedCalls *calls = nullptr) -> std::invoke_result_t<F>
{
    using R = std::invoke_result_t<F>;
    std::exception_ptr failure;
    std::conditional_t<std::is_void_v<R>, int, std::optional<R>> result{};
    QEventLoop loop;
    QThread *thread = QThread::create([&] {
        try {
            if constexpr (std::is_void_v<R>)
                work();
            else
                result.emplace(work());
        } catch (...) {
            failure = std::current_exception();
        }
    });
    QObject::connect(thread, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    thread->start();
    if (!thread->isFinished())
        loop.exec(QEventLoop::AllEvents);
    thread->wait();
    delete thread;
    if (calls)
        calls->drain();
    if (failure)
        std::rethrow_exception(failure);
    if constexpr (!std::is_void_v<R>)
        return std::move(*result);
}

} // namespace dz

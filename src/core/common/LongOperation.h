#pragma once
// Long operations (loading, writing, uploading, scanning) keep the command synchronous
// for its caller while the window keeps repainting: the work runs on a worker thread and
// the calling user-interface thread processes events until it is done.
#include "core/common/Progress.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

namespace dz
{

// Runs fn() on a call to the receiving thread's event loop (queued), from any thread.
inline void postToMainThread(std::function<void()> fn)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

// A progress function that may be called from a worker thread and delivers each value
// on the user-interface thread through `sink`.
inline ProgressFn queuedProgress(std::function<void(int)> sink)
{
    return [sink = std::move(sink)](int percent) { postToMainThread([sink, percent] { sink(percent); }); };
}

// Runs work() on a new thread and processes events on the calling thread until it ends.
// Returns its result or rethrows its exception in the caller.
template <class F> auto runWhilePumping(F &&work) -> std::invoke_result_t<F>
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
    // Deliver progress values the worker posted before it ended.
    QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
    delete thread;
    if (failure)
        std::rethrow_exception(failure);
    if constexpr (!std::is_void_v<R>)
        return std::move(*result);
}

} // namespace dz

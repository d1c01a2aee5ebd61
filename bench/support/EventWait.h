#pragma once
// Runs the calling thread's event loop for a while, sleeping between events.
// QCoreApplication::processEvents(flags, ms) would not do: it returns as soon as no event
// is pending, so a loop around it keeps one core busy and slows the worker threads a
// benchmark measures.
#include <QEventLoop>
#include <QTimer>

namespace dz::bench
{

inline void runEventsFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace dz::bench

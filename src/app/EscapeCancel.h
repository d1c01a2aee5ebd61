#pragma once
// A long operation the operator can also stop with Esc while the window has the focus.
#include "core/common/OperationRunner.h"

#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

#include <functional>

namespace dz
{

// Runs `body` as a long operation of `runner`; closing the window and Esc in `window` both
// call `cancel`.
inline void runBusyStoppedByEscape(OperationRunner &runner, QWidget &window,
                                   const std::function<void()> &body, const std::function<void()> &cancel)
{
    QShortcut escape(QKeySequence(Qt::Key_Escape), &window);
    escape.setContext(Qt::WindowShortcut);
    QObject::connect(&escape, &QShortcut::activated, &escape, cancel);
    runner.runBusy(body, cancel);
}

} // namespace dz

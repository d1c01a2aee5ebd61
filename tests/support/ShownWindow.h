#pragma once
// The main window as the window tests start it: on a folder of the test's own, shown and
// exposed, with the few steps most tests take (pages added the way an open adds them,
// actions run by object name). PromptedWindow answers its message boxes and file dialogs
// itself; a test that brings its own FakePrompts uses ShownWindow.
#include "app/MainWindow.h"
#include "core/common/OperationRunner.h"
#include "core/document/PageList.h"
#include "core/page/PageImage.h"
#include "support/FakePrompts.h"
#include "support/WindowProbe.h"

#include <QDir>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

namespace dz::test
{

// A window on `folder` (the place of its executable), shown and exposed; `size` when valid.
inline std::unique_ptr<MainWindow> showMainWindow(const QString &folder, QSize size = QSize())
{
    auto w = std::make_unique<MainWindow>(folder);
    if (size.isValid())
        w->resize(size);
    w->show();
    if (!QTest::qWaitForWindowExposed(w.get()))
        qWarning("the main window was not exposed");
    return w;
}

// Shows `w` and waits until it is exposed and the work it queues when first shown (the offer
// of documents an earlier run left, with the long operation that looks for them) is done.
[[nodiscard]] inline bool showSettled(MainWindow &w)
{
    w.show();
    if (!QTest::qWaitForWindowExposed(&w))
        return false;
    // Delivered after the calls the first show queued, so by then those have run.
    bool reached = false;
    QTimer::singleShot(0, &w, [&reached] { reached = true; });
    return QTest::qWaitFor([&] { return reached && !w.runner().isBusy(); }, 5000);
}

struct ShownWindow {
    QTemporaryDir dir;
    std::unique_ptr<MainWindow> w;

    explicit ShownWindow(QSize size = QSize()) : w(showMainWindow(dir.path(), size)) {}
    MainWindow &operator*() const { return *w; }
    MainWindow *operator->() const { return w.get(); }
    PageList &pages() const { return w->pageList(); }
    // Appends pages and shows page `current`, as the operator's click does.
    void load(const QList<QImage> &images, int current = 0) const
    {
        for (const QImage &img : images)
            pages().insertPrepared(pages().count(), preparePage(w->pageStore(), img));
        if (!images.isEmpty())
            pages().userSelect(current);
    }
    void run(const char *action) const { act(*w, action)->trigger(); }
    QImage view() const { return pageView(*w)->image(); }
    QImage stored(int index) const { return toViewFormat(pages().image(index)); }
};

// For test classes that start a window in init() and keep files beside it: a temporary
// folder with "exe" (the executable's place) and `folders`, the prompts, then the window;
// stop() takes them down in the reverse order.
struct WindowBesideFiles {
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<FakePrompts> prompts;
    std::unique_ptr<MainWindow> window;

    // False when the folders could not be made.
    [[nodiscard]] bool start(const QStringList &folders = {})
    {
        dir = std::make_unique<QTemporaryDir>();
        if (!dir->isValid())
            return false;
        for (const QString &folder : QStringList{QStringLiteral("exe")} + folders)
            if (!QDir(dir->path()).mkpath(folder))
                return false;
        prompts = std::make_unique<FakePrompts>();
        window = showMainWindow(dir->filePath(QStringLiteral("exe")));
        return true;
    }
    void stop()
    {
        window.reset();
        prompts.reset();
        dir.reset();
    }
};

// The fake comes before the window and goes after it.
struct AnsweredPrompts {
    FakePrompts prompts;
};
struct PromptedWindow : AnsweredPrompts, ShownWindow {
    using ShownWindow::ShownWindow;
};

} // namespace dz::test

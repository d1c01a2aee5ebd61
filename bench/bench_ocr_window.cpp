// The window's commands while pages are being recognised: selecting pages (the strip's
// click) and turning a page ("左转90度"), each timed on the window's thread from the
// command to the end of the events it posted, with recognition off and then running,
// in the same run. Usage: bench_ocr_window [pages] (default 6, A4 300-dpi grey pages).
#include "app/MainWindow.h"
#include "app/OcrCommands.h"
#include "core/document/PageList.h"
#include "core/ocr/TextRecognition.h"
#include "support/TextPages.h"
#include "widgets/controls/Action.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace dz;
using namespace dz::test;

namespace
{

struct Times {
    std::vector<double> select;
    std::vector<double> turn;
};

double timed(const std::function<void()> &command)
{
    QElapsedTimer clock;
    clock.start();
    command();
    QCoreApplication::processEvents();
    return double(clock.nsecsElapsed()) / 1e6;
}

Times measure(MainWindow &w, int rounds)
{
    Times t;
    Action *turn = w.findChild<Action *>(QStringLiteral("acRotateLeft90"));
    for (int r = 0; r < rounds; ++r) {
        for (int i = 0; i < w.pageList().count(); ++i)
            t.select.push_back(timed([&] { w.pageList().userSelect(i); }));
        t.turn.push_back(timed([&] { turn->trigger(); }));
    }
    return t;
}

void print(const char *what, std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    std::printf("  %-10s median %6.1f ms, max %6.1f ms (%zu)\n", what, v[v.size() / 2], v.back(), v.size());
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int pages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 6;
    QTemporaryDir exe;
    MainWindow w(exe.path());
    w.show();
    for (int i = 0; i < pages; ++i) {
        const QImage page = renderTextPage(sampleLines(), 300, 11, QImage::Format_Grayscale8, nullptr, 8.27);
        w.pageList().insertPrepared(w.pageList().count(), preparePage(w.pageStore(), page));
    }
    w.pageStore().waitIdle();
    measure(w, 1); // warm up: decoders, caches

    const Times off = measure(w, 3);
    w.ocr().setEnabled(true);
    const Times on = measure(w, 3);
    const bool stillRunning = !w.ocr().recognition().isComplete();
    std::printf("recognition off:\n");
    print("select", off.select);
    print("turn", off.turn);
    std::printf("recognition running (%s at the end):\n", stillRunning ? "still running" : "finished");
    print("select", on.select);
    print("turn", on.turn);
    w.ocr().setEnabled(false);
    return 0;
}

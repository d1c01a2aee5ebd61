// Opening a document: MainWindow::LoadTifFile on a shown window, from the call until the
// first page is shown, against a bare libtiff decode loop over the same file in the same
// run. Two files of 100 A4 pages at 300 dpi: black-and-white G4 and JPEG colour. A third
// measurement splits the load's per-page work (decode, page store write, thumbnail) with
// timers, to show where the time beyond the decode goes.
#include "TiffBenchFiles.h"
#include "app/CurrentPage.h"
#include "app/FileCommands.h"
#include "app/MainWindow.h"
#include "core/document/PageList.h"
#include "core/document/PageStore.h"
#include "core/document/Thumbnail.h"
#include "core/readers/TiffReader.h"
#include "support/WindowProbe.h"

#include "support/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace dz::test;

namespace
{

using namespace tiffbench;

// The window's load, from the call until page 0 is in the view and painted. Each run
// starts from a fresh, shown window with an empty document.
void windowLoad(benchmark::State &state, const QString &path)
{
    if (!files().ok) {
        state.SkipWithError("fixture files could not be written");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto exe = std::make_unique<QTemporaryDir>();
        auto w = std::make_unique<dz::MainWindow>(exe->path());
        w->show();
        if (!QTest::qWaitForWindowExposed(w.get()))
            state.SkipWithError("window not shown");
        QApplication::processEvents();
        state.ResumeTiming();

        w->fileCommands().loadFile(path);
        w->repaint(); // the first page on screen
        QApplication::processEvents();

        state.PauseTiming();
        if (w->pageList().count() != kPages || w->currentPage().viewPageUid() != w->pageList().pageUid(0))
            state.SkipWithError("load incomplete");
        w.reset();
        exe.reset();
        state.ResumeTiming();
    }
}

// The load's per-page steps one after the other on this thread, each timed.
void steps(benchmark::State &state, const QString &path)
{
    if (!files().ok) {
        state.SkipWithError("fixture files could not be written");
        return;
    }
    double read = 0, store = 0, thumb = 0;
    int runs = 0;
    for (auto _ : state) {
        QTemporaryDir dir;
        dz::PageStore pageStore(dir.path());
        dz::TiffReader reader(path);
        std::vector<dz::PageStore::Id> ids;
        QElapsedTimer t;
        for (int i = 0; i < reader.pageCount(); ++i) {
            QImage img;
            dz::IOParams params;
            t.start();
            if (!reader.readPage(i, img, params))
                state.SkipWithError("page failed");
            read += double(t.nsecsElapsed());
            t.start();
            ids.push_back(pageStore.put(img));
            store += double(t.nsecsElapsed());
            t.start();
            benchmark::DoNotOptimize(dz::makeThumbnail(img).constBits());
            thumb += double(t.nsecsElapsed());
        }
        for (auto id : ids)
            pageStore.remove(id);
        ++runs;
    }
    const double perPage = 1e6 * runs * kPages;
    state.counters["read_ms_per_page"] = read / perPage;
    state.counters["store_ms_per_page"] = store / perPage;
    state.counters["thumb_ms_per_page"] = thumb / perPage;
}

void BM_G4_BareLibtiff(benchmark::State &state)
{
    bareLoop(state, files().g4);
}
void BM_G4_LoadTifFile(benchmark::State &state)
{
    windowLoad(state, files().g4);
}
void BM_G4_Steps(benchmark::State &state)
{
    steps(state, files().g4);
}
void BM_Jpeg_BareLibtiff(benchmark::State &state)
{
    bareLoop(state, files().jpeg);
}
void BM_Jpeg_LoadTifFile(benchmark::State &state)
{
    windowLoad(state, files().jpeg);
}
void BM_Jpeg_Steps(benchmark::State &state)
{
    steps(state, files().jpeg);
}

// Process CPU time: the window's load runs on a worker thread. On a shared machine the
// CPU ratio is the steadier figure.
BENCHMARK(BM_G4_BareLibtiff)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_G4_LoadTifFile)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_G4_Steps)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Jpeg_BareLibtiff)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_Jpeg_LoadTifFile)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_Jpeg_Steps)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    files();
    dz::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf(
        "\nFrom the command until every page is stored and thumbnailed, against the bare libtiff loop:\n");
    reporter.printRatio("G4 black-and-white", "BM_G4_BareLibtiff", "BM_G4_LoadTifFile");
    reporter.printRatio("JPEG colour", "BM_Jpeg_BareLibtiff", "BM_Jpeg_LoadTifFile");
    benchmark::Shutdown();
    return 0;
}

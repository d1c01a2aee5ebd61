// Opening a document: MainWindow::LoadTifFile on a shown window, from the call until the
// first page is shown (every thumbnail made by then), against a bare libtiff decode loop
// over the same file in the same run. Two files of 100 A4 pages at 300 dpi: black-and-white
// G4 and JPEG colour. Also the load alone (readFilePages into a page store, no window),
// the load's per-page steps one after the other with timers (copying the coded page out
// of the file, the check-and-thumbnail decode, the store write), and the space the pages
// take in the store against the file.
#include "TiffBenchFiles.h"
#include "app/CurrentPage.h"
#include "app/FileCommands.h"
#include "app/MainWindow.h"
#include "app/SaveCommands.h"
#include "app/ScanCommands.h"
#include "core/common/OperationRunner.h"
#include "core/document/DocumentLoader.h"
#include "core/document/PageList.h"
#include "core/readers/TiffReader.h"
#include "core/store/PageCodec.h"
#include "core/store/PagePreview.h"
#include "core/store/PageStore.h"
#include "core/store/Thumbnail.h"
#include "support/WindowProbe.h"

#include "support/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstdlib>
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

// The load without the window: every page into a page store, thumbnails made.
void coreLoad(benchmark::State &state, const QString &path)
{
    if (!files().ok) {
        state.SkipWithError("fixture files could not be written");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        auto store = std::make_unique<dz::PageStore>(dir.path());
        dz::CancelFlag cancel;
        state.ResumeTiming();
        const dz::LoadedPages loaded = dz::readFilePages(path, *store, {}, cancel);
        state.PauseTiming();
        if (int(loaded.pages.size()) != kPages)
            state.SkipWithError("load incomplete");
        store.reset();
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
    double copy = 0, check = 0, thumb = 0, store = 0;
    qint64 stored = 0;
    int runs = 0;
    for (auto _ : state) {
        QTemporaryDir dir;
        dz::PageStore pageStore(dir.path());
        dz::TiffReader reader(path);
        QElapsedTimer t;
        stored = 0;
        for (int i = 0; i < reader.pageCount(); ++i) {
            QByteArray tiff;
            dz::IOParams params;
            t.start();
            if (!reader.copyPage(i, tiff, params))
                state.SkipWithError("page not copied");
            copy += double(t.nsecsElapsed());
            t.start();
            QImage reduced;
            QSize size;
            if (!dz::decodeTiffJpegReduced(tiff, dz::kPreviewBox, reduced, &size) &&
                !dz::decodeTiffJpegReduced(tiff, dz::kThumbnailBox, reduced, &size)) {
                QImage full;
                dz::IOParams ignored;
                dz::TiffReader::fromData(tiff)->readPage(0, full, ignored);
                reduced = full;
                size = full.size();
            }
            check += double(t.nsecsElapsed());
            t.start();
            benchmark::DoNotOptimize(dz::makeThumbnail(reduced).constBits());
            thumb += double(t.nsecsElapsed());
            t.start();
            const auto id =
                pageStore.putEncoded(dz::StoredCoding::Tiff, tiff, size, reduced.format(), reduced);
            store += double(t.nsecsElapsed());
            stored += pageStore.storedBytes(id);
        }
        ++runs;
    }
    const double perPage = 1e6 * runs * kPages;
    state.counters["copy_ms_per_page"] = copy / perPage;
    state.counters["decode_ms_per_page"] = check / perPage;
    state.counters["thumb_ms_per_page"] = thumb / perPage;
    state.counters["store_ms_per_page"] = store / perPage;
    const qint64 file = QFileInfo(path).size();
    std::printf("%s: %lld KB in the store for a file of %lld KB (%.3f x)\n",
                QFileInfo(path).fileName().toLocal8Bit().constData(), stored / 1024, file / 1024,
                double(stored) / double(file));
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
void BM_G4_ReadFilePages(benchmark::State &state)
{
    coreLoad(state, files().g4);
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
void BM_Jpeg_ReadFilePages(benchmark::State &state)
{
    coreLoad(state, files().jpeg);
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
BENCHMARK(BM_G4_ReadFilePages)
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
BENCHMARK(BM_Jpeg_ReadFilePages)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_Jpeg_Steps)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // The window's page store goes where the user's documents would: here, a folder of
    // the run's own.
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    files();
    dz::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf(
        "\nFrom the command until every page is stored and thumbnailed, against the bare libtiff loop:\n");
    reporter.printRatio("G4 black-and-white", "BM_G4_BareLibtiff", "BM_G4_LoadTifFile");
    reporter.printRatio("JPEG colour", "BM_Jpeg_BareLibtiff", "BM_Jpeg_LoadTifFile");
    std::printf("The load alone (readFilePages into a page store), against the same loop:\n");
    reporter.printRatio("G4 black-and-white", "BM_G4_BareLibtiff", "BM_G4_ReadFilePages");
    reporter.printRatio("JPEG colour", "BM_Jpeg_BareLibtiff", "BM_Jpeg_ReadFilePages");
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) > 0)
        std::printf("(load average %.2f %.2f %.2f)\n", load[0], load[1], load[2]);
    benchmark::Shutdown();
    return 0;
}

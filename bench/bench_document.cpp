// The document in the main window with colour A4 pages at 300 dpi (2480 × 3508, 26 MB each):
// - peak memory of a 1,000-page document opened from a JPEG-coded TIFF, above the empty
//   window, sampled after 100 and after 1,000 pages (the growth between them is what a
//   page costs);
// - selecting a page until the view has painted it at the fitted zoom (from a reduced
//   decode, the full one following on the view's own thread), in a 10-page document of
//   scanned pages (new pixels, zstd in the store) and in the 1,000-page one (JPEG strips),
//   one click at a time and clicks back to back, against a memcpy of one page's bytes
//   measured in the same run;
// - a quarter turn of a page until view and thumbnail are painted;
// - the reduced decode the window may paint first, for both kinds of page;
// - the user-interface thread's share of a manifest update of the 1,000-page document
//   (the snapshot handed to the store's worker), and the worker's time to write it.
#include "app/CorrectionCommands.h"
#include "app/CurrentPage.h"
#include "app/FileCommands.h"
#include "app/MainWindow.h"
#include "core/document/PageList.h"
#include "core/store/PageStore.h"
#include "support/WindowProbe.h"
#include "widgets/view/PageView.h"

#include "support/JpegTiffPage.h"
#include "support/RatioReporter.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace dz::test;

namespace
{

constexpr int kPageW = 2480;
constexpr int kPageH = 3508;
constexpr int kVariants = 4;

// Paper-tone noise, lines of dark "words" and a photo area: content the converters and the
// reduced copies cannot shortcut.
QImage makePage(unsigned seed)
{
    QImage img(kPageW, kPageH, QImage::Format_RGB888);
    quint32 s = 2463534242u ^ (seed * 2654435761u);
    auto next = [&s] {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    };
    for (int y = 0; y < kPageH; ++y) {
        uchar *line = img.scanLine(y);
        const bool textRow = y > 300 && y < 3200 && (y % 60) < 28;
        int word = 0;
        for (int x = 0; x < kPageW; ++x) {
            const quint32 r = next();
            int v = 236 + int(r & 15);
            if (textRow && x > 250 && x < 2230) {
                if (word <= 0)
                    word = int(20 + (r >> 8) % 140) * (((r >> 20) & 3) == 0 ? -1 : 1);
                if (word > 0 && ((r >> 16) & 3) != 0)
                    v = 30 + int((r >> 4) & 31);
                word += word > 0 ? -1 : 1;
            }
            uchar *p = line + 3 * x;
            if (y > 1800 && y < 2700 && x > 400 && x < 1600) {
                p[0] = uchar((x + seed * 40) & 255);
                p[1] = uchar((y / 3 + int(r & 31)) & 255);
                p[2] = uchar(((x ^ y) >> 2) & 255);
            } else {
                p[0] = uchar(v);
                p[1] = uchar(v - 4);
                p[2] = uchar(v - 12);
            }
        }
    }
    return img;
}

const std::vector<QImage> &contents()
{
    static const std::vector<QImage> pages = [] {
        std::vector<QImage> v;
        for (int i = 0; i < kVariants; ++i)
            v.push_back(makePage(unsigned(i + 1)));
        return v;
    }();
    return pages;
}

long statusKb(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Sets the high-water mark back to the present resident size.
bool resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

// A TIFF of `pages` pages, the distinct contents coded once as JPEG (YCbCr 4:2:0,
// quality 75, 64-row strips) and their coded strips written again for every page.
bool writeJpegTiff(const QString &path, int pages)
{
    constexpr int kRows = 64;
    struct Coded {
        QByteArray tables;
        std::vector<QByteArray> strips;
    };
    std::vector<Coded> coded;
    QTemporaryDir scratch;
    for (int v = 0; v < kVariants; ++v) {
        const QString one = scratch.filePath(QStringLiteral("%1.tif").arg(v));
        TIFF *tif = TIFFOpen(QFile::encodeName(one).constData(), "w");
        if (!tif)
            return false;
        const bool written = dz::bench::writeJpegTiffPage(tif, contents()[size_t(v)], 75, kRows);
        TIFFClose(tif);
        if (!written)
            return false;
        tif = TIFFOpen(QFile::encodeName(one).constData(), "r");
        if (!tif)
            return false;
        Coded c;
        uint32_t count = 0;
        void *tables = nullptr;
        if (TIFFGetField(tif, TIFFTAG_JPEGTABLES, &count, &tables))
            c.tables = QByteArray(static_cast<const char *>(tables), qsizetype(count));
        for (uint32_t i = 0; i < TIFFNumberOfStrips(tif); ++i) {
            QByteArray strip(qsizetype(TIFFGetStrileByteCount(tif, i)), Qt::Uninitialized);
            TIFFReadRawStrip(tif, i, strip.data(), strip.size());
            c.strips.push_back(strip);
        }
        TIFFClose(tif);
        coded.push_back(std::move(c));
    }
    TIFF *tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!tif)
        return false;
    for (int p = 0; p < pages; ++p) {
        const Coded &c = coded[size_t(p % kVariants)];
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kPageW);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kPageH);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
        TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, 2, 2);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kRows);
        TIFFSetField(tif, TIFFTAG_JPEGTABLES, uint32_t(c.tables.size()), c.tables.constData());
        for (size_t i = 0; i < c.strips.size(); ++i)
            TIFFWriteRawStrip(tif, uint32_t(i), const_cast<char *>(c.strips[i].constData()),
                              c.strips[i].size());
        TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
    return true;
}

struct Document {
    std::unique_ptr<QTemporaryDir> dir = std::make_unique<QTemporaryDir>();
    std::unique_ptr<dz::MainWindow> window;
    int next = 0;

    Document()
    {
        window = std::make_unique<dz::MainWindow>(dir->path());
        window->show();
        window->resize(1000, 750);
        QApplication::processEvents();
    }
    // Scanned pages: new pixels handed to the store.
    void addPages(int count)
    {
        dz::PageList &list = window->pageList();
        for (int i = 0; i < count; ++i) {
            const QImage &img = contents()[size_t(list.count() % kVariants)];
            list.insertPrepared(list.count(), dz::preparePage(window->pageStore(), img));
            if (i % 10 == 9)
                QApplication::processEvents(); // the strip lays out and paints meanwhile
        }
        QApplication::processEvents();
        window->pageStore().waitIdle();
    }
    void open(const QString &path)
    {
        window->fileCommands().loadFile(path);
        QApplication::processEvents();
    }
    // Selects the next page as a click does and paints the view at once.
    void selectNext()
    {
        dz::PageList &list = window->pageList();
        list.userSelect(next);
        pageView(*window)->viewport()->repaint();
        next = (next + 1) % list.count();
    }
};

constexpr int kLargePages = 1000;
std::unique_ptr<Document> g_small;
std::unique_ptr<Document> g_large;
QTemporaryDir *g_files = nullptr;

struct MemoryFigures {
    bool reset = false;
    long emptyKb = 0, peak100Kb = 0, peakLargeKb = 0, afterBrowseKb = 0;
    double buildSeconds = 0;
    int browsed = 0;
};
MemoryFigures g_memory;

struct ManifestFigures {
    std::vector<double> uiMs;
    std::vector<double> workerMs;
    qint64 bytes = 0;
};
ManifestFigures g_manifest;

void BM_MemcpyPage(benchmark::State &state)
{
    const QImage &src = contents()[0];
    std::vector<uchar> dst(size_t(src.sizeInBytes()));
    for (auto _ : state) {
        std::memcpy(dst.data(), src.constBits(), dst.size());
        benchmark::ClobberMemory();
    }
}

// Selections one right after the other: the full decode of the page before is still
// running beside the next one (range 1 = 1), or has ended, as when the operator looks at a
// page before the next click (range 1 = 0).
void BM_SelectPage(benchmark::State &state)
{
    Document &doc = state.range(0) == 10 ? *g_small : *g_large;
    const bool backToBack = state.range(1) != 0;
    dz::PageView *view = pageView(*doc.window);
    doc.selectNext(); // the first selection also brings the view's buffers into being
    for (auto _ : state) {
        state.PauseTiming();
        if (backToBack) // the decode of the page before is handed to its thread, no more
            QCoreApplication::processEvents();
        else
            while (view->isLoading())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        state.ResumeTiming();
        doc.selectNext();
    }
    state.SetLabel(std::to_string(doc.window->pageList().count()) + " pages, zoom " +
                   std::to_string(view->zoom()).substr(0, 5) +
                   (backToBack ? ", back to back" : ", one click"));
}

// "左转90度" on the current page, from the command until the view has painted the turned
// page and the strip its refreshed thumbnail.
void BM_TurnPage(benchmark::State &state)
{
    Document &doc = *g_small;
    doc.window->pageList().userSelect(0);
    pageView(*doc.window)->viewport()->repaint();
    dz::Action *turn = act(*doc.window, "acRotateLeft90");
    for (auto _ : state) {
        // A press as the operator makes it: the store's worker has written the pages of the
        // turn before (the turned page and its undo copy), as it does between two presses.
        state.PauseTiming();
        doc.window->pageStore().waitIdle();
        state.ResumeTiming();
        turn->trigger();
        pageView(*doc.window)->viewport()->repaint();
        strip(*doc.window)->viewport()->repaint();
    }
}

// What the window may paint first when a page is selected: a copy decoded at a reduced
// scale that still covers the page at the fitted zoom (20.03 % here).
void BM_ReducedDecode(benchmark::State &state)
{
    Document &doc = state.range(0) == 10 ? *g_small : *g_large;
    dz::PageList &list = doc.window->pageList();
    const QSize fitted(kPageW / 5, kPageH / 5);
    int i = 0;
    QSize got;
    for (auto _ : state) {
        const QImage reduced = doc.window->pageStore().getReduced(list.imageId(i), fitted);
        got = reduced.size();
        i = (i + 1) % list.count();
    }
    state.SetLabel(std::to_string(got.width()) + " x " + std::to_string(got.height()) +
                   (state.range(0) == 10 ? ", scanned pages" : ", JPEG strips"));
}

BENCHMARK(BM_MemcpyPage)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_TurnPage)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(8)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_SelectPage)
    ->Args({10, 0})
    ->Args({kLargePages, 0})
    ->Args({10, 1})
    ->Args({kLargePages, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ReducedDecode)
    ->Arg(10)
    ->Arg(kLargePages)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void buildDocuments()
{
    contents();
    const QString hundred = g_files->filePath(QStringLiteral("100.tif"));
    const QString rest = g_files->filePath(QStringLiteral("900.tif"));
    if (!writeJpegTiff(hundred, 100) || !writeJpegTiff(rest, kLargePages - 100)) {
        std::printf("the JPEG TIFF files could not be written\n");
        std::exit(1);
    }
    g_small = std::make_unique<Document>();
    g_small->addPages(10);
    g_large = std::make_unique<Document>();
    g_memory.emptyKb = statusKb("VmRSS");
    g_memory.reset = resetPeak();
    if (!g_memory.reset)
        g_memory.emptyKb = statusKb("VmHWM");
    QElapsedTimer timer;
    timer.start();
    g_large->open(hundred);
    g_memory.peak100Kb = statusKb("VmHWM");
    // The second file goes in front of the current page (page 0): the order does not
    // matter here.
    g_large->open(rest);
    g_memory.peakLargeKb = statusKb("VmHWM");
    g_memory.buildSeconds = timer.elapsed() / 1000.0;
}

// The window's share of a manifest update: a change marks the document, then the snapshot
// is taken and handed to the store's worker on this thread.
void measureManifest()
{
    dz::PageList &list = g_large->window->pageList();
    dz::PageStore &store = g_large->window->pageStore();
    store.waitIdle();
    for (int i = 0; i < 21; ++i) {
        list.setInfoText(i % list.count(), QStringLiteral("%1 x %2").arg(kPageW).arg(i));
        QElapsedTimer t;
        t.start();
        list.flushManifest();
        g_manifest.uiMs.push_back(t.nsecsElapsed() / 1e6);
        t.start();
        store.waitIdle();
        g_manifest.workerMs.push_back(t.nsecsElapsed() / 1e6);
    }
    g_manifest.bytes =
        QFileInfo(store.folder() + QStringLiteral("/") + dz::DocumentManifest::fileName()).size();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void printMemory()
{
    const MemoryFigures &m = g_memory;
    std::printf("\nPeak memory of the document above the empty window (VmHWM%s):\n",
                m.reset ? ", reset through /proc/self/clear_refs"
                        : ", no reset possible: above the earlier peak");
    std::printf("  after 100 pages:   %8.1f MB\n", (m.peak100Kb - m.emptyKb) / 1024.0);
    std::printf("  after %d pages: %8.1f MB  (opened in %.1f s)\n", kLargePages,
                (m.peakLargeKb - m.emptyKb) / 1024.0, m.buildSeconds);
    std::printf("  growth per page from 100 to %d: %.1f KB (one page image: %.1f MB)\n", kLargePages,
                (m.peakLargeKb - m.peak100Kb) / double(kLargePages - 100),
                contents()[0].sizeInBytes() / 1048576.0);
    if (m.afterBrowseKb > 0)
        std::printf("  peak after %d pages were selected and painted: %8.1f MB\n", m.browsed,
                    (m.afterBrowseKb - m.emptyKb) / 1024.0);
    std::printf("\nManifest update of the %d-page document (%lld bytes), medians of %zu:\n", kLargePages,
                g_manifest.bytes, g_manifest.uiMs.size());
    std::printf("  user-interface thread (snapshot handed over): %.3f ms (target <= 1 ms)\n",
                median(g_manifest.uiMs));
    std::printf("  store worker (serialised, flushed, renamed):  %.3f ms\n", median(g_manifest.workerMs));
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) > 0)
        std::printf("(load average %.2f)\n", load[0]);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir files;
    g_files = &files;
    // The window's page store goes where the user's documents would: here, a folder of
    // the run's own.
    qputenv("XDG_DATA_HOME", QFile::encodeName(files.filePath(QStringLiteral("data"))));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    buildDocuments();
    measureManifest();
    dz::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printAllAgainst("BM_MemcpyPage", "one page memcpy");
    // A stretch of the large document selected page by page: what browsing adds to the peak.
    g_large->next = 0;
    g_memory.browsed = 100;
    for (int i = 0; i < g_memory.browsed; ++i)
        g_large->selectNext();
    g_memory.afterBrowseKb = statusKb("VmHWM");
    printMemory();
    benchmark::Shutdown();
    g_large.reset();
    g_small.reset();
    return 0;
}

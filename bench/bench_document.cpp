// The document in the main window with colour A4 pages at 300 dpi (2480 × 3508, 26 MB each):
// - peak memory of a 300-page document built through the page store, above the empty window,
//   sampled after 100 and after 300 pages (the growth between them is what a page costs);
// - selecting a page until the view has painted it at the fitted zoom, in a 10-page and a
//   300-page document, and a quarter turn of a page until view and thumbnail are painted,
//   against a memcpy of one page's bytes measured in the same run.
#include "app/MainWindow.h"
#include "core/document/PageList.h"
#include "support/WindowProbe.h"
#include "widgets/view/PageView.h"

#include "support/RatioReporter.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <cstdio>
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

std::unique_ptr<Document> g_small;
std::unique_ptr<Document> g_large;

struct MemoryFigures {
    bool reset = false;
    long emptyKb = 0, peak100Kb = 0, peak300Kb = 0, afterBrowseKb = 0;
    double buildSeconds = 0;
};
MemoryFigures g_memory;

void BM_MemcpyPage(benchmark::State &state)
{
    const QImage &src = contents()[0];
    std::vector<uchar> dst(size_t(src.sizeInBytes()));
    for (auto _ : state) {
        std::memcpy(dst.data(), src.constBits(), dst.size());
        benchmark::ClobberMemory();
    }
}

void BM_SelectPage(benchmark::State &state)
{
    Document &doc = state.range(0) == 10 ? *g_small : *g_large;
    doc.selectNext(); // the first selection also brings the view's buffers into being
    for (auto _ : state)
        doc.selectNext();
    state.SetLabel(std::to_string(doc.window->pageList().count()) + " pages, zoom " +
                   std::to_string(pageView(*doc.window)->zoom()).substr(0, 5));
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
        turn->trigger();
        pageView(*doc.window)->viewport()->repaint();
        strip(*doc.window)->viewport()->repaint();
    }
}

BENCHMARK(BM_MemcpyPage)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_TurnPage)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(8)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_SelectPage)
    ->Arg(10)
    ->Arg(300)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void buildDocuments()
{
    contents();
    g_small = std::make_unique<Document>();
    g_small->addPages(10);
    g_large = std::make_unique<Document>();
    g_memory.emptyKb = statusKb("VmRSS");
    g_memory.reset = resetPeak();
    if (!g_memory.reset)
        g_memory.emptyKb = statusKb("VmHWM");
    QElapsedTimer timer;
    timer.start();
    g_large->addPages(100);
    g_memory.peak100Kb = statusKb("VmHWM");
    g_large->addPages(200);
    g_memory.peak300Kb = statusKb("VmHWM");
    g_memory.buildSeconds = timer.elapsed() / 1000.0;
}

void printMemory()
{
    const MemoryFigures &m = g_memory;
    std::printf("\nPeak memory of the document above the empty window (VmHWM%s):\n",
                m.reset ? ", reset through /proc/self/clear_refs"
                        : ", no reset possible: above the earlier peak");
    std::printf("  after 100 pages: %8.1f MB\n", (m.peak100Kb - m.emptyKb) / 1024.0);
    std::printf("  after 300 pages: %8.1f MB  (built in %.1f s)\n", (m.peak300Kb - m.emptyKb) / 1024.0,
                m.buildSeconds);
    std::printf("  growth per page from 100 to 300: %.1f KB (one page image: %.1f MB)\n",
                (m.peak300Kb - m.peak100Kb) / 200.0, contents()[0].sizeInBytes() / 1048576.0);
    if (m.afterBrowseKb > 0)
        std::printf("  peak while browsing all 300 pages: %8.1f MB\n",
                    (m.afterBrowseKb - m.emptyKb) / 1024.0);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    buildDocuments();
    dz::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printAllAgainst("BM_MemcpyPage", "one page memcpy");
    // Every page of the large document selected once: what browsing adds to the peak.
    g_large->next = 0;
    for (int i = 0; i < g_large->window->pageList().count(); ++i)
        g_large->selectNext();
    g_memory.afterBrowseKb = statusKb("VmHWM");
    printMemory();
    benchmark::Shutdown();
    g_large.reset();
    g_small.reset();
    return 0;
}

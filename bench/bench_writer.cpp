// Writing documents of 300-dpi A4 pages as PDF and as TIFF, against bare single-threaded
// TurboJPEG coding of the same pages at the same quality, measured in the same run. Also
// a PDF of pages opened from a JPEG-coded TIFF into the page store, each page decoded from
// the store while another is coded.
#include "core/document/DocumentLoader.h"
#include "core/document/PageList.h"
#include "core/document/PageListDocument.h"
#include "core/output/DocumentWriter.h"
#include "core/output/PageEncoder.h"
#include "core/page/PageImage.h"
#include "core/store/PageStore.h"
#include "support/JpegTiffPage.h"

#include <QCoreApplication>
#include <tiffio.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <turbojpeg.h>
#include <unistd.h>

namespace
{

constexpr int kWidth = 2480;
constexpr int kHeight = 3508;
constexpr int kPages = 50;
// With 50 pages and 4 images, page i uses image i % 4, so pages 0, 4, 8, … share the first image.
constexpr int kDistinct = 4; // distinct page images, cycled (keeps the source small)

// A scanned-looking page: paper tone with noise, lines of "text", a photo.
QImage colourPage(int seed)
{
    // 2480 × 3508 pixels at 3 bytes each is 26,100,720 bytes, about 24.9 MiB per colour page.
    QImage img(kWidth, kHeight, QImage::Format_RGB888);
    // Each seed gives its own random stream: seeds 0 to 3 start the generator at 1, 7920, 15839
    // and 23758.
    QRandomGenerator rng(quint32(seed * 7919 + 1));
    for (int y = 0; y < kHeight; ++y) {
        uchar *line = img.scanLine(y);
        for (int x = 0; x < kWidth; ++x) {
            // bounded(9) gives 0..8, so n runs from −4 to +4 around the paper tone in every
            // channel.
            const int n = int(rng.bounded(9)) - 4;
            line[3 * x] = uchar(std::clamp(246 + n, 0, 255));
            line[3 * x + 1] = uchar(std::clamp(243 + n, 0, 255));
            line[3 * x + 2] = uchar(std::clamp(236 + n, 0, 255));
        }
    }
    QPainter p(&img);
    // Text bars are 30 rows tall, one every 60 rows, inside a 300-row margin; the rows from 1200
    // to 2300 are left for the photo block drawn at 1250..2250.
    for (int y = 300; y < kHeight - 300; y += 60) {
        if (y > 1200 && y < 2300)
            continue;
        for (int x = 250; x < kWidth - 250;) {
            // Bars are 20 to 139 pixels wide with 25-pixel gaps, and the last bar of a line is cut
            // at the right margin, kWidth − 250.
            const int w = 20 + int(rng.bounded(120));
            p.fillRect(x, y, std::min(w, kWidth - 250 - x), 30, QColor(30, 30, 40));
            x += w + 25;
        }
    }
    QLinearGradient g(300, 1250, 2200, 2250);
    // Only the first gradient stop depends on the seed: its red goes from 20 for seed 0 to 110 for
    // seed 3.
    g.setColorAt(0, QColor(20 + seed * 30, 90, 160));
    g.setColorAt(0.5, QColor(200, 140, 60));
    g.setColorAt(1, QColor(40, 150, 70));
    p.fillRect(300, 1250, 1880, 1000, g);
    // 400 ellipse outlines in random colours, at random places and sizes inside the photo area.
    for (int k = 0; k < 400; ++k) {
        p.setPen(QColor(int(rng.bounded(256)), int(rng.bounded(256)), int(rng.bounded(256))));
        p.drawEllipse(300 + int(rng.bounded(1800)), 1250 + int(rng.bounded(920)), 5 + int(rng.bounded(80)),
                      5 + int(rng.bounded(80)));
    }
    p.end();
    return img;
}

QImage bwPage(int seed)
{
    QImage img = dz::makeMonoImage(kWidth, kHeight);
    // Every pixel starts at index 1; the bars below clear bits to index 0.
    img.fill(1);
    QRandomGenerator rng(quint32(seed + 11));
    // Unlike the colour page, the bars run down the whole page with no gap for a photo.
    for (int y = 300; y < kHeight - 300; y += 60)
        for (int x = 250; x < kWidth - 250;) {
            const int w = 20 + int(rng.bounded(120));
            for (int dy = 0; dy < 30; ++dy) {
                uchar *line = img.scanLine(y + dy);
                for (int k = x; k < std::min(x + w, kWidth - 250); ++k)
                    line[k >> 3] &= uchar(~(0x80 >> (k & 7)));
            }
            x += w + 25;
        }
    return img;
}

// Presents a cycled set of images as a document with one IOParams per page; pageCount comes from
// the params, not from the number of images.
class BenchPages : public dz::DocumentPages
{
  public:
    // `loading`: every pageImage call returns a fresh copy, as a page store on disk would.
    BenchPages(std::vector<QImage> images, int count, int samples, bool loading = false)
        : m_images(std::move(images)), m_params(size_t(count)), m_loading(loading)
    {
        // Callers pass 3 samples per pixel for colour pages and 1 for black-and-white.
        for (dz::IOParams &p : m_params)
            p.SamplesPerPixel = samples;
    }
    int pageCount() const override { return int(m_params.size()); }
    QImage pageImage(int index) const override
    {
        const QImage &img = m_images[size_t(index) % m_images.size()];
        // Without loading, the returned QImage shares the cached image's pixels through Qt's
        // implicit sharing; with it, copy() allocates a full page on every call, which is what the
        // peak-memory figures need.
        return m_loading ? img.copy() : img;
    }
    dz::PageShape pageShape(int index) const override
    {
        const QImage &img = m_images[size_t(index) % m_images.size()];
        return {img.size(), img.format()};
    }
    dz::IOParams pageParams(int index) const override { return m_params[size_t(index)]; }
    void setPageParams(int index, const dz::IOParams &p) override { m_params[size_t(index)] = p; }

  private:
    std::vector<QImage> m_images;
    std::vector<dz::IOParams> m_params;
    bool m_loading;
};

const std::vector<QImage> &colourPages()
{
    // Built once on first call; main calls colourPages() and bwPages() before any benchmark runs,
    // so drawing the pages is never timed.
    static const std::vector<QImage> pages = [] {
        std::vector<QImage> v;
        for (int i = 0; i < kDistinct; ++i)
            v.push_back(colourPage(i));
        return v;
    }();
    return pages;
}

const std::vector<QImage> &bwPages()
{
    static const std::vector<QImage> pages = [] {
        std::vector<QImage> v;
        for (int i = 0; i < kDistinct; ++i)
            v.push_back(bwPage(i));
        return v;
    }();
    return pages;
}

// VmRSS or VmHWM of this process, in bytes.
qint64 statusBytes(const char *key)
{
    // The key passed includes the colon, and the kB figure is turned into bytes: "VmHWM:   204800
    // kB" gives 209,715,200. Returns 0 when the file can't be read or has no such line.
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qsizetype(std::strlen(key))).trimmed().split(' ').value(0).toLongLong() * 1024;
    return 0;
}

// Peak resident memory a write adds, measured in a child process so that memory kept by
// earlier runs does not hide it: the child's high-water mark minus its size at the start.
double peakWriteMiB(int type, bool colour, int pageCount)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    // The child does the write and sends one double through the pipe; the parent sees −1 when the
    // pipe can't be made or fewer than 8 bytes arrive.
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        double mib = -1;
        {
            QTemporaryDir dir;
            BenchPages pages(colour ? colourPages() : bwPages(), pageCount, colour ? 3 : 1, true);
            QString name = dir.filePath("doc");
            const qint64 start = statusBytes("VmRSS:");
            dz::saveDocument(name, dz::FileType(type), pages);
            mib = double(statusBytes("VmHWM:") - start) / (1 << 20);
        }
        if (write(fds[1], &mib, sizeof mib) != sizeof mib)
            _exit(1);
        // _exit ends the child without running atexit handlers or flushing stdio buffers inherited
        // from the parent.
        _exit(0);
    }
    close(fds[1]);
    double mib = -1;
    if (read(fds[0], &mib, sizeof mib) != sizeof mib)
        mib = -1;
    close(fds[0]);
    int status = 0;
    // waitpid reaps the child so it does not linger as a zombie.
    waitpid(pid, &status, 0);
    return mib;
}

// Processor time of the whole process (all threads), in seconds.
double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // User and system microseconds are summed before dividing, so a total above one million still
    // carries into whole seconds.
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Timing {
    // Starting at 1e9 means the first keepBest takes the measured values; wall and CPU minima are
    // kept apart and may come from different rounds.
    double wall = 1e9;
    double cpu = 1e9;
    void keepBest(double w, double c)
    {
        wall = std::min(wall, w);
        cpu = std::min(cpu, c);
    }
};

// The colour pages as a JPEG-coded TIFF (YCbCr 4:2:0, 64-row strips, quality 80), opened
// into a page store and page list the way the open command does.
struct OpenedDocument {
    // dir is declared first, so it is destroyed last, after the store and list that live under it;
    // store likewise outlives list, which was built over it.
    QTemporaryDir dir;
    std::unique_ptr<dz::PageStore> store;
    std::unique_ptr<dz::PageList> list;
    std::vector<QImage> decoded; // the distinct pages as the store gives them back
    qint64 fileBytes = 0;

    OpenedDocument()
    {
        const QString path = dir.filePath("colour.tif");
        TIFF *tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
        bool written = tif != nullptr;
        // Writes 50 pages cycling the 4 colour images, 64 rows per strip at the default JPEG
        // quality, and stops at the first page that fails.
        for (int p = 0; p < kPages && written; ++p)
            written = dz::bench::writeJpegTiffPage(tif, colourPages()[size_t(p) % colourPages().size()],
                                                   dz::kDefaultJpegQuality, 64);
        if (tif)
            TIFFClose(tif);
        fileBytes = QFileInfo(path).size();
        store = std::make_unique<dz::PageStore>(dir.filePath("store"));
        list = std::make_unique<dz::PageList>(*store);
        dz::CancelFlag cancel;
        // Pages are loaded into the store and appended one by one at the list's end.
        dz::LoadedPages loaded = dz::readFilePages(path, *store, {}, cancel);
        for (dz::PreparedPage &page : loaded.pages)
            list->insertPrepared(list->count(), std::move(page));
        // Keeps the first four pages as the store returns them, so the reference codes decoded
        // pixels rather than the generated ones.
        for (int i = 0; i < kDistinct && i < list->count(); ++i)
            decoded.push_back(list->image(i));
    }
};

OpenedDocument &opened()
{
    // Built on first call; main calls opened() before the timed rounds, so writing and loading the
    // TIFF is never timed.
    static OpenedDocument doc;
    return doc;
}

// The reference for the opened pages: the same pages, as decoded, coded on one thread.
void referenceOpenedRun(Timing &t)
{
    const auto &pages = opened().decoded;
    // One compressor handle serves all 50 pages of the run.
    tjhandle tj = tjInitCompress();
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = cpuSeconds();
    for (int i = 0; i < kPages; ++i) {
        const QImage &img = pages[size_t(i) % pages.size()];
        unsigned char *jpeg = nullptr;
        unsigned long size = 0;
        // With jpeg null, tjCompress2 allocates the output buffer, which tjFree releases; 4:2:0
        // subsampling and the default quality match what the writers are compared with.
        tjCompress2(tj, img.constBits(), img.width(), int(img.bytesPerLine()), img.height(), TJPF_RGB, &jpeg,
                    &size, TJSAMP_420, dz::kDefaultJpegQuality, 0);
        tjFree(jpeg);
    }
    t.keepBest(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(),
               cpuSeconds() - c0);
    tjDestroy(tj);
}

void writeOpenedRun(Timing &t)
{
    QTemporaryDir dir;
    // The document reads its pages through the list, so each page is decoded from the store while
    // the PDF is written.
    dz::PageListDocument pages(*opened().list);
    QString name = dir.filePath("doc");
    const double c0 = cpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    dz::saveDocument(name, dz::FileType::PDF, pages);
    t.keepBest(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(),
               cpuSeconds() - c0);
}

void referenceRun(Timing &t)
{
    // Same loop as referenceOpenedRun, but over the generated colour pages.
    const auto &pages = colourPages();
    tjhandle tj = tjInitCompress();
    const double c0 = cpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kPages; ++i) {
        const QImage &img = pages[size_t(i) % pages.size()];
        unsigned char *jpeg = nullptr;
        unsigned long size = 0;
        tjCompress2(tj, img.constBits(), img.width(), int(img.bytesPerLine()), img.height(), TJPF_RGB, &jpeg,
                    &size, TJSAMP_420, dz::kDefaultJpegQuality, 0);
        tjFree(jpeg);
    }
    const auto t1 = std::chrono::steady_clock::now();
    t.keepBest(std::chrono::duration<double>(t1 - t0).count(), cpuSeconds() - c0);
    tjDestroy(tj);
}

void writeRun(Timing &t, int type, bool colour)
{
    QTemporaryDir dir;
    // Without loading, pages share the cached images, so no per-page copy is timed.
    BenchPages pages(colour ? colourPages() : bwPages(), kPages, colour ? 3 : 1);
    QString name = dir.filePath("doc");
    const double c0 = cpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    dz::saveDocument(name, dz::FileType(type), pages);
    t.keepBest(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(),
               cpuSeconds() - c0);
}

void BM_ReferenceTurboJpeg(benchmark::State &state)
{
    const auto &pages = colourPages();
    tjhandle tj = tjInitCompress();
    qint64 bytes = 0;
    for (auto _ : state) {
        for (int i = 0; i < kPages; ++i) {
            const QImage &img = pages[size_t(i) % pages.size()];
            unsigned char *jpeg = nullptr;
            unsigned long size = 0;
            tjCompress2(tj, img.constBits(), img.width(), int(img.bytesPerLine()), img.height(), TJPF_RGB,
                        &jpeg, &size, TJSAMP_420, dz::kDefaultJpegQuality, 0);
            // bytes grows over all iterations and is divided by the iteration count below.
            bytes += qint64(size);
            tjFree(jpeg);
        }
    }
    tjDestroy(tj);
    // An iteration-invariant rate multiplies 50 by the iterations and divides by the elapsed time,
    // giving pages per second.
    state.counters["pages/s"] =
        benchmark::Counter(double(kPages), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["MB/page"] = double(bytes) / state.iterations() / kPages / 1e6;
}

void writeDocument(benchmark::State &state, int type, bool colour, int pageCount)
{
    // One directory serves all iterations; each save overwrites the same name, and size keeps the
    // last file's size.
    QTemporaryDir dir;
    qint64 size = 0;
    for (auto _ : state) {
        BenchPages pages(colour ? colourPages() : bwPages(), pageCount, colour ? 3 : 1);
        QString name = dir.filePath("doc");
        dz::saveDocument(name, dz::FileType(type), pages);
        size = QFileInfo(name).size();
    }
    state.counters["pages/s"] =
        benchmark::Counter(double(pageCount), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["MB/page"] = double(size) / pageCount / 1e6;
}

void BM_ColourPdf(benchmark::State &s)
{
    // Type 2 is what this file writes where it means PDF, type 1 where it means TIFF, matching the
    // tables printed by main.
    writeDocument(s, 2, true, int(s.range(0)));
}
void BM_ColourTiff(benchmark::State &s)
{
    writeDocument(s, 1, true, int(s.range(0)));
}
void BM_BlackWhitePdfG3(benchmark::State &s)
{
    writeDocument(s, 2, false, int(s.range(0)));
}
void BM_BlackWhiteTiffLzw(benchmark::State &s)
{
    writeDocument(s, 1, false, int(s.range(0)));
}

// Two fixed iterations each; real time reports wall time rather than the main thread's CPU time.
BENCHMARK(BM_ReferenceTurboJpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_ColourPdf)->Arg(kPages)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_ColourTiff)->Arg(kPages)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_BlackWhitePdfG3)->Arg(kPages)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_BlackWhiteTiffLzw)->Arg(kPages)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Builds the cached pages before any timing starts.
    colourPages();
    bwPages();
    benchmark::RunSpecifiedBenchmarks();

    // The ratios come from interleaved rounds, best of each, so that a busy machine
    // weighs on the reference and the writers alike.
    constexpr int kRounds = 3;
    Timing ref, pdf, tif;
    // Each round runs the reference, then the PDF writer, then the TIFF writer, so all three see
    // the same load in every round.
    for (int r = 0; r < kRounds; ++r) {
        referenceRun(ref);
        writeRun(pdf, 2, true);
        writeRun(tif, 1, true);
    }
    std::printf("\n%d colour pages %d x %d, quality %d 4:2:0, best of %d interleaved rounds:\n", kPages,
                kWidth, kHeight, dz::kDefaultJpegQuality, kRounds);
    std::printf("  %-36s %8s %7s %8s %7s\n", "", "wall ms", "ratio", "CPU ms", "ratio");
    // Ratios are against the reference row, which therefore shows 1.00x.
    for (const auto &[name, t] : {std::pair<const char *, Timing>{"bare single-threaded tjCompress2", ref},
                                  {"PDF document", pdf},
                                  {"TIFF document", tif}})
        std::printf("  %-36s %8.0f %6.2fx %8.0f %6.2fx\n", name, t.wall * 1000, t.wall / ref.wall,
                    t.cpu * 1000, t.cpu / ref.cpu);
    double load[3] = {0, 0, 0};
    // getloadavg returns the number of samples it got, or −1 on failure, so nothing is printed
    // when it fails.
    if (getloadavg(load, 3) > 0)
        std::printf("  (load average %.1f on %d processors)\n", load[0],
                    int(std::thread::hardware_concurrency()));

    // Pages opened from a JPEG-coded TIFF: every page is decoded from the store before it
    // is coded again.
    opened();
    Timing openedRef, openedPdf;
    // As above, reference and writer alternate so both see the same load.
    for (int r = 0; r < kRounds; ++r) {
        referenceOpenedRun(openedRef);
        writeOpenedRun(openedPdf);
    }
    std::printf("\n%d colour pages opened from a JPEG-coded TIFF (%.1f MB) into the page store, best of %d "
                "interleaved rounds:\n",
                kPages, double(opened().fileBytes) / 1e6, kRounds);
    std::printf("  %-36s %8s %7s %8s %7s\n", "", "wall ms", "ratio", "CPU ms", "ratio");
    for (const auto &[name, t] :
         {std::pair<const char *, Timing>{"bare single-threaded tjCompress2", openedRef},
          {"PDF document", openedPdf}})
        std::printf("  %-36s %8.0f %6.2fx %8.0f %6.2fx\n", name, t.wall * 1000, t.wall / openedRef.wall,
                    t.cpu * 1000, t.cpu / openedRef.cpu);
    if (getloadavg(load, 3) > 0)
        std::printf("  (load average %.1f)\n", load[0]);

    std::printf("\nPeak memory a write adds (MiB), by page count; every page read is a fresh copy\n"
                "of its image (%.1f MiB colour, %.1f MiB b/w), as from a page store on disk:\n",
                double(colourPages()[0].sizeInBytes()) / (1 << 20),
                double(bwPages()[0].sizeInBytes()) / (1 << 20));
    std::printf("  %-22s %8s %8s\n", "", "10", "50");
    const struct {
        const char *name;
        int type;
        bool colour;
    } kinds[] = {{"colour PDF", 2, true},
                 {"colour TIFF", 1, true},
                 {"b/w PDF (G3)", 2, false},
                 {"b/w TIFF (LZW)", 1, false}};
    // Each table cell is a separate child process: four kinds at 10 and 50 pages make eight forks.
    for (const auto &k : kinds)
        std::printf("  %-22s %8.1f %8.1f\n", k.name, peakWriteMiB(k.type, k.colour, 10),
                    peakWriteMiB(k.type, k.colour, kPages));
    benchmark::Shutdown();
    return 0;
}

// Opening a document: TfmMain::LoadTifFile on a shown window, from the call until the
// first page is shown, against a bare libtiff decode loop over the same file in the same
// run. Two files of 100 A4 pages at 300 dpi: black-and-white G4 and JPEG colour. A third
// measurement splits the load's per-page work (decode, page store write, thumbnail) with
// timers, to show where the time beyond the decode goes.
#include "mainwindow/TfmMain.h"
#include "pages/PageList.h"
#include "pages/PageStore.h"
#include "pages/Thumbnail.h"
#include "pages/TiffReader.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <tiffio.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr int kWidth = 2480;
constexpr int kHeight = 3508;
constexpr int kPages = 100;
constexpr int kVariants = 4; // distinct page contents, repeated through the file

// A page of text-like strokes: lines of words made of letter-sized marks.
template <typename Plot> void drawText(int seed, Plot plot)
{
    QRandomGenerator rng(quint32(seed) * 7919u + 1);
    for (int line = 300; line + 40 < kHeight - 300; line += 70) {
        int x = 250;
        while (x < kWidth - 400) {
            const int letters = 2 + int(rng.bounded(8));
            for (int l = 0; l < letters; ++l) {
                const int w = 14 + int(rng.bounded(12));
                const int h = 24 + int(rng.bounded(14));
                const int top = line + 38 - h;
                // a letter: its outline strokes and a cross stroke, 4 px thick
                for (int y = top; y < line + 38; ++y) {
                    for (int dx = 0; dx < w; ++dx) {
                        const bool edge = dx < 4 || dx >= w - 4 || y < top + 4 || (y - top) % 17 < 3;
                        if (edge && rng.bounded(100) < 92)
                            plot(x + dx, y);
                    }
                }
                x += w + 6;
            }
            x += 28;
        }
        if (rng.bounded(10) == 0)
            line += 70; // paragraph gap
    }
}

QImage monoPage(int seed)
{
    QImage img(kWidth, kHeight, QImage::Format_Mono);
    img.fill(1); // white in min-is-black terms; written min-is-white below
    uchar *bits = img.bits();
    const qsizetype bpl = img.bytesPerLine();
    drawText(seed, [&](int x, int y) { bits[y * bpl + x / 8] &= uchar(~(0x80 >> (x % 8))); });
    return img;
}

QImage colourPage(int seed)
{
    QImage img(kWidth, kHeight, QImage::Format_RGB888);
    img.fill(Qt::white);
    // a photo-like block with soft gradients
    for (int y = 2400; y < 3200; ++y) {
        uchar *row = img.scanLine(y);
        for (int x = 300; x < 2180; ++x) {
            row[x * 3] = uchar(80 + (x * 3 + y) % 120);
            row[x * 3 + 1] = uchar(60 + (y * 2 - x) % 90 + seed * 10);
            row[x * 3 + 2] = uchar(140 + (x + y) / 40 % 100);
        }
    }
    const QRgb ink = seed % 2 ? qRgb(20, 30, 120) : qRgb(30, 30, 30);
    drawText(seed, [&](int x, int y) {
        if (y < 2400 || y >= 3200) {
            uchar *p = img.scanLine(y) + x * 3;
            p[0] = uchar(qRed(ink));
            p[1] = uchar(qGreen(ink));
            p[2] = uchar(qBlue(ink));
        }
    });
    return img;
}

bool writeG4(const QString &path)
{
    std::vector<QImage> pages;
    for (int v = 0; v < kVariants; ++v)
        pages.push_back(monoPage(v));
    TIFF *tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!tif)
        return false;
    const int rowBytes = (kWidth + 7) / 8;
    std::vector<uchar> strip(size_t(rowBytes) * kHeight);
    for (int p = 0; p < kPages; ++p) {
        const QImage &img = pages[size_t(p % kVariants)];
        for (int y = 0; y < kHeight; ++y) {
            const uchar *src = img.constScanLine(y);
            for (int i = 0; i < rowBytes; ++i)
                strip[size_t(y) * rowBytes + i] = uchar(~src[i]); // min-is-white: 1 is black
        }
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kHeight);
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, 300.0f);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, 300.0f);
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        if (TIFFWriteEncodedStrip(tif, 0, strip.data(), tmsize_t(strip.size())) < 0 ||
            !TIFFWriteDirectory(tif)) {
            TIFFClose(tif);
            return false;
        }
    }
    TIFFClose(tif);
    return true;
}

bool writeJpeg(const QString &path)
{
    std::vector<QImage> pages;
    for (int v = 0; v < kVariants; ++v)
        pages.push_back(colourPage(v));
    TIFF *tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!tif)
        return false;
    constexpr int kRowsPerStrip = 64;
    for (int p = 0; p < kPages; ++p) {
        const QImage &img = pages[size_t(p % kVariants)];
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
        TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 75);
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kRowsPerStrip);
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, 300.0f);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, 300.0f);
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        const tmsize_t rowBytes = kWidth * 3;
        for (int s = 0; s * kRowsPerStrip < kHeight; ++s) {
            const int rows = std::min(kRowsPerStrip, kHeight - s * kRowsPerStrip);
            if (TIFFWriteEncodedStrip(tif, uint32_t(s),
                                      const_cast<uchar *>(img.constScanLine(s * kRowsPerStrip)),
                                      rowBytes * rows) < 0) {
                TIFFClose(tif);
                return false;
            }
        }
        if (!TIFFWriteDirectory(tif)) {
            TIFFClose(tif);
            return false;
        }
    }
    TIFFClose(tif);
    return true;
}

struct Files {
    QTemporaryDir dir;
    QString g4;
    QString jpeg;
    bool ok = false;
    Files()
    {
        g4 = dir.filePath(QStringLiteral("g4.tif"));
        jpeg = dir.filePath(QStringLiteral("jpeg.tif"));
        ok = dir.isValid() && writeG4(g4) && writeJpeg(jpeg);
        if (ok)
            std::printf("G4 file: %lld KB, JPEG file: %lld KB (%d pages each)\n", QFileInfo(g4).size() / 1024,
                        QFileInfo(jpeg).size() / 1024, kPages);
    }
};

const Files &files()
{
    static Files f;
    return f;
}

// The floor: libtiff decoding every strip of every page into one reused buffer.
void bareLoop(benchmark::State &state, const QString &path)
{
    if (!files().ok) {
        state.SkipWithError("fixture files could not be written");
        return;
    }
    std::vector<uchar> buffer;
    for (auto _ : state) {
        TIFF *tif = TIFFOpen(QFile::encodeName(path).constData(), "rm");
        int pages = 0;
        do {
            uint16_t compression = 0, photometric = 0;
            TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
            TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
            if (compression == COMPRESSION_JPEG && photometric == PHOTOMETRIC_YCBCR)
                TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
            const tmsize_t stripSize = TIFFStripSize(tif);
            buffer.resize(size_t(stripSize));
            const uint32_t strips = TIFFNumberOfStrips(tif);
            for (uint32_t s = 0; s < strips; ++s)
                benchmark::DoNotOptimize(TIFFReadEncodedStrip(tif, s, buffer.data(), stripSize));
            ++pages;
        } while (TIFFReadDirectory(tif));
        TIFFClose(tif);
        if (pages != kPages)
            state.SkipWithError("wrong page count");
    }
}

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
        auto w = std::make_unique<dz::TfmMain>(exe->path());
        w->show();
        if (!QTest::qWaitForWindowExposed(w.get()))
            state.SkipWithError("window not shown");
        QApplication::processEvents();
        state.ResumeTiming();

        w->LoadTifFile(path);
        w->repaint(); // the first page on screen
        QApplication::processEvents();

        state.PauseTiming();
        if (w->pageList().ImageCount() != kPages || w->viewPageUid() != w->pageList().pageUid(0))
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
BENCHMARK(BM_G4_BareLibtiff)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_G4_LoadTifFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_G4_Steps)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Jpeg_BareLibtiff)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_Jpeg_LoadTifFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_Jpeg_Steps)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Keeps each run's time so the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter
{
  public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                times[run.benchmark_name()] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, std::pair<double, double>> times; // real, process CPU
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    files();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto ratio = [&](const char *what, const std::string &reference, const std::string &measured) {
        const auto ref = reporter.times.find(reference);
        const auto got = reporter.times.find(measured);
        if (ref == reporter.times.end() || got == reporter.times.end() || ref->second.first <= 0 ||
            ref->second.second <= 0)
            return;
        std::printf("%s: LoadTifFile / bare libtiff = %.2f real, %.2f CPU (CPU %.1f vs %.1f ms per page)\n", what,
                    got->second.first / ref->second.first, got->second.second / ref->second.second,
                    got->second.second / kPages, ref->second.second / kPages);
    };
    ratio("G4 black-and-white", "BM_G4_BareLibtiff/iterations:3/process_time/real_time",
          "BM_G4_LoadTifFile/iterations:3/process_time/real_time");
    ratio("JPEG colour", "BM_Jpeg_BareLibtiff/iterations:3/process_time/real_time",
          "BM_Jpeg_LoadTifFile/iterations:3/process_time/real_time");
    benchmark::Shutdown();
    return 0;
}

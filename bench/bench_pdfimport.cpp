// Reading PDF files into the page store, against poppler's own tools in the same run:
//  - a scanned PDF of 200 A4 JPEG pages (made by img2pdf): readFilePages until every page is
//    stored and thumbnailed, against `pdfimages -all` extracting the same images; and the
//    space the pages take in the store against the file;
//  - one A4 page of text and drawings (Qt's PDF writer): PdfReader rendering it at 300 dpi,
//    against `pdftoppm -r 300` of the same page;
//  - memory: the process's peak resident size after loading 20 pages, then after 200.
#include "core/common/Progress.h"
#include "core/document/DocumentLoader.h"
#include "core/readers/PdfReader.h"
#include "core/store/PageStore.h"
#include "support/A4Pages.h"

#include "support/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace
{

// Page counts for the two img2pdf fixtures; few.pdf is built from pages.mid(0, kFewPages) of the
// same list, so kFewPages must not exceed kPages.
constexpr int kPages = 200;
constexpr int kFewPages = 20;

// The temporary folder sits behind a unique_ptr so that a Files can be moved out of the lambda in
// files(). The folder is deleted when the static Files is destroyed at exit. ok is set only when
// all three PDFs were written.
struct Files {
    std::unique_ptr<QTemporaryDir> dir = std::make_unique<QTemporaryDir>();
    QString scanned, few, text;
    bool ok = false;
};

// Returns true only if the program finished within 600000 ms, exited normally and returned 0. A
// program that cannot be started makes waitForFinished return false.
bool run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(600000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Four different A4 pages at 300 dpi, JPEG quality 75, used in turn.
QStringList jpegPages(const QString &folder, int count)
{
    QStringList names;
    // Four distinct pages, each with a dark blue square moved 200 px right per index (x = 0, 200,
    // 400, 600), so the four JPEGs differ.
    for (int i = 0; i < 4; ++i) {
        QImage page = dz::bench::a4ColourPage().copy();
        QPainter(&page).fillRect(200 * i, 100, 150, 150, Qt::darkBlue);
        // 11811 dots per metre is 300 dpi (300 / 0.0254), so img2pdf sizes each page as A4.
        page.setDotsPerMeterX(11811);
        page.setDotsPerMeterY(11811);
        const QString name = QStringLiteral("%1/page%2.jpg").arg(folder).arg(i);
        // Any failed save returns an empty list, which files() treats as a failure.
        if (!page.save(name, "JPG", 75))
            return {};
        names << name;
    }
    QStringList pages;
    // Page i reuses names[i % 4]; for example, page 5 is page1.jpg.
    for (int i = 0; i < count; ++i)
        pages << names[i % 4];
    return pages;
}

bool writeTextPage(const QString &path)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    // At 72 dpi one painter unit is one point, so the coordinates below fall on the 595 × 842
    // point A4 page.
    writer.setResolution(72);
    QPainter p(&writer);
    p.setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    for (int line = 0; line < 60; ++line)
        p.drawText(
            QPointF(50, 60 + line * 12),
            QStringLiteral("%1 The quick brown fox jumps over the lazy dog, 1234567890 times.").arg(line));
    p.setPen(QPen(Qt::black, 1.5));
    for (int i = 0; i < 40; ++i)
        p.drawLine(QPointF(50, 800 - i * 3), QPointF(545, 780 - i * 2));
    p.drawEllipse(QRectF(300, 650, 200, 100));
    // end() reports whether the PDF could be finished, which becomes writeTextPage's result.
    return p.end();
}

Files &files()
{
    // A function-local static is built once, on the first call, and every benchmark and main share
    // it. && stops at the first failed step, leaving ok false.
    static Files f = [] {
        Files out;
        const QString folder = out.dir->path();
        out.scanned = folder + "/scanned.pdf";
        out.few = folder + "/few.pdf";
        out.text = folder + "/text.pdf";
        const QStringList pages = jpegPages(folder, kPages);
        out.ok = !pages.isEmpty() && run("img2pdf", QStringList{"-o", out.scanned} + pages) &&
                 run("img2pdf", QStringList{"-o", out.few} + pages.mid(0, kFewPages)) &&
                 writeTextPage(out.text);
        return out;
    }();
    return f;
}

// VmHWM is the peak resident size in kB. For "VmHWM:   123456 kB", mid(6), trim and split give
// 123456. Returns 0 when the file cannot be opened or has no such line.
long peakRssKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return 0;
}

// Written by each BM_Scanned_Load iteration and read by main; it stays 0 if that benchmark did not
// run.
qint64 g_storeBytes = 0;

// Each call loads into a fresh store in a temporary folder, which is removed on return, so calls
// do not share pages. Returns the stored bytes summed over the loaded page ids.
qint64 loadInto(const QString &pdf, benchmark::State *state)
{
    QTemporaryDir storeDir;
    dz::PageStore store(storeDir.path());
    dz::CancelFlag cancel;
    const dz::LoadedPages loaded = dz::readFilePages(pdf, store, {}, cancel);
    qint64 bytes = 0;
    for (const dz::PreparedPage &page : loaded.pages)
        bytes += store.storedBytes(page.id);
    // With a null state, as in main's memory runs, a failed load is not reported.
    if (state && (loaded.damagedPage >= 0 || loaded.pages.empty()))
        state->SkipWithError("load failed");
    return bytes;
}

void BM_Scanned_PdfImages(benchmark::State &state)
{
    if (!files().ok)
        return state.SkipWithError("fixture files could not be made");
    // A new output folder each iteration means the extracted images are deleted between runs.
    for (auto _ : state) {
        QTemporaryDir out;
        if (!run("pdfimages", {"-all", files().scanned, out.path() + "/x"}))
            state.SkipWithError("pdfimages failed");
    }
}

void BM_Scanned_Load(benchmark::State &state)
{
    if (!files().ok)
        return state.SkipWithError("fixture files could not be made");
    for (auto _ : state)
        g_storeBytes = loadInto(files().scanned, &state);
}

void BM_Text_Pdftoppm(benchmark::State &state)
{
    if (!files().ok)
        return state.SkipWithError("fixture files could not be made");
    for (auto _ : state) {
        QTemporaryDir out;
        if (!run("pdftoppm", {"-r", "300", files().text, out.path() + "/x"}))
            state.SkipWithError("pdftoppm failed");
    }
}

void BM_Text_Render(benchmark::State &state)
{
    if (!files().ok)
        return state.SkipWithError("fixture files could not be made");
    for (auto _ : state) {
        dz::PdfReader reader(files().text);
        dz::PdfPage page;
        // A page that did not come back as pixels marks the run as failed. DoNotOptimize keeps the
        // rendered image in use.
        if (!reader.readPage(0, page) || page.data != dz::PdfPage::Data::Pixels)
            state.SkipWithError("render failed");
        benchmark::DoNotOptimize(page.image.constBits());
    }
}

// Real time is used because pdfimages and pdftoppm run in child processes, whose CPU time is not
// counted for this process.
BENCHMARK(BM_Scanned_PdfImages)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Scanned_Load)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Text_Pdftoppm)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Text_Render)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    // Needed before writeTextPage, whose QPdfWriter painting uses fonts.
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // This first files() call makes the fixtures before any memory reading.
    if (!files().ok)
        std::printf("fixture files could not be made (img2pdf missing?)\n");
    // Memory first, in a process that has loaded nothing yet.
    const long before = peakRssKb();
    // The memory loads run before the benchmarks, whose loads would otherwise raise the peak.
    // VmHWM never falls, so afterMany ≥ afterFew.
    loadInto(files().few, nullptr);
    const long afterFew = peakRssKb();
    loadInto(files().scanned, nullptr);
    const long afterMany = peakRssKb();

    dz::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nAgainst poppler's tools:\n");
    reporter.printRatio("200 scanned pages, load until stored and thumbnailed", "BM_Scanned_PdfImages",
                        "BM_Scanned_Load");
    reporter.printRatio("text page at 300 dpi", "BM_Text_Pdftoppm", "BM_Text_Render");
    // g_storeBytes holds the bytes from the last BM_Scanned_Load iteration.
    const qint64 fileBytes = QFileInfo(files().scanned).size();
    std::printf("store %lld KB for a %lld KB file: %.3f x\n", g_storeBytes / 1024, fileBytes / 1024,
                fileBytes > 0 ? double(g_storeBytes) / double(fileBytes) : 0.0);
    // For example, 250000 KB after 20 pages and 300000 KB after 200 prints 1.200 x.
    std::printf("peak resident: %ld KB before, %ld KB after %d pages, %ld KB after %d pages (%.3f x; growth "
                "%ld KB against %ld KB)\n",
                before, afterFew, kFewPages, afterMany, kPages,
                afterFew > 0 ? double(afterMany) / double(afterFew) : 0.0, afterMany - before,
                afterFew - before);
    benchmark::Shutdown();
    return 0;
}

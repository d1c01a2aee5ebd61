/*
 * Runs in two phases from main. Unless DZ_BENCH_NO_TABLES is set, three accuracy tables are
 * printed from the test page generators. Then the timed benchmarks run through a RatioReporter and
 * are compared with BM_MemcpyPage. All timed benchmarks share the one page that colourPage()
 * builds on its first call, and in a full run that first call is the argument to BM_MemcpyPage.
 */
#include "support/A4Pages.h"
#include "support/RatioReporter.h"
// The page clean-up operations. First their accuracy on the synthetic scans of the tests
// (every kind, colour and black and white, 200 and 300 dpi, three variants each), printed as
// a table; then the time of each operation on an A4 300-dpi colour page (2480 × 3508, a text
// sheet lying 2.5 degrees askew inside a feeder's border, with scanner noise) against a
// memcpy of the same page in the same run.
#include "core/imageops/Deskew.h"
#include "core/imageops/PageCleanup.h"
#include "core/scan/ScanCleanup.h"
#include "support/CleanupPages.h"

#include <QGuiApplication>
#include <QImage>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>

namespace
{

using namespace dz::test;

// Each table cell is judged on seeds 1 through 3.
constexpr unsigned kVariants = 3;

void blankTable()
{
    std::printf("Blank decision (pages called blank / pages):\n");
    std::printf(
        "| kind | blank? | colour 200 | colour 300 | mono 200 | mono 300 |\n|---|---|---|---|---|---|\n");
    // keptWrong adds up keep-kind pages wrongly called blank, over all four columns. blankRight /
    // blankTotal is the share of blank-kind pages that were caught.
    int keptWrong = 0, blankRight = 0, blankTotal = 0;
    for (MarkKind kind : kAllMarkKinds) {
        std::printf("| %s | %s |", qPrintable(kindName(kind)), isBlankKind(kind) ? "blank" : "keep");
        for (bool mono : {false, true}) {
            for (int dpi : {200, 300}) {
                int called = 0;
                // A cell such as "2/3" means two of the three seeded pages were judged blank.
                for (unsigned seed = 1; seed <= kVariants; ++seed)
                    called += dz::imageops::isBlankPage(markPage(kind, dpi, mono, seed)) ? 1 : 0;
                std::printf(" %d/%u |", called, kVariants);
                if (isBlankKind(kind)) {
                    blankRight += called;
                    blankTotal += int(kVariants);
                } else {
                    keptWrong += called;
                }
            }
        }
        std::printf("\n");
    }
    std::printf("keep-kind pages called blank: %d; blank-kind pages called blank: %d/%d (%.1f %%)\n\n",
                keptWrong, blankRight, blankTotal, 100.0 * blankRight / blankTotal);
}

void borderTable()
{
    std::printf(
        "Border removal (largest distance of a found edge from the sheet's, mm; no-border kinds: crop "
        "or none):\n| kind | colour 200 | colour 300 | mono 200 | mono 300 |\n|---|---|---|---|---|\n");
    for (BorderKind kind : kAllBorderKinds) {
        for (double degrees :
             kind == BorderKind::Skewed ? std::vector<double>{-6, -2.5, 1, 4} : std::vector<double>{0}) {
            std::printf("| %s%s |", qPrintable(kindName(kind)),
                        kind == BorderKind::Skewed ? qPrintable(QStringLiteral(" %1°").arg(degrees)) : "");
            for (bool mono : {false, true}) {
                for (int dpi : {200, 300}) {
                    const BorderPage page = borderPage(kind, dpi, mono, degrees);
                    const QRect found = dz::imageops::sheetBounds(page.image);
                    // When the sheet fills the whole image there is no border to find, so any
                    // result other than the full rectangle is printed as CROP.
                    if (page.sheet == page.image.rect()) {
                        std::printf(" %s |", found == page.image.rect() ? "none" : "CROP");
                        continue;
                    }
                    // The worst of the four edge offsets in pixels, converted below to mm as px ×
                    // 25.4 / dpi, e.g. 4 px at 200 dpi gives 0.51 mm.
                    const double worst = std::max({std::abs(found.left() - page.sheet.left()),
                                                   std::abs(found.top() - page.sheet.top()),
                                                   std::abs(found.right() - page.sheet.right()),
                                                   std::abs(found.bottom() - page.sheet.bottom())});
                    std::printf(" %.2f |", worst * 25.4 / dpi);
                }
            }
            std::printf("\n");
        }
    }
    std::printf("\n");
}

void straightenTable()
{
    std::printf(
        "Straightening (largest |residual skew| in degrees over the angles -14 to 14 in steps of 1.5; "
        "size unchanged):\n| page | 200 dpi | 300 dpi |\n|---|---|---|\n");
    for (bool mono : {false, true}) {
        std::printf("| %s |", mono ? "mono" : "colour");
        for (int dpi : {200, 300}) {
            double worst = 0;
            bool sameSize = true;
            // The steps give −14, −12.5, … up to 13, nineteen angles in all.
            for (double degrees = -14.0; degrees <= 14.01; degrees += 1.5) {
                const QImage page = skewedTextPage(dpi, degrees, QColor(248, 246, 240), mono);
                double turned = 0;
                const QImage out = dz::imageops::straighten(page, &turned);
                // turned is the rotation straighten applied, so a perfect result cancels the skew,
                // e.g. a page at 2.5° turned by −2.4° leaves 0.1°.
                worst = std::max(worst, std::abs(degrees + turned));
                sameSize = sameSize && out.size() == page.size();
            }
            std::printf(" %.2f%s |", worst, sameSize ? "" : " SIZE CHANGED");
        }
        std::printf("\n");
    }
    std::printf("\n");
}

const QImage &colourPage()
{
    // Built on first use and kept: the skewed-border page at 300 dpi in colour, lying 2.5° askew.
    static const QImage page = borderPage(BorderKind::Skewed, 300, false, 2.5).image;
    return page;
}

void BM_MemcpyPage(benchmark::State &state)
{
    dz::bench::memcpyPage(state, colourPage());
}

void BM_Straighten(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(dz::imageops::straighten(colourPage()));
}

void BM_RemoveBorder(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(dz::imageops::removeBorder(colourPage()));
}

void BM_BlankPage(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(dz::imageops::isBlankPage(colourPage()));
}

// A scanned page's whole clean-up with every choice on, as the scan command runs it.
void BM_ScanCleanup(benchmark::State &state)
{
    // Every step is switched on, with blank pages marked, so the whole clean-up path is timed.
    dz::AfterScan all;
    all.straighten = true;
    all.removeBorder = true;
    all.blank = dz::AfterScan::Blank::Mark;
    for (auto _ : state)
        benchmark::DoNotOptimize(dz::cleanScannedPage(colourPage(), all));
}

// Benchmarks run in this order, so the memcpy reference is measured first in the same run.
BENCHMARK(BM_MemcpyPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Straighten)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveBorder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlankPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanCleanup)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Set before the QGuiApplication is built, so that no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // fonts for drawing the pages
    benchmark::Initialize(&argc, argv);
    if (!qEnvironmentVariableIsSet("DZ_BENCH_NO_TABLES")) {
        blankTable();
        borderTable();
        straightenTable();
    }
    dz::bench::RatioReporter reporter;
    // Only the three single operations get a target; BM_ScanCleanup and the memcpy are reported
    // without one.
    reporter.setTarget("BM_Straighten", 40);
    reporter.setTarget("BM_RemoveBorder", 40);
    reporter.setTarget("BM_BlankPage", 40);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Printed after every benchmark has run, each as a ratio to the memcpy of one page.
    reporter.printAllAgainst("BM_MemcpyPage", "one colour page memcpy");
    benchmark::Shutdown();
    return 0;
}

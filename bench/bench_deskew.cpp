#include "support/A4Pages.h"
#include "support/RatioReporter.h"
// Skew measurement of an A4 300-dpi page (2480 × 3508): a colour text page and the same page
// in black and white, both lying 3.5 degrees askew with a feeder's dark border and light
// scanner noise, and a colour photograph without text (the search finds nothing and gives
// up). Reference: copying the colour page's bytes (memcpy) in the same run.
#include "core/imageops/Deskew.h"
#include "support/SkewPages.h"

#include <QGuiApplication>
#include <QImage>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{

constexpr int kDpi = 300;
constexpr double kSkew = 3.5;

const QImage &colourPage()
{
    static const QImage page = [] {
        QImage img =
            dz::test::turned(dz::test::textPage(kDpi), kSkew, true).convertToFormat(QImage::Format_RGB888);
        dz::test::addSaltAndPepper(img, 0.01, 1);
        return img;
    }();
    return page;
}

const QImage &monoPage()
{
    static const QImage page = [] {
        QImage img = dz::test::toMono(dz::test::turned(dz::test::textPage(kDpi), kSkew, true));
        dz::test::addSaltAndPepper(img, 0.01, 2);
        return img;
    }();
    return page;
}

const QImage &photoPage()
{
    static const QImage page = dz::test::photoPage(kDpi).convertToFormat(QImage::Format_RGB888);
    return page;
}

void BM_MemcpyPage(benchmark::State &state)
{
    dz::bench::memcpyPage(state, colourPage());
}

void measure(benchmark::State &state, const QImage &page)
{
    double angle = 0;
    for (auto _ : state) {
        angle = dz::imageops::measureSkew(page);
        benchmark::DoNotOptimize(angle);
    }
    char label[32];
    std::snprintf(label, sizeof label, "angle %.2f", angle);
    state.SetLabel(label);
}

void BM_MeasureColour(benchmark::State &state)
{
    measure(state, colourPage());
}

void BM_MeasureMono(benchmark::State &state)
{
    measure(state, monoPage());
}

void BM_MeasurePhoto(benchmark::State &state)
{
    measure(state, photoPage());
}

BENCHMARK(BM_MemcpyPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeasureColour)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeasureMono)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeasurePhoto)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // fonts for drawing the text pages
    benchmark::Initialize(&argc, argv);
    dz::bench::RatioReporter reporter;
    reporter.setTarget("BM_Measure", 75);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printAllAgainst("BM_MemcpyPage", "one colour page memcpy");
    benchmark::Shutdown();
    return 0;
}

/*
 * Measures how a set of page corrections perform against a plain copy of the same page. Each
 * benchmark function pairs one shared test page with a lambda and hands both to run, which does
 * the timing loop. The BENCHMARK lines register all of them before main starts. main then sets up
 * a RatioReporter with the limits in kTargets, runs everything through it, and prints each result
 * as a multiple of BM_MemcpyColourPage.
 */
#include "support/A4Pages.h"
#include "support/RatioReporter.h"
// Page corrections on an A4 300-dpi page (2480 × 3508): quarter turns, crop, quick contrast
// and free rotation, each as a multiple of a memcpy of the colour page measured in the
// same run, in wall and CPU time. CPU time is the whole process's, so that work OpenCV
// hands to its own threads is counted.
#include "core/imageops/ImageOps.h"
#include "core/page/PageImage.h"

#include <QImage>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{

// This is the reference for every ratio. Its name must stay identical to the string given to
// printAllAgainst in main.
void BM_MemcpyColourPage(benchmark::State &state)
{
    dz::bench::memcpyPage(state);
}

// Every iteration applies op to the same unchanged page, so each one starts from identical input.
// DoNotOptimize on the output's bits stops the compiler from dropping a call whose result is
// otherwise unused.
template <typename Op> void run(benchmark::State &state, const QImage &page, Op op)
{
    for (auto _ : state) {
        QImage out = op(page);
        benchmark::DoNotOptimize(out.constBits());
    }
}

void BM_QuarterTurnLeftColour(benchmark::State &state)
{
    run(state, dz::bench::a4ColourPage(),
        [](const QImage &p) { return dz::imageops::rotateQuarterTurns(p, 1); });
}

void BM_QuarterTurnRightColour(benchmark::State &state)
{
    // The sign of the count picks the direction: 1 is used for left and -1 for right.
    run(state, dz::bench::a4ColourPage(),
        [](const QImage &p) { return dz::imageops::rotateQuarterTurns(p, -1); });
}

void BM_CropColour(benchmark::State &state)
{
    // The rectangle is centred on the 2480 × 3508 page: it ends at x 2240 and y 3254, which leaves
    // 240 px at each side and 254 px at top and bottom.
    run(state, dz::bench::a4ColourPage(),
        [](const QImage &p) { return dz::imageops::crop(p, QRect(240, 254, 2000, 3000)); });
}

void BM_QuickContrastColour(benchmark::State &state)
{
    run(state, dz::bench::a4ColourPage(),
        [](const QImage &p) { return dz::imageops::adjustBrightnessContrastSaturation(p, 40, 20, 0); });
}

void BM_QuarterTurnLeftMono(benchmark::State &state)
{
    run(state, dz::bench::a4MonoPage(),
        [](const QImage &p) { return dz::imageops::rotateQuarterTurns(p, 1); });
}

void BM_QuarterTurnRightMono(benchmark::State &state)
{
    run(state, dz::bench::a4MonoPage(),
        [](const QImage &p) { return dz::imageops::rotateQuarterTurns(p, -1); });
}

void BM_Rotate3DegreesColour(benchmark::State &state)
{
    run(state, dz::bench::a4ColourPage(),
        [](const QImage &p) { return dz::imageops::rotate(p, 3, false, false); });
}

void BM_Rotate3DegreesMono(benchmark::State &state)
{
    run(state, dz::bench::a4MonoPage(),
        [](const QImage &p) { return dz::imageops::rotate(p, 3, false, false); });
}

// Real time is the reported figure, and process CPU time is recorded beside it.
BENCHMARK(BM_MemcpyColourPage)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_QuarterTurnLeftColour)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_QuarterTurnRightColour)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_CropColour)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_QuickContrastColour)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_QuarterTurnLeftMono)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_QuarterTurnRightMono)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_Rotate3DegreesColour)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_Rotate3DegreesMono)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// Upper limits, as multiples of the memcpy of the colour page.
const std::map<std::string, double> kTargets{
    {"BM_QuarterTurnLeftColour", 6},  {"BM_QuarterTurnRightColour", 6}, {"BM_CropColour", 3},
    {"BM_QuickContrastColour", 3},    {"BM_QuarterTurnLeftMono", 1},    {"BM_QuarterTurnRightMono", 1},
    {"BM_Rotate3DegreesColour", 250}, {"BM_Rotate3DegreesMono", 250},
};

} // namespace

int main(int argc, char **argv)
{
    // Initialize must run first so that benchmark flags such as a filter are taken from argv.
    benchmark::Initialize(&argc, argv);
    dz::bench::RatioReporter reporter;
    // The keys are the registered benchmark names. The memcpy benchmark has no entry because it is
    // the reference.
    for (const auto &[name, target] : kTargets)
        reporter.setTarget(name, target);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printAllAgainst("BM_MemcpyColourPage", "one colour page memcpy");
    benchmark::Shutdown();
    return 0;
}

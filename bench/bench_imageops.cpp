// Page corrections on an A4 300-dpi page (2480 × 3508): quarter turns, crop, quick contrast
// and free rotation, each as a multiple of a memcpy of the colour page measured in the
// same run, in wall and CPU time. CPU time is the whole process's, so that work OpenCV
// hands to its own threads is counted.
#include "core/document/PageImage.h"
#include "core/imageops/ImageOps.h"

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

constexpr int kPageW = 2480;
constexpr int kPageH = 3508;

// Light noise: a flat page would flatter every operation.
const QImage &colourPage()
{
    static const QImage page = [] {
        QImage img(kPageW, kPageH, QImage::Format_RGB888);
        QRandomGenerator rng(7);
        for (int y = 0; y < kPageH; ++y) {
            uchar *line = img.scanLine(y);
            for (int x = 0; x < kPageW * 3; ++x)
                line[x] = uchar(150 + (rng.generate() % 106));
        }
        return img;
    }();
    return page;
}

const QImage &monoPage()
{
    static const QImage page = [] {
        QImage img = dz::makeMonoImage(kPageW, kPageH);
        QRandomGenerator rng(11);
        for (int y = 0; y < kPageH; ++y) {
            uchar *line = img.scanLine(y);
            for (qsizetype x = 0; x < img.bytesPerLine(); ++x)
                line[x] = uchar(rng.generate() | 0x81);
        }
        return img;
    }();
    return page;
}

void BM_MemcpyColourPage(benchmark::State &state)
{
    const QImage &src = colourPage();
    std::vector<uchar> dst(size_t(src.sizeInBytes()));
    for (auto _ : state) {
        std::memcpy(dst.data(), src.constBits(), dst.size());
        benchmark::ClobberMemory();
    }
}

template <typename Op> void run(benchmark::State &state, const QImage &page, Op op)
{
    for (auto _ : state) {
        QImage out = op(page);
        benchmark::DoNotOptimize(out.constBits());
    }
}

void BM_QuarterTurnLeftColour(benchmark::State &state)
{
    run(state, colourPage(), [](const QImage &p) { return dz::imageops::rotateQuarterTurns(p, 1); });
}

void BM_QuarterTurnRightColour(benchmark::State &state)
{
    run(state, colourPage(), [](const QImage &p) { return dz::imageops::rotateQuarterTurns(p, -1); });
}

void BM_CropColour(benchmark::State &state)
{
    run(state, colourPage(),
        [](const QImage &p) { return dz::imageops::crop(p, QRect(240, 254, 2000, 3000)); });
}

void BM_QuickContrastColour(benchmark::State &state)
{
    run(state, colourPage(),
        [](const QImage &p) { return dz::imageops::adjustBrightnessContrastSaturation(p, 40, 20, 0); });
}

void BM_QuarterTurnLeftMono(benchmark::State &state)
{
    run(state, monoPage(), [](const QImage &p) { return dz::imageops::rotateQuarterTurns(p, 1); });
}

void BM_QuarterTurnRightMono(benchmark::State &state)
{
    run(state, monoPage(), [](const QImage &p) { return dz::imageops::rotateQuarterTurns(p, -1); });
}

void BM_Rotate3DegreesColour(benchmark::State &state)
{
    run(state, colourPage(), [](const QImage &p) { return dz::imageops::rotate(p, 3, false, false); });
}

void BM_Rotate3DegreesMono(benchmark::State &state)
{
    run(state, monoPage(), [](const QImage &p) { return dz::imageops::rotate(p, 3, false, false); });
}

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

// Prints every result also as a multiple of the memcpy reference of the same run.
class RatioReporter : public benchmark::ConsoleReporter
{
  public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            // With repetitions only the medians are compared.
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median")
                continue;
            if (r.iterations <= 0)
                continue;
            const double unit = benchmark::GetTimeUnitMultiplier(r.time_unit);
            m_results.push_back(
                {r.run_name.function_name, r.GetAdjustedRealTime() / unit, r.GetAdjustedCPUTime() / unit});
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const Result *ref = nullptr;
        for (const Result &r : m_results)
            if (r.name == "BM_MemcpyColourPage")
                ref = &r;
        if (!ref || ref->wall <= 0 || ref->cpu <= 0)
            return;
        std::printf("\nAs a multiple of one colour-page memcpy (%.3f ms wall, %.3f ms CPU):\n",
                    ref->wall * 1e3, ref->cpu * 1e3);
        std::printf("  %-28s %10s %10s %8s %8s %7s\n", "", "wall ms", "CPU ms", "wall x", "CPU x", "target");
        for (const Result &r : m_results) {
            const auto target = kTargets.find(r.name);
            if (target == kTargets.end())
                continue;
            const double wallRatio = r.wall / ref->wall;
            const double cpuRatio = r.cpu / ref->cpu;
            std::printf("  %-28s %10.3f %10.3f %8.2f %8.2f %7.0f %s\n", r.name.c_str(), r.wall * 1e3,
                        r.cpu * 1e3, wallRatio, cpuRatio, target->second,
                        wallRatio <= target->second && cpuRatio <= target->second ? "met" : "MISSED");
        }
    }

  private:
    struct Result {
        std::string name;
        double wall;
        double cpu;
    };
    std::vector<Result> m_results;
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

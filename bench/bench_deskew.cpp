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
    const QImage &src = colourPage();
    std::vector<uchar> dst(size_t(src.sizeInBytes()));
    for (auto _ : state) {
        std::memcpy(dst.data(), src.constBits(), dst.size());
        benchmark::ClobberMemory();
    }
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
            const double seconds = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
            m_results.push_back(
                {r.run_name.function_name + (r.report_label.empty() ? "" : " (" + r.report_label + ")"),
                 seconds});
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        double ref = 0;
        for (const auto &[name, t] : m_results)
            if (name.rfind("BM_MemcpyPage", 0) == 0)
                ref = t;
        if (ref <= 0)
            return;
        std::printf("\nPer measurement, in ms and as a multiple of one colour page memcpy (%.3f ms):\n",
                    ref * 1e3);
        for (const auto &[name, t] : m_results)
            std::printf("  %-40s %9.3f ms  %7.2f x\n", name.c_str(), t * 1e3, t / ref);
    }

  private:
    std::vector<std::pair<std::string, double>> m_results;
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // fonts for drawing the text pages
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

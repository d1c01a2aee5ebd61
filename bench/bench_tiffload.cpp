// Reading multi-page TIFF files: TiffReader against a bare libtiff decode loop over the
// same files (every strip of every page decoded into one buffer), which is the floor any
// reader built on libtiff can reach. Two files of 100 A4 pages at 300 dpi: black-and-white
// G4 and JPEG colour, with text-like content so the coded sizes are realistic.
#include "TiffBenchFiles.h"
#include "core/readers/TiffReader.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QTemporaryDir>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace
{

using namespace tiffbench;

void reader(benchmark::State &state, const QString &path)
{
    if (!files().ok) {
        state.SkipWithError("fixture files could not be written");
        return;
    }
    for (auto _ : state) {
        dz::TiffReader r(path);
        const int n = r.pageCount();
        for (int i = 0; i < n; ++i) {
            QImage img;
            dz::IOParams params;
            if (!r.readPage(i, img, params))
                state.SkipWithError("page failed");
            benchmark::DoNotOptimize(img.constBits());
        }
        if (n != kPages)
            state.SkipWithError("wrong page count");
    }
}

void BM_G4_BareLibtiff(benchmark::State &state)
{
    bareLoop(state, files().g4);
}
void BM_G4_TiffReader(benchmark::State &state)
{
    reader(state, files().g4);
}
void BM_Jpeg_BareLibtiff(benchmark::State &state)
{
    bareLoop(state, files().jpeg);
}
void BM_Jpeg_TiffReader(benchmark::State &state)
{
    reader(state, files().jpeg);
}

BENCHMARK(BM_G4_BareLibtiff)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_G4_TiffReader)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Jpeg_BareLibtiff)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Jpeg_TiffReader)->Unit(benchmark::kMillisecond)->Iterations(3);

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
    std::map<std::string, std::pair<double, double>> times; // real, CPU
};

} // namespace

int main(int argc, char **argv)
{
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
        std::printf("%s: TiffReader / bare libtiff = %.2f real, %.2f CPU (CPU %.1f vs %.1f ms per page)\n",
                    what, got->second.first / ref->second.first, got->second.second / ref->second.second,
                    got->second.second / kPages, ref->second.second / kPages);
    };
    ratio("G4 black-and-white", "BM_G4_BareLibtiff/iterations:3", "BM_G4_TiffReader/iterations:3");
    ratio("JPEG colour", "BM_Jpeg_BareLibtiff/iterations:3", "BM_Jpeg_TiffReader/iterations:3");
    benchmark::Shutdown();
    return 0;
}

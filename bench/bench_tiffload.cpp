// Reading multi-page TIFF files: TiffReader against a bare libtiff decode loop over the
// same files (every strip of every page decoded into one buffer), which is the floor any
// reader built on libtiff can reach. Two files of 100 A4 pages at 300 dpi: black-and-white
// G4 and JPEG colour, with text-like content so the coded sizes are realistic.
#include "TiffBenchFiles.h"
#include "core/readers/TiffReader.h"

#include "support/RatioReporter.h"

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

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    files();
    dz::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nTiffReader against the bare libtiff loop:\n");
    reporter.printRatio("G4 black-and-white", "BM_G4_BareLibtiff", "BM_G4_TiffReader");
    reporter.printRatio("JPEG colour", "BM_Jpeg_BareLibtiff", "BM_Jpeg_TiffReader");
    benchmark::Shutdown();
    return 0;
}

#include "support/A4Pages.h"
#include "support/RatioReporter.h"
// Effect cost: each effect applied to a whole A4 300-dpi colour page (2480 × 3508), and one
// preview frame per effect on a preview-sized source (a 300 × 420 reduced copy of the page,
// or a 1:1 part of that size for the effects in pixels). Reference: copying one page's
// bytes (memcpy) in the same run. Set DZ_CV_THREADS=1 to keep OpenCV to one thread.
#include "core/imageops/Effects.h"
#include "core/page/PageImage.h"

#include <QImage>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

using namespace dz::imageops;

namespace
{

const QSize kFrame(300, 420);

struct Case {
    std::string name;
    EffectParams params;
};

// Strong settings: the largest windows, a lens and a light over a large part of the page.
std::vector<Case> cases()
{
    const QPoint centre(dz::bench::kA4Width / 2, dz::bench::kA4Height / 2);
    return {
        {"contrast", ContrastParams{25, -10}},
        {"hsv", HsvParams{30, -20, 10}},
        {"hsl", HslParams{-40, 20, -10}},
        {"rgb", RgbParams{20, -10, 30}},
        {"userfilter", userFilterPresets()[1].params},
        {"equalize", EqualizeParams{5, 0, 255}},
        {"bumpmap", BumpMapParams{centre, 3000, QColor(255, 240, 220), 30}},
        {"lens", LensParams{centre, 1200, 2.0}},
        {"wave", WaveParams{12, 80, 30, true, QPoint()}},
        {"morph_erode_64", MorphParams{MorphKind::Erode, 64}},
        {"morph_close_64", MorphParams{MorphKind::Close, 64}},
        {"gamma", GammaParams{2.2, true, true, true}},
        {"sharpen_50_64", SharpenParams{50, 64}},
    };
}

void BM_MemcpyPage(benchmark::State &state)
{
    dz::bench::memcpyPage(state);
}

void fullPage(benchmark::State &state, const EffectParams &params, const QImage &page)
{
    for (auto _ : state) {
        const QImage out = applyEffect(page, params);
        benchmark::DoNotOptimize(out.constBits());
    }
}

// The source is made once, as the dialog makes it when it opens; a frame is the effect alone.
void previewFrame(benchmark::State &state, const EffectParams &params)
{
    const bool inPixels = isPixelEffect(effectOf(params));
    const PreviewSource source = previewSource(dz::bench::a4ColourPage(), {}, kFrame, inPixels);
    const EffectParams shifted = translated(params, -source.origin);
    for (auto _ : state) {
        const QImage out = applyEffect(source.image, shifted);
        benchmark::DoNotOptimize(out.constBits());
    }
    state.SetLabel(std::to_string(source.image.width()) + "x" + std::to_string(source.image.height()) +
                   (inPixels ? " 1:1" : " reduced"));
}

// Making the reduced copy, once when the dialog opens (no target of its own).
void reducedSource(benchmark::State &state, const QImage &page)
{
    for (auto _ : state) {
        const PreviewSource source = previewSource(page, {}, kFrame, false);
        benchmark::DoNotOptimize(source.image.constBits());
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (const char *threads = std::getenv("DZ_CV_THREADS"))
        cv::setNumThreads(std::atoi(threads));
    benchmark::RegisterBenchmark("BM_MemcpyPage", BM_MemcpyPage)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    for (const Case &c : cases()) {
        benchmark::RegisterBenchmark(("full/" + c.name).c_str(), fullPage, c.params,
                                     dz::bench::a4ColourPage())
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    for (const char *name : {"morph_erode_64", "morph_close_64"})
        for (const Case &c : cases())
            if (c.name == name)
                benchmark::RegisterBenchmark(("full/" + c.name + "_1bit").c_str(), fullPage, c.params,
                                             dz::bench::a4MonoPage())
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
    for (const Case &c : cases())
        benchmark::RegisterBenchmark(("preview/" + c.name).c_str(), previewFrame, c.params)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    benchmark::RegisterBenchmark("source/reduced_copy", reducedSource, dz::bench::a4ColourPage())
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("source/reduced_copy_1bit", reducedSource, dz::bench::a4MonoPage())
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    dz::bench::a4ColourPage();
    dz::bench::a4MonoPage();
    benchmark::Initialize(&argc, argv);
    dz::bench::RatioReporter reporter;
    reporter.setTarget("full/", 250);
    reporter.setTarget("preview/", 12);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printAllAgainst("BM_MemcpyPage", "one colour page memcpy");
    benchmark::Shutdown();
    return 0;
}

// Effect cost: each effect applied to a whole A4 300-dpi colour page (2480 × 3508), and one
// preview frame per effect on a preview-sized source (a 300 × 420 reduced copy of the page,
// or a 1:1 part of that size for the effects in pixels). Reference: copying one page's
// bytes (memcpy) in the same run. Set DZ_CV_THREADS=1 to keep OpenCV to one thread.
#include "core/document/PageImage.h"
#include "core/imageops/Effects.h"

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

constexpr int kPageW = 2480;
constexpr int kPageH = 3508;
const QSize kFrame(300, 420);

// Paper-tone noise with dark lines of "text" and a coloured photo block: flat colours would
// flatter the table lookups and the filters alike.
const QImage &colourPage()
{
    static const QImage page = [] {
        QImage img(kPageW, kPageH, QImage::Format_RGB888);
        QRandomGenerator rng(7);
        for (int y = 0; y < kPageH; ++y) {
            uchar *line = img.scanLine(y);
            const bool textLine = (y / 40) % 2 == 0 && y % 40 > 8;
            for (int x = 0; x < kPageW; ++x) {
                const bool ink = textLine && (x / 23 + y / 40) % 3 != 0 && x % 23 < 15;
                const bool photo = x > 300 && x < 1500 && y > 2000 && y < 3000;
                for (int c = 0; c < 3; ++c) {
                    int v = ink ? 30 : 200 + int(rng.generate() & 55);
                    if (photo)
                        v = (x * (c + 1) + y * (3 - c)) / 8 % 256;
                    line[3 * x + c] = uchar(v);
                }
            }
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
            for (int x = 0; x < img.bytesPerLine(); ++x)
                line[x] = uchar(rng.generate() | 0x81);
        }
        return img;
    }();
    return page;
}

struct Case {
    std::string name;
    EffectParams params;
};

// Strong settings: the largest windows, a lens and a light over a large part of the page.
std::vector<Case> cases()
{
    const QPoint centre(kPageW / 2, kPageH / 2);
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
    const QImage &src = colourPage();
    std::vector<uchar> dst(size_t(src.sizeInBytes()));
    for (auto _ : state) {
        std::memcpy(dst.data(), src.constBits(), dst.size());
        benchmark::ClobberMemory();
    }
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
    const PreviewSource source = previewSource(colourPage(), {}, kFrame, inPixels);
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

// Prints every result also as a multiple of the memcpy reference of the same run, against
// its target.
class RatioReporter : public benchmark::ConsoleReporter
{
  public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median")
                continue;
            if (r.iterations <= 0)
                continue;
            const double seconds = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
            m_results.push_back({r.run_name.function_name, seconds});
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
        std::printf("\nWall time in ms and as a multiple of one page memcpy (%.3f ms):\n", ref * 1e3);
        for (const auto &[name, t] : m_results) {
            const double target = name.rfind("full/", 0) == 0 ? 250 : name.rfind("preview/", 0) == 0 ? 12 : 0;
            std::printf("  %-32s %9.2f ms  %8.2f x", name.c_str(), t * 1e3, t / ref);
            if (target > 0)
                std::printf("   target <= %3.0f x: %s", target, t / ref <= target ? "met" : "MISSED");
            std::printf("\n");
        }
    }

  private:
    std::vector<std::pair<std::string, double>> m_results;
};

} // namespace

int main(int argc, char **argv)
{
    if (const char *threads = std::getenv("DZ_CV_THREADS"))
        cv::setNumThreads(std::atoi(threads));
    benchmark::RegisterBenchmark("BM_MemcpyPage", BM_MemcpyPage)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    for (const Case &c : cases()) {
        benchmark::RegisterBenchmark(("full/" + c.name).c_str(), fullPage, c.params, colourPage())
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    for (const char *name : {"morph_erode_64", "morph_close_64"})
        for (const Case &c : cases())
            if (c.name == name)
                benchmark::RegisterBenchmark(("full/" + c.name + "_1bit").c_str(), fullPage, c.params,
                                             monoPage())
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
    for (const Case &c : cases())
        benchmark::RegisterBenchmark(("preview/" + c.name).c_str(), previewFrame, c.params)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    benchmark::RegisterBenchmark("source/reduced_copy", reducedSource, colourPage())
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("source/reduced_copy_1bit", reducedSource, monoPage())
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    colourPage();
    monoPage();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

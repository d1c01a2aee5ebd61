// Page view repaint cost: one frame of a 700 × 600 view showing an A4 300-dpi page
// (2480 × 3508) at several zooms, rendered offscreen. The reduced copy a zoom needs is made
// before timing and measured on its own. Reference: copying one page's bytes (memcpy).
#include "core/page/PageImage.h"
#include "core/view/PageRenderer.h"
#include "widgets/view/PageView.h"

#include "support/A4Pages.h"
#include "support/RatioReporter.h"
#include <QApplication>
#include <QImage>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace
{

// The last one blends two reduced copies (the costliest kind of frame).
const double kZooms[] = {1, 10, 25, 47.83, 100, 200, 300, 35};

void BM_MemcpyPage(benchmark::State &state)
{
    dz::bench::memcpyPage(state);
}

struct ViewFixture {
    std::unique_ptr<dz::PageView> view;
    QImage frame{700, 600, QImage::Format_RGB32};
};

ViewFixture &fixture()
{
    static ViewFixture f = [] {
        ViewFixture v;
        v.view = std::make_unique<dz::PageView>();
        v.view->resize(700, 600);
        v.view->show();
        QApplication::processEvents();
        return v;
    }();
    return f;
}

void repaint(benchmark::State &state, const QImage &page)
{
    ViewFixture &f = fixture();
    const double zoom = kZooms[state.range(0)];
    f.view->assign(page);
    f.view->setZoom(zoom);
    f.view->setScrollOffset(200, 300);    // somewhere inside the page when it is larger than the view
    f.view->viewport()->render(&f.frame); // makes the reduced copy once
    for (auto _ : state) {
        f.view->viewport()->render(&f.frame);
        benchmark::DoNotOptimize(f.frame.constBits());
    }
    state.SetLabel("zoom " + std::to_string(zoom).substr(0, 5));
}

void BM_RepaintColour(benchmark::State &state)
{
    repaint(state, dz::bench::a4ColourPage());
}

void BM_RepaintMono(benchmark::State &state)
{
    repaint(state, dz::bench::a4MonoPage());
}

void build(benchmark::State &state, const QImage &page)
{
    const double zoom = kZooms[state.range(0)];
    for (auto _ : state) {
        dz::PageRenderer r;
        r.setImage(page);
        r.prepare(zoom / 100.0);
        benchmark::DoNotOptimize(r.cachedLevels());
    }
    dz::PageRenderer r;
    r.setImage(page);
    state.SetLabel("zoom " + std::to_string(zoom).substr(0, 5) + ", reduction 1/" +
                   std::to_string(1 << r.levelFor(zoom / 100.0)));
}

void BM_ReducedCopyColour(benchmark::State &state)
{
    build(state, dz::bench::a4ColourPage());
}

void BM_ReducedCopyMono(benchmark::State &state)
{
    build(state, dz::bench::a4MonoPage());
}

BENCHMARK(BM_MemcpyPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepaintColour)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepaintMono)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReducedCopyColour)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReducedCopyMono)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    dz::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printAllAgainst("BM_MemcpyPage", "one page memcpy");
    benchmark::Shutdown();
    fixture().view.reset();
    return 0;
}

// Full repaint of the thumbnail strip: a 1,000-page document against a 10-page one, both
// scrolled to the middle. Painting only the visible cells keeps the ratio near 1. The
// ratio uses CPU time: the shared build machine makes wall time noisy.
#include "core/document/PageList.h"
#include "core/store/PageStore.h"
#include "widgets/strip/ThumbnailStrip.h"

#include "support/RatioReporter.h"
#include <QApplication>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <memory>

using namespace dz;

namespace
{

struct StripSetup {
    QTemporaryDir tmp;
    std::unique_ptr<PageStore> store;
    std::unique_ptr<PageList> list;
    std::unique_ptr<ThumbnailStrip> strip;

    explicit StripSetup(int pages)
    {
        store = std::make_unique<PageStore>(tmp.path());
        list = std::make_unique<PageList>(*store);
        QImage page(1240, 1754, QImage::Format_RGB888);
        page.fill(Qt::white);
        {
            QPainter p(&page);
            p.fillRect(100, 100, 1000, 200, Qt::black);
            p.fillRect(100, 400, 800, 1200, QColor(40, 90, 200));
        }
        const PreparedPage prepared = preparePage(*store, page);
        const QImage tiny(4, 4, QImage::Format_RGB888);
        for (int k = 0; k < pages; ++k) {
            PreparedPage copy = prepared;
            copy.id = store->put(tiny); // the strip reads only the cached thumbnail
            list->insertPrepared(k, std::move(copy));
            list->setInfoText(k, QStringLiteral("1240 x 1754"));
            list->setBottomText(k, QStringLiteral("图像%1").arg(k + 1));
        }
        store->remove(prepared.id);
        list->setCurrentIndex(pages / 2);
        strip = std::make_unique<ThumbnailStrip>(*list);
        strip->resize(129, 900);
        strip->show();
        QApplication::processEvents();
        strip->centerSelected();
    }
};

void BM_StripRepaint(benchmark::State &state)
{
    StripSetup setup(int(state.range(0)));
    for (auto _ : state)
        setup.strip->viewport()->repaint();
}
BENCHMARK(BM_StripRepaint)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);

// Scrolling by one row and repainting, as the wheel does.
void BM_StripScroll(benchmark::State &state)
{
    StripSetup setup(int(state.range(0)));
    const int top = setup.strip->viewY();
    int step = 0;
    for (auto _ : state) {
        setup.strip->setViewY(top + (step++ % 4) * ThumbnailStrip::RowHeight / 2);
        setup.strip->viewport()->repaint();
    }
}
BENCHMARK(BM_StripScroll)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    dz::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n1000 pages against 10 pages:\n");
    reporter.printRatio("repaint", "BM_StripRepaint/10", "BM_StripRepaint/1000");
    reporter.printRatio("scroll", "BM_StripScroll/10", "BM_StripScroll/1000");
    benchmark::Shutdown();
    return 0;
}

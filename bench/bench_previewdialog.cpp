// Effect dialog responsiveness: the time from a change of an effect's settings (what a slider
// step does) until the result pane has been repainted with the new frame, in a real dialog
// shown offscreen over an A4 300-dpi page (2480 × 3508). Frames are computed on the dialog's
// worker thread, so the time includes handing the frame back to the user-interface thread.
// Also the cost of opening the dialog up to its first frame (cutting the preview source once).
// Reference: copying one colour page's bytes (memcpy) in the same run.
#include "core/imageops/Effects.h"
#include "core/page/PageImage.h"
#include "widgets/effects/EffectPage.h"
#include "widgets/effects/PreviewDialog.h"

#include "support/A4Pages.h"
#include "support/RatioReporter.h"
#include <QApplication>
#include <QImage>
#include <QRandomGenerator>
#include <QWidget>

#include <benchmark/benchmark.h>
#include <cstring>
#include <string>
#include <vector>

using namespace dz;
using namespace dz::imageops;

namespace
{

// Two neighbouring settings of one effect, strong ones (largest windows, a lens and a light
// over the whole preview): each iteration switches to the other, as a slider step does.
struct Case {
    std::string name;
    PreviewSettings a;
    PreviewSettings b;
    bool mono = false;
};

std::vector<Case> cases()
{
    const QPoint centre(dz::bench::kA4Width / 2, dz::bench::kA4Height / 2);
    return {
        {"contrast", EffectParams{ContrastParams{25, -10}}, EffectParams{ContrastParams{26, -10}}},
        {"hsv", EffectParams{HsvParams{30, -20, 10}}, EffectParams{HsvParams{31, -20, 10}}},
        {"hsl", EffectParams{HslParams{-40, 20, -10}}, EffectParams{HslParams{-41, 20, -10}}},
        {"rgb", EffectParams{RgbParams{20, -10, 30}}, EffectParams{RgbParams{21, -10, 30}}},
        {"userfilter", EffectParams{userFilterPresets()[1].params},
         EffectParams{userFilterPresets()[2].params}},
        {"equalize", EffectParams{EqualizeParams{5, 0, 255}}, EffectParams{EqualizeParams{6, 0, 255}}},
        {"bumpmap", EffectParams{BumpMapParams{centre, 3000, QColor(255, 240, 220), 30}},
         EffectParams{BumpMapParams{centre, 3000, QColor(255, 240, 220), 31}}},
        {"lens", EffectParams{LensParams{centre, 1200, 2.0}}, EffectParams{LensParams{centre, 1200, 2.1}}},
        {"wave", EffectParams{WaveParams{12, 80, 30, true, QPoint()}},
         EffectParams{WaveParams{12, 80, 31, true, QPoint()}}},
        {"morph_erode_64", EffectParams{MorphParams{MorphKind::Erode, 64}},
         EffectParams{MorphParams{MorphKind::Erode, 63}}},
        {"morph_close_64", EffectParams{MorphParams{MorphKind::Close, 64}},
         EffectParams{MorphParams{MorphKind::Close, 63}}},
        {"rotate", RotateSettings{3.5, false, false}, RotateSettings{3.6, false, false}},
        {"gamma", EffectParams{GammaParams{2.2, true, true, true}},
         EffectParams{GammaParams{2.3, true, true, true}}},
        {"sharpen_50_64", EffectParams{SharpenParams{50, 64}}, EffectParams{SharpenParams{49, 64}}},
        {"mono_contrast", EffectParams{ContrastParams{25, -10}}, EffectParams{ContrastParams{26, -10}}, true},
        {"mono_rotate", RotateSettings{3.5, false, false}, RotateSettings{3.6, false, false}, true},
        {"mono_morph_close_64", EffectParams{MorphParams{MorphKind::Close, 64}},
         EffectParams{MorphParams{MorphKind::Close, 63}}, true},
    };
}

PreviewRequest requestFor(const QImage &page, PreviewEffect effect)
{
    PreviewRequest request;
    request.image = page;
    request.effects = {effect};
    request.lockPreview = true;
    return request;
}

// Runs the event loop until the result pane shows the page's current settings.
void waitForFrame(PreviewDialog &dialog)
{
    const PreviewSettings wanted = dialog.currentPage()->settings();
    while (dialog.framePending() || dialog.shownSettings() != wanted)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents); // sleeps until the frame comes
}

void BM_MemcpyPage(benchmark::State &state)
{
    dz::bench::memcpyPage(state);
}

void frameAfterChange(benchmark::State &state, const Case &c)
{
    PreviewDialog dialog(
        requestFor(c.mono ? dz::bench::a4MonoPage() : dz::bench::a4ColourPage(), effectOf(c.a)));
    dialog.show();
    waitForFrame(dialog);
    QWidget *pane = dialog.findChild<QWidget *>(QStringLiteral("resultPreview"));
    bool second = false;
    for (auto _ : state) {
        second = !second;
        dialog.currentPage()->setSettings(second ? c.b : c.a);
        waitForFrame(dialog);
        pane->repaint();
    }
    const QImage source = dialog.shownSource().image;
    state.SetLabel(std::to_string(source.width()) + "x" + std::to_string(source.height()) +
                   (dialog.shownSource().scale == 1.0 ? " 1:1" : " reduced"));
}

// Opening: building the pages, cutting the preview source, the first frame.
void openDialog(benchmark::State &state, PreviewEffect effect, bool mono)
{
    for (auto _ : state) {
        PreviewDialog dialog(requestFor(mono ? dz::bench::a4MonoPage() : dz::bench::a4ColourPage(), effect));
        dialog.show();
        waitForFrame(dialog);
    }
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    dz::bench::a4ColourPage();
    dz::bench::a4MonoPage();
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("BM_MemcpyPage", BM_MemcpyPage)->Unit(benchmark::kMillisecond);
    for (const Case &c : cases())
        benchmark::RegisterBenchmark(("BM_Frame/" + c.name).c_str(), frameAfterChange, c)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_Open/contrast", openDialog, peContrast, false)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_Open/sharpen", openDialog, peSharpen, false)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_Open/mono_contrast", openDialog, peContrast, true)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    dz::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printAllAgainst("BM_MemcpyPage", "one colour page memcpy (target for a frame: 12 x)");
    benchmark::Shutdown();
    return 0;
}

// Zoom slider, fit modes and mouse modes of the real main window, and how they follow
// page selection; plus the window's behaviour while a long operation runs.
#include "app/MainWindow.h"
#include "core/common/Error.h"
#include "core/common/OperationRunner.h"
#include "core/document/PageList.h"
#include "support/FakePrompts.h"
#include "support/ShownWindow.h"
#include "support/WindowProbe.h"
#include "widgets/controls/ActionButtons.h"
#include "widgets/controls/ProgressGauge.h"
#include "widgets/controls/ZoomSlider.h"
#include "widgets/view/PageView.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

using namespace dz::test;

using dz::MainWindow;

namespace
{

// Solid-colour RGB888 image of the given size; the only content the page tests need.
QImage filled(QSize size, QColor colour)
{
    QImage img(size, QImage::Format_RGB888);
    img.fill(colour);
    return img;
}

// Appends at the current end of the list (index count()) and returns what insertPrepared returns.
int addPage(MainWindow &w, QSize size, QColor colour = Qt::gray)
{
    dz::PageList &list = w.pageList();
    return list.insertPrepared(list.count(), dz::preparePage(w.pageStore(), filled(size, colour)));
}

// The window is shown at 1000×750, then pending events are processed once before any test reads
// area().
struct Window : ShownWindow {
    Window() : ShownWindow(QSize(1000, 750)) { QApplication::processEvents(); }
    QSize area() const { return pageView(*w)->areaWithoutBars(); }
    // A page whose width limits the whole-page fit to about `percent`.
    QSize pageForFit(double percent) const
    {
        // Width is chosen so that area width / page width ≈ percent/100. Height is half the
        // proportional height, clamped to 2..400, so width is always the limiting edge. Example:
        // area 900×700 and 47.83 give width round(90000/47.83) = 1882. Height is 700·1882/900/2 =
        // 731, clamped to 400. The fit is then min(900/1882, 700/400)·100 ≈ 47.82.
        const int width = int(std::lround(area().width() * 100.0 / percent));
        const long height = std::clamp<long>(long(area().height()) * width / area().width() / 2, 2, 400);
        return QSize(width, int(height));
    }
    double wholePageFit(QSize page) const
    {
        // The zoom at which the whole page fits is the smaller of the width and height ratios, in
        // percent. The result is not rounded, so it can be fractional.
        return 100.0 *
               std::min(double(area().width()) / page.width(), double(area().height()) / page.height());
    }
};

// Mode(-1) is also returned by fitMode for inconsistent states, so it compares unequal to every
// named value.
enum Mode { None, Whole, Width, Height };

// Counts checked fit actions and pressed fit buttons separately. More than one of either, or any
// action differing from its button, gives Mode(-1), so every QCOMPARE against a named mode also
// checks that actions and buttons agree.
Mode fitMode(MainWindow &w)
{
    const int checked = int(act(w, "actFit")->isChecked()) + int(act(w, "actFitWidth")->isChecked()) +
                        int(act(w, "actFitHeight")->isChecked());
    const int pressed = int(toolButton(w, "btnFit")->isChecked()) +
                        int(toolButton(w, "btnFitWidth")->isChecked()) +
                        int(toolButton(w, "btnFitHeight")->isChecked());
    if (checked > 1 || pressed > 1 || act(w, "actFit")->isChecked() != toolButton(w, "btnFit")->isChecked() ||
        act(w, "actFitWidth")->isChecked() != toolButton(w, "btnFitWidth")->isChecked() ||
        act(w, "actFitHeight")->isChecked() != toolButton(w, "btnFitHeight")->isChecked())
        return Mode(-1); // buttons and actions disagree
    if (act(w, "actFit")->isChecked())
        return Whole;
    if (act(w, "actFitWidth")->isChecked())
        return Width;
    if (act(w, "actFitHeight")->isChecked())
        return Height;
    return None;
}

} // namespace

class MainWindowViewTest : public QObject
{
    Q_OBJECT
  private slots:
    void fitFeedback_data();
    void fitFeedback();
    void sameFitAgainKeepsExactZoom();
    void sliderReleasedWithoutMoving();
    void sliderWhileViewEmpty();
    void zoom100AfterFitOfExactly100();
    void zoom100AfterOtherFit();
    void zoomInOut();
    void selectionRefitsAfterSliderZoom();
    void fitModeSurvivesPageChange_data();
    void fitModeSurvivesPageChange();
    void wheelLeavesSliderAndButtons();
    void mouseModes_data();
    void mouseModes();
    void selectOffRemovesSelection();
    void busyWindow();
    void closeDuringOperationCancels();
};

// The slider holds whole numbers from 1 to 300. The fit is truncated (47.83 → 47) or clamped (512
// → 300, 0.6 → 1). When the slider already shows that number, the view keeps the exact fractional
// fit; otherwise it takes the slider's number.
void MainWindowViewTest::fitFeedback_data()
{
    QTest::addColumn<double>("fit");
    QTest::addColumn<int>("sliderBefore");
    QTest::addColumn<int>("sliderAfter");
    QTest::addColumn<bool>("exact"); // the zoom stays the exact fit; otherwise the slider's number
    QTest::newRow("47.83") << 47.83 << 100 << 47 << false;
    QTest::newRow("47.83, slider at 47") << 47.83 << 47 << 47 << true;
    QTest::newRow("512") << 512.0 << 100 << 300 << false;
    QTest::newRow("512, slider at 300") << 512.0 << 300 << 300 << true;
    QTest::newRow("0.6") << 0.6 << 100 << 1 << false;
    QTest::newRow("0.6, slider at 1") << 0.6 << 1 << 1 << true;
}

void MainWindowViewTest::fitFeedback()
{
    QFETCH(double, fit);
    QFETCH(int, sliderBefore);
    QFETCH(int, sliderAfter);
    QFETCH(bool, exact);
    Window w;
    dz::test::FakePrompts prompts;
    const QSize page = w.pageForFit(fit);
    const double expected = w.wholePageFit(page);
    // Rounding the page width to whole pixels shifts the fit a little, so only a 5% match is
    // required.
    QVERIFY2(std::abs(expected - fit) < 0.05 * fit, qPrintable(QString::number(expected)));
    // A fractional fit is needed so that "exact fit" and "slider number" give different zooms and
    // the row's exact flag can be told apart.
    QVERIFY(expected != std::trunc(expected));
    addPage(*w, page);
    slider(*w)->setValue(sliderBefore); // the view is empty: only the slider moves
    QCOMPARE(pageView(*w)->zoom(), 100.0);
    // Selecting the page is what applies the whole-page fit and moves the slider.
    w->pageList().userSelect(0);
    QCOMPARE(slider(*w)->value(), sliderAfter);
    if (exact)
        QCOMPARE(pageView(*w)->zoom(), expected);
    else
        QCOMPARE(pageView(*w)->zoom(), double(sliderAfter));
    QCOMPARE(fitMode(*w), Whole);
    // A nonzero count here would mean some paint lock taken during the fit was left unreleased.
    QCOMPARE(pageView(*w)->paintLockCount(), 0);
    QVERIFY(prompts.boxes.isEmpty());
}

// After selection the zoom is 47 (the slider's number). Triggering Fit again with the slider
// already at 47 switches to the exact fit, as in fitFeedback's "slider at 47" row.
void MainWindowViewTest::sameFitAgainKeepsExactZoom()
{
    Window w;
    const QSize page = w.pageForFit(47.83);
    addPage(*w, page);
    w->pageList().userSelect(0);
    QCOMPARE(pageView(*w)->zoom(), 47.0);
    act(*w, "actFit")->trigger();
    QCOMPARE(slider(*w)->value(), 47);
    QCOMPARE(pageView(*w)->zoom(), w.wholePageFit(page));
    QCOMPARE(fitMode(*w), Whole);
}

// A release on the slider, even without a move, applies its number 47 over the exact fit and
// clears the fit mode.
void MainWindowViewTest::sliderReleasedWithoutMoving()
{
    Window w;
    addPage(*w, w.pageForFit(47.83));
    w->pageList().userSelect(0);
    act(*w, "actFit")->trigger();
    QVERIFY(pageView(*w)->zoom() > 47.5);
    QTest::mouseRelease(slider(*w), Qt::LeftButton, {}, slider(*w)->rect().center());
    QCOMPARE(slider(*w)->value(), 47);
    QCOMPARE(pageView(*w)->zoom(), 47.0);
    QCOMPARE(fitMode(*w), None);
}

// With no page shown, the slider moves on its own and the view stays at 100.
void MainWindowViewTest::sliderWhileViewEmpty()
{
    Window w;
    slider(*w)->setValue(50);
    QCOMPARE(slider(*w)->value(), 50);
    QCOMPARE(pageView(*w)->zoom(), 100.0);
    QCOMPARE(fitMode(*w), None);

    // A blank page selected after a fit: the fit finds the view empty and changes nothing.
    addPage(*w, w.pageForFit(47.83));
    w->pageList().userSelect(0);
    QCOMPARE(fitMode(*w), Whole);
    const double zoom = pageView(*w)->zoom();
    // The inserted blank page leaves the view empty. The slider, and even Fit Width, then change
    // neither the zoom nor the Whole mode, though the slider itself keeps 120.
    act(*w, "actInsertPage")->trigger();
    QVERIFY(pageView(*w)->isEmpty());
    QCOMPARE(pageView(*w)->zoom(), zoom);
    QCOMPARE(fitMode(*w), Whole);
    slider(*w)->setValue(120);
    QCOMPARE(pageView(*w)->zoom(), zoom);
    QCOMPARE(fitMode(*w), Whole);
    act(*w, "actFitWidth")->trigger();
    QCOMPARE(fitMode(*w), Whole);
    QCOMPARE(slider(*w)->value(), 120);
}

// The page is as wide as the area and half as tall, so the fit is min(1, 2)·100 = exactly 100.
// Zoom 100 then matches the fit and Whole stays checked.
void MainWindowViewTest::zoom100AfterFitOfExactly100()
{
    Window w;
    addPage(*w, QSize(w.area().width(), w.area().height() / 2));
    w->pageList().userSelect(0);
    QCOMPARE(pageView(*w)->zoom(), 100.0);
    QCOMPARE(fitMode(*w), Whole);
    act(*w, "actZoom100")->trigger();
    QCOMPARE(pageView(*w)->zoom(), 100.0);
    QCOMPARE(slider(*w)->value(), 100);
    QCOMPARE(fitMode(*w), Whole);
}

// Here the fit is about 47.8, so Zoom 100 differs from it and clears the fit mode.
void MainWindowViewTest::zoom100AfterOtherFit()
{
    Window w;
    addPage(*w, w.pageForFit(47.83));
    w->pageList().userSelect(0);
    act(*w, "actFit")->trigger();
    act(*w, "actZoom100")->trigger();
    QCOMPARE(pageView(*w)->zoom(), 100.0);
    QCOMPARE(slider(*w)->value(), 100);
    QCOMPARE(fitMode(*w), None);
}

// Each step moves 10 from the slider's value: 47 → 57 → 47 → 37. From 295 a step up clamps to 300
// and stays there, and from 5 a step down clamps to 1.
void MainWindowViewTest::zoomInOut()
{
    Window w;
    addPage(*w, w.pageForFit(47.83));
    w->pageList().userSelect(0);
    act(*w, "actZoomIn")->trigger();
    QCOMPARE(slider(*w)->value(), 57);
    QCOMPARE(pageView(*w)->zoom(), 57.0);
    QCOMPARE(fitMode(*w), None);
    act(*w, "actZoomOut")->trigger();
    act(*w, "actZoomOut")->trigger();
    QCOMPARE(pageView(*w)->zoom(), 37.0);
    slider(*w)->setValue(295);
    act(*w, "actZoomIn")->trigger();
    QCOMPARE(pageView(*w)->zoom(), 300.0);
    act(*w, "actZoomIn")->trigger();
    QCOMPARE(pageView(*w)->zoom(), 300.0);
    slider(*w)->setValue(5);
    act(*w, "actZoomOut")->trigger();
    QCOMPARE(slider(*w)->value(), 1);
    QCOMPARE(pageView(*w)->zoom(), 1.0);
}

// Even after a manual slider zoom (mode None), selecting another page fits it whole again. Because
// the slider at 80 differs from the truncated fit of about 150, the view takes the truncated
// number.
void MainWindowViewTest::selectionRefitsAfterSliderZoom()
{
    Window w;
    addPage(*w, w.pageForFit(47.83));
    const QSize second = w.pageForFit(150.4);
    addPage(*w, second);
    w->pageList().userSelect(0);
    slider(*w)->setValue(80);
    QCOMPARE(fitMode(*w), None);
    w->pageList().userSelect(1);
    QCOMPARE(fitMode(*w), Whole);
    QCOMPARE(slider(*w)->value(), int(w.wholePageFit(second)));
    QCOMPARE(pageView(*w)->zoom(), double(int(w.wholePageFit(second))));
}

void MainWindowViewTest::fitModeSurvivesPageChange_data()
{
    QTest::addColumn<bool>("byWidth");
    QTest::newRow("page width") << true;
    QTest::newRow("page height") << false;
}

// The first page, three times the area, fits below 40% (about 33). The second page is half the
// area on the fitted edge, so width or height fit gives area/(area/2) = 200%, and the mode chosen
// on the first page carries over.
void MainWindowViewTest::fitModeSurvivesPageChange()
{
    QFETCH(bool, byWidth);
    Window w;
    const QSize area = w.area();
    addPage(*w, QSize(area.width() * 3, area.height() * 3));
    // Twice as large as the fitted edge needs, and the other edge fits with room to spare.
    addPage(*w, byWidth ? QSize(area.width() / 2, area.height() / 4)
                        : QSize(area.width() / 4, area.height() / 2));
    w->pageList().userSelect(0);
    (byWidth ? act(*w, "actFitWidth") : act(*w, "actFitHeight"))->trigger();
    const Mode mode = byWidth ? Width : Height;
    QCOMPARE(fitMode(*w), mode);
    QVERIFY(pageView(*w)->zoom() < 40);
    w->pageList().userSelect(1);
    QCOMPARE(fitMode(*w), mode);
    QCOMPARE(slider(*w)->value(), 200);
    QCOMPARE(pageView(*w)->zoom(), 200.0);
}

void MainWindowViewTest::wheelLeavesSliderAndButtons()
{
    Window w;
    addPage(*w, w.pageForFit(47.83));
    w->pageList().userSelect(0);
    const QPoint centre = pageView(*w)->viewport()->rect().center();
    // An angle delta of 120 is one wheel notch. The wheel zooms the view directly, leaving the
    // slider at 47 and Whole still checked.
    QWheelEvent wheel(centre, pageView(*w)->viewport()->mapToGlobal(centre), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(pageView(*w)->viewport(), &wheel);
    QVERIFY(pageView(*w)->zoom() != 47.0);
    QCOMPARE(slider(*w)->value(), 47);
    QCOMPARE(fitMode(*w), Whole);
}

// Move and Select exclude each other. Pressing a checked one unchecks it, leaving neither ("pan
// off", "select twice"). Zoom toggles on its own. The "set" column is the expected
// miScroll/miSelect/miZoom bit mask from pageView.
void MainWindowViewTest::mouseModes_data()
{
    QTest::addColumn<QStringList>("pressed");
    QTest::addColumn<bool>("move");
    QTest::addColumn<bool>("select");
    QTest::addColumn<bool>("zoom");
    QTest::addColumn<int>("set");
    QTest::newRow("start") << QStringList{} << true << false << false << int(dz::miScroll);
    QTest::newRow("select") << QStringList{"select"} << false << true << false << int(dz::miSelect);
    QTest::newRow("pan off") << QStringList{"move"} << false << false << false << 0;
    QTest::newRow("pan, zoom") << QStringList{"zoom"} << true << false << true
                               << int(dz::miScroll | dz::miZoom);
    QTest::newRow("select, zoom") << QStringList{"select", "zoom"} << false << true << true
                                  << int(dz::miSelect | dz::miZoom);
    QTest::newRow("zoom only") << QStringList{"move", "zoom"} << false << false << true << int(dz::miZoom);
    QTest::newRow("select then pan") << QStringList{"select", "move"} << true << false << false
                                     << int(dz::miScroll);
    QTest::newRow("select twice") << QStringList{"select", "select"} << false << false << false << 0;
    QTest::newRow("zoom twice") << QStringList{"zoom", "zoom"} << true << false << false << int(dz::miScroll);
    QTest::newRow("zoom, select, move")
        << QStringList{"zoom", "select", "move"} << true << false << true << int(dz::miScroll | dz::miZoom);
}

// Any name other than "move" or "select" triggers the custom zoom action.
void MainWindowViewTest::mouseModes()
{
    QFETCH(QStringList, pressed);
    Window w;
    for (const QString &name : pressed) {
        if (name == "move")
            act(*w, "actMove")->trigger();
        else if (name == "select")
            act(*w, "actSelect")->trigger();
        else
            act(*w, "actZoomCustom")->trigger();
    }
    QTEST(act(*w, "actMove")->isChecked(), "move");
    QTEST(act(*w, "actSelect")->isChecked(), "select");
    QTEST(act(*w, "actZoomCustom")->isChecked(), "zoom");
    QTEST(int(pageView(*w)->mouseInteract()), "set");
}

void MainWindowViewTest::selectOffRemovesSelection()
{
    Window w;
    addPage(*w, QSize(300, 200));
    w->pageList().userSelect(0);
    act(*w, "actSelect")->trigger();
    // The arguments act as two corners, so (10,10)–(50,60) gives QRect(10,10,40,50).
    pageView(*w)->select(10, 10, 50, 60);
    QVERIFY(pageView(*w)->hasSelection());
    // Pan takes over: the selection stays for crop and clear-selection.
    act(*w, "actMove")->trigger();
    QVERIFY(pageView(*w)->hasSelection());
    QCOMPARE(pageView(*w)->selectedRect(), QRect(10, 10, 40, 50));
    // Select turned on again keeps the selection. Only turning Select off while it is checked
    // removes it and leaves both mouse modes unchecked.
    act(*w, "actSelect")->trigger();
    QVERIFY(pageView(*w)->hasSelection());
    act(*w, "actSelect")->trigger();
    QVERIFY(!pageView(*w)->hasSelection());
    QVERIFY(!act(*w, "actMove")->isChecked() && !act(*w, "actSelect")->isChecked());
}

// run() keeps the event loop going until the work returns, so the timer fires mid-operation. The
// work reports 37 and then waits for release, cancel or its 10 s deadline. The values recorded
// show that delete, insert and clear leave both pages and that Fit does not change zoom or mode
// while busy.
void MainWindowViewTest::busyWindow()
{
    Window w;
    dz::test::FakePrompts prompts;
    addPage(*w, w.pageForFit(47.83));
    addPage(*w, QSize(100, 100));
    w->pageList().userSelect(0);
    slider(*w)->setValue(80);
    // Written by the timer callback and polled by the work function, hence atomic.
    std::atomic<bool> release{false};
    bool checked = false;
    int countDuring = -1, percentDuring = -1;
    double zoomDuring = 0;
    Mode modeDuring = None;
    QTimer::singleShot(50, w.w.get(), [&] {
        // A failing QTRY or QVERIFY returns from the lambda before checked and release are set.
        // The work then runs to its 10 s deadline and QVERIFY(checked) reports the failure.
        QTRY_COMPARE_WITH_TIMEOUT(gauge(*w)->percent(), 37, 5000);
        percentDuring = gauge(*w)->percent();
        QVERIFY(w->runner().isBusy());
        act(*w, "actDeletePage")->trigger();
        act(*w, "actInsertPage")->trigger();
        act(*w, "actClear")->trigger();
        countDuring = w->pageList().count();
        act(*w, "actFit")->trigger();
        zoomDuring = pageView(*w)->zoom();
        modeDuring = fitMode(*w);
        checked = true;
        release = true;
    });
    w->runner().run([&](const dz::ProgressFn &progress, const dz::CancelFlag &cancel) {
        progress(37);
        // The deadline bounds the wait if the timer callback never sets release.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!release && !cancel.isCancelled() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    QVERIFY(checked);
    QCOMPARE(percentDuring, 37);
    QCOMPARE(countDuring, 2);
    QCOMPARE(zoomDuring, 47.0);
    QCOMPARE(modeDuring, Whole);
    QVERIFY(!w->runner().isBusy());
    QCOMPARE(w->pageList().count(), 2);
    QVERIFY(prompts.boxes.isEmpty());
    // Afterwards the commands run again.
    act(*w, "actDeletePage")->trigger();
    QCOMPARE(w->pageList().count(), 1);
}

// close() during run() is refused while the work runs and sets its cancel flag. Once run()
// returns, the window closes within 2 s.
void MainWindowViewTest::closeDuringOperationCancels()
{
    Window w;
    bool cancelled = false;
    bool visibleAfterClose = false;
    QTimer::singleShot(50, w.w.get(), [&] {
        w->close();
        visibleAfterClose = w->isVisible();
    });
    w->runner().run([&](const dz::ProgressFn &, const dz::CancelFlag &cancel) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!cancel.isCancelled() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        cancelled = cancel.isCancelled();
    });
    QVERIFY(cancelled);
    QVERIFY(visibleAfterClose); // refused while the work ran
    QTRY_VERIFY_WITH_TIMEOUT(!w->isVisible(), 2000);
}

QTEST_MAIN(MainWindowViewTest)
#include "test_mainwindow_view.moc"

// Zoom slider, fit modes and mouse modes of the real main window, and how they follow
// page selection; plus the window's behaviour while a long operation runs.
#include "app/MainWindow.h"
#include "core/common/Error.h"
#include "core/document/PageList.h"
#include "support/FakePrompts.h"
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

using dz::MainWindow;

namespace
{

QImage filled(QSize size, QColor colour)
{
    QImage img(size, QImage::Format_RGB888);
    img.fill(colour);
    return img;
}

int addPage(MainWindow &w, QSize size, QColor colour = Qt::gray)
{
    dz::PageList &list = w.pageList();
    return list.insertPrepared(list.ImageCount(), dz::preparePage(w.pageStore(), filled(size, colour)));
}

struct Window {
    QTemporaryDir dir;
    std::unique_ptr<MainWindow> w;
    Window()
    {
        w = std::make_unique<MainWindow>(dir.path());
        w->show();
        w->resize(1000, 750);
        (void)QTest::qWaitForWindowExposed(w.get());
        QApplication::processEvents();
    }
    MainWindow *operator->() const { return w.get(); }
    MainWindow &operator*() const { return *w; }
    QSize area() const { return w->ImageEn1->areaWithoutBars(); }
    // A page whose width limits the whole-page fit to about `percent`.
    QSize pageForFit(double percent) const
    {
        const int width = int(std::lround(area().width() * 100.0 / percent));
        const long height = std::clamp<long>(long(area().height()) * width / area().width() / 2, 2, 400);
        return QSize(width, int(height));
    }
    double wholePageFit(QSize page) const
    {
        return 100.0 *
               std::min(double(area().width()) / page.width(), double(area().height()) / page.height());
    }
};

enum Mode { None, Whole, Width, Height };

Mode fitMode(MainWindow &w)
{
    const int checked =
        int(w.actFit->Checked()) + int(w.actFitWidth->Checked()) + int(w.actFitHeight->Checked());
    const int pressed =
        int(w.btnFit->isChecked()) + int(w.btnFitWidth->isChecked()) + int(w.btnFitHeight->isChecked());
    if (checked > 1 || pressed > 1 || w.actFit->Checked() != w.btnFit->isChecked() ||
        w.actFitWidth->Checked() != w.btnFitWidth->isChecked() ||
        w.actFitHeight->Checked() != w.btnFitHeight->isChecked())
        return Mode(-1); // buttons and actions disagree
    if (w.actFit->Checked())
        return Whole;
    if (w.actFitWidth->Checked())
        return Width;
    if (w.actFitHeight->Checked())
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

void MainWindowViewTest::fitFeedback_data()
{
    QTest::addColumn<double>("fit");
    QTest::addColumn<int>("sliderBefore");
    QTest::addColumn<int>("slider");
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
    QFETCH(int, slider);
    QFETCH(bool, exact);
    Window w;
    dz::test::FakePrompts prompts;
    const QSize page = w.pageForFit(fit);
    const double expected = w.wholePageFit(page);
    QVERIFY2(std::abs(expected - fit) < 0.05 * fit, qPrintable(QString::number(expected)));
    QVERIFY(expected != std::trunc(expected));
    addPage(*w, page);
    w->TrackBar1->setValue(sliderBefore); // the view is empty: only the slider moves
    QCOMPARE(w->ImageEn1->Zoom(), 100.0);
    w->pageList().userSelect(0);
    QCOMPARE(w->TrackBar1->value(), slider);
    if (exact)
        QCOMPARE(w->ImageEn1->Zoom(), expected);
    else
        QCOMPARE(w->ImageEn1->Zoom(), double(slider));
    QCOMPARE(fitMode(*w), Whole);
    QCOMPARE(w->ImageEn1->paintLockCount(), 0);
    QVERIFY(prompts.boxes.isEmpty());
}

void MainWindowViewTest::sameFitAgainKeepsExactZoom()
{
    Window w;
    const QSize page = w.pageForFit(47.83);
    addPage(*w, page);
    w->pageList().userSelect(0);
    QCOMPARE(w->ImageEn1->Zoom(), 47.0);
    w->actFit->Execute();
    QCOMPARE(w->TrackBar1->value(), 47);
    QCOMPARE(w->ImageEn1->Zoom(), w.wholePageFit(page));
    QCOMPARE(fitMode(*w), Whole);
}

void MainWindowViewTest::sliderReleasedWithoutMoving()
{
    Window w;
    addPage(*w, w.pageForFit(47.83));
    w->pageList().userSelect(0);
    w->actFit->Execute();
    QVERIFY(w->ImageEn1->Zoom() > 47.5);
    QTest::mouseRelease(w->TrackBar1, Qt::LeftButton, {}, w->TrackBar1->rect().center());
    QCOMPARE(w->TrackBar1->value(), 47);
    QCOMPARE(w->ImageEn1->Zoom(), 47.0);
    QCOMPARE(fitMode(*w), None);
}

void MainWindowViewTest::sliderWhileViewEmpty()
{
    Window w;
    w->TrackBar1->setValue(50);
    QCOMPARE(w->TrackBar1->value(), 50);
    QCOMPARE(w->ImageEn1->Zoom(), 100.0);
    QCOMPARE(fitMode(*w), None);

    // A blank page selected after a fit: the fit finds the view empty and changes nothing.
    addPage(*w, w.pageForFit(47.83));
    w->pageList().userSelect(0);
    QCOMPARE(fitMode(*w), Whole);
    const double zoom = w->ImageEn1->Zoom();
    w->actInsertPage->Execute();
    QVERIFY(w->ImageEn1->IsEmpty());
    QCOMPARE(w->ImageEn1->Zoom(), zoom);
    QCOMPARE(fitMode(*w), Whole);
    w->TrackBar1->setValue(120);
    QCOMPARE(w->ImageEn1->Zoom(), zoom);
    QCOMPARE(fitMode(*w), Whole);
    w->actFitWidth->Execute();
    QCOMPARE(fitMode(*w), Whole);
    QCOMPARE(w->TrackBar1->value(), 120);
}

void MainWindowViewTest::zoom100AfterFitOfExactly100()
{
    Window w;
    addPage(*w, QSize(w.area().width(), w.area().height() / 2));
    w->pageList().userSelect(0);
    QCOMPARE(w->ImageEn1->Zoom(), 100.0);
    QCOMPARE(fitMode(*w), Whole);
    w->actZoom100->Execute();
    QCOMPARE(w->ImageEn1->Zoom(), 100.0);
    QCOMPARE(w->TrackBar1->value(), 100);
    QCOMPARE(fitMode(*w), Whole);
}

void MainWindowViewTest::zoom100AfterOtherFit()
{
    Window w;
    addPage(*w, w.pageForFit(47.83));
    w->pageList().userSelect(0);
    w->actFit->Execute();
    w->actZoom100->Execute();
    QCOMPARE(w->ImageEn1->Zoom(), 100.0);
    QCOMPARE(w->TrackBar1->value(), 100);
    QCOMPARE(fitMode(*w), None);
}

void MainWindowViewTest::zoomInOut()
{
    Window w;
    addPage(*w, w.pageForFit(47.83));
    w->pageList().userSelect(0);
    w->actZoomIn->Execute();
    QCOMPARE(w->TrackBar1->value(), 57);
    QCOMPARE(w->ImageEn1->Zoom(), 57.0);
    QCOMPARE(fitMode(*w), None);
    w->actZoomOut->Execute();
    w->actZoomOut->Execute();
    QCOMPARE(w->ImageEn1->Zoom(), 37.0);
    w->TrackBar1->setValue(295);
    w->actZoomIn->Execute();
    QCOMPARE(w->ImageEn1->Zoom(), 300.0);
    w->actZoomIn->Execute();
    QCOMPARE(w->ImageEn1->Zoom(), 300.0);
    w->TrackBar1->setValue(5);
    w->actZoomOut->Execute();
    QCOMPARE(w->TrackBar1->value(), 1);
    QCOMPARE(w->ImageEn1->Zoom(), 1.0);
}

void MainWindowViewTest::selectionRefitsAfterSliderZoom()
{
    Window w;
    addPage(*w, w.pageForFit(47.83));
    const QSize second = w.pageForFit(150.4);
    addPage(*w, second);
    w->pageList().userSelect(0);
    w->TrackBar1->setValue(80);
    QCOMPARE(fitMode(*w), None);
    w->pageList().userSelect(1);
    QCOMPARE(fitMode(*w), Whole);
    QCOMPARE(w->TrackBar1->value(), int(w.wholePageFit(second)));
    QCOMPARE(w->ImageEn1->Zoom(), double(int(w.wholePageFit(second))));
}

void MainWindowViewTest::fitModeSurvivesPageChange_data()
{
    QTest::addColumn<bool>("byWidth");
    QTest::newRow("page width") << true;
    QTest::newRow("page height") << false;
}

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
    (byWidth ? w->actFitWidth : w->actFitHeight)->Execute();
    const Mode mode = byWidth ? Width : Height;
    QCOMPARE(fitMode(*w), mode);
    QVERIFY(w->ImageEn1->Zoom() < 40);
    w->pageList().userSelect(1);
    QCOMPARE(fitMode(*w), mode);
    QCOMPARE(w->TrackBar1->value(), 200);
    QCOMPARE(w->ImageEn1->Zoom(), 200.0);
}

void MainWindowViewTest::wheelLeavesSliderAndButtons()
{
    Window w;
    addPage(*w, w.pageForFit(47.83));
    w->pageList().userSelect(0);
    const QPoint centre = w->ImageEn1->viewport()->rect().center();
    QWheelEvent wheel(centre, w->ImageEn1->viewport()->mapToGlobal(centre), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w->ImageEn1->viewport(), &wheel);
    QVERIFY(w->ImageEn1->Zoom() != 47.0);
    QCOMPARE(w->TrackBar1->value(), 47);
    QCOMPARE(fitMode(*w), Whole);
}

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

void MainWindowViewTest::mouseModes()
{
    QFETCH(QStringList, pressed);
    Window w;
    for (const QString &name : pressed) {
        if (name == "move")
            w->actMove->Execute();
        else if (name == "select")
            w->actSelect->Execute();
        else
            w->actZoomCustom->Execute();
    }
    QTEST(w->actMove->Checked(), "move");
    QTEST(w->actSelect->Checked(), "select");
    QTEST(w->actZoomCustom->Checked(), "zoom");
    QTEST(int(w->ImageEn1->MouseInteract()), "set");
}

void MainWindowViewTest::selectOffRemovesSelection()
{
    Window w;
    addPage(*w, QSize(300, 200));
    w->pageList().userSelect(0);
    w->actSelect->Execute();
    w->ImageEn1->Select(10, 10, 50, 60);
    QVERIFY(w->ImageEn1->hasSelection());
    // Pan takes over: the selection stays for crop and clear-selection.
    w->actMove->Execute();
    QVERIFY(w->ImageEn1->hasSelection());
    QCOMPARE(w->ImageEn1->SelectedRect(), QRect(10, 10, 40, 50));
    w->actSelect->Execute();
    QVERIFY(w->ImageEn1->hasSelection());
    w->actSelect->Execute();
    QVERIFY(!w->ImageEn1->hasSelection());
    QVERIFY(!w->actMove->Checked() && !w->actSelect->Checked());
}

void MainWindowViewTest::busyWindow()
{
    Window w;
    dz::test::FakePrompts prompts;
    addPage(*w, w.pageForFit(47.83));
    addPage(*w, QSize(100, 100));
    w->pageList().userSelect(0);
    w->TrackBar1->setValue(80);
    std::atomic<bool> release{false};
    bool checked = false;
    int countDuring = -1, percentDuring = -1;
    double zoomDuring = 0;
    Mode modeDuring = None;
    QTimer::singleShot(50, w.w.get(), [&] {
        QTRY_COMPARE_WITH_TIMEOUT(w->RzProgressStatus1->Percent(), 37, 5000);
        percentDuring = w->RzProgressStatus1->Percent();
        QVERIFY(w->isBusy());
        w->actDeletePage->Execute();
        w->actInsertPage->Execute();
        w->actClear->Execute();
        countDuring = w->pageList().ImageCount();
        w->actFit->Execute();
        zoomDuring = w->ImageEn1->Zoom();
        modeDuring = fitMode(*w);
        checked = true;
        release = true;
    });
    w->runOperation([&](const dz::ProgressFn &progress, const dz::CancelFlag &cancel) {
        progress(37);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!release && !cancel.isCancelled() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    QVERIFY(checked);
    QCOMPARE(percentDuring, 37);
    QCOMPARE(countDuring, 2);
    QCOMPARE(zoomDuring, 47.0);
    QCOMPARE(modeDuring, Whole);
    QVERIFY(!w->isBusy());
    QCOMPARE(w->pageList().ImageCount(), 2);
    QVERIFY(prompts.boxes.isEmpty());
    // Afterwards the commands run again.
    w->actDeletePage->Execute();
    QCOMPARE(w->pageList().ImageCount(), 1);
}

void MainWindowViewTest::closeDuringOperationCancels()
{
    Window w;
    bool cancelled = false;
    bool visibleAfterClose = false;
    QTimer::singleShot(50, w.w.get(), [&] {
        w->close();
        visibleAfterClose = w->isVisible();
    });
    w->runOperation([&](const dz::ProgressFn &, const dz::CancelFlag &cancel) {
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

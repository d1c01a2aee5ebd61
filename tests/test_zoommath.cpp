// Zoom, fit and layout arithmetic of the page view, checked without widgets.
#include "core/view/ZoomMath.h"

#include <QTest>
#include <limits>

using namespace dz;

// Registers the flag type with Qt's meta-type system, which QTest::addColumn and QFETCH need
// before MouseInteractItems can be used as a data column.
Q_DECLARE_METATYPE(dz::MouseInteractItems)

class ZoomMathTest : public QObject
{
    Q_OBJECT
  private Q_SLOTS:
    void fits_data();
    void fits();
    void fitResultLeavesNoSurplusBar();
    void layout_data();
    void layout();
    void wheel_data();
    void wheel();
    void clickZoom_data();
    void clickZoom();
    void clickSequences();
    void mouseInteract_data();
    void mouseInteract();
    void corners_data();
    void corners();
    void hugeNumbersStayFinite();
};

// Scroll bar thickness of 15 pixels in each direction, used by every fit and layout call below. It
// is why a 700×600 area shrinks to 685 or 585 wherever a bar appears.
static const ScrollBarExtents kBars{15, 15};

void ZoomMathTest::fits_data()
{
    // Each row checks the same area and image against all three fit modes at once.
    QTest::addColumn<QSize>("area");
    QTest::addColumn<QSize>("image");
    QTest::addColumn<double>("whole");
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    // whole: the smaller ratio; width/height: two passes with 15-pixel bars.
    QTest::newRow("47.83 %") << QSize(4783, 6000) << QSize(10000, 10000) << 47.83 << 47.83
                             << 60.0 - 100.0 * 15 / 10000;
    // Width fit stays at 512 because the 512-high page fits in 600. Height fit at 600 % makes the
    // page 600 wide, which exceeds 512, so a horizontal bar takes 15 rows and the zoom becomes 585
    // %.
    QTest::newRow("512 % small page") << QSize(512, 600) << QSize(100, 100) << 512.0 << 512.0 << 585.0;
    // Height fit at 3 % gives a 600-wide page in a 120-wide area, so the bar leaves 585 rows and
    // the zoom becomes 585/20000, which is 2.925 %.
    QTest::newRow("0.6 % huge page") << QSize(120, 600) << QSize(20000, 20000) << 0.6 << 0.6
                                     << 3.0 - 100.0 * 15 / 20000;
    // Width fit of a tall page: 70 % brings in a vertical bar, so the second pass uses 685.
    QTest::newRow("tall page width") << QSize(700, 600) << QSize(1000, 2000) << 30.0 << 68.5 << 30.0;
    // Width fit of a wide page: 70 % leaves the height (350) inside, no bar, one pass suffices.
    QTest::newRow("wide page width") << QSize(700, 600) << QSize(1000, 500) << 70.0 << 70.0 << 117.0;
    // Height fit of a wide page: 60 % makes the page 1200 wide, the bar takes 15 from 600.
    QTest::newRow("wide page height") << QSize(700, 600) << QSize(2000, 1000) << 35.0 << 35.0 << 58.5;
    // Width fit at 700/2480 makes the page about 990 high, which brings in a vertical bar, so 685
    // is used. Height fit at 600/3508 gives a page about 424 wide, which needs no bar.
    QTest::newRow("A4 300 dpi") << QSize(700, 600) << QSize(2480, 3508) << 100.0 * 600 / 3508
                                << 100.0 * 685 / 2480 << 100.0 * 600 / 3508;
    // A zero-width area yields zoom 0 for every mode rather than a negative or undefined value.
    QTest::newRow("empty area") << QSize(0, 600) << QSize(100, 100) << 0.0 << 0.0 << 0.0;
}

// QCOMPARE on doubles is fuzzy, so the expected values above only need to agree to relative
// precision.
void ZoomMathTest::fits()
{
    QFETCH(QSize, area);
    QFETCH(QSize, image);
    QFETCH(double, whole);
    QFETCH(double, width);
    QFETCH(double, height);
    QCOMPARE(fitWholeZoom(area, image), whole);
    QCOMPARE(fitWidthZoom(area, image, kBars), width);
    QCOMPARE(fitHeightZoom(area, image, kBars), height);
}

// A fitted page never gets a scroll bar in the fitted direction.
void ZoomMathTest::fitResultLeavesNoSurplusBar()
{
    // Portrait, landscape, one-pixel-thin and tiny images are all fitted into the same area and
    // checked.
    const QSize area(700, 600);
    for (const QSize image :
         {QSize(2480, 3508), QSize(3508, 2480), QSize(1, 5000), QSize(5000, 1), QSize(17, 13)}) {
        const auto whole = layoutFor(area, image, fitWholeZoom(area, image), kBars);
        // The image width serves as the failure message, so it identifies which image broke.
        QVERIFY2(!whole.horizontalBar && !whole.verticalBar, qPrintable(QString::number(image.width())));
        const double zw = fitWidthZoom(area, image, kBars);
        const auto w = layoutFor(area, image, zw, kBars);
        QVERIFY(!w.horizontalBar);
        // The scaled width must fit the client width that remains after any vertical bar the fit
        // caused.
        QVERIFY(zoomedExtent(image.width(), zw) <= w.clientWidth);
        const double zh = fitHeightZoom(area, image, kBars);
        const auto h = layoutFor(area, image, zh, kBars);
        QVERIFY(!h.verticalBar);
        QVERIFY(zoomedExtent(image.height(), zh) <= h.clientHeight);
    }
}

// Layout is always computed for a 700×600 area; client is the space left after the bars.
void ZoomMathTest::layout_data()
{
    QTest::addColumn<QSize>("image");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<bool>("hBar");
    QTest::addColumn<bool>("vBar");
    QTest::addColumn<QSize>("client");
    QTest::newRow("fits") << QSize(690, 595) << 100.0 << false << false << QSize(700, 600);
    QTest::newRow("exactly the area") << QSize(700, 600) << 100.0 << false << false << QSize(700, 600);
    // A 710-wide page needs a horizontal bar, and 500 still fits in the remaining 585, so no
    // vertical bar is added.
    QTest::newRow("wider only") << QSize(710, 500) << 100.0 << true << false << QSize(700, 585);
    // The horizontal bar takes 15 rows, then the page (590) no longer fits in height either.
    QTest::newRow("wider brings both") << QSize(710, 590) << 100.0 << true << true << QSize(685, 585);
    // Height 610 brings a vertical bar, which cuts the width to 685, below 690, so a horizontal
    // bar follows.
    QTest::newRow("taller brings both") << QSize(690, 610) << 100.0 << true << true << QSize(685, 585);
    // At 200 % the page becomes exactly 700×600, so no bar is needed.
    QTest::newRow("zoom counts") << QSize(350, 300) << 200.0 << false << false << QSize(700, 600);
    // 1001 × 0.7 = 700.7, which becomes 701 and exceeds 700 by one pixel, so a horizontal bar
    // appears.
    QTest::newRow("zoom rounds") << QSize(1001, 100) << 70.0 << true << false << QSize(700, 585);
}

void ZoomMathTest::layout()
{
    QFETCH(QSize, image);
    QFETCH(double, zoom);
    QFETCH(bool, hBar);
    QFETCH(bool, vBar);
    QFETCH(QSize, client);
    const auto l = layoutFor(QSize(700, 600), image, zoom, kBars);
    QCOMPARE(l.horizontalBar, hBar);
    QCOMPARE(l.verticalBar, vBar);
    QCOMPARE(QSize(l.clientWidth, l.clientHeight), client);
}

void ZoomMathTest::wheel_data()
{
    // step is the wheel step for the starting zoom; after is the result of the given number of
    // notches.
    QTest::addColumn<double>("zoom");
    QTest::addColumn<int>("notches");
    QTest::addColumn<double>("step");
    QTest::addColumn<double>("after");
    // The rows imply a step of 8 % of the zoom, rounded half up and never below 1: 100 gives 8,
    // and 300 gives 24.
    QTest::newRow("100 up") << 100.0 << 1 << 8.0 << 108.0;
    QTest::newRow("100 down") << 100.0 << -1 << 8.0 << 92.0;
    QTest::newRow("rounds down") << 47.83 << 1 << 4.0 << 51.83;            // 3.83 -> 4
    QTest::newRow("rounds half up") << 18.75 << 1 << 2.0 << 20.75;         // 1.5 -> 2
    QTest::newRow("at least 1") << 6.0 << 1 << 1.0 << 7.0;                 // 0.48 -> 0 -> 1
    // Each notch recomputes the step: 100 + 8 = 108, then 8 % of 108 is 8.64, which rounds to 9,
    // giving 117.
    QTest::newRow("two notches step twice") << 100.0 << 2 << 8.0 << 117.0; // 108 + 9
    // Stepping down from 1 would reach 0, so the zoom is expected to stay at 1.
    QTest::newRow("no zoom of 0") << 1.0 << -1 << 1.0 << 1.0;
    // A zoom already below 1, such as the 0.6 from a huge-page fit, is expected to be left
    // unchanged by any number of downward notches.
    QTest::newRow("below 1 keeps") << 0.6 << -3 << 1.0 << 0.6;
    QTest::newRow("300 up") << 300.0 << 1 << 24.0 << 324.0;
}

void ZoomMathTest::wheel()
{
    QFETCH(double, zoom);
    QFETCH(int, notches);
    QFETCH(double, step);
    QFETCH(double, after);
    QCOMPARE(wheelStep(zoom), step);
    QCOMPARE(wheelZoom(zoom, notches), after);
}

void ZoomMathTest::clickZoom_data()
{
    // The expected values follow a ladder of 2, 5, 10, 25, 33, 50, 75 and 100; above 100, clicks
    // move in steps of 100.
    QTest::addColumn<double>("zoom");
    QTest::addColumn<double>("in");
    QTest::addColumn<double>("out");
    // Zooming out from 0.6 or 1 is expected to give 2, the lowest step, even though that is
    // larger.
    QTest::newRow("0.6") << 0.6 << 2.0 << 2.0;
    QTest::newRow("1") << 1.0 << 2.0 << 2.0;
    QTest::newRow("2") << 2.0 << 5.0 << 2.0;
    QTest::newRow("3") << 3.0 << 5.0 << 2.0;
    // Values between steps move to the next step in the click direction; 32.9 goes in to 33 and
    // out to 25.
    QTest::newRow("32.9") << 32.9 << 33.0 << 25.0;
    QTest::newRow("33") << 33.0 << 50.0 << 25.0;
    QTest::newRow("47") << 47.0 << 50.0 << 33.0;
    QTest::newRow("99.5") << 99.5 << 100.0 << 75.0;
    QTest::newRow("100") << 100.0 << 200.0 << 75.0;
    QTest::newRow("150") << 150.0 << 250.0 << 100.0;
    // From 100 up to 200, zooming out lands on 100. At 200 and above, in and out add or subtract
    // 100.
    QTest::newRow("199") << 199.0 << 299.0 << 100.0;
    QTest::newRow("200") << 200.0 << 300.0 << 100.0;
    QTest::newRow("512") << 512.0 << 612.0 << 412.0;
}

void ZoomMathTest::clickZoom()
{
    QFETCH(double, zoom);
    QFETCH(double, in);
    QFETCH(double, out);
    QCOMPARE(clickZoomIn(zoom), in);
    QCOMPARE(clickZoomOut(zoom), out);
}

void ZoomMathTest::clickSequences()
{
    // Starts off the ladder at 47, then walks up and back down through it. z carries each result
    // into the next click.
    double z = 47;
    QList<double> seen;
    for (int i = 0; i < 4; ++i)
        seen << (z = clickZoomIn(z));
    QCOMPARE(seen, (QList<double>{50, 75, 100, 200}));
    seen.clear();
    for (int i = 0; i < 9; ++i)
        seen << (z = clickZoomOut(z));
    // After 2 the sequence stays at 2, so repeated zoom-out stops there.
    QCOMPARE(seen, (QList<double>{100, 75, 50, 33, 25, 10, 5, 2, 2}));
}

void ZoomMathTest::mouseInteract_data()
{
    QTest::addColumn<MouseInteractItems>("current");
    QTest::addColumn<MouseInteractItems>("requested");
    QTest::addColumn<MouseInteractItems>("result");
    // Panning (miScroll) and selecting are mutually exclusive; whichever is newly requested
    // replaces the current one, while zoom is independent of both.
    const MouseInteractItems none;
    QTest::newRow("select over pan") << MouseInteractItems(miScroll) << (miScroll | miSelect)
                                     << MouseInteractItems(miSelect);
    QTest::newRow("pan over select") << MouseInteractItems(miSelect) << (miSelect | miScroll)
                                     << MouseInteractItems(miScroll);
    QTest::newRow("pan over select with zoom")
        << (miSelect | miZoom) << (miSelect | miScroll | miZoom) << (miScroll | miZoom);
    QTest::newRow("zoom keeps pan") << MouseInteractItems(miScroll) << (miScroll | miZoom)
                                    << (miScroll | miZoom);
    QTest::newRow("zoom keeps select")
        << MouseInteractItems(miSelect) << (miSelect | miZoom) << (miSelect | miZoom);
    QTest::newRow("remove pan") << MouseInteractItems(miScroll) << none << none;
    QTest::newRow("remove select keeps zoom")
        << (miSelect | miZoom) << MouseInteractItems(miZoom) << MouseInteractItems(miZoom);
    QTest::newRow("remove zoom keeps select")
        << (miSelect | miZoom) << MouseInteractItems(miSelect) << MouseInteractItems(miSelect);
    // With neither active, a request for both is expected to resolve to select.
    QTest::newRow("both added at once") << none << (miScroll | miSelect) << MouseInteractItems(miSelect);
    QTest::newRow("unknown bits dropped")
        << none << MouseInteractItems(miZoom | MouseInteractItem(64)) << MouseInteractItems(miZoom);
}

void ZoomMathTest::mouseInteract()
{
    QFETCH(MouseInteractItems, current);
    QFETCH(MouseInteractItems, requested);
    QFETCH(MouseInteractItems, result);
    QCOMPARE(normalizeMouseInteract(current, requested), result);
}

void ZoomMathTest::corners_data()
{
    // Points are x1, y1, x2, y2 as qint64. The rectangle is normalised whatever the drag direction
    // and clipped to a 400×300 image.
    QTest::addColumn<QList<qint64>>("points");
    QTest::addColumn<QRect>("rect");
    QTest::newRow("down-right") << QList<qint64>{10, 20, 110, 70} << QRect(10, 20, 100, 50);
    QTest::newRow("up-left") << QList<qint64>{110, 70, 10, 20} << QRect(10, 20, 100, 50);
    QTest::newRow("up-right") << QList<qint64>{10, 70, 110, 20} << QRect(10, 20, 100, 50);
    QTest::newRow("whole image") << QList<qint64>{0, 0, 400, 300} << QRect(0, 0, 400, 300);
    QTest::newRow("clamped") << QList<qint64>{-50, -5, 900, 301} << QRect(0, 0, 400, 300);
    // x 500..600 clamps to 400..400, which gives zero width at the right edge while the height of
    // 10 is kept.
    QTest::newRow("outside gives empty") << QList<qint64>{500, 10, 600, 20} << QRect(400, 10, 0, 10);
    // Coordinates of ±2^40 do not fit an int and must be clamped before narrowing.
    QTest::newRow("beyond int") << QList<qint64>{-(qint64(1) << 40), 0, qint64(1) << 40, 1}
                                << QRect(0, 0, 400, 1);
}

void ZoomMathTest::corners()
{
    QFETCH(QList<qint64>, points);
    QFETCH(QRect, rect);
    QCOMPARE(rectFromCorners(points[0], points[1], points[2], points[3], QSize(400, 300)), rect);
}

void ZoomMathTest::hugeNumbersStayFinite()
{
    // zoomedExtent takes a percentage: 20000 at 3 % is 600. A vanishing zoom still yields at least
    // one pixel.
    QCOMPARE(zoomedExtent(20000, 3.0), qint64(600));
    QCOMPARE(zoomedExtent(20000, 1e-9), qint64(1));
    const qint64 huge = zoomedExtent(20000, std::numeric_limits<double>::max());
    // Even the largest double zoom yields a positive extent below 2^52.
    QVERIFY(huge > 0 && huge < (qint64(1) << 52));
    const auto l = layoutFor(QSize(700, 600), QSize(20000, 20000), 1e300, kBars);
    QVERIFY(l.horizontalBar && l.verticalBar);
    // Centring and anchoring with a page far larger than the view.
    QCOMPARE(pageOrigin(100, 700, 999), qint64(300));
    QCOMPARE(pageOrigin(huge, 700, 5), qint64(-5));
    QCOMPARE(anchoredOffset(10000, 1e300, 350, huge, 700), huge - 700);
    QCOMPARE(anchoredOffset(-5, 100, 350, 2000, 700), qint64(0));
    // These values fit placing coordinate 1000 at 100 % under view position 350, so 1000 − 350 =
    // 650. The result is clamped to the range from 0 to page minus view, and is 0 when the page is
    // smaller than the view.
    QCOMPARE(anchoredOffset(1000, 100, 350, 2000, 700), qint64(650));
    QCOMPARE(anchoredOffset(1000, 100, 350, 500, 700), qint64(0));
}

QTEST_GUILESS_MAIN(ZoomMathTest)
#include "test_zoommath.moc"

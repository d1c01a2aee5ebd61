// The page view widget, driven offscreen: image formats, zoom about the centre, centring,
// scroll bars, fits, the painting lock, mouse modes (pan, selection, click zoom), the wheel,
// rendering (chessboard, grey-level reduction of 1-bit pages) and very large pages.
#include "core/common/Error.h"
#include "core/imageops/ImageOps.h"
#include "core/page/PageImage.h"
#include "core/view/PageRenderer.h"
#include "widgets/view/PageView.h"

#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <atomic>
#include <chrono>
#include <cstring>
#include <limits>
#include <memory>
#include <opencv2/imgproc.hpp>
#include <thread>

using namespace dz;

namespace
{

std::unique_ptr<PageView> makeView(QSize size = QSize(700, 600))
{
    auto v = std::make_unique<PageView>();
    v->resize(size);
    v->show();
    if (!QTest::qWaitForWindowExposed(v.get()))
        qWarning("view not exposed");
    return v;
}

QImage colourPage(int w, int h, QColor c = Qt::red)
{
    QImage img(w, h, QImage::Format_RGB888);
    img.fill(c);
    return img;
}

class PaintCounter : public QObject
{
  public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

void drag(QWidget *w, QPoint from, QPoint to, Qt::MouseButton button = Qt::LeftButton)
{
    QTest::mousePress(w, button, {}, from);
    // Intermediate steps, as a real drag delivers them.
    QTest::mouseMove(w, (from + to) / 2);
    QTest::mouseMove(w, to);
    QTest::mouseRelease(w, button, {}, to);
}

void sendWheel(QWidget *w, int delta)
{
    const QPointF pos(w->width() / 2.0, w->height() / 2.0);
    QWheelEvent ev(pos, w->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(w, &ev);
}

} // namespace

class PageViewTest : public QObject
{
    Q_OBJECT
  private Q_SLOTS:
    void assignFormats_data();
    void assignFormats();
    void blankAndEmpty();
    void zoomKeepsCentre();
    void smallPageCentredOnChessboard();
    void scrollBarsFollowZoom();
    void fits();
    void fitsLeaveEmptyViewAlone();
    void paintLock();
    void mouseInteractStartsWithPan();
    void panDrag();
    void clickZoom();
    void clickZoomNeedsClickAtPressPoint();
    void wheelZoom();
    void selectionDrag_data();
    void selectionDrag();
    void selectionMoveResizeAndClick();
    void selectionApi();
    void selectionSurvivesEditsAndModeChange();
    void dragPastEdgeScrolls();
    void monoShownInGreyWhenReduced();
    void enlargedPixelsStaySharp();
    void shrunkPagePlacedExactly();
    void hugeMonoPage();
    void turnedCopiesPaintAsMadeAgain();
    void reducedFramesAreBilinearOnTheScreenGrid();
    void loadingPagePaintsItsPreviewFirst();
    void loadingPageImageWaitsForThePixels();
    void loadingPageReplacedOrFailed();
};

void PageViewTest::assignFormats_data()
{
    QTest::addColumn<QImage>("input");
    QTest::addColumn<int>("format");
    QImage mono = makeMonoImage(30, 20);
    QImage grey(30, 20, QImage::Format_Grayscale8);
    grey.fill(77);
    QImage argb(30, 20, QImage::Format_ARGB32);
    argb.fill(qRgba(10, 20, 30, 255));
    QImage indexed = mono.convertToFormat(QImage::Format_Indexed8);
    QTest::newRow("mono stays mono") << mono << int(QImage::Format_Mono);
    QTest::newRow("mono lsb stays 1-bit")
        << mono.convertToFormat(QImage::Format_MonoLSB) << int(QImage::Format_Mono);
    QTest::newRow("grey to rgb") << grey << int(QImage::Format_RGB888);
    QTest::newRow("argb to rgb") << argb << int(QImage::Format_RGB888);
    QTest::newRow("indexed to rgb") << indexed << int(QImage::Format_RGB888);
    QTest::newRow("rgb stays") << colourPage(30, 20) << int(QImage::Format_RGB888);
}

void PageViewTest::assignFormats()
{
    QFETCH(QImage, input);
    QFETCH(int, format);
    PageView v;
    v.assign(input);
    QCOMPARE(int(v.image().format()), format);
    QCOMPARE(v.image().size(), input.size());
    // Pixel values survive the conversion.
    QCOMPARE(v.image().pixel(3, 4), input.convertToFormat(QImage::Format_RGB32).pixel(3, 4));
    v.setImage(input);
    QCOMPARE(int(v.image().format()), format);
}

void PageViewTest::blankAndEmpty()
{
    PageView v;
    QVERIFY(v.isEmpty()); // a new view holds no page
    for (const QSize s : {QSize(2, 1), QSize(1, 2), QSize(1, 5000)}) {
        v.assign(colourPage(s.width(), s.height()));
        QVERIFY2(!v.isEmpty(), qPrintable(QString("%1x%2").arg(s.width()).arg(s.height())));
    }

    v.assign(makeMonoImage(40, 30));
    v.select(1, 1, 10, 10);
    v.blank();
    QVERIFY(v.isEmpty());
    QVERIFY(!v.hasSelection());
    QCOMPARE(v.image().size(), QSize(1, 1));
    QCOMPARE(v.image().format(), QImage::Format_Mono);
    QCOMPARE(v.image().pixelIndex(0, 0), 1); // white
    QCOMPARE(v.image().pixel(0, 0), qRgb(255, 255, 255));

    v.assign(colourPage(40, 30, Qt::black));
    v.blank();
    QVERIFY(v.isEmpty());
    QCOMPARE(v.image().format(), QImage::Format_RGB888);
    QCOMPARE(v.image().pixel(0, 0), qRgb(255, 255, 255));
}

void PageViewTest::zoomKeepsCentre()
{
    auto v = makeView();
    v->assign(colourPage(2000, 1500));
    v->setScrollOffset(500, 300);
    const QPointF centre(v->viewport()->width() / 2.0, v->viewport()->height() / 2.0);
    const QPointF before = v->clientToImage(centre);
    for (double z : {250.0, 60.0, 100.0, 8.5}) {
        v->setZoom(z);
        QCOMPARE(v->zoom(), z);
        const QPointF c(v->viewport()->width() / 2.0, v->viewport()->height() / 2.0);
        const QPointF after = v->clientToImage(c);
        // Centred pages (8.5 %) have nothing to keep; elsewhere within a screen pixel.
        if (v->horizontalScrollBar()->isVisible())
            QVERIFY2(qAbs(after.x() - before.x()) <= 100.0 / z, qPrintable(QString::number(z)));
        if (v->verticalScrollBar()->isVisible())
            QVERIFY2(qAbs(after.y() - before.y()) <= 100.0 / z, qPrintable(QString::number(z)));
    }
    v->setZoom(0);
    v->setZoom(-5);
    QCOMPARE(v->zoom(), 8.5);
}

void PageViewTest::smallPageCentredOnChessboard()
{
    auto v = makeView();
    QCOMPARE(v->zoom(), 100.0);
    v->assign(colourPage(100, 50, Qt::red));
    QVERIFY(!v->horizontalScrollBar()->isVisible());
    QVERIFY(!v->verticalScrollBar()->isVisible());
    QCOMPARE(v->pageRectInClient(), QRectF(300, 275, 100, 50));

    const QImage shot = v->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shot.size(), QSize(700, 600));
    const QRgb white = qRgb(255, 255, 255);
    QCOMPARE(shot.pixel(0, 0), white);
    QCOMPARE(shot.pixel(15, 15), white);
    QVERIFY(shot.pixel(16, 0) != white);            // second square of the row
    QCOMPARE(shot.pixel(16, 0), shot.pixel(0, 16)); // alternates in both directions
    QCOMPARE(shot.pixel(16, 16), white);
    QCOMPARE(shot.pixel(300, 275), qRgb(255, 0, 0));
    QCOMPARE(shot.pixel(399, 324), qRgb(255, 0, 0));
    QVERIFY(shot.pixel(299, 275) != qRgb(255, 0, 0));
    QVERIFY(shot.pixel(400, 324) != qRgb(255, 0, 0));
}

void PageViewTest::scrollBarsFollowZoom()
{
    auto v = makeView();
    v->assign(colourPage(2000, 1500));
    QVERIFY(v->horizontalScrollBar()->isVisible());
    QVERIFY(v->verticalScrollBar()->isVisible());
    // The client size the view computes is the one the scroll area really gives it.
    const auto layout = layoutFor(v->areaWithoutBars(), v->image().size(), v->zoom(), v->barExtents());
    QCOMPARE(v->viewport()->size(), QSize(layout.clientWidth, layout.clientHeight));
    QCOMPARE(v->horizontalScrollBar()->maximum(), 2000 - layout.clientWidth);

    v->setZoom(10);
    QVERIFY(!v->horizontalScrollBar()->isVisible());
    QVERIFY(!v->verticalScrollBar()->isVisible());
    QCOMPARE(v->viewport()->size(), QSize(700, 600));

    // Only wider than the view: the horizontal bar alone.
    v->assign(colourPage(1400, 100));
    v->setZoom(100);
    QVERIFY(v->horizontalScrollBar()->isVisible());
    QVERIFY(!v->verticalScrollBar()->isVisible());
    QCOMPARE(v->viewport()->width(), 700);
}

void PageViewTest::fits()
{
    auto v = makeView();
    v->assign(colourPage(2480, 3508));
    v->fit();
    QCOMPARE(v->zoom(), 100.0 * 600 / 3508);
    QVERIFY(!v->horizontalScrollBar()->isVisible());
    QVERIFY(!v->verticalScrollBar()->isVisible());

    v->fitToWidth();
    QVERIFY(v->verticalScrollBar()->isVisible());
    QVERIFY(!v->horizontalScrollBar()->isVisible());
    QCOMPARE(zoomedExtent(2480, v->zoom()), qint64(v->viewport()->width()));
    QCOMPARE(v->scrollOffset(), QPoint(0, 0)); // shown from the top

    v->assign(colourPage(3508, 2480));
    v->fitToHeight();
    QVERIFY(v->horizontalScrollBar()->isVisible());
    QVERIFY(!v->verticalScrollBar()->isVisible());
    QCOMPARE(zoomedExtent(2480, v->zoom()), qint64(v->viewport()->height()));

    // A small page is enlarged to fill the view.
    v->assign(colourPage(100, 100));
    v->fit();
    QCOMPARE(v->zoom(), 600.0);
}

void PageViewTest::fitsLeaveEmptyViewAlone()
{
    auto v = makeView();
    v->setZoom(47);
    v->blank();
    v->fit();
    v->fitToWidth();
    v->fitToHeight();
    QCOMPARE(v->zoom(), 47.0);
}

void PageViewTest::paintLock()
{
    auto v = makeView();
    v->assign(colourPage(2000, 1500));
    QCoreApplication::processEvents();
    PaintCounter counter;
    v->viewport()->installEventFilter(&counter);

    v->lockPaint();
    v->lockPaint();
    v->fit();
    v->setZoom(47);
    v->refresh();
    QCoreApplication::processEvents();
    v->unlockPaint();
    QCoreApplication::processEvents();
    QCOMPARE(counter.paints, 0); // still locked once
    v->unlockPaint();
    QCOMPARE(v->paintLockCount(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(counter.paints >= 1, 2000);
    QCOMPARE(counter.paints, 1);
    v->unlockPaint(); // an extra unlock does not go below zero
    QCOMPARE(v->paintLockCount(), 0);
    v->viewport()->removeEventFilter(&counter);
}

void PageViewTest::mouseInteractStartsWithPan()
{
    PageView v;
    QCOMPARE(v.mouseInteract(), MouseInteractItems(miScroll));
    v.setMouseInteract(v.mouseInteract() | miSelect);
    QCOMPARE(v.mouseInteract(), MouseInteractItems(miSelect));
    v.setMouseInteract(v.mouseInteract() | miZoom);
    QCOMPARE(v.mouseInteract(), miSelect | miZoom);
    v.setMouseInteract(v.mouseInteract() | miScroll);
    QCOMPARE(v.mouseInteract(), miScroll | miZoom);
}

void PageViewTest::panDrag()
{
    auto v = makeView();
    v->assign(colourPage(2000, 1500));
    v->setScrollOffset(400, 400);
    drag(v->viewport(), QPoint(300, 300), QPoint(250, 340));
    QCOMPARE(v->scrollOffset(), QPoint(450, 360));
    QVERIFY(!v->hasSelection());
    // Pan with zoom on: the drag pans and does not zoom.
    v->setMouseInteract(miScroll | miZoom);
    drag(v->viewport(), QPoint(300, 300), QPoint(320, 300));
    QCOMPARE(v->scrollOffset(), QPoint(430, 360));
    QCOMPARE(v->zoom(), 100.0);
    // No mode: dragging does nothing.
    v->setMouseInteract({});
    drag(v->viewport(), QPoint(300, 300), QPoint(100, 100));
    QCOMPARE(v->scrollOffset(), QPoint(430, 360));
}

void PageViewTest::clickZoom()
{
    auto v = makeView();
    v->assign(colourPage(4000, 3000));
    v->setMouseInteract(miZoom | miScroll);
    v->setZoom(47);
    const QPoint at(200, 150);
    QList<double> seen;
    for (int i = 0; i < 4; ++i) {
        const QPointF under = v->clientToImage(QPointF(at));
        QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, at);
        seen << v->zoom();
        const QPointF after = v->clientToImage(QPointF(at));
        QVERIFY(qAbs(after.x() - under.x()) <= 100.0 / v->zoom());
        QVERIFY(qAbs(after.y() - under.y()) <= 100.0 / v->zoom());
    }
    QCOMPARE(seen, (QList<double>{50, 75, 100, 200}));
    QTest::mouseClick(v->viewport(), Qt::RightButton, {}, at);
    QCOMPARE(v->zoom(), 100.0);

    v->setZoom(1);
    QTest::mouseClick(v->viewport(), Qt::RightButton, {}, at);
    QCOMPARE(v->zoom(), 2.0);

    // Select with zoom: a click zooms and leaves the selection alone.
    v->setMouseInteract(miSelect | miZoom);
    v->select(10, 10, 50, 50);
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(v->zoom(), 5.0);
    QCOMPARE(v->selectedRect(), QRect(10, 10, 40, 40));

    // Without miZoom a click does not zoom; on an empty view neither.
    v->setMouseInteract(miScroll);
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(v->zoom(), 5.0);
    v->setMouseInteract(miZoom);
    v->blank();
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(v->zoom(), 5.0);
}

void PageViewTest::clickZoomNeedsClickAtPressPoint()
{
    auto v = makeView();
    v->assign(colourPage(4000, 3000));
    v->setMouseInteract(miZoom);
    QTest::mousePress(v->viewport(), Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseMove(v->viewport(), QPoint(110, 100));
    QTest::mouseRelease(v->viewport(), Qt::LeftButton, {}, QPoint(110, 100));
    QCOMPARE(v->zoom(), 100.0);
    QCOMPARE(v->scrollOffset(), QPoint(0, 0));
}

void PageViewTest::wheelZoom()
{
    auto v = makeView();
    v->assign(colourPage(2000, 1500));
    v->setScrollOffset(300, 200);
    const QPointF centre(v->viewport()->width() / 2.0, v->viewport()->height() / 2.0);
    const QPointF before = v->clientToImage(centre);
    sendWheel(v->viewport(), 120);
    QCOMPARE(v->zoom(), 108.0);
    const QPointF after =
        v->clientToImage(QPointF(v->viewport()->width() / 2.0, v->viewport()->height() / 2.0));
    QVERIFY(qAbs(after.x() - before.x()) <= 1.0);
    QVERIFY(qAbs(after.y() - before.y()) <= 1.0);
    sendWheel(v->viewport(), -120);
    QCOMPARE(v->zoom(), 99.0); // 108 - round(8.64)
    // Half notches add up to one.
    sendWheel(v->viewport(), 60);
    QCOMPARE(v->zoom(), 99.0);
    sendWheel(v->viewport(), 60);
    QCOMPARE(v->zoom(), 107.0);
    v->blank();
    sendWheel(v->viewport(), 120);
    QCOMPARE(v->zoom(), 107.0);
}

void PageViewTest::selectionDrag_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<QRect>("rect");
    // Page 1000 × 800: at 100 % it starts at the client origin, at 50 % it is centred at (100, 100).
    QTest::newRow("down-right") << 100.0 << QPoint(100, 50) << QPoint(300, 200) << QRect(100, 50, 200, 150);
    QTest::newRow("up-left") << 100.0 << QPoint(300, 200) << QPoint(100, 50) << QRect(100, 50, 200, 150);
    QTest::newRow("down-left") << 100.0 << QPoint(300, 50) << QPoint(100, 200) << QRect(100, 50, 200, 150);
    QTest::newRow("zoom 50") << 50.0 << QPoint(150, 150) << QPoint(250, 200) << QRect(100, 100, 200, 100);
    QTest::newRow("up-left past the page")
        << 50.0 << QPoint(250, 200) << QPoint(20, 30) << QRect(0, 0, 300, 200);
    QTest::newRow("clamped at the far side")
        << 50.0 << QPoint(150, 150) << QPoint(650, 560) << QRect(100, 100, 900, 700);
}

void PageViewTest::selectionDrag()
{
    QFETCH(double, zoom);
    QFETCH(QPoint, from);
    QFETCH(QPoint, to);
    QFETCH(QRect, rect);
    auto v = makeView();
    v->assign(colourPage(1000, 800));
    v->setZoom(zoom);
    v->setMouseInteract(miSelect);
    QSignalSpy changed(v.get(), &PageView::selectionChanged);
    drag(v->viewport(), from, to);
    QVERIFY(v->hasSelection());
    QCOMPARE(v->selectedRect(), rect);
    QVERIFY(changed.count() >= 1);
    QCOMPARE(v->scrollOffset(), QPoint(0, 0)); // selecting does not pan
}

void PageViewTest::selectionMoveResizeAndClick()
{
    auto v = makeView();
    v->assign(colourPage(1000, 800));
    v->setZoom(50); // page at (100, 100)-(600, 500) in the client area
    v->setMouseInteract(miSelect);
    v->select(100, 100, 300, 200); // client (150, 150)-(250, 200)

    // Drag inside: moves by the image distance, keeps the size.
    drag(v->viewport(), QPoint(200, 175), QPoint(230, 185));
    QCOMPARE(v->selectedRect(), QRect(160, 120, 200, 100));
    // Moving is stopped at the page edge.
    drag(v->viewport(), QPoint(200, 175), QPoint(10, 10));
    QCOMPARE(v->selectedRect(), QRect(0, 0, 200, 100));

    // Bottom-right grip (client (200, 150)) resizes; dragging it past the top-left corner flips.
    drag(v->viewport(), QPoint(200, 150), QPoint(250, 175));
    QCOMPARE(v->selectedRect(), QRect(0, 0, 300, 150));
    v->select(200, 200, 400, 400);                           // client (200, 200)-(300, 300)
    drag(v->viewport(), QPoint(200, 250), QPoint(320, 250)); // left edge grip past the right edge
    QCOMPARE(v->selectedRect(), QRect(400, 200, 40, 200));

    // A new drag outside replaces the selection; a click outside removes it.
    drag(v->viewport(), QPoint(110, 110), QPoint(120, 130));
    QCOMPARE(v->selectedRect(), QRect(20, 20, 20, 40));
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, QPoint(500, 400));
    QVERIFY(!v->hasSelection());
    // A click does not make a selection of nothing.
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, QPoint(300, 300));
    QVERIFY(!v->hasSelection());
    QCOMPARE(v->selectedRect(), QRect(0, 0, 1000, 800));
}

void PageViewTest::selectionApi()
{
    PageView v;
    v.assign(colourPage(400, 300));
    QVERIFY(!v.hasSelection());
    QCOMPARE(v.selectedRect(), QRect(0, 0, 400, 300));
    v.select(0, 0, 400, 300);
    QVERIFY(v.hasSelection());
    QCOMPARE(v.selectedRect(), QRect(0, 0, 400, 300));
    v.select(300, 250, 100, 50); // corners in any order
    QCOMPARE(v.selectedRect(), QRect(100, 50, 200, 200));
    v.select(-10, -10, 5000, 20);
    QCOMPARE(v.selectedRect(), QRect(0, 0, 400, 20));
    v.select(10, 10, 10, 50); // nothing inside
    QVERIFY(!v.hasSelection());
    v.select(1, 1, 2, 2);
    v.deselect();
    QVERIFY(!v.hasSelection());
    // A new page starts without a selection.
    v.select(1, 1, 20, 20);
    v.assign(colourPage(400, 300));
    QVERIFY(!v.hasSelection());
}

void PageViewTest::selectionSurvivesEditsAndModeChange()
{
    auto v = makeView();
    v->assign(colourPage(400, 300));
    v->setMouseInteract(miSelect);
    v->select(100, 50, 300, 250);
    v->setMouseInteract(miScroll);
    QVERIFY(v->hasSelection());
    QCOMPARE(v->selectedRect(), QRect(100, 50, 200, 200));
    // An edit keeps the selection, limited to the new image.
    v->setImage(colourPage(300, 400, Qt::blue));
    QCOMPARE(v->selectedRect(), QRect(100, 50, 200, 200));
    v->setImage(colourPage(150, 100));
    QCOMPARE(v->selectedRect(), QRect(100, 50, 50, 50));
    v->setImage(colourPage(50, 50));
    QVERIFY(!v->hasSelection());
    // The outline is painted (marching ants are black and white dashes over the page).
    v->assign(colourPage(400, 300, Qt::blue));
    v->select(100, 50, 300, 250);
    const QImage shot = v->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPointF corner = v->imageToClient(QPointF(100, 50));
    int outline = 0;
    for (int x = int(corner.x()); x < int(corner.x()) + 100; ++x)
        if (shot.pixel(x, int(corner.y())) != qRgb(0, 0, 255))
            ++outline;
    QVERIFY(outline > 90);
}

void PageViewTest::dragPastEdgeScrolls()
{
    auto v = makeView();
    v->assign(colourPage(3000, 2000));
    v->setMouseInteract(miSelect);
    const int right = v->viewport()->width();
    QTest::mousePress(v->viewport(), Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseMove(v->viewport(), QPoint(300, 200));
    QTest::mouseMove(v->viewport(), QPoint(right + 40, 200));
    QTRY_VERIFY_WITH_TIMEOUT(v->scrollOffset().x() > 200, 5000);
    QTest::mouseRelease(v->viewport(), Qt::LeftButton, {}, QPoint(right + 40, 200));
    const QRect r = v->selectedRect();
    QCOMPARE(r.topLeft(), QPoint(100, 100));
    QVERIFY2(r.right() > right + 200, qPrintable(QString::number(r.right())));
    const int stopped = v->scrollOffset().x();
    // Scrolling ends with the drag: the offset does not move in the next tenth of a second.
    QVERIFY(!QTest::qWaitFor([&] { return v->scrollOffset().x() != stopped; }, 100));
}

// Fine black-and-white stripes shrunk to a quarter: grey, not black or white pixels.
void PageViewTest::monoShownInGreyWhenReduced()
{
    QImage stripes = makeMonoImage(800, 800);
    for (int y = 0; y < 800; y += 2)
        for (int x = 0; x < 800; ++x)
            stripes.setPixel(x, y, 1);
    auto v = makeView();
    v->assign(stripes);
    for (double z : {25.0, 12.5, 60.0}) {
        v->setZoom(z);
        const QImage shot = v->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRectF page = v->pageRectInClient();
        const QPoint mid = page.center().toPoint();
        for (int dy = -3; dy <= 3; ++dy) {
            const int g = qGray(shot.pixel(mid.x(), mid.y() + dy));
            QVERIFY2(g > 60 && g < 200, qPrintable(QString("zoom %1 grey %2").arg(z).arg(g)));
        }
    }

    // The reduction itself: a 2 × 2 block of one black and three white pixels.
    QImage block = makeMonoImage(3, 2);
    block.setPixel(1, 0, 1);
    block.setPixel(0, 1, 1);
    block.setPixel(1, 1, 1);
    const QImage half = PageRenderer::reduce(block, 2);
    QCOMPARE(half.format(), QImage::Format_Grayscale8);
    QCOMPARE(half.size(), QSize(2, 1));
    QVERIFY(qAbs(qGray(half.pixel(0, 0)) - 191) <= 1);
    QVERIFY(qAbs(qGray(half.pixel(1, 0)) - 128) <= 1); // black column padded with white

    // Colour: whole blocks averaged, partial blocks at the right and bottom padded with white.
    QImage colour(5, 3, QImage::Format_RGB888);
    colour.fill(qRgb(0, 0, 0));
    colour.setPixel(0, 0, qRgb(200, 100, 40));
    const QImage small = PageRenderer::reduce(colour, 2);
    QCOMPARE(small.format(), QImage::Format_RGB888);
    QCOMPARE(small.size(), QSize(3, 2));
    const auto near = [](QRgb a, QRgb b) {
        return qAbs(qRed(a) - qRed(b)) <= 1 && qAbs(qGreen(a) - qGreen(b)) <= 1 &&
               qAbs(qBlue(a) - qBlue(b)) <= 1;
    };
    QVERIFY(near(small.pixel(0, 0), qRgb(50, 25, 10)));
    QVERIFY(near(small.pixel(1, 0), qRgb(0, 0, 0)));
    QVERIFY(near(small.pixel(2, 0), qRgb(128, 128, 128)));
    QVERIFY(near(small.pixel(0, 1), qRgb(128, 128, 128)));
    QVERIFY(near(small.pixel(2, 1), qRgb(191, 191, 191)));

    // Reducing twice by 2 gives the blocks of one reduction by 4, also at odd edges.
    QImage text = makeMonoImage(37, 23);
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x)
            text.setPixel(x, y, (x * 7 + y * 3) % 5 == 0 ? 0 : 1);
    const QImage direct = PageRenderer::reduce(text, 4);
    const QImage chained = PageRenderer::reduce(PageRenderer::reduce(text, 2), 2);
    QCOMPARE(chained.size(), direct.size());
    for (int y = 0; y < direct.height(); ++y)
        for (int x = 0; x < direct.width(); ++x)
            QVERIFY2(qAbs(qGray(direct.pixel(x, y)) - qGray(chained.pixel(x, y))) <= 2,
                     qPrintable(QString("%1,%2").arg(x).arg(y)));
}

void PageViewTest::enlargedPixelsStaySharp()
{
    QImage img(2, 2, QImage::Format_RGB888);
    img.setPixel(0, 0, qRgb(255, 0, 0));
    img.setPixel(1, 0, qRgb(0, 255, 0));
    img.setPixel(0, 1, qRgb(0, 0, 255));
    img.setPixel(1, 1, qRgb(0, 0, 0));
    auto v = makeView();
    v->assign(img);
    v->setZoom(300);
    const QImage shot = v->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPointF o = v->pageRectInClient().topLeft();
    const auto at = [&](int x, int y) { return shot.pixel(int(o.x()) + x, int(o.y()) + y); };
    QCOMPARE(at(0, 0), qRgb(255, 0, 0));
    QCOMPARE(at(2, 2), qRgb(255, 0, 0));
    QCOMPARE(at(3, 0), qRgb(0, 255, 0));
    QCOMPARE(at(5, 2), qRgb(0, 255, 0));
    QCOMPARE(at(0, 3), qRgb(0, 0, 255));
    QCOMPARE(at(5, 5), qRgb(0, 0, 0));
}

// A shrunk page lands where the geometry says, and repainting a part gives the same pixels
// as painting the whole view up to rounding of the filter weights (the selection outline's
// animation repaints thin strips).
void PageViewTest::shrunkPagePlacedExactly()
{
    QImage img(2000, 1600, QImage::Format_RGB888);
    img.fill(Qt::white);
    for (int y = 0; y < 1600; ++y)
        for (int x = 0; x < 1000; ++x)
            img.setPixel(x, y, qRgb(0, 0, 0));
    for (int y = 100; y < 1600; ++y) // a clean band on top shows where the black half ends
        for (int x = 0; x < 2000; ++x)
            if ((x / 37 + y / 23) % 2)
                img.setPixel(x, y, qRgb(200, 50, (x * 13) & 255));
    auto v = makeView();
    v->assign(img);
    for (double z : {41.3, 30.0, 47.83, 12.0}) {
        v->setZoom(z);
        v->setScrollOffset(37, 11);
        QImage full(v->viewport()->size(), QImage::Format_RGB32);
        v->viewport()->render(&full);
        QImage part = full.copy();
        part.fill(Qt::magenta);
        const QRect strip(133, 71, 40, 300);
        v->viewport()->render(&part, strip.topLeft(), QRegion(strip));
        for (int y = strip.top(); y <= strip.bottom(); ++y)
            for (int x = strip.left(); x <= strip.right(); ++x)
                QVERIFY2(qAbs(qGray(part.pixel(x, y)) - qGray(full.pixel(x, y))) <= 4,
                         qPrintable(QString("zoom %1 at %2,%3").arg(z).arg(x).arg(y)));
        // The black half ends at image x 1000.
        const double edge = v->imageToClient(QPointF(1000, 0)).x();
        const int row = int(v->imageToClient(QPointF(0, 30)).y());
        if (edge > 3 && edge < full.width() - 3 && row >= 0 && row < full.height()) {
            QVERIFY2(qGray(full.pixel(int(edge) - 2, row)) < 40, qPrintable(QString::number(z)));
            QVERIFY2(qGray(full.pixel(int(edge) + 2, row)) > 100, qPrintable(QString::number(z)));
        }
    }
}

void PageViewTest::hugeMonoPage()
{
    QImage page = makeMonoImage(20000, 20000);
    page.fill(0xff); // white
    // A black square of 4000 pixels in the middle.
    for (int y = 8000; y < 12000; ++y)
        std::memset(page.scanLine(y) + 1000, 0, 500);
    auto v = makeView();
    v->assign(page);
    QCOMPARE(v->image().format(), QImage::Format_Mono);
    QVERIFY(v->image().sizeInBytes() < 60 * 1024 * 1024);
    v->fit();
    QCOMPARE(v->zoom(), 3.0);
    QImage shot = v->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPointF c = v->pageRectInClient().center();
    QCOMPARE(qGray(shot.pixel(c.toPoint())), 0);
    QCOMPARE(qGray(shot.pixel(int(c.x()), int(v->pageRectInClient().top()) + 5)), 255);

    // Far into the page at a large zoom; and a zoom whose page is beyond the range of int.
    v->setZoom(300);
    v->setScrollOffset(std::numeric_limits<qint64>::max() / 4, 30000);
    QCOMPARE(v->scrollOffset().x(), int(zoomedExtent(20000, 300) - v->viewport()->width()));
    QVERIFY(!v->viewport()->grab().isNull());
    v->setZoom(1e9);
    QVERIFY(v->horizontalScrollBar()->maximum() > 0);
    QVERIFY(!v->viewport()->grab().isNull());
    sendWheel(v->viewport(), 120 * 5);
    QVERIFY(v->zoom() > 1e9);
    drag(v->viewport(), QPoint(300, 300), QPoint(100, 100));
    QVERIFY(!v->viewport()->grab().isNull());
    v->setZoom(0.01);
    QVERIFY(!v->viewport()->grab().isNull());
}

// A turned page with its reduced copies turned (the page itself among them, as a frame at
// full size made it) paints exactly as the turned page with every copy made again.
void PageViewTest::turnedCopiesPaintAsMadeAgain()
{
    QImage colour(64, 48, QImage::Format_RGB888);
    QImage mono = makeMonoImage(64, 48);
    for (int y = 0; y < colour.height(); ++y)
        for (int x = 0; x < colour.width(); ++x) {
            colour.setPixel(x, y, qRgb(x * 4, y * 5, (x * y) % 256));
            mono.setPixel(x, y, (x * 3 + y * 7) % 5 == 0 ? 0 : 1);
        }
    const auto frame = [](PageRenderer &r, QSize pageSize, double scale) {
        const QSize size(int(pageSize.width() * scale), int(pageSize.height() * scale));
        QImage out(size, QImage::Format_RGB32);
        out.fill(Qt::white);
        QPainter painter(&out);
        r.paint(painter, QRectF(QPointF(0, 0), QSizeF(size)), out.rect());
        return out;
    };
    for (const QImage &page : {colour, mono}) {
        for (const int turns : {1, 2, -1}) {
            const QImage turned = dz::imageops::rotateQuarterTurns(page, turns);
            PageRenderer kept;
            kept.setImage(page);
            for (const double scale : {1.0, 0.25})
                frame(kept, page.size(), scale);
            // Turned for a frame at a quarter: that copy is turned, the half-size one that
            // frame does not draw from is dropped, not turned.
            kept.setImageTurned(turned, turns, 0.25);
            QCOMPARE(kept.cachedLevels(), 2);
            PageRenderer fresh;
            fresh.setImage(turned);
            for (const double scale : {1.0, 0.25})
                QCOMPARE(frame(kept, turned.size(), scale), frame(fresh, turned.size(), scale));
        }
    }
}

// A frame below full size samples its reduced copies bilinearly at the centres of the
// screen pixels and mixes the two copies on either side of the zoom: checked against
// OpenCV's own bilinear warp of the same copies, for colour and for 1-bit pages, at a zoom
// drawn from one copy and at one that blends two.
void PageViewTest::reducedFramesAreBilinearOnTheScreenGrid()
{
    QImage colour(1203, 957, QImage::Format_RGB888);
    QImage mono = makeMonoImage(1203, 957);
    for (int y = 0; y < colour.height(); ++y)
        for (int x = 0; x < colour.width(); ++x) {
            colour.setPixel(x, y, qRgb((x * 7) & 255, (y * 3 + x) & 255, ((x / 5 + y / 3) % 2) * 255));
            mono.setPixel(x, y, (x / 3 + y / 2) % 3 == 0 ? 0 : 1);
        }
    for (const QImage &page : {colour, mono}) {
        for (const double scale : {0.35, 0.2, 0.45}) {
            PageRenderer renderer;
            renderer.setImage(page);
            const QSize size(int(page.width() * scale), int(page.height() * scale));
            QImage frame(size, QImage::Format_RGB32);
            frame.fill(Qt::magenta);
            {
                QPainter painter(&frame);
                renderer.paint(painter, QRectF(QPointF(0, 0), QSizeF(size)), frame.rect());
            }
            // The reference: every copy the zoom draws from, warped by OpenCV.
            const double sx = double(size.width()) / page.width();
            const double sy = double(size.height()) / page.height();
            const double fit = std::min(sx, sy);
            const int k = renderer.levelFor(fit);
            auto sampled = [&](int level) {
                const QImage copy =
                    PageRenderer::reduce(page, 1 << level).convertToFormat(QImage::Format_RGB888);
                const cv::Mat in(copy.height(), copy.width(), CV_8UC3, const_cast<uchar *>(copy.constBits()),
                                 size_t(copy.bytesPerLine()));
                const double kx = std::ldexp(1.0, -level) / sx;
                const double ky = std::ldexp(1.0, -level) / sy;
                cv::Mat out;
                cv::warpAffine(in, out, cv::Matx23d(kx, 0, 0.5 * kx - 0.5, 0, ky, 0.5 * ky - 0.5),
                               cv::Size(size.width(), size.height()), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                               cv::BORDER_REPLICATE);
                return out;
            };
            cv::Mat expected = sampled(k);
            const double share = std::log2(std::ldexp(1.0, -k) / fit);
            if (share > 0.25)
                cv::addWeighted(expected, 1 - std::min(1.0, share), sampled(k + 1), std::min(1.0, share), 0,
                                expected);
            // OpenCV weighs in 1/32 steps, the view in 1/256: a sample between black and
            // white may differ by 255/64 for each direction. A sample taken half a pixel
            // off differs by far more, and everywhere.
            int worst = 0;
            double sum = 0;
            for (int y = 0; y < size.height(); ++y)
                for (int x = 0; x < size.width(); ++x) {
                    const QRgb got = frame.pixel(x, y);
                    const cv::Vec3b want = expected.at<cv::Vec3b>(y, x);
                    for (const int d : {qRed(got) - want[0], qGreen(got) - want[1], qBlue(got) - want[2]}) {
                        worst = std::max(worst, std::abs(d));
                        sum += std::abs(d);
                    }
                }
            const double mean = sum / (3.0 * size.width() * size.height());
            QVERIFY2(worst <= 8 && mean < 2,
                     qPrintable(QStringLiteral("%1 page at %2: off by %3, %4 on average")
                                    .arg(page.format() == QImage::Format_Mono ? "1-bit" : "colour")
                                    .arg(scale)
                                    .arg(worst)
                                    .arg(mean)));
        }
    }
}

namespace
{

QImage solid(QSize size, QColor colour)
{
    QImage img(size, QImage::Format_RGB888);
    img.fill(colour);
    return img;
}

} // namespace

// A page being decoded is laid out and fitted by its size, painted from its preview, and
// painted from its pixels once they arrive.
void PageViewTest::loadingPagePaintsItsPreviewFirst()
{
    PageView v;
    v.resize(420, 320);
    v.show();
    QVERIFY(QTest::qWaitForWindowExposed(&v));
    const QSize size(1600, 1200);
    std::atomic<bool> release{false};
    v.assignLoading(size);
    v.fit();
    QCOMPARE(v.zoom(), fitWholeZoom(QSize(420, 320), size));
    v.startLoading(solid(QSize(400, 300), Qt::red), [&] {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return solid(size, Qt::blue);
    });
    QVERIFY(v.isLoading());
    const QPoint centre(210, 160);
    QCOMPARE(v.viewport()->grab().toImage().pixelColor(centre), QColor(Qt::red));
    release = true;
    QTRY_VERIFY(!v.isLoading());
    QCOMPARE(v.viewport()->grab().toImage().pixelColor(centre), QColor(Qt::blue));
    QCOMPARE(v.image().size(), size);
}

// Whoever needs the page's pixels (a correction, a store back) waits for them and gets them
// exactly; the view then holds them.
void PageViewTest::loadingPageImageWaitsForThePixels()
{
    PageView v;
    v.resize(300, 300);
    QImage page(1200, 900, QImage::Format_RGB888);
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            page.setPixel(x, y, qRgb(x % 256, y % 256, (x ^ y) % 256));
    v.assignLoading(page.size());
    v.startLoading(QImage(), [page] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        return page;
    });
    QVERIFY(v.isLoading());
    QCOMPARE(v.image(), page); // without an event loop between
    QVERIFY(!v.isLoading());
    QVERIFY(!v.isEmpty());
}

// A page shown instead of one being decoded never gets the late pixels; a decode that fails
// leaves the preview and makes image() say why.
void PageViewTest::loadingPageReplacedOrFailed()
{
    {
        PageView v;
        v.resize(300, 300);
        std::atomic<bool> release{false};
        v.assignLoading(QSize(1000, 800));
        v.startLoading(QImage(), [&] {
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return solid(QSize(1000, 800), Qt::blue);
        });
        const QImage other = solid(QSize(50, 40), Qt::green);
        v.assign(other);
        QVERIFY(!v.isLoading());
        release = true;
        v.cancelLoading(); // waits for the late decode, which has posted its pixels by then
        QCoreApplication::sendPostedEvents();
        QCOMPARE(v.image(), other);
        v.cancelLoading();
        QCOMPARE(v.image(), other);
    }
    {
        PageView v;
        v.resize(300, 300);
        v.assignLoading(QSize(1000, 800));
        v.startLoading(solid(QSize(250, 200), Qt::red),
                       []() -> QImage { throw dz::Error(QStringLiteral("页面文件已损坏")); });
        QTest::qWait(100);
        QVERIFY(v.isLoading());
        QVERIFY(!v.isEmpty());
        try {
            (void)v.image();
            QFAIL("image() of a page whose decode failed returned");
        } catch (const dz::Error &e) {
            QCOMPARE(e.message(), QStringLiteral("页面文件已损坏"));
        }
    }
}

QTEST_MAIN(PageViewTest)
#include "test_pageview.moc"

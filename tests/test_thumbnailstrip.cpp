// The thumbnail strip: cell geometry, the clicks and keys that select pages, scrolling,
// and painting only what is visible.
#include "core/common/Error.h"
#include "core/document/PageList.h"
#include "core/store/PageStore.h"
#include "widgets/dialogs/Prompts.h"
#include "widgets/strip/ThumbnailStrip.h"

#include <QApplication>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtTest>
#include <memory>
#include <set>

using namespace dz;
using Strip = ThumbnailStrip;

namespace
{

// Owns a store in a temporary folder, a page list over it and a strip showing that list. Members
// are destroyed in reverse order, so the strip goes before the list and the list before the store.
struct Fixture {
    QTemporaryDir tmp;
    std::unique_ptr<PageStore> store;
    std::unique_ptr<PageList> list;
    std::unique_ptr<ThumbnailStrip> strip;

    // Builds the thumbnail once with preparePage and copies it for each page, giving each copy its
    // own stored image id. The prepared original's id is then removed from the store, since no
    // page in the list uses it.
    explicit Fixture(int pages, int height = 400)
    {
        store = std::make_unique<PageStore>(tmp.path());
        list = std::make_unique<PageList>(*store);
        QImage page(60, 80, QImage::Format_RGB888);
        page.fill(QColor(20, 20, 20));
        const PreparedPage prepared = preparePage(*store, page);
        for (int k = 0; k < pages; ++k) {
            PreparedPage copy = prepared;
            copy.id = store->put(page);
            list->insertPrepared(k, std::move(copy));
        }
        store->remove(prepared.id);
        strip = std::make_unique<ThumbnailStrip>(*list);
        strip->resize(129, height);
        strip->show();
        // Waiting for exposure gives the viewport its real size, which cell rectangles, scrolling
        // and the paint tests all depend on.
        QVERIFY(QTest::qWaitForWindowExposed(strip.get()));
    }

    QWidget *vp() const { return strip->viewport(); }
    // Cell rectangles are in viewport coordinates, already offset by the current scroll.
    QPoint centre(int index) const { return strip->cellRect(index).center(); }
    void click(int index, Qt::KeyboardModifiers mods = {})
    {
        QTest::mouseClick(vp(), Qt::LeftButton, mods, centre(index));
    }
    // Sends a vertical wheel turn, in eighths of a degree, to the viewport; 120 is one notch and a
    // negative angle scrolls down.
    void wheel(int angle)
    {
        const QPoint pos(50, 50);
        QWheelEvent event(pos, vp()->mapToGlobal(pos), QPoint(), QPoint(0, angle), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(vp(), &event);
    }
};

// Prompts that show nothing: error texts are collected for checking, choose answers with the last
// button, and file dialogs come back cancelled.
struct RecordingPrompts : Prompts {
    QStringList errors;
    int messageBox(QWidget *, const QString &text, const QString &, BoxIcon icon, BoxButtons) override
    {
        if (icon == BoxIcon::Error)
            errors.append(text);
        return IdOk;
    }
    int choose(QWidget *, const QString &, const QString &, const QStringList &buttons) override
    {
        return int(buttons.size()) - 1;
    }
    QString openFile(QWidget *, const OpenFileRequest &) override { return {}; }
    std::optional<SaveFileAnswer> saveFile(QWidget *, const SaveFileRequest &) override { return {}; }
};

// The first argument of each recorded emission, in order; for pageSelected that is the page index.
QList<int> signalArgs(const QSignalSpy &spy)
{
    QList<int> args;
    for (const auto &call : spy)
        args.append(call.at(0).toInt());
    return args;
}

// Runs the repaints asked for so far: update() posts them, so nothing painted after this
// was asked for later.
void flushRepaints()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace

class TestThumbnailStrip : public QObject
{
    Q_OBJECT
  private slots:
    void geometry();
    void insertingPoint_data();
    void insertingPoint();
    void indexAtGaps();
    void clicks_data();
    void clicks();
    void pressInsideMultiSelection();
    void mouseInteractOffIgnoresClicks();
    void errorWhileShowingPageIsDisplayed();
    void notInteractiveStillScrolls();
    void keys_data();
    void keys();
    void viewChangeOnUserScrollOnly();
    void centerSelected_data();
    void centerSelected();
    void followsPagesMadeCurrentByTheProgram();
    void paintsOnlyVisibleCells();
    void thumbnailChangeRepaintsOnlyItsCell();
    void noRepaintWhileLocked();
    void currentCellHasRedFrame();
    void insertMarker();
    void autoScroll();
    void dropOfOwnDragRequestsAMove();
};

void TestThumbnailStrip::geometry()
{
    Fixture f(3);
    // Every cell shares the same x, so the cells form a single column, and each row lies
    // ThumbHeight + VertBorder below the previous one.
    QCOMPARE(f.strip->imageX(0), Strip::HorizBorder);
    QCOMPARE(f.strip->imageY(0), Strip::VertBorder);
    QCOMPARE(f.strip->imageX(2), Strip::HorizBorder);
    QCOMPARE(f.strip->imageY(2), Strip::VertBorder + 2 * (Strip::ThumbHeight + Strip::VertBorder));
    // Indexes outside 0..count-1 give 0 rather than failing.
    for (int bad : {-1, 3, 100}) {
        QCOMPARE(f.strip->imageX(bad), 0);
        QCOMPARE(f.strip->imageY(bad), 0);
    }
    // A top border of 10 plus 120 per row.
    QCOMPARE(f.strip->contentHeight(), 10 + 3 * 120);
    // Three cells fit: nothing to scroll.
    QCOMPARE(f.strip->verticalScrollBar()->maximum(), 0);

    // Pages added later extend the scroll range.
    for (int k = 0; k < 7; ++k)
        f.list->appendPage(5, 5, QImage::Format_RGB888);
    // With ten pages, the maximum is the content height minus what the viewport shows.
    QCOMPARE(f.strip->verticalScrollBar()->maximum(), 10 + 10 * 120 - f.vp()->height());
}

void TestThumbnailStrip::insertingPoint_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("viewY");
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<int>("expected");

    // A row spans 120 pixels of content: y 0 to 119 inserts before page 0, and y 120 inserts
    // before page 1.
    QTest::newRow("top of the first row") << 5 << 0 << QPoint(50, 0) << 0;
    QTest::newRow("last pixel of row 0") << 5 << 0 << QPoint(50, 119) << 0;
    QTest::newRow("first pixel of row 1") << 5 << 0 << QPoint(50, 120) << 1;
    QTest::newRow("row 2") << 5 << 0 << QPoint(10, 300) << 2;
    // A point right of the cell column inserts after the row it is level with: y 130 is row 1, so
    // the result is 2.
    QTest::newRow("right of the column: one more") << 5 << 0 << QPoint(104, 130) << 2;
    QTest::newRow("far right is still one more") << 5 << 0 << QPoint(1000, 130) << 2;
    QTest::newRow("below the last cell: count") << 3 << 0 << QPoint(50, 370) << 3;
    // Row 3 plus one for the right side would be 4, which is clamped to the page count of 3.
    QTest::newRow("never more than count") << 3 << 0 << QPoint(110, 390) << 3;
    // Content y is view y plus point y: 500 + 10 = 510, and 510 / 120 gives 4; 500 + 250 = 750
    // gives 6.
    QTest::newRow("scrolled") << 20 << 500 << QPoint(50, 10) << 4;
    QTest::newRow("scrolled, lower") << 20 << 500 << QPoint(50, 250) << 6;
    QTest::newRow("empty list") << 0 << 0 << QPoint(50, 50) << 0;
}

void TestThumbnailStrip::insertingPoint()
{
    QFETCH(int, count);
    QFETCH(int, viewY);
    QFETCH(QPoint, point);
    QFETCH(int, expected);
    Fixture f(count);
    f.strip->setViewY(viewY);
    // Confirms the scroll took, so the expected result is not checked against an unscrolled view.
    QCOMPARE(f.strip->viewY(), viewY);
    QCOMPARE(f.strip->insertingPoint(point.x(), point.y()), expected);
}

void TestThumbnailStrip::indexAtGaps()
{
    Fixture f(3);
    // Unlike insertingPoint, indexAt reports only points on a cell: cell 0 covers y 10 to 119 and
    // cell 1 starts at 130, while borders and gaps give -1.
    QCOMPARE(f.strip->indexAt(QPoint(50, 5)), -1); // border above the first cell
    QCOMPARE(f.strip->indexAt(QPoint(50, 10)), 0);
    QCOMPARE(f.strip->indexAt(QPoint(50, 119)), 0);
    QCOMPARE(f.strip->indexAt(QPoint(50, 125)), -1); // gap between cells
    QCOMPARE(f.strip->indexAt(QPoint(50, 130)), 1);
    QCOMPARE(f.strip->indexAt(QPoint(2, 50)), -1);   // left border
    QCOMPARE(f.strip->indexAt(QPoint(105, 50)), -1); // right of the column
    QCOMPARE(f.strip->indexAt(QPoint(50, 380)), -1); // below the last cell
}

void TestThumbnailStrip::clicks_data()
{
    // Steps: a page index, prefixed by 'c' for Ctrl or 's' for Shift.
    QTest::addColumn<QString>("steps");
    // The page that is current after the last click.
    QTest::addColumn<int>("expectedCurrent");
    // The selection in the order the list keeps it, which runs outward from the anchor for Shift
    // ranges.
    QTest::addColumn<QList<int>>("expectedSelection");
    // The page index of every pageSelected emission, one per click.
    QTest::addColumn<QList<int>>("expectedSignals");

    QTest::newRow("plain click") << "2" << 2 << QList<int>{2} << QList<int>{2};
    QTest::newRow("plain click replaces") << "0 3" << 3 << QList<int>{3} << QList<int>{0, 3};
    QTest::newRow("ctrl adds") << "1 c3" << 3 << QList<int>{1, 3} << QList<int>{1, 3};
    // Ctrl on a selected page removes it; current stays 3, and the click still emits 3.
    QTest::newRow("ctrl removes") << "1 c3 c1" << 3 << QList<int>{3} << QList<int>{1, 3, 3};
    QTest::newRow("shift range from previous click")
        << "1 s4" << 4 << QList<int>{1, 2, 3, 4} << QList<int>{1, 4};
    QTest::newRow("shift range upward from ctrl click")
        << "0 c4 s2" << 2 << QList<int>{4, 3, 2} << QList<int>{0, 4, 2};
    // With no earlier click, Shift selects just the clicked page.
    QTest::newRow("shift with nothing clicked") << "s2" << 2 << QList<int>{2} << QList<int>{2};
}

void TestThumbnailStrip::clicks()
{
    QFETCH(QString, steps);
    QFETCH(int, expectedCurrent);
    QFETCH(QList<int>, expectedSelection);
    QFETCH(QList<int>, expectedSignals);

    // Tall enough that all five cells, 610 pixels of content, show without scrolling, so every
    // cell centre is on screen.
    Fixture f(5, 700);
    QSignalSpy selects(f.list.get(), &PageList::pageSelected);
    for (const QString &step : steps.split(' ')) {
        Qt::KeyboardModifiers mods;
        QString index = step;
        if (step.startsWith('c'))
            mods = Qt::ControlModifier;
        else if (step.startsWith('s'))
            mods = Qt::ShiftModifier;
        // Removes the one-letter prefix before the index is read.
        if (mods != Qt::NoModifier)
            index = step.mid(1);
        f.click(index.toInt(), mods);
    }
    QCOMPARE(f.list->currentIndex(), expectedCurrent);
    QCOMPARE(f.list->multiSelection(), expectedSelection);
    QCOMPARE(signalArgs(selects), expectedSignals);
}

void TestThumbnailStrip::pressInsideMultiSelection()
{
    Fixture f(5, 700);
    f.click(1);
    f.click(3, Qt::ShiftModifier);
    QCOMPARE(f.list->multiSelection(), (QList<int>{1, 2, 3}));
    QSignalSpy selects(f.list.get(), &PageList::pageSelected);

    // The press keeps the whole selection, so a drag starting now carries all of it.
    QTest::mousePress(f.vp(), Qt::LeftButton, {}, f.centre(2));
    QCOMPARE(f.list->multiSelection(), (QList<int>{1, 2, 3}));
    // Current stays at the last clicked page, and nothing is emitted.
    QCOMPARE(f.list->currentIndex(), 3);
    QCOMPARE(selects.count(), 0);
    // Released without a drag: the page becomes the only selected one.
    QTest::mouseRelease(f.vp(), Qt::LeftButton, {}, f.centre(2));
    QCOMPARE(f.list->multiSelection(), QList<int>{2});
    QCOMPARE(signalArgs(selects), QList<int>{2});

    // A drag between press and release (mouse interaction switched off by the drag)
    // leaves the selection alone.
    f.click(4, Qt::ControlModifier);
    QTest::mousePress(f.vp(), Qt::LeftButton, {}, f.centre(2));
    // Turning mouse interaction off and back on while the button is down is enough for the release
    // to leave the selection alone.
    f.strip->setMouseInteractSelect(false);
    f.strip->setMouseInteractSelect(true);
    QTest::mouseRelease(f.vp(), Qt::LeftButton, {}, f.centre(2));
    QCOMPARE(f.list->multiSelection(), (QList<int>{2, 4}));

    // A press on a page outside the selection selects it at once.
    QTest::mousePress(f.vp(), Qt::LeftButton, {}, f.centre(0));
    QCOMPARE(f.list->multiSelection(), QList<int>{0});
    QTest::mouseRelease(f.vp(), Qt::LeftButton, {}, f.centre(0));
}

void TestThumbnailStrip::mouseInteractOffIgnoresClicks()
{
    Fixture f(3);
    f.click(0);
    QSignalSpy moves(f.strip.get(), &ThumbnailStrip::mouseMoved);
    // With mouse interaction off, plain and Ctrl clicks both leave the selection as it was.
    f.strip->setMouseInteractSelect(false);
    f.click(2);
    f.click(1, Qt::ControlModifier);
    QCOMPARE(f.list->multiSelection(), QList<int>{0});
    f.strip->setMouseInteractSelect(true);
    f.click(2);
    QCOMPARE(f.list->multiSelection(), QList<int>{2});

    // Moving with the left button held is reported; without a taker of moveSelectedRequested
    // it starts no drag.
    QTest::mousePress(f.vp(), Qt::LeftButton, {}, f.centre(2));
    // Built by hand so the event reports the left button as held.
    QMouseEvent move(QEvent::MouseMove, QPointF(f.centre(1)), f.vp()->mapToGlobal(QPointF(f.centre(1))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(f.vp(), &move);
    QTest::mouseRelease(f.vp(), Qt::LeftButton, {}, f.centre(1));
    // Exactly one mouseMoved for the one move event, with the held buttons as argument 0 and the
    // viewport position as argument 2.
    QCOMPARE(moves.count(), 1);
    QCOMPARE(moves.at(0).at(0).value<Qt::MouseButtons>(), Qt::MouseButtons(Qt::LeftButton));
    QCOMPARE(moves.at(0).at(2).toPoint(), f.centre(1));
}

void TestThumbnailStrip::errorWhileShowingPageIsDisplayed()
{
    Fixture f(20);
    RecordingPrompts fake;
    setPrompts(&fake);
    // Every selection now throws; the strip is expected to catch the error and show it through the
    // prompts.
    QObject::connect(f.list.get(), &PageList::pageSelected, f.list.get(),
                     [](int) { throw Error(QStringLiteral("无法读取页面图像")); });
    f.click(1);
    QTest::keyClick(f.strip.get(), Qt::Key_End);
    setPrompts(nullptr);

    // One error for the click and one for the End key.
    QCOMPARE(fake.errors.size(), 2);
    QVERIFY(fake.errors.first().startsWith(QStringLiteral("无法读取页面图像")));
    // The selection took place and the strip still follows it.
    QCOMPARE(f.list->currentIndex(), 19);
    // The strip scrolled to page 19 even though its pageSelected handler failed.
    QVERIFY(f.vp()->rect().contains(f.strip->cellRect(19)));
}

void TestThumbnailStrip::notInteractiveStillScrolls()
{
    Fixture f(30);
    f.click(0);
    // While not interactive, clicks and navigation keys change no selection and emit nothing.
    f.strip->setInteractive(false);
    QSignalSpy selects(f.list.get(), &PageList::pageSelected);
    f.click(2);
    QTest::keyClick(f.strip.get(), Qt::Key_Down);
    QTest::keyClick(f.strip.get(), Qt::Key_End);
    QCOMPARE(f.list->currentIndex(), 0);
    QCOMPARE(selects.count(), 0);

    // The wheel still scrolls.
    f.wheel(-120);
    QVERIFY(f.strip->viewY() > 0);

    f.strip->setInteractive(true);
    f.click(1);
    QCOMPARE(f.list->currentIndex(), 1);
}

void TestThumbnailStrip::keys_data()
{
    // Keys: Up, Down, PgUp, PgDn, Home, End, each optionally prefixed by S+ (Shift) or
    // C+ (Ctrl).
    QTest::addColumn<int>("start"); // selected first; -1 none
    QTest::addColumn<QString>("keys");
    QTest::addColumn<int>("expectedCurrent");
    QTest::addColumn<QList<int>>("expectedSelection");

    // Twenty pages in a 400-pixel strip, with three full rows visible.
    QTest::newRow("down") << 3 << "Down" << 4 << QList<int>{4};
    QTest::newRow("up") << 3 << "Up Up" << 1 << QList<int>{1};
    QTest::newRow("left and right step by one") << 3 << "Right Right Left" << 4 << QList<int>{4};
    QTest::newRow("up stops at the first") << 1 << "Up Up Up" << 0 << QList<int>{0};
    QTest::newRow("down stops at the last") << 18 << "Down Down Down" << 19 << QList<int>{19};
    // A page step moves by the number of fully visible rows, 3, so from 2 it lands on 5.
    QTest::newRow("page down by full rows") << 2 << "PgDn" << 5 << QList<int>{5};
    // Two steps of 3 from 10 give 4.
    QTest::newRow("page up by full rows") << 10 << "PgUp PgUp" << 4 << QList<int>{4};
    QTest::newRow("home") << 7 << "Home" << 0 << QList<int>{0};
    QTest::newRow("end") << 7 << "End" << 19 << QList<int>{19};
    // With no current page, Down goes to page 0 rather than 1.
    QTest::newRow("no current: down starts at 0") << -1 << "Down" << 0 << QList<int>{0};
    QTest::newRow("shift extends the range") << 3 << "S+Down S+Down" << 5 << QList<int>{3, 4, 5};
    // Shift moves the far end of the range while the start stays at the anchor, 3.
    QTest::newRow("shift back shrinks it") << 3 << "S+Down S+Down S+Up" << 4 << QList<int>{3, 4};
    // The range is listed from the anchor outward: 5, 4, 3.
    QTest::newRow("shift across the anchor") << 5 << "S+Up S+Up" << 3 << QList<int>{5, 4, 3};
    QTest::newRow("shift end") << 17 << "S+End" << 19 << QList<int>{17, 18, 19};
    QTest::newRow("ctrl adds each page") << 3 << "C+Down C+Down" << 5 << QList<int>{3, 4, 5};
    // Ctrl moves the current page without removing pages: back at 3, page 4 stays selected.
    QTest::newRow("ctrl back keeps them") << 3 << "C+Down C+Up" << 3 << QList<int>{3, 4};
    // A plain key drops the gathered pages and selects only the new current one.
    QTest::newRow("plain key collapses") << 3 << "C+Down Down" << 5 << QList<int>{5};
}

void TestThumbnailStrip::keys()
{
    QFETCH(int, start);
    QFETCH(QString, keys);
    QFETCH(int, expectedCurrent);
    QFETCH(QList<int>, expectedSelection);

    const QHash<QString, Qt::Key> names{
        {"Up", Qt::Key_Up},     {"Down", Qt::Key_Down}, {"PgUp", Qt::Key_PageUp}, {"PgDn", Qt::Key_PageDown},
        {"Home", Qt::Key_Home}, {"End", Qt::Key_End},   {"Left", Qt::Key_Left},   {"Right", Qt::Key_Right}};
    Fixture f(20, 400);
    // Checks the fixture's geometry before the page steps above rely on it.
    QCOMPARE(f.strip->fullyVisibleRows(), 3);
    if (start >= 0) {
        // The start page is selected and scrolled to before the spies start, so only the key
        // presses are counted.
        f.list->userSelect(start);
        f.strip->ensureVisible(start);
    }
    QSignalSpy selects(f.list.get(), &PageList::pageSelected);
    QSignalSpy views(f.strip.get(), &ThumbnailStrip::viewChanged);
    const QStringList presses = keys.split(' ');
    for (QString press : presses) {
        Qt::KeyboardModifiers mods;
        if (press.startsWith("S+"))
            mods = Qt::ShiftModifier;
        else if (press.startsWith("C+"))
            mods = Qt::ControlModifier;
        if (mods != Qt::NoModifier)
            press = press.mid(2);
        QVERIFY(names.contains(press));
        QTest::keyClick(f.strip.get(), names.value(press), mods);
    }

    QCOMPARE(f.list->currentIndex(), expectedCurrent);
    QCOMPARE(f.list->multiSelection(), expectedSelection);
    // Every key press emits one pageSelected and one viewChanged, even a press that stops at the
    // first or last page.
    QCOMPARE(selects.count(), presses.size());
    QCOMPARE(selects.last().at(0).toInt(), expectedCurrent);
    QCOMPARE(views.count(), presses.size());
    // The current cell is in view afterwards.
    const QRect cell = f.strip->cellRect(expectedCurrent);
    QVERIFY2(f.vp()->rect().contains(cell), qPrintable(QStringLiteral("cell at %1").arg(cell.y())));
}

void TestThumbnailStrip::viewChangeOnUserScrollOnly()
{
    Fixture f(30);
    QSignalSpy views(f.strip.get(), &ThumbnailStrip::viewChanged);

    f.wheel(-120);
    QVERIFY(f.strip->viewY() > 0);
    QCOMPARE(views.count(), 1);
    // A wheel turn reports ScrolledView.
    QCOMPARE(views.last().at(0).toInt(), int(ThumbnailStrip::ScrolledView));

    // The scroll bar moved by the operator.
    f.strip->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    // A scroll bar action counts as a user scroll too.
    QCOMPARE(views.count(), 2);

    QTest::keyClick(f.strip.get(), Qt::Key_End);
    // Key navigation reports NavigatedView instead.
    QCOMPARE(views.last().at(0).toInt(), int(ThumbnailStrip::NavigatedView));
    const int afterKeys = int(views.count());

    // Scrolling by the program is no user's view change.
    f.strip->setViewY(0);
    f.list->setCurrentIndex(15);
    f.strip->centerSelected();
    QVERIFY(f.strip->viewY() > 0);
    QCOMPARE(views.count(), afterKeys);
}

void TestThumbnailStrip::centerSelected_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<QString>("where"); // "middle", "top", "bottom"
    QTest::newRow("middle page") << 10 << "middle";
    QTest::newRow("first page stays at the top") << 0 << "top";
    QTest::newRow("last page at the end of the range") << 19 << "bottom";
}

void TestThumbnailStrip::centerSelected()
{
    QFETCH(int, current);
    QFETCH(QString, where);
    Fixture f(20);
    f.list->setCurrentIndex(current);
    f.strip->centerSelected();
    const int h = f.vp()->height();
    if (where == "middle") {
        // Centring puts the middle of the cell at the middle of the viewport, at cell top +
        // ThumbHeight / 2 - h / 2. For pages near either end, the view is held at 0 or at
        // contentHeight - h.
        QCOMPARE(f.strip->viewY(), f.strip->imageY(current) + Strip::ThumbHeight / 2 - h / 2);
        const QRect cell = f.strip->cellRect(current);
        QVERIFY(qAbs(cell.center().y() - h / 2) <= 1);
    } else if (where == "top") {
        QCOMPARE(f.strip->viewY(), 0);
    } else {
        QCOMPARE(f.strip->viewY(), f.strip->contentHeight() - h);
    }
}

void TestThumbnailStrip::followsPagesMadeCurrentByTheProgram()
{
    Fixture f(20);
    // Scanned pages are appended and each becomes current: the strip keeps it in view.
    for (int k = 0; k < 3; ++k)
        f.list->appendPage(30, 40, QImage::Format_RGB888);
    // Twenty pages plus three appended: the last one, index 22, is current.
    QCOMPARE(f.list->currentIndex(), 22);
    QVERIFY(f.vp()->rect().contains(f.strip->cellRect(22)));

    // The operator scrolls away; repaints and layout changes do not pull the view back.
    f.wheel(240);
    const int away = f.strip->viewY();
    QVERIFY(!f.vp()->rect().contains(f.strip->cellRect(22)));
    f.list->updateThumbnail(22);
    f.list->refresh();
    QCOMPARE(f.strip->viewY(), away);

    f.list->setCurrentIndex(0);
    // Making a page current from the program brings it into view again, here page 0 at the top.
    QCOMPARE(f.strip->viewY(), 0);
}

void TestThumbnailStrip::paintsOnlyVisibleCells()
{
    Fixture f(1000);
    std::set<int> painted;
    // The hook is told the index of each cell it paints.
    f.strip->setCellPaintHook([&](int i) { painted.insert(i); });
    // At 120 pixels per row, 60000 puts the view around row 500 of 1000.
    f.strip->setViewY(60000);
    // Cleared after scrolling, so only the repaint below is counted.
    painted.clear();
    f.vp()->repaint();

    QVERIFY(!painted.empty());
    const int h = f.vp()->height();
    // At most the rows that fit the viewport plus two partly shown ones.
    QVERIFY(int(painted.size()) <= h / (Strip::ThumbHeight + Strip::VertBorder) + 2);
    for (int i : painted) {
        // Four extra pixels on the right and bottom are allowed around each painted cell.
        const QRect cell = f.strip->cellRect(i).adjusted(0, 0, 4, 4);
        QVERIFY2(cell.intersects(f.vp()->rect()), qPrintable(QString::number(i)));
    }
    // Every cell that shows is painted.
    for (int i = 0; i < 1000; ++i)
        if (f.strip->cellRect(i).intersects(f.vp()->rect()))
            QVERIFY2(painted.count(i), qPrintable(QString::number(i)));

    // The very end of the range paints the last page.
    f.strip->setViewY(f.strip->verticalScrollBar()->maximum());
    painted.clear();
    f.vp()->repaint();
    QVERIFY(painted.count(999));
    // Page 990 lies several rows above the last one and is not painted.
    QVERIFY(!painted.count(990));
}

void TestThumbnailStrip::thumbnailChangeRepaintsOnlyItsCell()
{
    Fixture f(3);
    std::set<int> painted;
    f.strip->setCellPaintHook([&](int i) { painted.insert(i); });
    // Runs the initial paints first, so they are not counted.
    flushRepaints();
    painted.clear();
    f.list->updateThumbnail(1);
    // The repaint is posted, hence the polling wait.
    QTRY_VERIFY_WITH_TIMEOUT(!painted.empty(), 2000);
    QCOMPARE(painted, std::set<int>{1});
}

void TestThumbnailStrip::noRepaintWhileLocked()
{
    Fixture f(5);
    f.list->setCurrentIndex(1);
    std::set<int> painted;
    f.strip->setCellPaintHook([&](int i) { painted.insert(i); });
    flushRepaints();
    painted.clear();

    // While locked, the deletion, the thumbnail change and the current-page change cause no
    // paints, even after posted events have run.
    f.list->lockUpdate();
    f.list->deletePage(0);
    f.list->updateThumbnail(1);
    f.list->setCurrentIndex(2);
    flushRepaints();
    QVERIFY(painted.empty());
    f.list->unlockUpdate();
    // After unlocking, all four remaining pages are painted, and the content height covers four
    // rows.
    QTRY_VERIFY_WITH_TIMEOUT(painted.size() == 4, 2000);
    QCOMPARE(f.strip->contentHeight(), 10 + 4 * 120);
}

void TestThumbnailStrip::currentCellHasRedFrame()
{
    Fixture f(3);
    f.list->setCurrentIndex(1);
    f.list->userToggle(2); // 2 joins; 2 becomes current
    f.list->userToggle(1); // 1 leaves; 2 stays current, alone
    f.list->userToggle(0); // 0 joins and becomes current; 2 is selected, not current
    QCOMPARE(f.list->currentIndex(), 0);
    QCOMPARE(f.list->multiSelection(), (QList<int>{2, 0}));
    // Lets the pending paints run before the viewport is grabbed.
    QApplication::processEvents();
    const QImage shot = f.vp()->grab().toImage().convertToFormat(QImage::Format_RGB888);

    const QColor red(255, 0, 0);
    // The fill of a cell that is not selected.
    const QColor unselectedFill(181, 181, 255);
    // Selected cells, whether current or not, are filled with the palette's button colour.
    const QColor selectedFill = f.strip->palette().color(QPalette::Button);
    auto at = [&](int index, int dx, int dy) {
        const QRect cell = f.strip->cellRect(index);
        return shot.pixelColor(cell.x() + dx, cell.y() + dy);
    };
    // The frame covers the 4 outer pixels on every side of the current cell.
    for (int d : {0, 3}) {
        // d values of 0 and 3 are the outermost and innermost frame pixels on each side.
        QCOMPARE(at(0, d, 50), red);
        QCOMPARE(at(0, Strip::ThumbWidth - 1 - d, 50), red);
        QCOMPARE(at(0, 50, d), red);
        QCOMPARE(at(0, 50, Strip::ThumbHeight - 1 - d), red);
    }
    // Just inside the frame, the selected fill shows.
    QCOMPARE(at(0, 4, 4), selectedFill);
    // No red frame on the other cells; fills by selection.
    QVERIFY(at(1, 0, 50) != red);
    QVERIFY(at(2, 0, 50) != red);
    // Pixel (1,1) of an unselected cell has the unselected fill.
    QCOMPARE(at(1, 1, 1), unselectedFill);
    QCOMPARE(at(2, 4, 4), selectedFill);
    // The thumbnail (a dark page) sits inside the cell.
    QVERIFY(at(1, 50, 45).value() < 60);
}

void TestThumbnailStrip::insertMarker()
{
    Fixture f(3);
    f.strip->setInsertMarker(1);
    QApplication::processEvents();
    QImage shot = f.vp()->grab().toImage().convertToFormat(QImage::Format_RGB888);
    // Marker 1 is drawn at the top of cell 1, in viewport coordinates.
    const int y = f.strip->imageY(1) - f.strip->viewY();
    const int x = f.strip->imageX(1);
    QCOMPARE(shot.pixelColor(x + 50, y), QColor(255, 0, 0));
    // The line reaches x + 11 but not x + 5, so it starts a few pixels inside the cell's left
    // edge.
    QCOMPARE(shot.pixelColor(x + 11, y), QColor(255, 0, 0));
    QVERIFY(shot.pixelColor(x + 5, y) != QColor(255, 0, 0));

    // The end of the document: the line goes below the last cell.
    f.strip->setInsertMarker(3);
    QApplication::processEvents();
    shot = f.vp()->grab().toImage().convertToFormat(QImage::Format_RGB888);
    // Half a border below the bottom of the last cell.
    const int below = f.strip->imageY(2) + Strip::ThumbHeight + Strip::VertBorder / 2 - f.strip->viewY();
    QCOMPARE(shot.pixelColor(x + 50, below), QColor(255, 0, 0));

    // Moving pages lays the strip out again and removes the line.
    f.list->movePage(0, 2);
    // -1 means no marker.
    QCOMPARE(f.strip->insertMarker(), -1);
}

void TestThumbnailStrip::autoScroll()
{
    Fixture f(1000);
    const int h = f.vp()->height();
    // Points 10 pixels from the bottom and top edges, and one in the middle.
    const QPoint nearBottom(50, h - 10), nearTop(50, 10), middle(50, h / 2);

    // Each step near an edge scrolls by 100 pixels and returns true; in the middle it does not
    // scroll and returns false.
    QVERIFY(f.strip->autoScrollStep(nearBottom));
    QCOMPARE(f.strip->viewY(), 100);
    QVERIFY(f.strip->autoScrollStep(nearTop));
    QCOMPARE(f.strip->viewY(), 0);
    QVERIFY(!f.strip->autoScrollStep(middle));
    // The scroll bar is part of the strip; right of it is not.
    QScrollBar *bar = f.strip->verticalScrollBar();
    // The centre of the scroll bar, mapped into viewport coordinates, lies right of the viewport.
    const int overBar = f.vp()->mapFrom(f.strip.get(), bar->mapTo(f.strip.get(), bar->rect().center())).x();
    QVERIFY(overBar >= f.vp()->width());
    QVERIFY(f.strip->autoScrollStep(QPoint(overBar, h - 10)));
    QCOMPARE(f.strip->viewY(), 100);
    QVERIFY(f.strip->autoScrollStep(QPoint(overBar, 10)));
    // Five pixels right of the strip, given in viewport coordinates, no step is taken.
    QVERIFY(!f.strip->autoScrollStep(QPoint(f.strip->width() + 5 - f.vp()->geometry().x(), h - 10)));
    // The period starts at 250.
    QCOMPARE(f.strip->autoScrollInterval(), 250);

    // Every fifth step in a row shortens the period to 3/4, up to the fiftieth.
    QList<int> periods;
    for (int step = 1; step <= 60; ++step) {
        QVERIFY(f.strip->autoScrollStep(nearBottom));
        if (step % 5 == 0)
            periods.append(f.strip->autoScrollInterval());
    }
    // Each value is the previous one times 3/4, rounded: 250 gives 187.5, so 188; 188 gives 141;
    // 141 gives 105.75, so 106. After the fiftieth step it stays at 15.
    QCOMPARE(periods, (QList<int>{188, 141, 106, 80, 60, 45, 34, 26, 20, 15, 15, 15}));
    // The view stood at 0 after the earlier step back up, and 60 steps of 100 give 6000.
    QCOMPARE(f.strip->viewY(), 6000);
    // A tick without a step restores the period.
    QVERIFY(!f.strip->autoScrollStep(middle));
    QCOMPARE(f.strip->autoScrollInterval(), 250);
}

void TestThumbnailStrip::dropOfOwnDragRequestsAMove()
{
    Fixture f(5);
    const QPoint pos = f.centre(2);
    // Enters, moves over page 2 and leaves; returns true only when both the enter and the move
    // were accepted.
    auto enterAndMove = [&](const QMimeData &mime) {
        QDragEnterEvent enter(pos, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(f.vp(), &enter);
        QDragMoveEvent move(pos, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(f.vp(), &move);
        QDragLeaveEvent leave;
        QApplication::sendEvent(f.vp(), &leave);
        return enter.isAccepted() && move.isAccepted();
    };
    // The test owns the drag data the strip makes.
    const std::unique_ptr<QMimeData> ownPages(f.strip->makeDragData());
    const QMimeData &pages = *ownPages;
    // The same kind of drag started by another strip (another window, another running copy
    // of the program).
    ThumbnailStrip otherStrip(*f.list);
    const std::unique_ptr<QMimeData> foreignPages(otherStrip.makeDragData());
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.tif"))});

    int dropAt = -1;
    // Nobody moves pages yet: the strip refuses the drop.
    QVERIFY(!enterAndMove(pages));
    QCOMPARE(f.strip->insertMarker(), -1);

    QObject::connect(f.strip.get(), &ThumbnailStrip::moveSelectedRequested, f.strip.get(),
                     [&](int insertAt) { dropAt = insertAt; });
    // Once a receiver is connected, files and another strip's pages are still refused.
    QVERIFY(!enterAndMove(files));
    QVERIFY(!enterAndMove(*foreignPages));
    QCOMPARE(f.strip->insertMarker(), -1);
    // A drop of foreign pages is not accepted and asks for no move.
    QDropEvent foreignDrop(QPointF(pos), Qt::MoveAction, foreignPages.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(f.vp(), &foreignDrop);
    QVERIFY(!foreignDrop.isAccepted());
    QCOMPARE(dropAt, -1);
    QVERIFY(enterAndMove(pages));
    QCOMPARE(f.strip->insertMarker(), 2); // the insertion line shows where the pages go

    // A fresh enter before the drop, since the helper ended with a leave.
    QDragEnterEvent enter(pos, Qt::MoveAction, &pages, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(f.vp(), &enter);
    QDropEvent drop(QPointF(pos), Qt::MoveAction, &pages, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(f.vp(), &drop);
    QVERIFY(drop.isAccepted());
    // The drop over the centre of cell 2 asks to move the selected pages so they are inserted at
    // 2.
    QCOMPARE(dropAt, 2);
}

// A full QApplication, since widgets are shown.
QTEST_MAIN(TestThumbnailStrip)
#include "test_thumbnailstrip.moc"

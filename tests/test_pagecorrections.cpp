// The corrections of the current page on its working copy, without any view: quarter turns,
// crop, whitening the selection, brightness and contrast, an effect's accepted settings,
// undo, the write-back that refuses another page's image, and a large page corrected while
// its pixels are still decoded.
#include "core/common/Error.h"
#include "core/document/PageList.h"
#include "core/editing/PageCorrections.h"
#include "core/editing/WorkingCopy.h"
#include "core/editing/WorkingPage.h"
#include "core/imageops/ImageOps.h"
#include "core/page/PageImage.h"
#include "core/store/PageStore.h"
#include "core/store/UndoStore.h"
#include "support/ImageFixtures.h"
#include "support/WriterPages.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace dz;
using namespace dz::test;

namespace
{

// The page list with its pages, the current page's working copy and its corrections; the
// copy is shown at `zoom` per cent.
struct Editing {
    // Members are built in the order they are declared: the temporary folder exists before the
    // store is opened in it, the store exists before the page list and the undo store, and the
    // working copy and working page exist before the corrections that use them.
    QTemporaryDir tmp;
    PageStore store{tmp.path()};
    PageList pages{store};
    WorkingCopy copy;
    double zoom = 100;
    // The working page reads the zoom through a lambda that captures `this`, so a later change to
    // `zoom` reaches it without rebuilding anything. The lambda must not outlive this Editing.
    WorkingPage page{pages, copy, [this] { return zoom; }};
    UndoStore undo{store};
    PageCorrections corrections{page, undo};

    // Each image is prepared in the store and inserted at the current count, which appends it, so
    // page k holds images[k]. Page 0 is then selected, so the copy holds a page before any
    // correction runs.
    explicit Editing(const QList<QImage> &images, double zoomPercent = 100) : zoom(zoomPercent)
    {
        for (const QImage &image : images)
            pages.insertPrepared(pages.count(), preparePage(store, image));
        select(0);
    }
    // The operator selects page `index`: it becomes current and goes into the copy.
    void select(int index)
    {
        pages.userSelect(index);
        // Both steps are needed. userSelect only makes the page current in the list, and show
        // loads it into the copy; storeRefusesAnotherPagesImage calls only the first of them so
        // that the two disagree.
        page.show(index);
    }
    // Converting to the view format lets the stored page be compared directly with the copy's
    // image and with toViewFormat fixtures, whatever format the list keeps.
    QImage stored(int index) const { return toViewFormat(pages.image(index)); }
};

} // namespace

class PageCorrectionsTest : public QObject
{
    Q_OBJECT
  private Q_SLOTS:
    void quarterTurnsAndUndo_data();
    void quarterTurnsAndUndo();
    void cropToTheSelection();
    void cropWithoutSelectionLeavesTheDocumentUnchanged();
    void whitenSelection_data();
    void whitenSelection();
    void brightnessContrastOnlyInTheSelection();
    void effectOnTheSelectionAndUndo();
    void undoBelongsToItsPage();
    void storeRefusesAnotherPagesImage();
    void editKeepsTheSelectionInsideTheImage();
    void correctionWhileALargePageIsDecoded();
};

// Each row gives the argument passed to quarterTurn. The test below treats a positive count as
// counter-clockwise.
void PageCorrectionsTest::quarterTurnsAndUndo_data()
{
    QTest::addColumn<int>("turns");
    QTest::newRow("left") << 1;
    QTest::newRow("right") << -1;
}

void PageCorrectionsTest::quarterTurnsAndUndo()
{
    QFETCH(int, turns);
    const QImage page = colourFixture(60, 40, 3);
    Editing e({page});
    const QImage thumbnailBefore = e.pages.thumbnail(0);
    e.corrections.quarterTurn(turns);
    const QImage turned = imageops::rotateQuarterTurns(page, turns);
    // A 60 x 40 page turned a quarter either way becomes 40 x 60.
    QCOMPARE(e.stored(0).size(), QSize(40, 60));
    QCOMPARE(imageDifference(e.stored(0), turned), QString());
    QCOMPARE(imageDifference(e.copy.image(), turned), QString());
    // The thumbnail is rebuilt along with the page, so its size is the old thumbnail's size
    // transposed.
    QCOMPARE(e.pages.thumbnail(0).size(), thumbnailBefore.size().transposed());
    // Counter-clockwise, the top-right corner goes to the top left.
    const QPoint corner = turns > 0 ? QPoint(0, 0) : QPoint(39, 59);
    QCOMPARE(e.stored(0).pixel(corner), toViewFormat(page).pixel(59, 0));
    // A single undo brings back the stored page exactly as it was before the turn.
    e.corrections.undo();
    QCOMPARE(imageDifference(e.stored(0), toViewFormat(page)), QString());
}

void PageCorrectionsTest::cropToTheSelection()
{
    const QImage page = colourFixture(50, 30, 1);
    Editing e({page});
    // The spy is created before the selection is made, so it counts the user's selection and also
    // the change the crop makes when it moves the selection into the cropped frame. That is why
    // the check below expects at least 2.
    QSignalSpy selections(&e.copy, &WorkingCopy::selectionChanged);
    // The right and bottom arguments are exclusive: (10, 5) to (30, 25) is the 20 x 20 block that
    // copy(10, 5, 20, 20) takes from the page.
    e.copy.select(10, 5, 30, 25);
    e.corrections.crop();
    QCOMPARE(imageDifference(e.stored(0), toViewFormat(page).copy(10, 5, 20, 20)), QString());
    QVERIFY(e.copy.hasSelection());
    // After the crop, the selection covers the whole cropped page, starting at the origin.
    QCOMPARE(e.copy.selectedRect(), QRect(0, 0, 20, 20));
    QVERIFY(selections.count() >= 2);
    e.corrections.undo();
    QCOMPARE(e.stored(0).size(), QSize(50, 30));
}

void PageCorrectionsTest::cropWithoutSelectionLeavesTheDocumentUnchanged()
{
    Editing e({colourFixture(50, 30, 1)});
    // The page is marked saved first, so changedSinceSaved below tells only whether the crop
    // touched the document.
    e.pages.markSaved();
    e.corrections.crop();
    QVERIFY(!e.pages.changedSinceSaved());
    // With no selection, the crop changes no page, and afterwards the copy reports a selection of
    // the whole 50 x 30 page.
    QCOMPARE(e.copy.selectedRect(), QRect(0, 0, 50, 30));
    QVERIFY(e.copy.hasSelection());
}

void PageCorrectionsTest::whitenSelection_data()
{
    QTest::addColumn<QRect>("selection");
    QTest::newRow("a rectangle") << QRect(5, 5, 10, 8);
    // A default QRect is empty with left and top 0 and right and bottom -1, so no selection is
    // made and the loops building `expected` never run: the page must come back unchanged.
    QTest::newRow("none") << QRect();
}

void PageCorrectionsTest::whitenSelection()
{
    QFETCH(QRect, selection);
    const QImage page = toViewFormat(colourFixture(40, 30, 2));
    Editing e({page});
    e.pages.markSaved();
    if (!selection.isEmpty())
        e.copy.select(selection.left(), selection.top(), selection.right() + 1, selection.bottom() + 1);
    e.corrections.whitenSelection();
    QImage expected = page;
    for (int y = selection.top(); y <= selection.bottom(); ++y)
        for (int x = selection.left(); x <= selection.right(); ++x)
            expected.setPixel(x, y, qRgb(255, 255, 255));
    QCOMPARE(imageDifference(e.stored(0), expected), QString());
    // The document counts as changed only when a rectangle was really whitened.
    QCOMPARE(e.pages.changedSinceSaved(), !selection.isEmpty());
}

void PageCorrectionsTest::brightnessContrastOnlyInTheSelection()
{
    const QImage page = toViewFormat(colourFixture(40, 30, 4));
    Editing e({page});
    // Selects the left half, columns 0 to 19 of the 40.
    e.copy.select(0, 0, 20, 30);
    e.corrections.brightnessContrast(40, 20);
    const QImage result = e.stored(0);
    // The unselected right half must stay identical to the page, and the selected left half must
    // differ from it somewhere.
    QCOMPARE(imageDifference(result.copy(20, 0, 20, 30), page.copy(20, 0, 20, 30)), QString());
    QVERIFY(maxDifference(result.copy(0, 0, 20, 30), page.copy(0, 0, 20, 30)) > 0);

    // An empty copy (no page) is left alone and takes no undo copy.
    e.page.blank();
    e.corrections.brightnessContrast(40, 20);
    QCOMPARE(e.copy.size(), QSize(1, 1));
}

void PageCorrectionsTest::effectOnTheSelectionAndUndo()
{
    const QImage page = toViewFormat(colourFixture(40, 30, 7));
    Editing e({page});
    RotateSettings mirror;
    mirror.flipHorizontal = true;
    // The rectangle is passed in directly rather than taken from the copy's selection. A
    // horizontal flip of it mirrors the left half within itself.
    e.corrections.applyEffect(mirror, QRect(0, 0, 20, 30));
    // store writes the copy back into the current page of the list, so stored(0) reflects the
    // effect.
    e.page.store();
    QImage expected = page;
    // The expected image is the original with only its left 20 columns replaced by their
    // horizontal mirror.
    const QImage left = page.copy(0, 0, 20, 30).mirrored(true, false);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 20; ++x)
            expected.setPixel(x, y, left.pixel(x, y));
    QCOMPARE(imageDifference(e.stored(0), expected), QString());
    e.corrections.undo();
    QCOMPARE(imageDifference(e.stored(0), page), QString());
}

void PageCorrectionsTest::undoBelongsToItsPage()
{
    const QImage first = toViewFormat(colourFixture(30, 20, 5));
    const QImage second = toViewFormat(colourFixture(30, 20, 6));
    Editing e({first, second});
    e.corrections.quarterTurn(1);
    // Selecting page 1 loads it into the copy, while the recorded turn still belongs to page 0.
    // The undo that follows must not apply page 0's record to page 1.
    e.select(1);
    e.corrections.undo(); // the copy is the first page's: the second stays as it is
    QCOMPARE(imageDifference(e.stored(1), second), QString());
    e.select(0);
    // Back on page 0, the same undo applies and restores the first page.
    e.corrections.undo();
    QCOMPARE(imageDifference(e.stored(0), first), QString());
}

void PageCorrectionsTest::storeRefusesAnotherPagesImage()
{
    const QImage first = toViewFormat(colourFixture(30, 20, 5));
    const QImage second = toViewFormat(colourFixture(30, 20, 6));
    Editing e({first, second});
    // The copy holds page 0 turned, while the list's current page moves to 1 without show. store
    // must throw dz::Error and leave both stored pages as they were.
    e.copy.setImage(imageops::rotateQuarterTurns(first, 1));
    e.pages.userSelect(1); // current, but not yet in the copy
    QVERIFY_THROWS_EXCEPTION(dz::Error, e.page.store());
    QCOMPARE(imageDifference(e.stored(1), second), QString());
    QCOMPARE(imageDifference(e.stored(0), first), QString());
}

void PageCorrectionsTest::editKeepsTheSelectionInsideTheImage()
{
    // No Editing is used here: a WorkingCopy on its own clips its selection when its image is
    // replaced.
    WorkingCopy copy;
    copy.assign(colourFixture(40, 30, 1));
    // This selection is the 20 x 20 bottom-right quarter of the 40 x 30 image.
    copy.select(20, 10, 40, 30);
    QSignalSpy selections(&copy, &WorkingCopy::selectionChanged);
    // A 30 x 20 image cuts the selection to x 20..29 and y 10..19, which is (20, 10, 10, 10), and
    // emits one selectionChanged.
    copy.setImage(colourFixture(30, 20, 1));
    QCOMPARE(copy.selectedRect(), QRect(20, 10, 10, 10));
    QCOMPARE(selections.count(), 1);
    // A 10 x 10 image lies wholly left of x = 20, so nothing of the selection remains, and a
    // second signal fires.
    copy.setImage(colourFixture(10, 10, 1));
    QVERIFY(!copy.hasSelection());
    QCOMPARE(selections.count(), 2);
}

void PageCorrectionsTest::correctionWhileALargePageIsDecoded()
{
    const QImage first = colourFixture(1800, 1300, 3);
    // The second page is mirrored so that its pixels cannot pass for the first page's, and both
    // are large enough that a 25 per cent zoom makes the copy start loading.
    const QImage second = colourFixture(1700, 1400, 3).mirrored(true, false);
    Editing e({first, second}, 25);
    e.select(1);
    QVERIFY(e.copy.isLoading()); // the reduced copy stands in so far
    // While loading, the copy already reports the full page size, not the size of its reduced
    // pixels.
    QCOMPARE(e.copy.size(), QSize(1700, 1400));
    e.corrections.quarterTurn(-1);
    // The turn must act on the full pixels: the stored page equals the whole original turned, not
    // a turned reduced copy.
    QCOMPARE(imageDifference(e.stored(1), toViewFormat(imageops::rotateQuarterTurns(second, -1))), QString());
    e.corrections.undo();
    QCOMPARE(imageDifference(e.stored(1), toViewFormat(second)), QString());
    // Page 0 must be untouched by the turn and the undo done on page 1.
    QCOMPARE(imageDifference(e.stored(0), toViewFormat(first)), QString());

    // Left alone, the pixels arrive on their own.
    e.select(0);
    QVERIFY(e.copy.isLoading());
    // QTRY_VERIFY_WITH_TIMEOUT keeps processing events for up to 10 seconds until the decode
    // finishes. After that the copy holds page 0's full pixels.
    QTRY_VERIFY_WITH_TIMEOUT(!e.copy.isLoading(), 10000);
    QCOMPARE(imageDifference(e.copy.image(), toViewFormat(first)), QString());
}

// QTEST_GUILESS_MAIN builds a main with a QCoreApplication only. The moc include is needed because
// a Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(PageCorrectionsTest)
#include "test_pagecorrections.moc"

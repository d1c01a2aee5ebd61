// The corrections of the current page through the window's commands: quarter turns, crop,
// clearing the selection, quick contrast and undo, with the undo copy tied to its page,
// and the written document carrying the corrections.
#include "app/CorrectionCommands.h"
#include "app/MainWindow.h"
#include "app/SaveCommands.h"
#include "core/document/DocumentRules.h"
#include "core/document/PageList.h"
#include "core/imageops/ImageOps.h"
#include "core/page/PageImage.h"
#include "support/ShownWindow.h"
#include "support/WriterPages.h"

#include <QApplication>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <tiffio.h>

using namespace dz::test;
using dz::MainWindow;
using dz::PageList;

namespace
{

// A page whose every pixel differs from its neighbours, so a wrong turn or offset shows.
QImage colourPage(int w, int h)
{
    return colourFixture(w, h, 3);
}

QImage monoPage(int w, int h)
{
    return monoFixture(w, h, 5);
}

using Window = PromptedWindow;

} // namespace

class MainWindowCorrectionsTest : public QObject
{
    Q_OBJECT
  private slots:
    void quarterTurns_data();
    void quarterTurns();
    void turnSwapsTheSides();
    void turnRefreshesTheThumbnail();
    void cropToTheSelection();
    void cropWithoutSelection();
    void clearSelection_data();
    void clearSelection();
    void quickContrast_data();
    void quickContrast();
    void quickContrastOnAnEmptyViewDoesNothing();
    void undoRestoresTheStateBeforeTheLastCorrection();
    void undoBelongsToItsPage();
    void writeBackOfUnchangedPixelsIsNoChange_data();
    void writeBackOfUnchangedPixelsIsNoChange();
    void savedDocumentCarriesTheCorrections();
    void rectangleDrawnWithTheMouseIsCropped();
    void correctionRightAfterSelectingALargePage();
};

// A turn and its reverse, and four turns the same way, give the start image back.
void MainWindowCorrectionsTest::quarterTurns_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<QStringList>("commands");
    const QStringList backAndForth{"acRotateLeft90", "acRotateRight90"};
    const QStringList fourLeft(4, "acRotateLeft90");
    const QStringList fourRight(4, "acRotateRight90");
    for (const auto &[name, image] :
         {std::pair{"colour", colourPage(61, 37)}, std::pair{"1-bit, odd width", monoPage(77, 45)}}) {
        QTest::addRow("%s, left and right", name) << image << backAndForth;
        QTest::addRow("%s, four left", name) << image << fourLeft;
        QTest::addRow("%s, four right", name) << image << fourRight;
    }
}

void MainWindowCorrectionsTest::quarterTurns()
{
    QFETCH(QImage, image);
    QFETCH(QStringList, commands);
    Window w;
    w.load({image});
    const QImage start = w.view();
    for (const QString &command : commands)
        w.run(qPrintable(command));
    QCOMPARE(w.view(), start);
    QCOMPARE(w.stored(0), start);
    QCOMPARE(w.view().format(), start.format());
    QVERIFY(w.prompts.boxes.isEmpty());
}

void MainWindowCorrectionsTest::turnSwapsTheSides()
{
    Window w;
    const QImage page = colourPage(600, 800);
    w.load({page});
    w.run("acRotateLeft90"); // counter-clockwise: the top-right corner goes to the top left
    QCOMPARE(w.view().size(), QSize(800, 600));
    QCOMPARE(w.view().pixel(0, 0), page.pixel(599, 0));
    QCOMPARE(w.pages().imageWidth(0), 800);
    w.run("acRotateRight90");
    w.run("acRotateRight90"); // clockwise: the top-left corner goes to the top right
    QCOMPARE(w.view().size(), QSize(800, 600));
    QCOMPARE(w.view().pixel(799, 0), page.pixel(0, 0));
}

void MainWindowCorrectionsTest::turnRefreshesTheThumbnail()
{
    Window w;
    w.load({colourPage(300, 120)});
    const QImage before = w.pages().thumbnail(0);
    QSignalSpy changed(&w.pages(), &PageList::thumbnailChanged);
    w.run("acRotateRight90");
    QCOMPARE(changed.size(), 1);
    const QImage after = w.pages().thumbnail(0);
    QCOMPARE(after.size(), before.size().transposed());
    QCOMPARE(after, dz::imageops::rotateQuarterTurns(before, -1));
}

void MainWindowCorrectionsTest::cropToTheSelection()
{
    Window w;
    const QImage page = colourPage(700, 500);
    w.load({page});
    pageView(*w)->select(100, 50, 500, 350);
    w.run("actCutPicture");
    QCOMPARE(w.view().size(), QSize(400, 300));
    QCOMPARE(w.view(), page.copy(100, 50, 400, 300));
    QVERIFY(pageView(*w)->hasSelection());
    QCOMPARE(pageView(*w)->selectedRect(), QRect(0, 0, 400, 300));
    QCOMPARE(w.stored(0), page.copy(100, 50, 400, 300));
    QCOMPARE(pageView(*w)->paintLockCount(), 0);

    // A 1-bit page stays 1-bit, also cut at an x inside a byte.
    Window m;
    const QImage mono = monoPage(300, 200);
    m.load({mono});
    pageView(*m)->select(13, 7, 13 + 101, 7 + 60);
    m.run("actCutPicture");
    QCOMPARE(m.view(), dz::normalizeMono(mono.copy(13, 7, 101, 60)));
}

void MainWindowCorrectionsTest::cropWithoutSelection()
{
    Window w;
    const QImage page = colourPage(320, 240);
    w.load({page});
    w.run("actCutPicture");
    QCOMPARE(w.view(), page);
    QVERIFY(pageView(*w)->hasSelection());
    QCOMPARE(pageView(*w)->selectedRect(), QRect(0, 0, 320, 240));
}

void MainWindowCorrectionsTest::clearSelection_data()
{
    QTest::addColumn<QImage>("page");
    QTest::addColumn<QRect>("selection"); // empty: none
    QTest::newRow("colour, no selection") << colourPage(90, 70) << QRect();
    QTest::newRow("colour, rectangle") << colourPage(90, 70) << QRect(10, 20, 30, 15);
    QTest::newRow("1-bit, rectangle inside bytes") << monoPage(90, 70) << QRect(3, 5, 21, 9);
}

void MainWindowCorrectionsTest::clearSelection()
{
    QFETCH(QImage, page);
    QFETCH(QRect, selection);
    Window w;
    w.load({page});
    const QImage before = w.view();
    if (!selection.isEmpty())
        pageView(*w)->select(selection.left(), selection.top(), selection.right() + 1,
                             selection.bottom() + 1);
    w.run("actEaseBlack");
    const QImage after = w.view();
    QCOMPARE(after.format(), before.format());
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x) {
            const QRgb expected = selection.contains(x, y) ? qRgb(255, 255, 255) : before.pixel(x, y);
            if (after.pixel(x, y) != expected)
                QFAIL(qPrintable(QStringLiteral("pixel %1,%2").arg(x).arg(y)));
        }
    QCOMPARE(w.stored(0), after);
}

void MainWindowCorrectionsTest::quickContrast_data()
{
    QTest::addColumn<QImage>("page");
    QTest::addColumn<QRect>("selection");
    QTest::newRow("colour") << colourPage(64, 48) << QRect();
    QTest::newRow("colour, selection") << colourPage(64, 48) << QRect(8, 4, 20, 10);
    QTest::newRow("1-bit becomes colour") << monoPage(64, 48) << QRect();
}

void MainWindowCorrectionsTest::quickContrast()
{
    QFETCH(QImage, page);
    QFETCH(QRect, selection);
    Window w;
    w.w->corrections().setQuickContrast(40, 20);
    w.load({page});
    const QImage before = w.view();
    if (!selection.isEmpty())
        pageView(*w)->select(selection.left(), selection.top(), selection.right() + 1,
                             selection.bottom() + 1);
    w.run("actFastConst");
    const QImage expected = dz::imageops::adjustBrightnessContrastSaturation(before, 40, 20, 0, selection);
    QCOMPARE(w.view().format(), QImage::Format_RGB888);
    QCOMPARE(w.view(), expected);
    QCOMPARE(w.stored(0), expected);
    QCOMPARE(w.pages().imageFormat(0), QImage::Format_RGB888);
    if (!selection.isEmpty()) {
        const QImage colourBefore = before.convertToFormat(QImage::Format_RGB888);
        int changedOutside = 0;
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x)
                if (!selection.contains(x, y) && expected.pixel(x, y) != colourBefore.pixel(x, y))
                    ++changedOutside;
        QCOMPARE(changedOutside, 0);
        QVERIFY(expected.copy(selection) != colourBefore.copy(selection));
    }
}

// On a cleared page (1 × 1) nothing happens at all: no undo copy, no write-back.
void MainWindowCorrectionsTest::quickContrastOnAnEmptyViewDoesNothing()
{
    Window w;
    w.load({colourPage(40, 30), colourPage(50, 30)});
    w.run("actFastConst"); // an undo copy of page 0
    const QImage afterFirst = w.view();
    w.run("actClear");
    const auto storedId = w.pages().imageId(0);
    w.run("actFastConst");
    QCOMPARE(w.pages().imageId(0), storedId);
    QVERIFY(pageView(*w)->isEmpty());
    w.run("actUndo"); // the copy from before the first quick contrast is still the one held
    QCOMPARE(w.view().size(), QSize(40, 30));
    QVERIFY(w.view() != afterFirst);
}

void MainWindowCorrectionsTest::undoRestoresTheStateBeforeTheLastCorrection()
{
    Window w;
    const QImage page = colourPage(120, 80);
    w.load({page});
    w.run("actUndo"); // before any correction: nothing changes
    QCOMPARE(w.view(), page);
    QCOMPARE(w.stored(0), page);

    w.run("acRotateLeft90");
    const QImage turned = w.view();
    pageView(*w)->select(10, 10, 60, 40);
    w.run("actCutPicture");
    QCOMPARE(w.view().size(), QSize(50, 30));
    w.run("actUndo"); // only the state before the second correction comes back
    QCOMPARE(w.view(), turned);
    QCOMPARE(w.stored(0), turned);
    w.run("actUndo"); // and again the same
    QCOMPARE(w.view(), turned);
    QCOMPARE(w.stored(0), turned);
}

// The undo copy belongs to the page it was taken from: on another page undo changes
// nothing; back on its page it works; a page deleted takes its copy with it, and a page
// moved keeps it.
void MainWindowCorrectionsTest::undoBelongsToItsPage()
{
    Window w;
    const QImage a = colourPage(100, 60), b = colourPage(70, 90), c = monoPage(64, 64);
    w.load({a, b, c});
    w.run("acRotateLeft90"); // copy of page 0 (a)

    w.pages().userSelect(1);
    w.run("actUndo");
    QCOMPARE(w.view(), b);
    QCOMPARE(w.stored(1), b);

    // Page 0 moves behind page 2: it keeps its copy.
    w.pages().userSelect(0);
    dz::moveSelectedPages(w.pages(), 3);
    QCOMPARE(w.pages().currentIndex(), 2);
    w.pages().userSelect(2);
    w.run("actUndo");
    QCOMPARE(w.view(), a);
    QCOMPARE(w.stored(2), a);

    // A 1-bit page's copy; then its page is deleted: the neighbour that takes its index
    // does not inherit it.
    w.pages().userSelect(1); // page c
    w.run("acRotateRight90");
    w.run("actDeletePage");
    QCOMPARE(w.pages().count(), 2);
    w.pages().userSelect(1);
    const QImage neighbour = w.view();
    w.run("actUndo");
    QCOMPARE(w.view(), neighbour);
}

// Commands that store the view back without changing a pixel leave a saved document saved,
// so a close right after them does not keep it for recovery; a real change after the save
// still counts.
void MainWindowCorrectionsTest::writeBackOfUnchangedPixelsIsNoChange_data()
{
    QTest::addColumn<QImage>("page");
    QTest::addColumn<QStringList>("beforeSave");
    QTest::addColumn<QStringList>("afterSave");
    QTest::addColumn<QRect>("selection"); // made after the save; empty: none
    QTest::addColumn<bool>("changed");

    const QImage colour = colourPage(90, 70), mono = monoPage(77, 45);
    const QStringList none;
    QTest::newRow("undo without a copy") << colour << none << QStringList{"actUndo"} << QRect() << false;
    QTest::newRow("crop without a selection")
        << colour << none << QStringList{"actCutPicture"} << QRect() << false;
    QTest::newRow("clear without a selection, 1-bit")
        << mono << none << QStringList{"actEaseBlack"} << QRect() << false;
    QTest::newRow("undo again, the same copy")
        << colour << QStringList{"acRotateLeft90", "actUndo"} << QStringList{"actUndo"} << QRect() << false;
    QTest::newRow("crop to the whole page")
        << colour << none << QStringList{"actCutPicture"} << QRect(0, 0, 90, 70) << false;
    QTest::newRow("clear an already white area, 1-bit")
        << mono << QStringList{"actEaseBlack"} << QStringList{"actEaseBlack"} << QRect(3, 5, 21, 9) << false;
    QTest::newRow("undo after the save")
        << colour << QStringList{"acRotateLeft90"} << QStringList{"actUndo"} << QRect() << true;
    QTest::newRow("clear a selection")
        << colour << none << QStringList{"actEaseBlack"} << QRect(10, 20, 30, 15) << true;
    QTest::newRow("turn") << mono << none << QStringList{"acRotateRight90"} << QRect() << true;
    // The view works on grey as colour: the page takes that format, and that is no change.
    QTest::newRow("grey page, undo without a copy") << colour.convertToFormat(QImage::Format_Grayscale8)
                                                    << none << QStringList{"actUndo"} << QRect() << false;
}

void MainWindowCorrectionsTest::writeBackOfUnchangedPixelsIsNoChange()
{
    QFETCH(QImage, page);
    QFETCH(QStringList, beforeSave);
    QFETCH(QStringList, afterSave);
    QFETCH(QRect, selection);
    QFETCH(bool, changed);

    Window w;
    w.load({page});
    auto select = [&] {
        if (!selection.isEmpty())
            pageView(*w)->select(selection.left(), selection.top(), selection.right() + 1,
                                 selection.bottom() + 1);
    };
    select();
    for (const QString &command : beforeSave)
        w.run(qPrintable(command));
    w.pages().markSaved(); // what a successful save or upload does
    const QImage saved = w.stored(0);
    select();
    QSignalSpy thumbnails(&w.pages(), &PageList::thumbnailChanged);
    for (const QString &command : afterSave)
        w.run(qPrintable(command));

    QCOMPARE(w.pages().changedSinceSaved(), changed);
    QCOMPARE(dz::keepDocumentOnClose(w.pages()), changed);
    QCOMPARE(w.stored(0) != saved, changed);
    QCOMPARE(w.view(), w.stored(0));
    QCOMPARE(w.pages().imageFormat(0), w.view().format());
    // The write-back still happens: the thumbnail is redrawn either way.
    QCOMPARE(thumbnails.count(), afterSave.size());
    QVERIFY(w.prompts.boxes.isEmpty());
}

// Pages turned and cropped in the window are turned and cropped in the written documents.
void MainWindowCorrectionsTest::savedDocumentCarriesTheCorrections()
{
    Window w;
    const QImage page = colourPage(300, 200);
    w.load({page, monoPage(160, 96)});
    w.run("acRotateLeft90");
    w.pages().userSelect(1);
    pageView(*w)->select(16, 8, 16 + 64, 8 + 40);
    w.run("actCutPicture");
    const QImage expectedMono = dz::normalizeMono(monoPage(160, 96).copy(16, 8, 64, 40));

    QTemporaryDir out;
    QString pdf = out.filePath("doc");
    w->saveCommands().saveDocument(pdf, dz::FileType::PDF);
    const ToolResult draw = runTool("mutool", {"draw", "-r", "72", "-o", out.filePath("p%d.png"), pdf});
    QCOMPARE(draw.exitCode, 0);
    const QList<QImage> rendered = pngsWithPrefix(out.path(), "p");
    QCOMPARE(rendered.size(), 2);
    QCOMPARE(rendered[0].size(), QSize(200, 300));
    QVERIFY(meanAbsDifference(rendered[0], dz::imageops::rotateQuarterTurns(page, 1)) < 4);
    QCOMPARE(rendered[1].size(), QSize(64, 40));
    QCOMPARE(differingPixels(rendered[1], expectedMono), 0);

    QString tif = out.filePath("doc");
    w->saveCommands().saveDocument(tif, dz::FileType::TIFF);
    TIFF *t = TIFFOpen(QFile::encodeName(tif).constData(), "r");
    QVERIFY(t);
    uint32_t width = 0, height = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
    QCOMPARE(QSize(int(width), int(height)), QSize(200, 300));
    QVERIFY(TIFFReadDirectory(t));
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
    QCOMPARE(QSize(int(width), int(height)), QSize(64, 40));
    TIFFClose(t);
}

// As the operator does it: selection mode on, a rectangle drawn with the mouse, "裁剪(&C)";
// the view shows the cropped page and the strip its new thumbnail. With DZ_SCREENSHOT_DIR
// set, the window is saved there as crop.png to be looked at.
void MainWindowCorrectionsTest::rectangleDrawnWithTheMouseIsCropped()
{
    Window w;
    w->resize(1000, 750);
    QImage page(1200, 900, QImage::Format_RGB888);
    page.fill(Qt::white);
    {
        QPainter p(&page);
        p.fillRect(300, 200, 600, 500, QColor(30, 90, 200));
        p.fillRect(500, 350, 200, 200, QColor(230, 180, 20));
    }
    w.load({page, colourPage(400, 300)});
    QApplication::processEvents();
    w.run("actSelect");
    dz::PageView *view = pageView(*w);
    const QPoint from = view->imageToClient(QPointF(300, 200)).toPoint();
    const QPoint to = view->imageToClient(QPointF(900, 700)).toPoint();
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, from);
    QTest::mouseMove(view->viewport(), (from + to) / 2);
    QTest::mouseMove(view->viewport(), to);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, to);
    QVERIFY(view->hasSelection());
    const QRect selected = view->selectedRect();
    QVERIFY2(qAbs(selected.width() - 600) <= 3 && qAbs(selected.height() - 500) <= 3,
             qPrintable(QStringLiteral("%1 x %2").arg(selected.width()).arg(selected.height())));
    w.run("actCutPicture");
    QCOMPARE(w.view().size(), selected.size());
    QCOMPARE(w.pages().imageWidth(0), selected.width());
    // The thumbnail shows the blue block with the yellow square in its middle.
    const QImage thumb = w.pages().thumbnail(0);
    QCOMPARE(QColor(thumb.pixel(thumb.width() / 2, thumb.height() / 2)), QColor(230, 180, 20));
    QVERIFY(qAbs(thumb.width() * 5 - thumb.height() * 6) <= 10);
    if (const QByteArray folder = qgetenv("DZ_SCREENSHOT_DIR"); !folder.isEmpty())
        QVERIFY(w->grab().save(QString::fromLocal8Bit(folder) + QStringLiteral("/crop.png")));
}

// A large page is painted from a reduced decode first; a correction pressed at once works
// on the page's full pixels, never on the preview, and the page keeps its undo copy.
void MainWindowCorrectionsTest::correctionRightAfterSelectingALargePage()
{
    Window w;
    const QImage first = colourPage(1800, 1300);
    const QImage second = colourPage(1700, 1400).mirrored(true, false);
    w.load({first, second}, 0);
    w.pages().userSelect(1);
    QVERIFY(pageView(*w)->isLoading()); // painted from the reduced decode so far
    w.run("acRotateRight90");
    QCOMPARE(w.stored(1), dz::imageops::rotateQuarterTurns(second, -1));
    QCOMPARE(w.view(), w.stored(1));
    w.run("actUndo");
    QCOMPARE(w.stored(1), second);
    QCOMPARE(w.stored(0), first);
}

QTEST_MAIN(MainWindowCorrectionsTest)
#include "test_mainwindow_corrections.moc"

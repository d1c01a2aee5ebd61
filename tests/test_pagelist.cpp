// The page list model: which page is current after deletions, the order pages take when
// dropped, the parameter records that travel with pages, and which selections tell the
// window (pageSelected) and which do not; and when two page images count as the same
// pixels (a write-back of those is no change).
#include "core/common/Error.h"
#include "core/document/DocumentRules.h"
#include "core/document/PageList.h"
#include "core/page/PageImage.h"
#include "core/store/PageStore.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace dz;

namespace
{

// Page k of a fixture is 100 + k pixels wide, so a page's width names it wherever it moves.
constexpr int kBaseWidth = 100;

// The store and the list are held by unique_ptr and built in the constructor body, after the
// temporary folder exists. Members are destroyed in reverse order: the list first, then the store,
// then the folder.
struct Fixture {
    QTemporaryDir tmp;
    std::unique_ptr<PageStore> store;
    std::unique_ptr<PageList> list;

    explicit Fixture(int pages)
    {
        store = std::make_unique<PageStore>(tmp.path());
        list = std::make_unique<PageList>(*store);
        for (int k = 0; k < pages; ++k)
            list->insertPrepared(k, preparePage(*store, QImage(kBaseWidth + k, 4, QImage::Format_RGB888)));
    }

    // Worked case: the page built with k = 3 is 103 wide, so name gives 3 at whatever index it has
    // moved to.
    int name(int index) const { return list->imageWidth(index) - kBaseWidth; }
    QList<int> order() const
    {
        QList<int> names;
        for (int i = 0; i < list->count(); ++i)
            names.append(name(i));
        return names;
    }
    QList<int> selectedNames() const
    {
        QList<int> names;
        for (int k = 0; k < list->selectionCount(); ++k)
            names.append(name(list->selectedIndex(k)));
        return names;
    }
    int currentName() const
    {
        const int current = list->currentIndex();
        // -1 stands for no current page, matching the -1 rows of the data tables.
        return current < 0 ? -1 : name(current);
    }
    // Builds a multi-selection by clicks: a plain click on the first, Ctrl+clicks on the rest.
    void select(const QList<int> &indexes)
    {
        for (int k = 0; k < indexes.size(); ++k) {
            // The first index replaces any selection, and the later ones are added with toggles.
            // By the gestures rows, the last index given becomes current. An empty list selects
            // nothing.
            if (k == 0)
                list->userSelect(indexes[k]);
            else
                list->userToggle(indexes[k]);
        }
    }
};

} // namespace

class TestPageList : public QObject
{
    Q_OBJECT
  private slots:
    void deletePage_data();
    void deletePage();
    void deleteSelectedPagesUnderLock();
    void dropOrder_data();
    void dropOrder();
    void movePageIgnoresBadIndexes_data();
    void movePageIgnoresBadIndexes();
    void selectionFollowsPagesOnInsert();
    void gestures_data();
    void gestures();
    void programSelectionIsSilent();
    void setIEBitmap();
    void setIEBitmapOutOfBounds_data();
    void setIEBitmapOutOfBounds();
    void updateImageSignalsOnlyThatPage();
    void paramsNeighbourRule();
    void fileParamsSurviveListCreation();
    void appendPage();
    void samePixels_data();
    void samePixels();
};

void TestPageList::deletePage_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("selection"); // by clicks; last one is current
    QTest::addColumn<int>("deleted");
    QTest::addColumn<int>("expectedCurrent"); // page name, -1 none

    // Deleting page 0 moves the current page from index 2 to index 1, but by name it is still page
    // 2.
    QTest::newRow("before the current page") << 5 << QList<int>{2} << 0 << 2;
    QTest::newRow("after the current page") << 5 << QList<int>{2} << 4 << 2;
    // When the current page is deleted, the page after it (name 3) takes over.
    QTest::newRow("the current page: next takes over") << 5 << QList<int>{2} << 2 << 3;
    // When the deleted current page was last, the new last page (name 3) takes over.
    QTest::newRow("the current last page: new last") << 5 << QList<int>{4} << 4 << 3;
    QTest::newRow("no current page") << 5 << QList<int>{} << 1 << -1;
    QTest::newRow("the only page") << 1 << QList<int>{0} << 0 << -1;
    // Page 3 was clicked last and is current. Deleting page 0 leaves only page 3 selected.
    QTest::newRow("multi-selection shrinks to current") << 5 << QList<int>{1, 3} << 0 << 3;
    // Index 3 is outside a list of 3 pages, so nothing is deleted and page 1 stays current.
    QTest::newRow("index outside: nothing") << 3 << QList<int>{1} << 3 << 1;
}

void TestPageList::deletePage()
{
    QFETCH(int, count);
    QFETCH(QList<int>, selection);
    QFETCH(int, deleted);
    QFETCH(int, expectedCurrent);

    Fixture f(count);
    f.select(selection);
    QSignalSpy selects(f.list.get(), &PageList::pageSelected);
    f.list->deletePage(deleted);

    // Every row deletes at an index of 0 or more, so `deleted < count` alone decides whether a
    // page went.
    QCOMPARE(f.list->count(), deleted < count ? count - 1 : count);
    QCOMPARE(f.currentName(), expectedCurrent);
    // After any deletion the selection is the current page alone, or empty when there is none.
    QCOMPARE(f.selectedNames(), expectedCurrent < 0 ? QList<int>{} : QList<int>{expectedCurrent});
    // Deletion changes the current page without pageSelected, the signal the gestures test shows
    // user selections emit.
    QCOMPARE(selects.count(), 0);
}

void TestPageList::deleteSelectedPagesUnderLock()
{
    Fixture f(5);
    f.select({1, 3, 4});
    // Page 4 was clicked last, so it is the current page.
    QCOMPARE(f.list->currentIndex(), 4);
    QSignalSpy layouts(f.list.get(), &PageList::layoutChanged);
    QSignalSpy selections(f.list.get(), &PageList::selectionChanged);

    // Between lockUpdate and unlockUpdate, neither layoutChanged nor selectionChanged is emitted.
    // The unlock below then emits each exactly once for everything done in between.
    f.list->lockUpdate();
    f.list->deleteSelectedPages();
    f.list->deselect();
    QCOMPARE(layouts.count(), 0);
    QCOMPARE(selections.count(), 0);
    f.list->unlockUpdate();

    // Removing pages 1, 3 and 4 of 0 to 4 leaves pages 0 and 2.
    QCOMPARE(f.order(), (QList<int>{0, 2}));
    QCOMPARE(f.list->currentIndex(), -1);
    QCOMPARE(f.list->selectionCount(), 0);
    QCOMPARE(layouts.count(), 1);
    QCOMPARE(selections.count(), 1);
}

void TestPageList::dropOrder_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("selection"); // in the order the pages joined it
    QTest::addColumn<int>("destination");
    QTest::addColumn<QList<int>>("expected");

    // Pages 6 and 7, taken from below, go in front of the page at index 2.
    QTest::newRow("behind D, in front of it")
        << 10 << QList<int>{6, 7} << 2 << QList<int>{0, 1, 6, 7, 2, 3, 4, 5, 8, 9};
    // Pages 2 and 3, taken from above, land after page 6.
    QTest::newRow("in front of D, after it")
        << 10 << QList<int>{2, 3} << 6 << QList<int>{0, 1, 4, 5, 6, 2, 3, 7, 8, 9};
    QTest::newRow("selection order kept")
        << 10 << QList<int>{3, 2} << 6 << QList<int>{0, 1, 4, 5, 6, 3, 2, 7, 8, 9};
    // A destination equal to the count moves the pages to the end.
    QTest::newRow("D = count appends")
        << 10 << QList<int>{1, 2} << 10 << QList<int>{0, 3, 4, 5, 6, 7, 8, 9, 1, 2};
    QTest::newRow("both sides of D") << 10 << QList<int>{1, 8} << 5
                                     << QList<int>{0, 2, 3, 4, 5, 8, 1, 6, 7, 9};
    QTest::newRow("block on its own first page")
        << 10 << QList<int>{5, 6} << 5 << QList<int>{0, 1, 2, 3, 4, 6, 5, 7, 8, 9};
    // The remaining rows move a single page: up to the top, down to after page 3, onto its own
    // cell (no change), and past the last cell (to the end).
    QTest::newRow("one page up to the top") << 5 << QList<int>{2} << 0 << QList<int>{2, 0, 1, 3, 4};
    QTest::newRow("one page down lands after") << 5 << QList<int>{0} << 3 << QList<int>{1, 2, 3, 0, 4};
    QTest::newRow("on its own cell") << 5 << QList<int>{2} << 2 << QList<int>{0, 1, 2, 3, 4};
    QTest::newRow("below the last cell") << 5 << QList<int>{0} << 5 << QList<int>{1, 2, 3, 4, 0};
}

void TestPageList::dropOrder()
{
    QFETCH(int, count);
    QFETCH(QList<int>, selection);
    QFETCH(int, destination);
    QFETCH(QList<int>, expected);

    Fixture f(count);
    f.select(selection);
    const int current = f.currentName();

    // moveSelectedPages is a free function over the list, moving every selected page at once.
    moveSelectedPages(*f.list, destination);
    QCOMPARE(f.order(), expected);
    // The selection still names the same pages, in the same order.
    QCOMPARE(f.selectedNames(), selection);
    // The same page stays current after the move.
    QCOMPARE(f.currentName(), current);
}

void TestPageList::movePageIgnoresBadIndexes_data()
{
    // p is the page to move and d its destination. Every row is either out of range or moves a
    // page onto itself.
    QTest::addColumn<int>("p");
    QTest::addColumn<int>("d");
    QTest::newRow("p negative") << -1 << 1;
    QTest::newRow("p = count") << 4 << 1;
    QTest::newRow("d negative") << 1 << -1;
    QTest::newRow("p = d") << 2 << 2;
}

void TestPageList::movePageIgnoresBadIndexes()
{
    QFETCH(int, p);
    QFETCH(int, d);
    Fixture f(4);
    QSignalSpy layouts(f.list.get(), &PageList::layoutChanged);
    f.list->movePage(p, d);
    QCOMPARE(f.order(), (QList<int>{0, 1, 2, 3}));
    // A refused move emits no layoutChanged.
    QCOMPARE(layouts.count(), 0);
}

void TestPageList::selectionFollowsPagesOnInsert()
{
    Fixture f(5);
    f.select({2, 4});
    // Inserting at 0 shifts every selected index up by one.
    f.list->insertPrepared(0, preparePage(*f.store, QImage(kBaseWidth + 50, 4, QImage::Format_RGB888)));
    // Index 99 is beyond the 6 pages, and the page is appended: name 51 ends up last.
    f.list->insertPrepared(99, preparePage(*f.store, QImage(kBaseWidth + 51, 4, QImage::Format_RGB888)));
    QCOMPARE(f.order(), (QList<int>{50, 0, 1, 2, 3, 4, 51}));
    // The current page, name 4, moved from index 4 to index 5.
    QCOMPARE(f.list->currentIndex(), 5);
    QCOMPARE(f.selectedNames(), (QList<int>{2, 4}));
    // Index 3 now holds page 2, which is selected; index 0 holds the inserted page, which is not.
    QVERIFY(f.list->isSelected(3));
    QVERIFY(!f.list->isSelected(0));
}

void TestPageList::gestures_data()
{
    // Steps: 'S' plain select, 'T' toggle (Ctrl+click), 'R' range from the anchor
    // (Shift+click), 'E' extend (Ctrl+key); each followed by a page index.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<int>("expectedCurrent");
    QTest::addColumn<QList<int>>("expectedSelection");
    QTest::addColumn<QList<int>>("expectedSignals"); // pageSelected arguments

    QTest::newRow("plain select") << "S3" << 3 << QList<int>{3} << QList<int>{3};
    QTest::newRow("toggle adds, becomes current") << "S1 T4" << 4 << QList<int>{1, 4} << QList<int>{1, 4};
    // Untoggling 4 makes the remaining entry 2 current, and that removal still emits
    // pageSelected(2).
    QTest::newRow("toggle removes, last entry current")
        << "S1 T4 T2 T4" << 2 << QList<int>{1, 2} << QList<int>{1, 4, 2, 2};
    // Toggling the only selected page keeps it, but emits pageSelected again.
    QTest::newRow("toggle keeps the only page") << "S1 T1" << 1 << QList<int>{1} << QList<int>{1, 1};
    QTest::newRow("range downward") << "S1 R4" << 4 << QList<int>{1, 2, 3, 4} << QList<int>{1, 4};
    QTest::newRow("range upward") << "S4 R1" << 1 << QList<int>{4, 3, 2, 1} << QList<int>{4, 1};
    // Both ranges start from the anchor 2. The second replaces the first and lists pages from the
    // anchor outward: 2, 1, 0.
    QTest::newRow("range keeps its anchor") << "S2 R4 R0" << 0 << QList<int>{2, 1, 0} << QList<int>{2, 4, 0};
    // The toggled page 3 becomes the anchor, so the range runs 3 to 5.
    QTest::newRow("range from the toggled page")
        << "S0 T3 R5" << 5 << QList<int>{3, 4, 5} << QList<int>{0, 3, 5};
    // Extending with an already selected page does not remove it, but makes it current and emits
    // again.
    QTest::newRow("extend never removes") << "S1 E2 E1" << 1 << QList<int>{1, 2} << QList<int>{1, 2, 1};
    // Indexes 9 and -1 are outside the 6 pages: nothing changes and nothing is emitted.
    QTest::newRow("outside the pages: nothing") << "S1 S9 T-1 R9" << 1 << QList<int>{1} << QList<int>{1};
}

void TestPageList::gestures()
{
    QFETCH(QString, steps);
    QFETCH(int, expectedCurrent);
    QFETCH(QList<int>, expectedSelection);
    QFETCH(QList<int>, expectedSignals);

    Fixture f(6);
    QSignalSpy selects(f.list.get(), &PageList::pageSelected);
    for (const QString &step : steps.split(' ')) {
        // The index is the text after the letter, so "T-1" gives -1. Steps are split on single
        // spaces.
        const int index = step.mid(1).toInt();
        switch (step.at(0).toLatin1()) {
        case 'S':
            f.list->userSelect(index);
            break;
        case 'T':
            f.list->userToggle(index);
            break;
        case 'R':
            // The range starts from anchorIndex(), as a Shift+click does.
            f.list->userSelectRange(f.list->anchorIndex(), index);
            break;
        case 'E':
            f.list->userExtend(index);
            break;
        default:
            QFAIL("bad step");
        }
    }
    QCOMPARE(f.list->currentIndex(), expectedCurrent);
    QCOMPARE(f.list->multiSelection(), expectedSelection);
    QList<int> got;
    // std::as_const keeps the spy's list from detaching during the loop. Each entry's first
    // argument is the index that was emitted.
    for (const auto &args : std::as_const(selects))
        got.append(args.at(0).toInt());
    QCOMPARE(got, expectedSignals);
}

void TestPageList::programSelectionIsSilent()
{
    Fixture f(4);
    f.select({0, 2});
    QSignalSpy selects(f.list.get(), &PageList::pageSelected);
    QSignalSpy selections(f.list.get(), &PageList::selectionChanged);

    // Setting the index from code replaces the multi-selection with that page and emits
    // selectionChanged once, but never pageSelected.
    f.list->setCurrentIndex(3);
    QCOMPARE(f.list->currentIndex(), 3);
    QCOMPARE(f.list->multiSelection(), QList<int>{3});
    QCOMPARE(selections.count(), 1);

    // Already current, or outside the pages: nothing changes at all.
    f.list->setCurrentIndex(3);
    f.list->setCurrentIndex(-1);
    f.list->setCurrentIndex(4);
    QCOMPARE(f.list->currentIndex(), 3);
    QCOMPARE(selections.count(), 1);

    f.list->deselect();
    QCOMPARE(f.list->currentIndex(), -1);
    QCOMPARE(f.list->selectionCount(), 0);
    // With no current page, currentImage is a null image.
    QVERIFY(f.list->currentImage().isNull());
    QCOMPARE(selects.count(), 0);
}

void TestPageList::setIEBitmap()
{
    Fixture f(3);
    // The caption and the parameters are set before the image is replaced, to check below that
    // both survive the replacement.
    f.list->setInfoText(1, QStringLiteral("101 x 4"));
    IOParams custom;
    custom.SamplesPerPixel = 1;
    f.list->ensureIOList();
    f.list->setParams(1, custom);

    QImage replacement(400, 800, QImage::Format_RGB888);
    replacement.fill(QColor(0, 200, 0));
    f.list->setImage(1, replacement);

    QCOMPARE(f.list->imageWidth(1), 400);
    QCOMPARE(f.list->imageHeight(1), 800);
    QCOMPARE(f.list->image(1), replacement);
    // The thumbnail shows the new image; captions and parameters stay.
    const QImage thumb = f.list->thumbnail(1);
    // The 400 x 800 image's thumbnail keeps its 1:2 shape, 48 x 96.
    QCOMPARE(thumb.size(), QSize(48, 96));
    QCOMPARE(thumb.pixelColor(10, 10), QColor(0, 200, 0));
    QCOMPARE(f.list->infoText(1), QStringLiteral("101 x 4"));
    QCOMPARE(f.list->params(1), custom);
    // Page 0 keeps its own image.
    QCOMPARE(f.list->imageWidth(0), kBaseWidth);
}

void TestPageList::setIEBitmapOutOfBounds_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("message");
    // The message carries the bad index, for both -1 and count.
    QTest::newRow("-1") << -1 << "List index out of bounds (-1)";
    QTest::newRow("count") << 2 << "List index out of bounds (2)";
}

void TestPageList::setIEBitmapOutOfBounds()
{
    QFETCH(int, index);
    QFETCH(QString, message);
    Fixture f(2);
    try {
        f.list->setImage(index, QImage(5, 5, QImage::Format_RGB888));
        QFAIL("no error raised");
    } catch (const Error &e) {
        QCOMPARE(e.message(), message);
    }
    // A refused setImage leaves the list as it was.
    QCOMPARE(f.order(), (QList<int>{0, 1}));
}

void TestPageList::updateImageSignalsOnlyThatPage()
{
    Fixture f(3);
    QSignalSpy thumbs(f.list.get(), &PageList::thumbnailChanged);
    f.list->updateThumbnail(1);
    // Only the in-range call emits: -1 and 3 (the count) are ignored.
    f.list->updateThumbnail(-1);
    f.list->updateThumbnail(3);
    QCOMPARE(thumbs.count(), 1);
    QCOMPARE(thumbs.at(0).at(0).toInt(), 1);

    // While locked nothing is signalled; the unlock lays out and repaints everything.
    QSignalSpy layouts(f.list.get(), &PageList::layoutChanged);
    f.list->lockUpdate();
    f.list->updateThumbnail(2);
    f.list->setBottomText(2, QStringLiteral("图像3"));
    // While the list is locked, no thumbnailChanged is emitted for page 2.
    QCOMPARE(thumbs.count(), 1);
    f.list->unlockUpdate();
    // The unlock replaces the held-back signals with a single layoutChanged, and the bottom text
    // set while locked stays.
    QCOMPARE(layouts.count(), 1);
    QCOMPARE(f.list->bottomText(2), QStringLiteral("图像3"));
}

void TestPageList::paramsNeighbourRule()
{
    Fixture f(3);
    // Before ensureIOList, every page reports default IOParams.
    QCOMPARE(f.list->params(0), IOParams());

    f.list->ensureIOList();
    IOParams neighbour;
    neighbour.BitsPerSample = 1;
    neighbour.SamplesPerPixel = 1;
    neighbour.TIFF_Compression = TiffCompression::G4Fax;
    neighbour.TIFF_PhotometInterpret = Photometric::MinIsWhite;
    neighbour.TIFF_JPEGQuality = 55;
    neighbour.PDF_Compression = PdfCompression::G3Fax2D;
    neighbour.DpiX = neighbour.DpiY = 150;
    neighbour.fileName = QStringLiteral("a.tif");
    neighbour.fileType = FileType::TIFF;
    f.list->setParams(1, neighbour);

    // `expected` is what a page inserted next to `neighbour` should receive.
    IOParams expected = IOParams::freshFrom(&neighbour);
    QCOMPARE(expected.DpiX, IOParams().DpiX); // resolution and origin are not copied
    QVERIFY(expected.fileName.isEmpty());

    // Inserted at index 1: the neighbour is the page that had index 1.
    f.list->insertPrepared(1, preparePage(*f.store, QImage(7, 7, QImage::Format_RGB888)));
    QCOMPARE(f.list->params(1), expected);
    // Appended: the neighbour is the last page.
    f.list->setParams(3, neighbour);
    const int last = f.list->appendPage(1, 1, QImage::Format_Mono);
    QCOMPARE(f.list->params(last), expected);
    // Parameters travel with their page.
    f.list->movePage(2, 0);
    QCOMPARE(f.list->params(0), neighbour);
    QCOMPARE(f.name(0), 1);
    // A second ensureIOList keeps what is there.
    f.list->ensureIOList();
    QCOMPARE(f.list->params(0), neighbour);
}

void TestPageList::fileParamsSurviveListCreation()
{
    Fixture f(2);
    IOParams fromFile;
    fromFile.SamplesPerPixel = 1;
    fromFile.BitsPerSample = 1;
    fromFile.fileType = FileType::TIFF;
    // Parameters given with a prepared page are kept: the parameter list already exists after this
    // insert, and ensureIOList changes neither page.
    f.list->insertPrepared(0, preparePage(*f.store, QImage(9, 9, QImage::Format_RGB888), fromFile));
    QVERIFY(f.list->ioListCreated());
    f.list->ensureIOList();
    QCOMPARE(f.list->params(0), fromFile);
    QCOMPARE(f.list->params(1), IOParams());
}

void TestPageList::appendPage()
{
    Fixture f(2);
    QSignalSpy selects(f.list.get(), &PageList::pageSelected);
    // Page 0 is made current first, so the test shows that the append moves the current page.
    f.list->setCurrentIndex(0);
    // appendPage makes a 1 x 1 1-bit page at the end and returns its index, here 2 after two
    // pages.
    const int index = f.list->appendPage(1, 1, QImage::Format_Mono);
    QCOMPARE(index, 2);
    QCOMPARE(f.list->currentIndex(), 2);
    QCOMPARE(f.list->multiSelection(), QList<int>{2});
    const QImage page = f.list->currentImage();
    QCOMPARE(page.format(), QImage::Format_Mono);
    QCOMPARE(page.size(), QSize(1, 1));
    // The new page's only pixel has colour index 0.
    QCOMPARE(page.pixelIndex(0, 0), 0);

    // An empty page has width 0 and a null thumbnail, yet it becomes current.
    const int empty = f.list->appendEmptyPage();
    QCOMPARE(f.list->imageWidth(empty), 0);
    QCOMPARE(f.list->currentIndex(), empty);
    QVERIFY(f.list->thumbnail(empty).isNull());
    // Neither append emits pageSelected.
    QCOMPARE(selects.count(), 0);
}

void TestPageList::samePixels_data()
{
    QTest::addColumn<QImage>("a");
    QTest::addColumn<QImage>("b");
    QTest::addColumn<bool>("same");

    // 1-bit, 13 pixels wide: the second byte of a row holds 5 pixels and 3 padding bits.
    QImage mono = makeMonoImage(13, 3);
    mono.fill(1);
    QImage paddingSet = mono.copy();
    // In the MSB-first format, the second byte of a row holds pixels 8 to 12 in its top five bits,
    // so 0x07 sets only the three padding bits.
    paddingSet.scanLine(1)[1] |= 0x07;
    QImage lastPixel = mono.copy();
    // Pixel (12, 2) is the last real pixel of the last row.
    lastPixel.setPixel(12, 2, 0);
    QImage lsb = mono.convertToFormat(QImage::Format_MonoLSB);
    QImage lsbPadding = lsb.copy();
    // LSB-first, pixels 8 to 12 are bits 0 to 4 of the second byte, so 0xE0 sets only the padding
    // bits 5 to 7.
    lsbPadding.scanLine(0)[1] |= 0xE0;
    QImage lsbLast = lsb.copy();
    lsbLast.setPixel(12, 0, 0);
    QImage inverted = mono.copy();
    // The bits stay the same, but the colour table swaps what they show.
    inverted.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});

    QImage colour(5, 4, QImage::Format_RGB888);
    colour.fill(Qt::white);
    QImage oneChannel = colour.copy();
    // A row of 5 RGB888 pixels is 15 bytes, so byte 14 is the last channel of the last pixel in
    // the last row. It drops from 255 to 254.
    oneChannel.scanLine(3)[14] = 254;

    QTest::newRow("a copy of itself") << mono << mono << true;
    QTest::newRow("equal 1-bit copies") << mono << mono.copy() << true;
    QTest::newRow("1-bit padding bits") << mono << paddingSet << true;
    QTest::newRow("1-bit last pixel of a row") << mono << lastPixel << false;
    QTest::newRow("LSB-first padding bits") << lsb << lsbPadding << true;
    QTest::newRow("LSB-first last pixel of a row") << lsb << lsbLast << false;
    QTest::newRow("other colour table") << mono << inverted << false;
    // The same look in another format still counts as different pixels.
    QTest::newRow("other format, same look") << mono << mono.convertToFormat(QImage::Format_RGB888) << false;
    QTest::newRow("colour, last byte") << colour << oneChannel << false;
    QTest::newRow("colour, other size") << colour << colour.copy(0, 0, 5, 3) << false;
    QTest::newRow("null and null") << QImage() << QImage() << true;
    QTest::newRow("null and an image") << QImage() << colour << false;
}

void TestPageList::samePixels()
{
    QFETCH(QImage, a);
    QFETCH(QImage, b);
    QFETCH(bool, same);
    QCOMPARE(dz::samePixels(a, b), same);
    // Both argument orders must give the same answer.
    QCOMPARE(dz::samePixels(b, a), same);
}

QTEST_GUILESS_MAIN(TestPageList)
#include "test_pagelist.moc"

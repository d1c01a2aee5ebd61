// The document in the real main window: showing pages, storing the view back, captions,
// the page count, the blank placeholder rule and the page commands, driven through the
// actions as the operator reaches them.
#include "app/CurrentPage.h"
#include "app/MainWindow.h"
#include "core/common/Error.h"
#include "core/document/DocumentRules.h"
#include "core/document/PageList.h"
#include "core/page/PageImage.h"
#include "support/FakePrompts.h"
#include "support/ShownWindow.h"
#include "support/WindowProbe.h"
#include "widgets/controls/ActionButtons.h"
#include "widgets/controls/ZoomSlider.h"
#include "widgets/strip/ThumbnailStrip.h"
#include "widgets/view/PageView.h"

#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <QSet>

#include <algorithm>
#include <memory>

using namespace dz::test;

using dz::MainWindow;

namespace
{

// Drives the main window's page commands and the current-page link through a shown window, then
// checks the page list, the page view, the status pane and the recorded prompts. The helpers build
// solid test images, append pages through the page store without touching the current page, and
// take snapshots of image ids and sizes, so a test can tell which pages a command wrote. Each test
// makes its own window and, in most cases, a FakePrompts object whose boxes must stay empty when
// no message is expected. Selection goes through userSelect and userToggle, so the view is loaded
// the way a strip selection loads it.
QImage filled(int width, int height, QColor colour, QImage::Format format = QImage::Format_RGB888)
{
    // The fill always happens in RGB888 and only the result is converted, so every requested
    // format starts from the same pixels; an RGB888 request is returned without a conversion.
    QImage img(width, height, QImage::Format_RGB888);
    img.fill(colour);
    return format == QImage::Format_RGB888 ? img : img.convertToFormat(format);
}

// Appends a page through the page store, as a load does; the current page is not changed.
int addPage(MainWindow &w, const QImage &img)
{
    // The index passed is count(), so the prepared page goes after the last one; the return value
    // is whatever insertPrepared reports.
    dz::PageList &list = w.pageList();
    return list.insertPrepared(list.count(), dz::preparePage(w.pageStore(), img));
}

// Returns the page store ids in list order. A changed id at an index shows that the page's image
// was written again, and an unchanged id shows that it was left alone.
QList<dz::PageStore::Id> imageIds(MainWindow &w)
{
    QList<dz::PageStore::Id> ids;
    for (int i = 0; i < w.pageList().count(); ++i)
        ids << w.pageList().imageId(i);
    return ids;
}

// Returns the stored width and height of each page as the list reports them; the tests use this to
// spot 1 x 1 placeholders and dropped pages.
QList<QSize> sizes(MainWindow &w)
{
    QList<QSize> result;
    for (int i = 0; i < w.pageList().count(); ++i)
        result << QSize(w.pageList().imageWidth(i), w.pageList().imageHeight(i));
    return result;
}

// Gives the window a fixed 1000 x 750 size, so the fitted zoom in selectShowsPageFitted depends
// only on that size.
struct Window : ShownWindow {
    Window() : ShownWindow(QSize(1000, 750)) {}
};

} // namespace

// Each private slot is a Qt Test case; a slot ending in _data supplies rows to the slot of the
// same name, which reads them through QFETCH.
class MainWindowPagesTest : public QObject
{
    Q_OBJECT
  private slots:
    void insertPageOnEmptyDocument();
    void insertPageAfterNormalPages();
    void insertPageReusesClearedLastPage();
    void deleteMultiSelection();
    void deleteWithoutCurrentPage();
    void clearMiddlePage_data();
    void clearMiddlePage();
    void clearWithoutCurrentPage();
    void selectShowsPageFitted();
    void selectByClickOnStrip();
    void selectOutsidePagesChangesNothing();
    void storedBackFormat_data();
    void storedBackFormat();
    void updateStoresOnlyCurrentPage();
    void updateWithoutCurrentPage();
    void captions();
    void pageCount();
    void dropTrailingBlankPage_data();
    void dropTrailingBlankPage();
    void viewNeverStoredIntoAnotherPage();
};

// On an empty document the insert command adds a 1 x 1 Mono placeholder, makes it current, leaves
// the view empty and both captions blank, and sets the count pane to one page.
void MainWindowPagesTest::insertPageOnEmptyDocument()
{
    Window w;
    dz::test::FakePrompts prompts;
    act(*w, "actInsertPage")->trigger();
    QCOMPARE(w->pageList().count(), 1);
    QCOMPARE(sizes(*w), QList<QSize>{QSize(1, 1)});
    QCOMPARE(w->pageList().imageFormat(0), QImage::Format_Mono);
    QCOMPARE(w->pageList().currentIndex(), 0);
    QVERIFY(pageView(*w)->isEmpty());
    QCOMPARE(pane(*w, "RzStatusPane2")->text(), QStringLiteral("当前共 1 页"));
    QVERIFY(w->pageList().bottomText(0).isEmpty());
    QVERIFY(w->pageList().infoText(0).isEmpty());

    // The second command only makes the placeholder current again.
    w->pageList().deselect();
    // After deselect no page is current; the repeated insert must find the trailing placeholder
    // rather than append a second one.
    act(*w, "actInsertPage")->trigger();
    QCOMPARE(w->pageList().count(), 1);
    QCOMPARE(w->pageList().currentIndex(), 0);
    QCOMPARE(pane(*w, "RzStatusPane2")->text(), QStringLiteral("当前共 1 页"));
    // Neither insert shows a message box.
    QVERIFY(prompts.boxes.isEmpty());
}

// With real pages present, the placeholder is appended after them even though page 0 was current,
// and it becomes the only selected page.
void MainWindowPagesTest::insertPageAfterNormalPages()
{
    Window w;
    dz::test::FakePrompts prompts;
    for (QColor c : {Qt::red, Qt::green, Qt::blue})
        addPage(*w, filled(40, 60, c));
    w->pageList().userSelect(0);
    const auto ids = imageIds(*w);
    act(*w, "actInsertPage")->trigger();
    QCOMPARE(w->pageList().count(), 4);
    // The first three ids are unchanged, so the insert wrote none of the existing pages.
    QCOMPARE(imageIds(*w).mid(0, 3), ids);
    QCOMPARE(w->pageList().currentIndex(), 3);
    QCOMPARE(w->pageList().multiSelection(), QList<int>{3});
    // A width of 1 identifies the appended page as the placeholder.
    QCOMPARE(w->pageList().imageWidth(3), 1);
    QVERIFY(pageView(*w)->isEmpty());
    QCOMPARE(pane(*w, "RzStatusPane2")->text(), QStringLiteral("当前共 4 页"));
    QVERIFY(prompts.boxes.isEmpty());
}

// A cleared last page is 1 x 1, the same shape as a placeholder. The insert command therefore
// reuses it instead of appending: the count stays 2 and page 1 becomes current again.
void MainWindowPagesTest::insertPageReusesClearedLastPage()
{
    Window w;
    dz::test::FakePrompts prompts;
    addPage(*w, filled(40, 60, Qt::red));
    addPage(*w, filled(40, 60, Qt::green));
    w->pageList().userSelect(1);
    act(*w, "actClear")->trigger();
    QCOMPARE(w->pageList().imageWidth(1), 1);
    w->pageList().userSelect(0);
    // Page 0 has a real image, so the empty view after the insert comes from showing the reused
    // page.
    QVERIFY(!pageView(*w)->isEmpty());
    act(*w, "actInsertPage")->trigger();
    QCOMPARE(w->pageList().count(), 2);
    QCOMPARE(w->pageList().currentIndex(), 1);
    QVERIFY(pageView(*w)->isEmpty());
    QCOMPARE(pane(*w, "RzStatusPane2")->text(), QStringLiteral("当前共 2 页"));
    QVERIFY(prompts.boxes.isEmpty());
}

// Deleting removes every selected page (indexes 1, 3 and 4), not just the current one, and
// afterwards no page is current or selected.
void MainWindowPagesTest::deleteMultiSelection()
{
    Window w;
    dz::test::FakePrompts prompts;
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan};
    for (QColor c : colours)
        addPage(*w, filled(30, 30, c));
    const auto ids = imageIds(*w);
    w->pageList().userSelect(1);
    // Each toggle also moves the current page, which is why page 4 is current before the delete.
    w->pageList().userToggle(3);
    w->pageList().userToggle(4);
    QCOMPARE(w->pageList().currentIndex(), 4);
    QVERIFY(!pageView(*w)->isEmpty());
    act(*w, "actDeletePage")->trigger();
    QCOMPARE(imageIds(*w), (QList<dz::PageStore::Id>{ids[0], ids[2]}));
    QCOMPARE(w->pageList().currentIndex(), -1);
    QCOMPARE(w->pageList().selectionCount(), 0);
    QVERIFY(pageView(*w)->isEmpty());
    // After the delete the view is tied to uid 0, while in selectByClickOnStrip it matches the uid
    // of the page it shows.
    QCOMPARE(w->currentPage().viewPageUid(), 0u);
    QCOMPARE(pane(*w, "RzStatusPane2")->text(), QStringLiteral("当前共 2 页"));
    // The batch delete must not leave the list locked against updates.
    QVERIFY(!w->pageList().updateLocked());
    // Blue was at index 2 and is now at index 1; the pixel check confirms the surviving pages'
    // contents as well as their ids.
    QCOMPARE(w->pageList().image(1).pixelColor(0, 0), QColor(Qt::blue));
    QVERIFY(prompts.boxes.isEmpty());
}

// After deselect no page is current. The delete command then changes nothing: the ids, the shown
// image and a planted status text all stay as they were.
void MainWindowPagesTest::deleteWithoutCurrentPage()
{
    Window w;
    dz::test::FakePrompts prompts;
    for (int i = 0; i < 3; ++i)
        addPage(*w, filled(30, 30, Qt::red));
    w->pageList().userSelect(1);
    w->pageList().userToggle(2);
    w->pageList().setCurrentIndex(0);
    w->pageList().deselect();
    // The marker text shows that the count pane is not refreshed either.
    pane(*w, "RzStatusPane2")->setText(QStringLiteral("unchanged"));
    const auto ids = imageIds(*w);
    const QImage shown = pageView(*w)->image();
    act(*w, "actDeletePage")->trigger();
    QCOMPARE(imageIds(*w), ids);
    QCOMPARE(pageView(*w)->image(), shown);
    QCOMPARE(pane(*w, "RzStatusPane2")->text(), QStringLiteral("unchanged"));
    QVERIFY(prompts.boxes.isEmpty());
}

// Each row pairs the middle page's format with the format expected after clearing: grey becomes
// RGB888, while colour and Mono keep their own format.
void MainWindowPagesTest::clearMiddlePage_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("cleared");
    QTest::newRow("colour") << int(QImage::Format_RGB888) << int(QImage::Format_RGB888);
    QTest::newRow("grey shows as colour") << int(QImage::Format_Grayscale8) << int(QImage::Format_RGB888);
    QTest::newRow("black and white") << int(QImage::Format_Mono) << int(QImage::Format_Mono);
}

// Clearing the current middle page replaces only its image with a white 1 x 1 image. The
// neighbours keep their ids, the page keeps its captions, and the view is emptied.
void MainWindowPagesTest::clearMiddlePage()
{
    QFETCH(int, format);
    QFETCH(int, cleared);
    Window w;
    dz::test::FakePrompts prompts;
    addPage(*w, filled(50, 70, Qt::red));
    QImage middle = filled(120, 80, Qt::black, QImage::Format(format));
    // Mono pages are passed through normalizeMono before they are added, here and in
    // storedBackFormat.
    if (format == QImage::Format_Mono)
        middle = dz::normalizeMono(middle);
    addPage(*w, middle);
    addPage(*w, filled(50, 70, Qt::blue));
    // Captions are set on all pages (-1) before the clear, so the checks below can show that
    // clearing leaves them alone.
    dz::setPageCaptions(w->pageList(), -1);
    const auto ids = imageIds(*w);
    w->pageList().userSelect(1);
    act(*w, "actClear")->trigger();
    QVERIFY(prompts.boxes.isEmpty());
    QCOMPARE(w->pageList().count(), 3);
    QCOMPARE(w->pageList().imageId(0), ids[0]);
    QCOMPARE(w->pageList().imageId(2), ids[2]);
    QCOMPARE(w->pageList().currentIndex(), 1);
    const QImage page = w->pageList().image(1);
    QCOMPARE(page.size(), QSize(1, 1));
    QCOMPARE(int(page.format()), cleared);
    QCOMPARE(page.pixelColor(0, 0), QColor(Qt::white));
    // The size caption still reads 120 x 80 although the stored image is now 1 x 1.
    QCOMPARE(w->pageList().infoText(1), QStringLiteral("120 x 80"));
    QCOMPARE(w->pageList().bottomText(1), QStringLiteral("图像2"));
    QVERIFY(pageView(*w)->isEmpty());
}

// With no current page, the clear command leaves every page and the view unchanged.
void MainWindowPagesTest::clearWithoutCurrentPage()
{
    Window w;
    dz::test::FakePrompts prompts;
    addPage(*w, filled(50, 70, Qt::red));
    w->pageList().userSelect(0);
    w->pageList().deselect();
    const auto ids = imageIds(*w);
    act(*w, "actClear")->trigger();
    QCOMPARE(imageIds(*w), ids);
    QVERIFY(!pageView(*w)->isEmpty());
    QVERIFY(prompts.boxes.isEmpty());
}

// Selecting a page while no fit mode is active switches to whole-page fit. The action and its tool
// button become checked, and the zoom is the smaller of the two axis ratios, cut down to a whole
// percent.
void MainWindowPagesTest::selectShowsPageFitted()
{
    Window w;
    dz::test::FakePrompts prompts;
    addPage(*w, filled(2480, 3508, QColor(200, 10, 10)));
    addPage(*w, filled(2480, 3508, QColor(10, 200, 10)));
    addPage(*w, filled(2480, 3508, QColor(10, 10, 200)));
    QVERIFY(!act(*w, "actFit")->isChecked() && !act(*w, "actFitWidth")->isChecked() &&
            !act(*w, "actFitHeight")->isChecked());
    w->pageList().userSelect(0);
    QCOMPARE(pageView(*w)->image().size(), QSize(2480, 3508));
    QCOMPARE(pageView(*w)->image().pixelColor(5, 5), QColor(200, 10, 10));
    QVERIFY(act(*w, "actFit")->isChecked());
    QVERIFY(toolButton(*w, "btnFit")->isChecked());
    const QSize area = pageView(*w)->areaWithoutBars();
    // For example, an area of 980 x 700 gives 100 x min(0.395, 0.1995) = 19.95, so both the slider
    // and the zoom read 19.
    const double fit = 100.0 * std::min(area.width() / 2480.0, area.height() / 3508.0);
    QCOMPARE(slider(*w)->value(), int(fit));
    // The view holds the truncated whole number as well, not the exact ratio.
    QCOMPARE(pageView(*w)->zoom(), double(int(fit)));
    // The whole page is inside the view.
    const QRectF page = pageView(*w)->pageRectInClient();
    QVERIFY(page.width() <= area.width() && page.height() <= area.height());
    QVERIFY(prompts.boxes.isEmpty());
}

// A real mouse click on the second strip cell selects that page, shows it fitted and ties the view
// to that page's uid.
void MainWindowPagesTest::selectByClickOnStrip()
{
    Window w;
    dz::test::FakePrompts prompts;
    addPage(*w, filled(200, 300, Qt::red));
    addPage(*w, filled(300, 200, Qt::green));
    // Pending events are processed first so that cellRect(1) reflects the laid-out strip before it
    // is clicked.
    QApplication::processEvents();
    QWidget *viewport = strip(*w)->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, strip(*w)->cellRect(1).center());
    QCOMPARE(w->pageList().currentIndex(), 1);
    QCOMPARE(pageView(*w)->image().size(), QSize(300, 200));
    QCOMPARE(pageView(*w)->image().pixelColor(0, 0), QColor(Qt::green));
    QVERIFY(act(*w, "actFit")->isChecked());
    QCOMPARE(w->currentPage().viewPageUid(), w->pageList().pageUid(1));
    QVERIFY(prompts.boxes.isEmpty());
}

// Calling show with an index outside the list leaves the view as it was: the same image, the
// manually set zoom of 80 and fit still unchecked.
void MainWindowPagesTest::selectOutsidePagesChangesNothing()
{
    Window w;
    // On an empty list even index 0 is outside the list, and the view stays empty.
    w->currentPage().show(0); // empty list
    QVERIFY(pageView(*w)->isEmpty());
    addPage(*w, filled(200, 300, Qt::red));
    addPage(*w, filled(300, 200, Qt::green));
    w->pageList().userSelect(0);
    const double zoom = pageView(*w)->zoom();
    // Setting the slider by hand changes the zoom to 80 and leaves fit unchecked; the out-of-range
    // calls below must keep this state.
    slider(*w)->setValue(80);
    for (int idx : {-1, 2}) {
        w->currentPage().show(idx);
        QCOMPARE(pageView(*w)->image().size(), QSize(200, 300));
        QCOMPARE(pageView(*w)->zoom(), 80.0);
        QVERIFY(!act(*w, "actFit")->isChecked());
    }
    // This guards the test itself: if the fitted zoom had already been 80, the loop would prove
    // nothing.
    QVERIFY(zoom != 80.0);
}

// Grey is expected to be stored as RGB888; colour and Mono are expected to keep their format.
void MainWindowPagesTest::storedBackFormat_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("stored");
    QTest::newRow("grey becomes colour") << int(QImage::Format_Grayscale8) << int(QImage::Format_RGB888);
    QTest::newRow("colour stays colour") << int(QImage::Format_RGB888) << int(QImage::Format_RGB888);
    QTest::newRow("black and white stays") << int(QImage::Format_Mono) << int(QImage::Format_Mono);
}

// store writes the view's image back into the current page. A grey page comes back as RGB888,
// while colour and Mono pages keep their format, and every page keeps its size and pixels.
void MainWindowPagesTest::storedBackFormat()
{
    QFETCH(int, format);
    QFETCH(int, stored);
    Window w;
    dz::test::FakePrompts prompts;
    QImage img = filled(64, 48, Qt::white, QImage::Format(format));
    if (format == QImage::Format_Mono)
        img = dz::normalizeMono(img);
    addPage(*w, img);
    // Before the store the list still has the format the page was added with, even though the view
    // already holds the converted image.
    QCOMPARE(int(w->pageList().imageFormat(0)), format);
    w->pageList().userSelect(0);
    QCOMPARE(int(pageView(*w)->image().format()), stored);
    w->currentPage().store();
    QCOMPARE(int(w->pageList().imageFormat(0)), stored);
    const QImage page = w->pageList().image(0);
    QCOMPARE(int(page.format()), stored);
    QCOMPARE(page.size(), QSize(64, 48));
    QCOMPARE(page.pixelColor(10, 10), QColor(Qt::white));
}

// store writes only the current page. Index 1 gets a new image id and a black thumbnail, the other
// pages keep their ids, and the caption and I/O params of page 1 survive.
void MainWindowPagesTest::updateStoresOnlyCurrentPage()
{
    Window w;
    dz::test::FakePrompts prompts;
    for (QColor c : {Qt::red, Qt::green, Qt::blue})
        addPage(*w, filled(40, 40, c));
    dz::setPageCaptions(w->pageList(), -1);
    // The I/O list is set up before page 1's DpiX is changed to 123, a marker value the store must
    // keep.
    w->pageList().ensureIOList();
    dz::IOParams params = w->pageList().params(1);
    params.DpiX = 123;
    w->pageList().setParams(1, params);
    w->pageList().userSelect(1);
    // Thumbnails for all pages are built before the connection is made, so any thumbnailChanged
    // signal afterwards shows which pages were redrawn.
    for (int i = 0; i < 3; ++i)
        w->pageList().thumbnail(i);
    QList<int> redrawn;
    connect(&w->pageList(), &dz::PageList::thumbnailChanged, this, [&redrawn](int i) { redrawn << i; });
    QImage edited = pageView(*w)->image();
    edited.fill(Qt::black);
    pageView(*w)->setImage(edited);
    const auto ids = imageIds(*w);
    w->currentPage().store();
    QCOMPARE(w->pageList().imageId(0), ids[0]);
    QCOMPARE(w->pageList().imageId(2), ids[2]);
    QVERIFY(w->pageList().imageId(1) != ids[1]);
    QCOMPARE(w->pageList().image(1).pixelColor(3, 3), QColor(Qt::black));
    QCOMPARE(w->pageList().thumbnail(1).pixelColor(w->pageList().thumbnail(1).rect().center()),
             QColor(Qt::black));
    // The comparison is made as a set, so repeated signals for page 1 still pass, while a signal
    // for any other index fails.
    QCOMPARE(QSet<int>(redrawn.begin(), redrawn.end()), QSet<int>{1});
    QCOMPARE(w->pageList().bottomText(1), QStringLiteral("图像2"));
    QCOMPARE(w->pageList().params(1).DpiX, 123);
}

// With no current page, store throws dz::Error with an out-of-bounds message for index -1, and
// neither the pages nor the view change.
void MainWindowPagesTest::updateWithoutCurrentPage()
{
    Window w;
    dz::test::FakePrompts prompts;
    addPage(*w, filled(40, 40, Qt::red));
    addPage(*w, filled(40, 40, Qt::green));
    w->pageList().userSelect(1);
    w->pageList().deselect();
    const auto ids = imageIds(*w);
    const QImage shown = pageView(*w)->image();
    try {
        w->currentPage().store();
        QFAIL("no error");
    } catch (const dz::Error &e) {
        QCOMPARE(e.message(), QStringLiteral("List index out of bounds (-1)"));
    }
    QCOMPARE(imageIds(*w), ids);
    QCOMPARE(pageView(*w)->image(), shown);
}

// setPageCaptions with an index sets captions on that page only, -1 sets them on all pages, and an
// index past the end does nothing. The number caption is fixed when it is set, so moving a page
// does not renumber it.
void MainWindowPagesTest::captions()
{
    Window w;
    addPage(*w, filled(100, 200, Qt::red));
    addPage(*w, filled(300, 400, Qt::green));
    dz::setPageCaptions(w->pageList(), 1);
    QVERIFY(w->pageList().infoText(0).isEmpty());
    QVERIFY(w->pageList().bottomText(0).isEmpty());
    QCOMPARE(w->pageList().infoText(1), QStringLiteral("300 x 400"));
    QCOMPARE(w->pageList().bottomText(1), QStringLiteral("图像2"));
    dz::setPageCaptions(w->pageList(), -1);
    QCOMPARE(w->pageList().infoText(0), QStringLiteral("100 x 200"));
    QCOMPARE(w->pageList().bottomText(0), QStringLiteral("图像1"));
    QCOMPARE(w->pageList().infoText(1), QStringLiteral("300 x 400"));
    dz::setPageCaptions(w->pageList(), 2); // beyond the pages: nothing
    QCOMPARE(w->pageList().count(), 2);

    // A moved page keeps its old number.
    w->pageList().movePage(1, 0);
    QCOMPARE(w->pageList().bottomText(0), QStringLiteral("图像2"));
    QCOMPARE(w->pageList().bottomText(1), QStringLiteral("图像1"));
}

// showPageCount writes the page count into the second status pane, including zero before any page
// exists.
void MainWindowPagesTest::pageCount()
{
    Window w;
    w->currentPage().showPageCount();
    QCOMPARE(pane(*w, "RzStatusPane2")->text(), QStringLiteral("当前共 0 页"));
    for (int i = 0; i < 12; ++i)
        addPage(*w, filled(8, 8, Qt::red));
    // showPageCount is called again to refresh the pane after the twelve pages were added.
    w->currentPage().showPageCount();
    QCOMPARE(pane(*w, "RzStatusPane2")->text(), QStringLiteral("当前共 12 页"));
}

// A last page is dropped when its width is 1, whatever its height; a 2 x 1 last page or a 1 x 1
// page elsewhere stays. If the dropped page was current, no page is current afterwards.
void MainWindowPagesTest::dropTrailingBlankPage_data()
{
    QTest::addColumn<QList<QSize>>("pages");
    QTest::addColumn<int>("current");
    QTest::addColumn<QList<QSize>>("after");
    QTest::addColumn<int>("currentAfter");
    const QSize a4(60, 80), dot(1, 1), narrow(2, 1);
    QTest::newRow("last 1x1 deleted") << QList<QSize>{a4, dot} << 0 << QList<QSize>{a4} << 0;
    QTest::newRow("last 1x1 tall deleted") << QList<QSize>{a4, QSize(1, 500)} << 0 << QList<QSize>{a4} << 0;
    QTest::newRow("last 2x1 stays") << QList<QSize>{a4, narrow} << 0 << QList<QSize>{a4, narrow} << 0;
    QTest::newRow("middle 1x1 stays") << QList<QSize>{a4, dot, a4} << 2 << QList<QSize>{a4, dot, a4} << 2;
    QTest::newRow("empty stays empty") << QList<QSize>{} << -1 << QList<QSize>{} << -1;
    QTest::newRow("only page") << QList<QSize>{dot} << 0 << QList<QSize>{} << -1;
    QTest::newRow("current placeholder: none current")
        << QList<QSize>{a4, a4, dot} << 2 << QList<QSize>{a4, a4} << -1;
}

// dropTrailingBlankPage changes only the list: the count pane and the view keep what they showed,
// even when the page being shown was removed.
void MainWindowPagesTest::dropTrailingBlankPage()
{
    QFETCH(QList<QSize>, pages);
    QFETCH(int, current);
    QFETCH(QList<QSize>, after);
    QFETCH(int, currentAfter);
    Window w;
    for (QSize s : pages)
        addPage(*w, filled(s.width(), s.height(), Qt::white));
    w->pageList().userSelect(current);
    // The pane and the view are snapshotted before the drop and compared with their state
    // afterwards.
    w->currentPage().showPageCount();
    const QString count = pane(*w, "RzStatusPane2")->text();
    const QImage shown = pageView(*w)->image();
    dz::dropTrailingBlankPage(w->pageList());
    QCOMPARE(sizes(*w), after);
    QCOMPARE(w->pageList().currentIndex(), currentAfter);
    // Nothing else is refreshed.
    QCOMPARE(pane(*w, "RzStatusPane2")->text(), count);
    QCOMPARE(pageView(*w)->image(), shown);
}

// The view's image must only ever be stored into the page it shows. store throws when that page
// was dropped or when the current page changed without being shown; after a move, the store finds
// the same page at its new index.
void MainWindowPagesTest::viewNeverStoredIntoAnotherPage()
{
    Window w;
    dz::test::FakePrompts prompts;
    for (QColor c : {Qt::red, Qt::green, Qt::blue})
        addPage(*w, filled(40, 40, c));

    // A placeholder that was current is dropped: the view still holds its image.
    act(*w, "actInsertPage")->trigger();
    QCOMPARE(w->pageList().currentIndex(), 3);
    // The placeholder was current, so after the drop no page is current while the view still
    // belongs to the removed page.
    dz::dropTrailingBlankPage(w->pageList());
    auto ids = imageIds(*w);
    QVERIFY_THROWS_EXCEPTION(dz::Error, w->currentPage().store());
    QCOMPARE(imageIds(*w), ids);
    // Through a command the error reaches the error display and no page changes.
    act(*w, "actClear")->trigger();
    QCOMPARE(imageIds(*w), ids);

    // A page made current without being shown is not written with another page's image.
    w->pageList().userSelect(0);
    // setCurrentIndex changes the current page without showing it, so the view still holds page
    // 0's image while page 1 is current.
    w->pageList().setCurrentIndex(1);
    ids = imageIds(*w);
    QVERIFY_THROWS_EXCEPTION(dz::Error, w->currentPage().store());
    QCOMPARE(imageIds(*w), ids);
    act(*w, "actClear")->trigger();
    QCOMPARE(imageIds(*w), ids);
    // Across both clear commands, exactly one error box appears.
    QCOMPARE(prompts.boxes.size(), 1);
    QCOMPARE(prompts.boxes[0].icon, dz::BoxIcon::Error);

    // A drop moves the current page: it stays the same page, and storing the view back
    // writes that page at its new index.
    w->pageList().userSelect(0);
    const auto uid = w->pageList().pageUid(0);
    // There are three pages, so moving page 0 to index 3 places it last at index 2, and the
    // current index follows the page, as its uid confirms.
    w->pageList().movePage(0, 3);
    QCOMPARE(w->pageList().currentIndex(), 2);
    QCOMPARE(w->pageList().pageUid(2), uid);
    ids = imageIds(*w);
    QImage edited = pageView(*w)->image();
    edited.fill(Qt::black);
    pageView(*w)->setImage(edited);
    // The store writes index 2, where the moved page now sits, and indexes 0 and 1 keep their ids.
    w->currentPage().store();
    QCOMPARE(w->pageList().imageId(0), ids[0]);
    QCOMPARE(w->pageList().imageId(1), ids[1]);
    QCOMPARE(w->pageList().image(2).pixelColor(0, 0), QColor(Qt::black));
    // Green, which was at index 1, now leads the list after red moved to the end.
    QCOMPARE(w->pageList().image(0).pixelColor(0, 0), QColor(Qt::green));
}

QTEST_MAIN(MainWindowPagesTest)
#include "test_mainwindow_pages.moc"

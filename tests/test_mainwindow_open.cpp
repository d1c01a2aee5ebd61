// Opening image files into the document through the window's two open commands: where
// the pages land, captions, the current page, the fallback for unrecognised files and the
// error paths. Fixture files are written by the test.
#include "app/CurrentPage.h"
#include "app/FileCommands.h"
#include "app/MainWindow.h"
#include "app/SaveCommands.h"
#include "core/common/OperationRunner.h"
#include "core/document/PageList.h"
#include "core/readers/ImageFileReader.h"
#include "core/readers/TiffReader.h"
#include "support/FakePrompts.h"
#include "support/FileSizeLimit.h"
#include "support/ImageFixtures.h"
#include "support/ShownWindow.h"
#include "support/WindowProbe.h"
#include "widgets/controls/ProgressGauge.h"
#include "widgets/dialogs/Messages.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <tiffio.h>

using namespace dz::test;

using dz::MainWindow;
using dz::test::FakePrompts;
using dz::test::FileSizeLimit;

namespace
{

// A page whose size tells it apart and whose pixels show a wrong row or colour.
QImage colourPage(int width, int height, int seed = 0)
{
    // Red is (x * 5 + seed * 40) mod 256, green is (y * 7) mod 256, and blue is 30 on the left
    // half and 220 on the right. For example, on an 80-wide page with seed 0, pixel (70, 20) has
    // red 94 and blue 220, which the lossy-JPEG checks compare against.
    QImage img(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            img.setPixel(x, y, qRgb((x * 5 + seed * 40) % 256, (y * 7) % 256, x < width / 2 ? 30 : 220));
    return img;
}

QImage monoPage(int width, int height)
{
    // The colour table makes index 0 black and index 1 white. fill(1) starts all white, then every
    // 4 x 4 cell where (x / 4 + y / 4) is even turns black. So (0, 0) is black and (4, 0) is
    // white, as pageParametersFromTheFile checks.
    QImage img(width, height, QImage::Format_Mono);
    img.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    img.fill(1);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if ((x / 4 + y / 4) % 2 == 0)
                img.setPixel(x, y, 0);
    return img;
}

// Writes the images as pages of one TIFF: Format_Mono as 1-bit (0 black), everything
// else as 8-bit RGB.
bool writeTiff(const QString &path, const QList<QImage> &pages, int compression = COMPRESSION_LZW,
               int dpi = 200)
{
    // Each page becomes one TIFF directory, and TIFFWriteDirectory closes it before the next page
    // starts. If the open fails, the function returns false and writes nothing.
    TIFF *tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!tif)
        return false;
    bool ok = true;
    for (const QImage &page : pages) {
        // Format_Mono scanlines are 1 bit per pixel, most significant bit first, which is the
        // layout of a 1-bit TIFF row. With MINISBLACK, bit value 0 is black, matching index 0 in
        // monoPage's table.
        const bool mono = page.format() == QImage::Format_Mono;
        const QImage img = mono ? page : page.convertToFormat(QImage::Format_RGB888);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(img.width()));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(img.height()));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(mono ? 1 : 8));
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(mono ? 1 : 3));
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(mono ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB));
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
        TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(compression));
        if (compression == COMPRESSION_JPEG)
            TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 90);
        // All rows of a page go into a single strip.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(img.height()));
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(dpi));
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(dpi));
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, uint16_t(RESUNIT_INCH));
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, uint32_t(FILETYPE_PAGE));
        // Row writing stops at the first failed scanline. Once ok is false, later pages write no
        // rows and no directory, and the function returns false.
        for (int y = 0; y < img.height() && ok; ++y)
            ok = TIFFWriteScanline(tif, const_cast<uchar *>(img.constScanLine(y)), uint32_t(y)) >= 0;
        ok = ok && TIFFWriteDirectory(tif);
    }
    // The file is closed on both success and failure.
    TIFFClose(tif);
    return ok;
}

// A three-page 8-bit grey TIFF laid out by hand (directories first, pixel data after), cut
// off in the middle of the third page's pixels. Page k is 8 x 8 filled with 10 * (k + 1).
QByteArray truncatedThreePageTiff()
{
    // The layout is an 8-byte header, then three directories of 2 + 9 * 12 + 4 = 114 bytes each.
    // Pixel data therefore starts at 8 + 3 * 114 = 350, and page k's strip sits at 350 + 64 * k.
    constexpr int kSide = 8;
    constexpr int kEntries = 9;
    constexpr int kIfdSize = 2 + kEntries * 12 + 4;
    const int dataStart = 8 + 3 * kIfdSize;
    // A little-endian TIFF header whose first directory begins at offset 8.
    QByteArray bytes("II*\0\x08\0\0\0", 8);
    auto u16 = [&](int v) { bytes.append(char(v & 0xff)).append(char((v >> 8) & 0xff)); };
    auto u32 = [&](quint32 v) {
        for (int i = 0; i < 4; ++i)
            bytes.append(char((v >> (8 * i)) & 0xff));
    };
    // Writes one 12-byte entry with a count of 1. A type 3 (SHORT) value takes the first two bytes
    // of the value field with a zero pad after it, while a type 4 (LONG) value fills all four
    // bytes.
    auto entry = [&](int tag, int type, quint32 value) {
        u16(tag);
        u16(type);
        u32(1);
        if (type == 3) {
            u16(int(value));
            u16(0);
        } else {
            u32(value);
        }
    };
    for (int k = 0; k < 3; ++k) {
        u16(kEntries);
        entry(256, 3, kSide);                                  // width
        entry(257, 3, kSide);                                  // length
        entry(258, 3, 8);                                      // bits per sample
        entry(259, 3, 1);                                      // no compression
        entry(262, 3, 1);                                      // min is black
        entry(273, 4, quint32(dataStart + k * kSide * kSide)); // strip offset
        entry(277, 3, 1);                                      // samples per pixel
        entry(278, 3, kSide);                                  // rows per strip
        entry(279, 4, kSide * kSide);                          // strip byte count
        // Next-directory offsets are 8 + 114 = 122, then 8 + 228 = 236. The third directory's 0
        // ends the chain.
        u32(k < 2 ? quint32(8 + (k + 1) * kIfdSize) : 0);
    }
    for (int k = 0; k < 3; ++k)
        bytes.append(QByteArray(kSide * kSide, char(10 * (k + 1))));
    // Removes 32 of the third page's 64 pixel bytes, so its strip runs past the end of the file
    // while the first two pages stay whole.
    bytes.chop(kSide * kSide / 2);
    return bytes;
}

QList<QSize> pageSizes(const MainWindow &w)
{
    // Sizes in page order, so one QCOMPARE checks both the count and where inserted pages landed.
    QList<QSize> sizes;
    for (int i = 0; i < w.pageList().count(); ++i)
        sizes << QSize(w.pageList().imageWidth(i), w.pageList().imageHeight(i));
    return sizes;
}

// Every page carries "W x H" and its position "图像N".
void verifyCaptions(const MainWindow &w)
{
    // The info text is built from each page's own size, and the bottom text numbers pages from 1
    // by position. A stale caption left after an insert, or one set by a test, fails here.
    const dz::PageList &pages = w.pageList();
    for (int i = 0; i < pages.count(); ++i) {
        QCOMPARE(pages.infoText(i),
                 QStringLiteral("%1 x %2").arg(pages.imageWidth(i)).arg(pages.imageHeight(i)));
        QCOMPARE(pages.bottomText(i), QStringLiteral("图像%1").arg(i + 1));
    }
}

// Page 0 is current, the view holds it, and the status bar shows the count.
void verifyFirstPageShown(const MainWindow &w)
{
    // Each open leaves page 0 current and shown, wherever the pages were inserted. A gauge at 0
    // shows the progress display was reset.
    QCOMPARE(w.pageList().currentIndex(), 0);
    QCOMPARE(w.currentPage().viewPageUid(), w.pageList().pageUid(0));
    QCOMPARE(pane(w, "RzStatusPane2")->text(), QStringLiteral("当前共 %1 页").arg(w.pageList().count()));
    QCOMPARE(gauge(w)->percent(), 0);
}

// The text the file dialog shows for a filter entry with its details hidden, and the
// patterns it filters by, split the way the dialog splits them.
QRegularExpressionMatch splitFilter(const QString &entry)
{
    // Group 1 is everything before the last parenthesised part, which is the text shown when
    // details are hidden. Group 2 holds the patterns, and it matches only the characters in the
    // class, so parentheses holding anything else give no match.
    static const QRegularExpression re(
        QStringLiteral("^(.*)\\(([a-zA-Z0-9_.,*? +;#\\-\\[\\]@\\{\\}/!<>\\$%&=^~:\\|]*)\\)$"));
    return re.match(entry);
}

} // namespace

class MainWindowOpenTest : public QObject
{
    Q_OBJECT
  private slots:
    void init();
    void cleanup();

    void openIntoEmptyDocument();
    void openInsertsInFrontOfCurrentPage();
    void openAppendsWhenNoPageIsCurrent();
    void insertCommand_data();
    void insertCommand();
    void cancelledDialogsChangeNothing();
    void unrecognisedFileInEmptyDocument_data();
    void unrecognisedFileInEmptyDocument();
    void unreadableFileInFullDocumentRenewsCaptions();
    void upperCaseNameReadAsTiff();
    void missingFileShowsOpenError();
    void damagedPageEndsTheLoad();
    void pageParametersFromTheFile();
    void loadFailingPartwayShowsWhatWasRead();
    void imageTooLargeSaysSo();
    void dialogRequests();

  private:
    QString file(const QString &name) const { return m_dir->filePath(name); }
    // A window with `pages` pages of sizes 100+i x 50, page 0 current.
    void loadPages(MainWindow &w, int pages);

    // WindowBesideFiles owns the folder, prompts and window. The reference members below alias its
    // fields, so start() and stop() manage all three.
    WindowBesideFiles m_files;
    std::unique_ptr<QTemporaryDir> &m_dir = m_files.dir;
    std::unique_ptr<FakePrompts> &m_prompts = m_files.prompts;
    std::unique_ptr<MainWindow> &m_window = m_files.window;
};

void MainWindowOpenTest::init()
{
    // start() creates the folder, prompts and window; a false result fails the test before it
    // runs.
    QVERIFY(m_files.start());
}

void MainWindowOpenTest::cleanup()
{
    m_files.stop();
}

void MainWindowOpenTest::loadPages(MainWindow &w, int pages)
{
    // Widths 100 + i tell the pages apart, and every height is 50. base.tif is overwritten on each
    // call and loaded in order.
    QList<QImage> images;
    for (int i = 0; i < pages; ++i)
        images << colourPage(100 + i, 50, i);
    QVERIFY(writeTiff(file("base.tif"), images));
    w.fileCommands().loadFile(file("base.tif"));
    QCOMPARE(w.pageList().count(), pages);
}

void MainWindowOpenTest::openIntoEmptyDocument()
{
    MainWindow &w = *m_window;
    const QList<QImage> images = {colourPage(60, 40, 0), colourPage(61, 41, 1), colourPage(62, 42, 2)};
    QVERIFY(writeTiff(file("three.tif"), images));
    // The queued path is what the fake open dialog returns. With nothing queued, the dialog counts
    // as cancelled, as cancelledDialogsChangeNothing shows.
    m_prompts->openAnswers = {file("three.tif")};
    act(w, "actOpenTif")->trigger();

    QVERIFY(m_prompts->boxes.isEmpty());
    QCOMPARE(pageSizes(w), (QList<QSize>{{60, 40}, {61, 41}, {62, 42}}));
    verifyCaptions(w);
    QCOMPARE(w.pageList().bottomText(2), QStringLiteral("图像3"));
    QCOMPARE(w.pageList().infoText(2), QStringLiteral("62 x 42"));
    verifyFirstPageShown(w);
    QCOMPARE(pane(w, "RzStatusPane2")->text(), QStringLiteral("当前共 3 页"));
    // LZW is lossless, so each page matches its source image exactly once converted back to
    // RGB888.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(w.pageList().image(i).convertToFormat(QImage::Format_RGB888), images[i]);
    // Opening a file does not make it the save target.
    QVERIFY(w.saveCommands().saveFileName().isEmpty());
}

void MainWindowOpenTest::openInsertsInFrontOfCurrentPage()
{
    MainWindow &w = *m_window;
    loadPages(w, 4);
    const QList<quint64> before = {w.pageList().pageUid(0), w.pageList().pageUid(1), w.pageList().pageUid(2),
                                   w.pageList().pageUid(3)};
    // Making page 2 current and shown sets where the opened pages go.
    w.pageList().setCurrentIndex(2);
    w.currentPage().show(2);
    QCOMPARE(w.currentPage().viewPageUid(), before[2]);

    QVERIFY(writeTiff(file("two.tif"), {colourPage(200, 60), colourPage(201, 60)}));
    m_prompts->openAnswers = {file("two.tif")};
    act(w, "actOpenTif")->trigger();

    QVERIFY(m_prompts->boxes.isEmpty());
    // The new pages go in front of the current page. The former pages 2 and 3 move to 4 and 5 and
    // keep their uids.
    QCOMPARE(pageSizes(w), (QList<QSize>{{100, 50}, {101, 50}, {200, 60}, {201, 60}, {102, 50}, {103, 50}}));
    QCOMPARE(w.pageList().pageUid(4), before[2]);
    QCOMPARE(w.pageList().pageUid(5), before[3]);
    verifyCaptions(w);
    // Although the pages went in at index 2, page 0 is current afterwards.
    verifyFirstPageShown(w);
    QCOMPARE(pane(w, "RzStatusPane2")->text(), QStringLiteral("当前共 6 页"));
}

void MainWindowOpenTest::openAppendsWhenNoPageIsCurrent()
{
    MainWindow &w = *m_window;
    loadPages(w, 4);
    // With no page current, the opened pages are appended after the last page.
    w.pageList().deselect();
    QVERIFY(writeTiff(file("two.tif"), {colourPage(200, 60), colourPage(201, 60)}));
    m_prompts->openAnswers = {file("two.tif")};
    act(w, "actOpenTif")->trigger();

    QCOMPARE(pageSizes(w), (QList<QSize>{{100, 50}, {101, 50}, {102, 50}, {103, 50}, {200, 60}, {201, 60}}));
    verifyCaptions(w);
    verifyFirstPageShown(w);
}

void MainWindowOpenTest::insertCommand_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QList<QSize>>("expected");
    // the document holds 100x50, 101x50, 102x50 with page 1 current
    QTest::newRow("jpeg") << "photo.jpg" << QList<QSize>{{100, 50}, {80, 30}, {101, 50}, {102, 50}};
    QTest::newRow("png") << "photo.png" << QList<QSize>{{100, 50}, {80, 30}, {101, 50}, {102, 50}};
    QTest::newRow("multi-page tiff") << "pages.tiff" << QList<QSize>{{100, 50}, {80, 30},  {81, 31},
                                                                     {82, 32},  {101, 50}, {102, 50}};
}

void MainWindowOpenTest::insertCommand()
{
    QFETCH(QString, name);
    QFETCH(QList<QSize>, expected);
    MainWindow &w = *m_window;
    loadPages(w, 3);
    w.pageList().setCurrentIndex(1);
    w.currentPage().show(1);

    // The .tiff row uses the multi-page writer. The other names are saved by QImage, which picks
    // the format from the extension.
    if (name.endsWith(".tiff"))
        QVERIFY(writeTiff(file(name), {colourPage(80, 30), colourPage(81, 31), colourPage(82, 32)}));
    else
        QVERIFY(colourPage(80, 30).save(file(name)));
    m_prompts->openAnswers = {file(name)};
    act(w, "actInsertTif")->trigger();

    QVERIFY(m_prompts->boxes.isEmpty());
    QCOMPARE(pageSizes(w), expected);
    verifyCaptions(w);
    verifyFirstPageShown(w);
    const QImage inserted = w.pageList().image(1).convertToFormat(QImage::Format_RGB888);
    const QRgb expectedPixel = colourPage(80, 30).pixel(70, 20);
    // lossy JPEG: near enough, and clearly the right half of the page
    QVERIFY(qAbs(qBlue(inserted.pixel(70, 20)) - qBlue(expectedPixel)) < 20);
    QVERIFY(qAbs(qRed(inserted.pixel(70, 20)) - qRed(expectedPixel)) < 20);
}

void MainWindowOpenTest::cancelledDialogsChangeNothing()
{
    MainWindow &w = *m_window;
    loadPages(w, 2);
    w.pageList().setCurrentIndex(1);
    w.currentPage().show(1);
    const QString status = pane(w, "RzStatusPane2")->text();
    // No answers are queued, so both dialogs come back cancelled. The pages, current page and
    // status text must all stay as they were.
    act(w, "actOpenTif")->trigger();
    act(w, "actInsertTif")->trigger();
    QCOMPARE(m_prompts->openRequests.size(), 2);
    QVERIFY(m_prompts->boxes.isEmpty());
    QCOMPARE(pageSizes(w), (QList<QSize>{{100, 50}, {101, 50}}));
    QCOMPARE(w.pageList().currentIndex(), 1);
    QCOMPARE(w.currentPage().viewPageUid(), w.pageList().pageUid(1));
    QCOMPARE(pane(w, "RzStatusPane2")->text(), status);
}

void MainWindowOpenTest::unrecognisedFileInEmptyDocument_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("jpeg");          // the file holds a JPEG of 80 x 30
    QTest::addColumn<QByteArray>("content"); // else these bytes
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("told"); // the operator is told that nothing could be read
    // JPEG content loads as an 80 x 30 page without a message, whether the name ends in .tif or an
    // unknown extension. Garbage or empty .tif files give one 0 x 0 page and a warning.
    QTest::newRow("jpeg named .tif") << "scan.tif" << true << QByteArray() << QSize(80, 30) << false;
    QTest::newRow("jpeg with an unknown extension")
        << "scan.xyz" << true << QByteArray() << QSize(80, 30) << false;
    QTest::newRow("garbage named .tif") << "junk.tif" << false << QByteArray(300, 'x') << QSize(0, 0) << true;
    QTest::newRow("empty file") << "empty.tif" << false << QByteArray() << QSize(0, 0) << true;
}

void MainWindowOpenTest::unrecognisedFileInEmptyDocument()
{
    QFETCH(QString, name);
    QFETCH(bool, jpeg);
    QFETCH(QByteArray, content);
    QFETCH(QSize, size);
    QFETCH(bool, told);
    MainWindow &w = *m_window;
    if (jpeg) {
        QVERIFY(colourPage(80, 30).save(file(name), "JPEG"));
    } else {
        QFile f(file(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // Names ending in .tif go through actOpenTif and all others through actInsertTif.
    m_prompts->openAnswers = {file(name)};
    (name.endsWith(".tif") ? act(w, "actOpenTif") : act(w, "actInsertTif"))->trigger();

    if (told) {
        QCOMPARE(m_prompts->boxes.size(), 1);
        QCOMPARE(m_prompts->boxes[0].icon, dz::BoxIcon::Warning);
        QVERIFY2(m_prompts->boxes[0].text.startsWith(QStringLiteral("无法读取文件“%1”：").arg(file(name))),
                 qPrintable(m_prompts->boxes[0].text));
    } else {
        QVERIFY(m_prompts->boxes.isEmpty());
    }
    QCOMPARE(pageSizes(w), QList<QSize>{size});
    QCOMPARE(w.pageList().currentIndex(), 0);
    QCOMPARE(w.currentPage().viewPageUid(), w.pageList().pageUid(0));
    QCOMPARE(pane(w, "RzStatusPane2")->text(), QStringLiteral("当前共 1 页"));
    // The fallback page gets empty captions, unlike pages read normally, which verifyCaptions
    // checks.
    QCOMPARE(w.pageList().bottomText(0), QString());
    QCOMPARE(w.pageList().infoText(0), QString());
    QCOMPARE(gauge(w)->percent(), 0);
    // Only a page with real content is checked for the right-half blue of 220.
    if (!size.isEmpty()) {
        const QImage page = w.pageList().image(0).convertToFormat(QImage::Format_RGB888);
        QVERIFY(qAbs(qBlue(page.pixel(70, 20)) - 220) < 20);
    }
}

void MainWindowOpenTest::unreadableFileInFullDocumentRenewsCaptions()
{
    MainWindow &w = *m_window;
    loadPages(w, 3);
    // The custom caption on page 1 must be replaced when captions are renewed, even though no page
    // is added.
    w.pageList().setBottomText(1, "x");
    w.pageList().setCurrentIndex(2);
    w.currentPage().show(2);
    QFile f(file("junk.tif"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(100, 'x'));
    f.close();
    m_prompts->openAnswers = {file("junk.tif")};
    // An unreadable .tif in a full document shows a warning and adds no page, but captions are
    // still renewed and page 0 becomes current.
    act(w, "actOpenTif")->trigger();
    QCOMPARE(m_prompts->boxes.size(), 1);
    QVERIFY(m_prompts->boxes[0].text.startsWith(QStringLiteral("无法读取文件“%1”：").arg(file("junk.tif"))));
    m_prompts->boxes.clear();
    QCOMPARE(pageSizes(w), (QList<QSize>{{100, 50}, {101, 50}, {102, 50}}));
    verifyCaptions(w);
    verifyFirstPageShown(w);

    // an unreadable still image gets its inserted page all the same, 0 x 0
    QVERIFY(f.copy(file("junk.png")));
    w.pageList().setCurrentIndex(1);
    w.currentPage().show(1);
    m_prompts->openAnswers = {file("junk.png")};
    act(w, "actInsertTif")->trigger();
    QVERIFY(m_prompts->boxes.isEmpty());
    QCOMPARE(pageSizes(w), (QList<QSize>{{100, 50}, {0, 0}, {101, 50}, {102, 50}}));
    QCOMPARE(w.pageList().infoText(1), QStringLiteral("0 x 0"));
    verifyCaptions(w);
    verifyFirstPageShown(w);
}

void MainWindowOpenTest::upperCaseNameReadAsTiff()
{
    MainWindow &w = *m_window;
    // An upper-case .TIF name with G4 compression is still read as a TIFF, and the page records
    // that file's path.
    QVERIFY(writeTiff(file("SCAN.TIF"), {monoPage(64, 32), monoPage(65, 33)}, COMPRESSION_CCITTFAX4));
    m_prompts->openAnswers = {file("SCAN.TIF")};
    act(w, "actOpenTif")->trigger();
    QCOMPARE(pageSizes(w), (QList<QSize>{{64, 32}, {65, 33}}));
    verifyCaptions(w);
    QCOMPARE(w.pageList().params(1).fileType, dz::FileType::TIFF);
    QCOMPARE(w.pageList().params(1).fileName, file("SCAN.TIF"));
}

void MainWindowOpenTest::missingFileShowsOpenError()
{
    MainWindow &w = *m_window;
    loadPages(w, 2);
    w.pageList().setCurrentIndex(1);
    w.currentPage().show(1);
    // A missing file leaves this caption alone, unlike the unreadable file above, whose load
    // renewed every caption.
    w.pageList().setBottomText(1, "kept");
    const QString missing = file("gone.tif");
    m_prompts->openAnswers = {missing};
    act(w, "actOpenTif")->trigger();

    QCOMPARE(m_prompts->boxes.size(), 1);
    QCOMPARE(m_prompts->boxes[0].icon, dz::BoxIcon::Error);
    // The message begins with TiffReader's open-error text for this path with an empty reason. The
    // document, current page, status and runner are all left unchanged.
    QVERIFY2(m_prompts->boxes[0].text.startsWith(dz::TiffReader::openErrorText(missing, QString())),
             qPrintable(m_prompts->boxes[0].text));
    QCOMPARE(pageSizes(w), (QList<QSize>{{100, 50}, {101, 50}}));
    QCOMPARE(w.pageList().currentIndex(), 1);
    QCOMPARE(w.pageList().bottomText(1), QStringLiteral("kept"));
    QCOMPARE(pane(w, "RzStatusPane2")->text(), QStringLiteral("当前共 2 页"));
    QCOMPARE(gauge(w)->percent(), 0);
    QVERIFY(!w.runner().isBusy());
}

void MainWindowOpenTest::damagedPageEndsTheLoad()
{
    MainWindow &w = *m_window;
    QFile f(file("cut.tif"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(truncatedThreePageTiff());
    f.close();
    m_prompts->openAnswers = {file("cut.tif")};
    // Reading stops at the damaged third page, and the two pages before it are kept.
    act(w, "actOpenTif")->trigger();
    // The pages before the damaged one are in; then the operator is told.
    QCOMPARE(m_prompts->boxes.size(), 1);
    QCOMPARE(m_prompts->boxes[0].icon, dz::BoxIcon::Warning);
    QCOMPARE(m_prompts->boxes[0].text,
             QStringLiteral("文件“%1”的第 3 页已损坏，只读入了前 2 页。").arg(file("cut.tif")));
    QCOMPARE(pageSizes(w), (QList<QSize>{{8, 8}, {8, 8}}));
    // The grey fills 10 and 20 of the first two pages come back as equal RGB components.
    QCOMPARE(w.pageList().image(0).pixel(3, 3), qRgb(10, 10, 10));
    QCOMPARE(w.pageList().image(1).pixel(3, 3), qRgb(20, 20, 20));
    verifyCaptions(w);
    verifyFirstPageShown(w);
}

// A store that fills up during a load (a full disk): the pages stored before are in the
// document with their captions, the first is current and the count is right before the
// error shows.
void MainWindowOpenTest::loadFailingPartwayShowsWhatWasRead()
{
    MainWindow &w = *m_window;
    const QList<QImage> images = {colourPage(20, 10, 0), colourPage(21, 10, 1), colourPage(600, 400, 2)};
    QVERIFY(writeTiff(file("three.tif"), images));
    QString shownCount;
    QStringList captionsWhenTold;
    // onBox runs as the message box is shown. It records the page count text and captions at that
    // moment, proving both were updated before the error appeared.
    m_prompts->onBox = [&] {
        shownCount = pane(w, "RzStatusPane2")->text();
        for (int i = 0; i < w.pageList().count(); ++i)
            captionsWhenTold << w.pageList().bottomText(i);
    };
    {
        // The limit covers only writes inside this block and ends with it. The two small pages fit
        // under it, but the 600 x 400 page does not.
        FileSizeLimit limit(100 * 1024); // the third page does not fit
        m_prompts->openAnswers = {file("three.tif")};
        act(w, "actOpenTif")->trigger();
    }
    QCOMPARE(m_prompts->boxes.size(), 1);
    QVERIFY2(m_prompts->boxes[0].text.startsWith(QStringLiteral("无法保存页面图像")),
             qPrintable(m_prompts->boxes[0].text));
    QCOMPARE(pageSizes(w), (QList<QSize>{{20, 10}, {21, 10}}));
    QCOMPARE(shownCount, QStringLiteral("当前共 2 页"));
    QCOMPARE(captionsWhenTold, (QStringList{QStringLiteral("图像1"), QStringLiteral("图像2")}));
    verifyFirstPageShown(w);
}

// An image too large to hold is refused with its size instead of becoming a blank page.
void MainWindowOpenTest::imageTooLargeSaysSo()
{
    MainWindow &w = *m_window;
    QFile f(file("huge.png"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    // pngDeclaring gives a PNG that declares 30000 x 40000. It is refused with a message and adds
    // no page, unlike the 0 x 0 fallback for unreadable files.
    f.write(dz::test::pngDeclaring(30000, 40000));
    f.close();
    m_prompts->openAnswers = {file("huge.png")};
    act(w, "actInsertTif")->trigger();
    QCOMPARE(m_prompts->boxes.size(), 1);
    QVERIFY2(m_prompts->boxes[0].text.startsWith(QStringLiteral("图像太大：huge.png")),
             qPrintable(m_prompts->boxes[0].text));
    QCOMPARE(w.pageList().count(), 0);
    QVERIFY(!w.runner().isBusy());
}

void MainWindowOpenTest::pageParametersFromTheFile()
{
    MainWindow &w = *m_window;
    QVERIFY(writeTiff(file("bw.tif"), {monoPage(64, 32)}, COMPRESSION_CCITTFAX4, 150));
    // A resolution of 1 dpi is below 2, so the reader substitutes kDefaultDpi.
    QVERIFY(writeTiff(file("colour.tif"), {colourPage(40, 24)}, COMPRESSION_JPEG, 1));
    w.fileCommands().loadFile(file("bw.tif"));
    // Deselecting makes the second load append, so colour.tif becomes page 1.
    w.pageList().deselect();
    w.fileCommands().loadFile(file("colour.tif"));
    QCOMPARE(w.pageList().count(), 2);

    const dz::IOParams bw = w.pageList().params(0);
    QCOMPARE(bw.SamplesPerPixel, 1);
    QCOMPARE(bw.BitsPerSample, 1);
    QCOMPARE(bw.DpiX, 150);
    QCOMPARE(bw.DpiY, 150);
    QCOMPARE(bw.TIFF_Compression, dz::TiffCompression::G4Fax);
    QCOMPARE(bw.fileType, dz::FileType::TIFF);
    QCOMPARE(bw.fileName, file("bw.tif"));
    // The page stays 1-bit. Black at (0, 0) and white at (4, 0) show the polarity written by
    // writeTiff survived the read.
    QCOMPARE(w.pageList().imageFormat(0), QImage::Format_Mono);
    const QImage mono = w.pageList().image(0);
    QCOMPARE(QColor(mono.pixel(0, 0)), QColor(Qt::black));
    QCOMPARE(QColor(mono.pixel(4, 0)), QColor(Qt::white));

    const dz::IOParams colour = w.pageList().params(1);
    QCOMPARE(colour.SamplesPerPixel, 3);
    QCOMPARE(colour.BitsPerSample, 8);
    QCOMPARE(colour.DpiX, dz::kDefaultDpi); // below 2 dpi: the default
    QCOMPARE(colour.TIFF_Compression, dz::TiffCompression::JPEG);
    QCOMPARE(colour.fileName, file("colour.tif"));
}

void MainWindowOpenTest::dialogRequests()
{
    MainWindow &w = *m_window;
    // No answers are queued, so both dialogs are cancelled and only the requests they received are
    // inspected.
    act(w, "actOpenTif")->trigger();
    act(w, "actInsertTif")->trigger();
    QCOMPARE(m_prompts->openRequests.size(), 2);

    const dz::OpenFileRequest open = m_prompts->openRequests[0];
    QCOMPARE(open.nameFilters.size(), 1);
    QVERIFY(open.hideFilterDetails);
    QCOMPARE(open.filterIndex, 1);
    // The open dialog offers a single entry with details hidden. Its patterns accept .tif in
    // either case but not .tiff or .jpg.
    const QRegularExpressionMatch parts = splitFilter(open.nameFilters[0]);
    QVERIFY(parts.hasMatch());
    QCOMPARE(parts.captured(1).trimmed(), QStringLiteral("TIF图像(*.TIF)"));
    const QStringList patterns = parts.captured(2).split(' ', Qt::SkipEmptyParts);
    QVERIFY(QDir::match(patterns, "SCAN.TIF"));
    QVERIFY(QDir::match(patterns, "scan.tif"));
    QVERIFY(!QDir::match(patterns, "scan.tiff"));
    QVERIFY(!QDir::match(patterns, "scan.jpg"));

    const dz::OpenFileRequest insert = m_prompts->openRequests[1];
    // The insert dialog uses the shared image filters, shows a preview and keeps filter details
    // visible.
    QCOMPARE(insert.nameFilters, dz::imageOpenDialogFilters());
    QCOMPARE(insert.filterIndex, 1);
    QVERIFY(insert.preview);
    QVERIFY(!insert.hideFilterDetails);
}

QTEST_MAIN(MainWindowOpenTest)
#include "test_mainwindow_open.moc"

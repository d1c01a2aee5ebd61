// Reading a file's pages into the page store: coded data copied, not coded anew, with the
// same pixels and parameters reading the file gives; the load contract (order, a damaged
// page ends the load, a full disk keeps the pages before it, cancellation); nothing in the
// temporary folder.
#include "core/common/Error.h"
#include "core/document/DocumentLoader.h"
#include "core/readers/ImageFileReader.h"
#include "core/readers/TiffReader.h"
#include "core/store/PageStore.h"
#include "core/store/Thumbnail.h"
#include "support/FileSizeLimit.h"
#include "support/ScopedEnv.h"
#include "support/TiffPages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <tiffio.h>

using namespace dz;
using namespace dz::test;

// Needed so StoredCoding can be a QTest data column in stillImages_data.
Q_DECLARE_METATYPE(dz::StoredCoding)

namespace
{

// Fills a TiffPageLayout with a default of 16 rows per strip and no tile size. Callers set fields
// such as palette or orientation on the result afterwards.
TiffPageLayout page(const QImage &image, int compression, int rowsPerStrip = 16, int tile = 0)
{
    TiffPageLayout p;
    p.image = image;
    p.compression = compression;
    p.rowsPerStrip = rowsPerStrip;
    p.tile = tile;
    return p;
}

// A page of noise: no coder makes it smaller.
QImage noisePage(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB888);
    // A fixed seed of 7 makes the same noise page on every run.
    QRandomGenerator rng(7);
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < w * 3; ++i)
            img.scanLine(y)[i] = uchar(rng.bounded(256));
    return img;
}

int pageFiles(const PageStore &store)
{
    // Counts only coded page files by their extensions, so names ending in .part or other helper
    // files are not counted.
    return int(QDir(store.folder()).entryList({"*.tif", "*.jpg", "*.zst"}, QDir::Files).size());
}

// Overwrites the start of the first strip of page `index` with bytes no decoder takes.
bool damageStrip(const QString &path, int index)
{
    TIFF *tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    // TIFFSetDirectory selects page `index`. Strip or tile 0 of that page is then the data that
    // gets overwritten.
    if (!tif || !TIFFSetDirectory(tif, tdir_t(index)))
        return false;
    const quint64 offset = TIFFGetStrileOffset(tif, 0);
    TIFFClose(tif);
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite) || !f.seek(qint64(offset)))
        return false;
    // True only when all 64 bytes were written; the QFile closes when it leaves scope.
    return f.write(QByteArray(64, '\x5a')) == 64;
}

} // namespace

class TestDocumentLoader : public QObject
{
    Q_OBJECT
  private slots:
    void tiffPagesAreCopied();
    void stillImages_data();
    void stillImages();
    void damagedPageEndsTheLoad();
    void fullDiskKeepsEarlierPages();
    void cancelKeepsThePagesInHand();
    void storeTakesAboutTheFileSize();
    void nothingInTheTemporaryFolder();
};

void TestDocumentLoader::tiffPagesAreCopied()
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("mixed.tif"));
    TiffPageLayout palette = page(testGreyPage(70, 50, 3), COMPRESSION_LZW);
    palette.palette = true;
    TiffPageLayout turned = page(testColourPage(96, 64, 5), COMPRESSION_JPEG);
    turned.orientation = ORIENTATION_RIGHTTOP;
    // One page per storage case: G4 mono with rowsPerStrip 0, JPEG strips, an LZW palette page,
    // JPEG in 32-pixel tiles, a turned JPEG page and deflate grey.
    const QList<TiffPageLayout> layouts{page(testMonoPage(300, 200, 1), COMPRESSION_CCITTFAX4, 0),
                                        page(testColourPage(120, 90, 2), COMPRESSION_JPEG),
                                        palette,
                                        page(testColourPage(100, 80, 4), COMPRESSION_JPEG, 0, 32),
                                        turned,
                                        page(testGreyPage(64, 48, 6), COMPRESSION_ADOBE_DEFLATE)};
    QVERIFY(writeTiffPages(path, layouts));

    PageStore store(tmp.filePath(QStringLiteral("store")));
    QList<int> progress;
    CancelFlag cancel;
    // The progress callback records every percentage it is given, so the last one can be checked.
    const LoadedPages loaded = readFilePages(
        path, store, [&](int p) { progress.append(p); }, cancel);
    QVERIFY(loaded.tiff);
    QCOMPARE(loaded.damagedPage, -1);
    QVERIFY(!loaded.failure);
    QCOMPARE(int(loaded.pages.size()), int(layouts.size()));
    QCOMPARE(progress.last(), 100);

    TiffReader reader(path);
    for (int j = 0; j < int(layouts.size()); ++j) {
        QImage expected;
        IOParams params;
        QVERIFY(reader.readPage(j, expected, params));
        // The loaded parameters carry the file name and the reader's do not, so it is set here
        // before comparing.
        params.fileName = path;
        const PreparedPage &p = loaded.pages[size_t(j)];
        QCOMPARE(p.size, expected.size());
        QCOMPARE(p.format, expected.format());
        QCOMPARE(*p.params, params);
        QCOMPARE(store.info(p.id).coding, StoredCoding::Tiff); // copied, not coded anew
        const QImage back = store.get(p.id);
        QVERIFY2(back == expected, qPrintable(QStringLiteral("page %1").arg(j)));
        // Thumbnails are compared by size against makeThumbnail of the reader's own image.
        QCOMPARE(p.thumbnail.size(), makeThumbnail(expected).size());
    }
}

void TestDocumentLoader::stillImages_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<StoredCoding>("coding");
    // DZ_SOURCE_DIR is a build-time macro that gives the source tree, so the fixtures are read in
    // place.
    const QString fixtures = QStringLiteral(DZ_SOURCE_DIR "/tests/fixtures/jpeg/");
    QTest::newRow("JPEG, turned by EXIF") << fixtures + "exif-orientation-6.jpg" << StoredCoding::Jpeg;
    QTest::newRow("JPEG, grey") << fixtures + "grey.jpg" << StoredCoding::Jpeg;
    QTest::newRow("JPEG, CMYK") << fixtures + "cmyk.jpg" << StoredCoding::Jpeg;
    QTest::newRow("JPEG, progressive") << fixtures + "progressive.jpg" << StoredCoding::Jpeg;
    // "png" and "garbage" are tokens that the test replaces with files it writes in its temporary
    // folder.
    QTest::newRow("PNG") << "png" << StoredCoding::Pixels;
    QTest::newRow("unreadable: one empty page") << "garbage" << StoredCoding::None;
}

void TestDocumentLoader::stillImages()
{
    QFETCH(QString, file);
    QFETCH(StoredCoding, coding);
    QTemporaryDir tmp;
    if (file == "png") {
        file = tmp.filePath(QStringLiteral("page.png"));
        QVERIFY(testColourPage(50, 40).save(file));
    } else if (file == "garbage") {
        // The garbage file also ends in .png, so only its content makes it unreadable.
        file = tmp.filePath(QStringLiteral("page.png"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("no image at all");
    }
    PageStore store(tmp.filePath(QStringLiteral("store")));
    CancelFlag cancel;
    const LoadedPages loaded = readFilePages(file, store, {}, cancel);
    QCOMPARE(int(loaded.pages.size()), 1);
    const PreparedPage &p = loaded.pages[0];
    QCOMPARE(store.info(p.id).coding, coding);

    QImage expected;
    IOParams params;
    const bool read = readImageFile(file, expected, params);
    // The loader and readImageFile must agree: StoredCoding::None is expected exactly when the
    // file cannot be read.
    QCOMPARE(read, coding != StoredCoding::None);
    QCOMPARE(p.params.has_value(), read);
    if (!read) {
        // An unreadable file still yields one page, with no parameters, a 0 x 0 size and a null
        // image in the store.
        QCOMPARE(p.size, QSize(0, 0));
        QVERIFY(store.get(p.id).isNull());
        return;
    }
    QCOMPARE(*p.params, params);
    QCOMPARE(p.size, expected.size());
    QCOMPARE(p.format, expected.format());
    QVERIFY(store.get(p.id) == expected);
    QVERIFY(!p.thumbnail.isNull());
}

void TestDocumentLoader::damagedPageEndsTheLoad()
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("damaged.tif"));
    QList<TiffPageLayout> layouts;
    for (int j = 0; j < 5; ++j)
        layouts.append(page(testColourPage(64, 48, j), COMPRESSION_JPEG));
    QVERIFY(writeTiffPages(path, layouts));
    // Damages the third page (index 2) of five, so pages 0 and 1 should load and the load should
    // stop there.
    QVERIFY(damageStrip(path, 2));

    PageStore store(tmp.filePath(QStringLiteral("store")));
    CancelFlag cancel;
    const LoadedPages loaded = readFilePages(path, store, {}, cancel);
    QCOMPARE(int(loaded.pages.size()), 2);
    QCOMPARE(loaded.damagedPage, 2);
    QVERIFY(!loaded.readProblem.isEmpty());
    // The load's problem text must be word for word the reader's text for the same file and page.
    QCOMPARE(loaded.problemText(path), TiffReader::damagedPageText(path, 2));
    QVERIFY(!loaded.failure);
    // Pages read ahead of the damaged one are not left behind in the store.
    store.waitIdle();
    QCOMPARE(pageFiles(store), 2);
}

void TestDocumentLoader::fullDiskKeepsEarlierPages()
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("growing.tif"));
    // Small pages, then one whose coded data cannot fit under the limit, then more.
    const QList<TiffPageLayout> layouts{
        page(testColourPage(40, 30, 1), COMPRESSION_LZW), page(testColourPage(40, 30, 2), COMPRESSION_LZW),
        page(noisePage(200, 200), COMPRESSION_NONE), page(testColourPage(40, 30, 3), COMPRESSION_LZW)};
    QVERIFY(writeTiffPages(path, layouts));

    PageStore store(tmp.filePath(QStringLiteral("store")));
    CancelFlag cancel;
    LoadedPages loaded;
    {
        // The limit of 64 * 1024 = 65536 bytes holds only inside this block. The third page's
        // 120000 bytes cannot fit under it, and the later checks run without it.
        FileSizeLimit limit(64 * 1024);
        loaded = readFilePages(path, store, {}, cancel);
    }
    QVERIFY(loaded.failure);
    try {
        // failure is an exception_ptr; rethrowing it is how its Error message can be checked.
        std::rethrow_exception(loaded.failure);
    } catch (const Error &e) {
        QVERIFY(e.message().startsWith(QStringLiteral("无法保存页面图像：")));
    }
    // Only the two pages before the failing one are kept; the fourth page is not loaded after the
    // failure.
    QCOMPARE(int(loaded.pages.size()), 2);
    QCOMPARE(loaded.damagedPage, -1);
    QCOMPARE(pageFiles(store), 2);
    // No partly written .part file may remain after the failed write.
    QCOMPARE(QDir(store.folder()).entryList({"*.part"}, QDir::Files).size(), 0);
    TiffReader reader(path);
    for (int j = 0; j < 2; ++j) {
        QImage expected;
        IOParams params;
        QVERIFY(reader.readPage(j, expected, params));
        QVERIFY(store.get(loaded.pages[size_t(j)].id) == expected);
    }
}

void TestDocumentLoader::cancelKeepsThePagesInHand()
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("long.tif"));
    QList<TiffPageLayout> layouts;
    for (int j = 0; j < 12; ++j)
        layouts.append(page(testMonoPage(200, 150, j), COMPRESSION_CCITTFAX4, 0));
    QVERIFY(writeTiffPages(path, layouts));
    PageStore store(tmp.filePath(QStringLiteral("store")));
    CancelFlag cancel;
    const LoadedPages loaded = readFilePages(
        path, store, [&](int) { cancel.cancel(); }, cancel);
    QVERIFY(!loaded.pages.empty());
    QVERIFY(loaded.pages.size() < size_t(layouts.size()));
    QCOMPARE(loaded.damagedPage, -1);
    // Every page file in the store belongs to a returned page, so nothing cancelled is left
    // behind.
    QCOMPARE(pageFiles(store), int(loaded.pages.size()));
}

void TestDocumentLoader::storeTakesAboutTheFileSize()
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("compressed.tif"));
    QList<TiffPageLayout> layouts;
    for (int j = 0; j < 4; ++j) {
        // Eight 600 x 800 pages that alternate JPEG colour and G4 mono, both already compressed in
        // the file.
        layouts.append(page(testColourPage(600, 800, j), COMPRESSION_JPEG));
        layouts.append(page(testMonoPage(600, 800, j), COMPRESSION_CCITTFAX4, 0));
    }
    QVERIFY(writeTiffPages(path, layouts));
    PageStore store(tmp.filePath(QStringLiteral("store")));
    CancelFlag cancel;
    const LoadedPages loaded = readFilePages(path, store, {}, cancel);
    QCOMPARE(int(loaded.pages.size()), int(layouts.size()));
    qint64 stored = 0;
    for (const PreparedPage &p : loaded.pages)
        stored += store.storedBytes(p.id);
    const qint64 file = QFileInfo(path).size();
    // Stored data may exceed the file by at most a fifth: a 1,000,000-byte file allows up to
    // 1,200,000 stored bytes.
    QVERIFY2(stored <= file * 12 / 10,
             qPrintable(QStringLiteral("%1 stored for a file of %2").arg(stored).arg(file)));
}

void TestDocumentLoader::nothingInTheTemporaryFolder()
{
    QTemporaryDir tmp;
    const QString temp = tmp.filePath(QStringLiteral("temp"));
    QVERIFY(QDir().mkpath(temp));
    const QString tiff = tmp.filePath(QStringLiteral("doc.tif"));
    QVERIFY(writeTiffPages(tiff, {page(testColourPage(64, 48), COMPRESSION_JPEG),
                                  page(testMonoPage(64, 48), COMPRESSION_CCITTFAX4, 0)}));
    const QString png = tmp.filePath(QStringLiteral("page.png"));
    QVERIFY(testColourPage(30, 20).save(png));

    // The check that follows shows QDir::tempPath() has taken up TMPDIR, so any temporary file
    // made through it would land in `temp`.
    const ScopedEnv tmpdir("TMPDIR", QFile::encodeName(temp));
    {
        QCOMPARE(QDir::tempPath(), temp);
        PageStore store(tmp.filePath(QStringLiteral("store")));
        CancelFlag cancel;
        // A TIFF, a PNG and a JPEG are each loaded, so each reading path runs while TMPDIR is set.
        for (const QString &file :
             {tiff, png, QStringLiteral(DZ_SOURCE_DIR "/tests/fixtures/jpeg/colour.jpg")})
            QVERIFY(!readFilePages(file, store, {}, cancel).pages.empty());
        // Storing new pixels through put() covers the store's own coding path as well as the
        // copied data.
        store.put(testColourPage(80, 60));
        store.waitIdle();
        // Hidden entries are listed too, so even a dot-file left in `temp` would fail the test.
        QCOMPARE(QDir(temp).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }
}

QTEST_GUILESS_MAIN(TestDocumentLoader)
#include "test_documentloader.moc"

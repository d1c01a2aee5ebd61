// The page store: every kind of page comes back bit for bit, whether it was coded anew or
// copied coded from its file; reduced decodes; files stay while a manifest names them; a
// failed write leaves every stored page intact and out of the manifest.
#include "core/common/Error.h"
#include "core/document/DocumentLoader.h"
#include "core/page/PageImage.h"
#include "core/readers/JpegReader.h"
#include "core/readers/TiffReader.h"
#include "core/store/DocumentManifest.h"
#include "core/store/PagePreview.h"
#include "core/store/PageStore.h"
#include "core/store/Thumbnail.h"
#include "support/FileSizeLimit.h"
#include "support/TiffPages.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <QtTest>

#include <tiffio.h>

#include <cstring>

using namespace dz;
using namespace dz::test;

// Q_DECLARE_METATYPE lets QTest data columns and QFETCH hold these two types.
Q_DECLARE_METATYPE(dz::test::TiffPageLayout)
Q_DECLARE_METATYPE(dz::StoredCoding)

namespace
{

QImage patterned(int w, int h, QImage::Format format)
{
    QImage img(w, h, format);
    // Every byte, padding included, so a copy that drops or shifts bytes shows.
    for (qsizetype i = 0; i < img.sizeInBytes(); ++i)
        img.bits()[i] = uchar((i * 37 + 11) & 0xff);
    // The full 256-entry table makes every byte value a valid colour index.
    if (format == QImage::Format_Indexed8) {
        QList<QRgb> table;
        for (int i = 0; i < 256; ++i)
            table.append(qRgb(i, 255 - i, (i * 7) & 255));
        img.setColorTable(table);
    }
    return img;
}

QImage monoWithTable(const QList<QRgb> &table, QImage::Format format = QImage::Format_Mono)
{
    // The table is set after the conversion, so it changes what the bits show without changing the
    // bits.
    QImage img = testMonoPage(45, 23).convertToFormat(format);
    img.setColorTable(table);
    return img;
}

QStringList filesIn(const QString &folder, const QString &pattern)
{
    // Only plain file names are returned, not paths, and folders are skipped.
    return QDir(folder).entryList({pattern}, QDir::Files);
}

std::optional<DocumentManifest> manifestIn(const PageStore &store)
{
    // std::nullopt means the manifest file could not be opened.
    QFile f(store.folder() + QLatin1Char('/') + DocumentManifest::fileName());
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return DocumentManifest::fromJson(f.readAll());
}

// Each id gets an info text and a bottom text built from it, plus default parameters. current is
// 0, or -1 for no pages.
PageStore::Snapshot snapshotOf(const QList<PageStore::Id> &ids)
{
    PageStore::Snapshot s;
    for (PageStore::Id id : ids)
        s.pages.append({id, QStringLiteral("info %1").arg(id), QStringLiteral("图像%1").arg(id), IOParams()});
    s.current = ids.isEmpty() ? -1 : 0;
    return s;
}

// Mean absolute difference per sample of two images, as RGB, over the part they share.
double meanDifference(const QImage &a, const QImage &b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB888);
    const QImage y = b.convertToFormat(QImage::Format_RGB888);
    // Only the area both images share is compared, so reduced images a pixel off in size can still
    // be measured.
    const int w = std::min(x.width(), y.width());
    const int h = std::min(x.height(), y.height());
    double sum = 0;
    for (int r = 0; r < h; ++r)
        for (int i = 0; i < w * 3; ++i)
            sum += std::abs(int(x.constScanLine(r)[i]) - int(y.constScanLine(r)[i]));
    return sum / (double(w) * h * 3);
}

// Smooth content whose every corner differs, so that a picture turned the wrong way or
// taken from the wrong place shows.
QImage gradientPage(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uchar *p = img.scanLine(y) + 3 * x;
            // Red rises with x, green with y, and blue with x + y from 64. For 400 x 300, pixel
            // (0, 0) is (0, 0, 64) and pixel (399, 299) is (254, 254, 191).
            p[0] = uchar(x * 255 / w);
            p[1] = uchar(y * 255 / h);
            p[2] = uchar(64 + (x + y) * 128 / (w + h));
        }
    return img;
}

} // namespace

class TestPageStore : public QObject
{
    Q_OBJECT
  private slots:
    void newPixelsComeBackExactly_data();
    void newPixelsComeBackExactly();
    void copiedTiffPagesDecodeAsTheirFile_data();
    void copiedTiffPagesDecodeAsTheirFile();
    void reducedDecodes_data();
    void reducedDecodes();
    void unreadableFiles_data();
    void unreadableFiles();
    void inconsistentPixelsHeaders_data();
    void inconsistentPixelsHeaders();
    void fuzzFixtures();
    void filesStayWhileTheManifestNamesThem();
    void previews_data();
    void previews();
    void previewsGoWithTheirPage();
    void fullDiskKeepsStoredPages();
    void failedManifestKeepsTheOldOne();
    void concurrentPutAndGet();
};

void TestPageStore::newPixelsComeBackExactly_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<StoredCoding>("coding");
    const QList<QRgb> inverted{qRgb(255, 255, 255), qRgb(0, 0, 0)};
    // A 1-bit page is expected back as a TIFF file, other images as raw pixels, and a null image
    // as no file at all.
    QTest::newRow("1-bit page, odd width") << testMonoPage(37, 25) << StoredCoding::Tiff;
    QTest::newRow("1-bit, white first in its colour table")
        << monoWithTable(inverted) << StoredCoding::Pixels;
    QTest::newRow("1-bit, least significant bit first")
        << monoWithTable(monoColorTable(), QImage::Format_MonoLSB) << StoredCoding::Pixels;
    QTest::newRow("grey, padded rows") << patterned(13, 7, QImage::Format_Grayscale8) << StoredCoding::Pixels;
    QTest::newRow("grey 16-bit") << patterned(11, 5, QImage::Format_Grayscale16) << StoredCoding::Pixels;
    QTest::newRow("palette") << patterned(19, 6, QImage::Format_Indexed8) << StoredCoding::Pixels;
    QTest::newRow("rgb, padded rows") << patterned(17, 9, QImage::Format_RGB888) << StoredCoding::Pixels;
    QTest::newRow("argb") << patterned(9, 4, QImage::Format_ARGB32) << StoredCoding::Pixels;
    // Large enough for several bands, decoded on two threads.
    QTest::newRow("rgb, A4 at 300 dpi") << testColourPage(2480, 3508) << StoredCoding::Pixels;
    QTest::newRow("grey, rows interleaved")
        << patterned(1501, 997, QImage::Format_Grayscale8) << StoredCoding::Pixels;
    QTest::newRow("empty") << QImage() << StoredCoding::None;
}

void TestPageStore::newPixelsComeBackExactly()
{
    QFETCH(QImage, image);
    QFETCH(StoredCoding, coding);
    QTemporaryDir tmp;
    PageStore store(tmp.path());
    // QCOMPARE inside the lambda returns only from the lambda, so each call below is followed by a
    // check of currentTestFailed.
    auto same = [&](const QImage &back) {
        QCOMPARE(back.isNull(), image.isNull());
        QCOMPARE(back.format(), image.format());
        QCOMPARE(back.size(), image.size());
        QCOMPARE(back.colorTable(), image.colorTable());
        QVERIFY(back == image);
        // Raw pixels must match byte for byte, including row padding, which patterned filled.
        if (coding == StoredCoding::Pixels) { // byte for byte, padding included
            QCOMPARE(back.bytesPerLine(), image.bytesPerLine());
            QVERIFY(std::memcmp(back.constBits(), image.constBits(), size_t(image.sizeInBytes())) == 0);
        }
    };
    // put returns at once and may write later, so the first get reads the page in whatever state
    // it is in.
    const PageStore::Id id = store.put(image);
    same(store.get(id)); // still in hand, or written already
    if (QTest::currentTestFailed())
        return;
    // waitIdle waits until pending writes are done, so info and the files below describe what is
    // on disk.
    store.waitIdle();
    QCOMPARE(store.info(id).coding, coding);
    QCOMPARE(store.info(id).size, image.isNull() ? QSize(0, 0) : image.size());
    same(store.get(id)); // decoded from its file
    if (QTest::currentTestFailed())
        return;
    // A stored page is one file named after its id, with the coding's suffix. The None coding
    // leaves no file.
    const QStringList files = filesIn(store.folder(), QStringLiteral("%1.*").arg(id));
    QCOMPARE(files, coding == StoredCoding::None
                        ? QStringList()
                        : QStringList{QStringLiteral("%1.%2").arg(id).arg(storedSuffix(coding))});
    // putNow codes the page on the calling thread, and it must round-trip the same way.
    same(store.get(store.putNow(image))); // coded on this thread
}

void TestPageStore::copiedTiffPagesDecodeAsTheirFile_data()
{
    QTest::addColumn<TiffPageLayout>("page");
    QTest::addColumn<QByteArray>("byteOrder");
    const QImage colour = testColourPage(61, 45, 1);
    const QImage grey = testGreyPage(61, 45, 2);
    const QImage mono = testMonoPage(61, 45, 3);
    auto layout = [](const QImage &img, int compression) {
        TiffPageLayout p;
        p.image = img;
        p.compression = compression;
        // JPEG layouts use strips of 16 rows, and every other compression strips of 8.
        p.rowsPerStrip = compression == COMPRESSION_JPEG ? 16 : 8;
        return p;
    };
    QTest::newRow("uncompressed colour") << layout(colour, COMPRESSION_NONE) << QByteArray("l");
    TiffPageLayout deep = layout(QImage(patterned(33, 7, QImage::Format_Grayscale16)), COMPRESSION_NONE);
    // The last argument of each row is the byte order passed to writeTiffPages: "b" big-endian,
    // "l" little-endian.
    QTest::newRow("uncompressed 16-bit grey, big-endian") << deep << QByteArray("b");
    deep.compression = COMPRESSION_LZW;
    deep.predictor = PREDICTOR_HORIZONTAL;
    QTest::newRow("LZW 16-bit grey with predictor, big-endian") << deep << QByteArray("b");
    QTest::newRow("PackBits grey") << layout(grey, COMPRESSION_PACKBITS) << QByteArray("l");
    TiffPageLayout lzw = layout(colour, COMPRESSION_LZW);
    lzw.predictor = PREDICTOR_HORIZONTAL;
    QTest::newRow("LZW colour with predictor") << lzw << QByteArray("l");
    TiffPageLayout separate = layout(colour, COMPRESSION_LZW);
    separate.separate = true;
    QTest::newRow("LZW colour in separate planes") << separate << QByteArray("l");
    TiffPageLayout tiles = layout(grey, COMPRESSION_ADOBE_DEFLATE);
    tiles.tile = 16;
    QTest::newRow("Deflate grey tiles") << tiles << QByteArray("l");
    TiffPageLayout palette = layout(grey, COMPRESSION_LZW);
    palette.palette = true;
    QTest::newRow("LZW palette") << palette << QByteArray("l");
    TiffPageLayout g3 = layout(mono, COMPRESSION_CCITTFAX3);
    g3.group3Options = 0;
    QTest::newRow("Group 3 1-D") << g3 << QByteArray("l");
    g3.group3Options = GROUP3OPT_2DENCODING;
    g3.fillOrder = FILLORDER_LSB2MSB;
    QTest::newRow("Group 3 2-D, bits reversed") << g3 << QByteArray("l");
    QTest::newRow("CCITT 1-D") << layout(mono, COMPRESSION_CCITTRLE) << QByteArray("l");
    QTest::newRow("Group 4") << layout(mono, COMPRESSION_CCITTFAX4) << QByteArray("l");
    TiffPageLayout g4black = layout(mono, COMPRESSION_CCITTFAX4);
    g4black.minIsWhite = false;
    QTest::newRow("Group 4 min-is-black") << g4black << QByteArray("l");
    QTest::newRow("JPEG YCbCr strips") << layout(colour, COMPRESSION_JPEG) << QByteArray("l");
    TiffPageLayout jpegTiles = layout(colour, COMPRESSION_JPEG);
    jpegTiles.tile = 32;
    QTest::newRow("JPEG YCbCr tiles") << jpegTiles << QByteArray("l");
    TiffPageLayout jpegRgb = layout(colour, COMPRESSION_JPEG);
    jpegRgb.ycbcr = false;
    QTest::newRow("JPEG RGB") << jpegRgb << QByteArray("l");
    QTest::newRow("JPEG grey") << layout(grey, COMPRESSION_JPEG) << QByteArray("l");
    TiffPageLayout turned = layout(colour, COMPRESSION_JPEG);
    turned.orientation = ORIENTATION_RIGHTTOP;
    QTest::newRow("JPEG turned by its orientation") << turned << QByteArray("b");
}

void TestPageStore::copiedTiffPagesDecodeAsTheirFile()
{
    QFETCH(TiffPageLayout, page);
    QFETCH(QByteArray, byteOrder);
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("page.tif"));
    QVERIFY(writeTiffPages(path, {page}, byteOrder.constData()));

    // The same page is read twice: decoded into `expected`, and copied as its coded bytes into
    // `copy`. Both reads must report the same parameters.
    TiffReader reader(path);
    QImage expected;
    IOParams expectedParams;
    QVERIFY2(reader.readPage(0, expected, expectedParams), qPrintable(reader.lastError()));
    QByteArray copy;
    IOParams params;
    QVERIFY2(reader.copyPage(0, copy, params), qPrintable(reader.lastError()));
    QCOMPARE(params, expectedParams);

    PageStore store(tmp.filePath(QStringLiteral("store")));
    // The copied bytes are stored as they are, labelled Tiff, with the decoded size and format.
    const PageStore::Id id = store.putEncoded(StoredCoding::Tiff, copy, expected.size(), expected.format());
    const QImage back = store.get(id);
    QCOMPARE(back.format(), expected.format());
    QCOMPARE(back.size(), expected.size());
    // The store's decode of the copied bytes must match the reader's own decode.
    QVERIFY(back == expected);
    // No pixel was coded anew: the copy holds the file's own coded data.
    QVERIFY(copy.size() < QFileInfo(path).size() + 1024);
}

void TestPageStore::reducedDecodes_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QSize>("atLeast");
    QTest::addColumn<QSize>("expected");
    // JPEG data: the strongest of 1/2, 1/4, 1/8 that still covers what is asked.
    QTest::newRow("JPEG file, 1/8") << "jpeg file" << QSize(40, 30) << QSize(50, 38);
    // 1/4 gives 100 x 75, narrower than 150, so 1/2 gives 200 x 150.
    QTest::newRow("JPEG file, 1/2") << "jpeg file" << QSize(150, 100) << QSize(200, 150);
    QTest::newRow("JPEG strips of 16 rows, 1/4") << "jpeg strips 16" << QSize(90, 60) << QSize(100, 75);
    // 201 is wider than half of 400, so no reduction covers it.
    QTest::newRow("JPEG, no reduction covers: full size")
        << "jpeg strips 16" << QSize(201, 100) << QSize(400, 300);
    QTest::newRow("JPEG tiles, 1/8") << "jpeg tiles" << QSize(40, 30) << QSize(50, 38);
    // A page this large is decoded on two threads.
    QTest::newRow("large JPEG strips, 1/4") << "jpeg large" << QSize(300, 300) << QSize(400, 325);
    // The turned page stands 300 x 400, and 1/8 of that is 37.5 x 50, which becomes 38 x 50.
    QTest::newRow("JPEG turned by its orientation") << "jpeg turned" << QSize(30, 40) << QSize(38, 50);
    // Other codings: the full decode, reduced by a whole factor.
    QTest::newRow("Group 4 page, factor 4") << "g4" << QSize(100, 70) << QSize(100, 75);
    // 400 / 3 is 133 and 300 / 3 is 100. Dividing by 4 gives 100 x 75, which is too small.
    QTest::newRow("new colour pixels, factor 3") << "pixels" << QSize(120, 90) << QSize(133, 100);
    // Large pages keep every eighth row together: only the rows kept are decoded.
    QTest::newRow("large new colour pixels, every 4th row")
        << "pixels large" << QSize(200, 150) << QSize(300, 225);
    // 1200 x 900 divided by 8 is 150 x 112.5, which becomes 150 x 113.
    QTest::newRow("large new grey pixels, every 8th row")
        << "grey large" << QSize(100, 100) << QSize(150, 113);
    // When more is asked than the page has, the page comes back at full size.
    QTest::newRow("larger than the page: the page itself")
        << "jpeg strips 16" << QSize(500, 500) << QSize(400, 300);
}

void TestPageStore::reducedDecodes()
{
    QFETCH(QString, kind);
    QFETCH(QSize, atLeast);
    QFETCH(QSize, expected);
    QTemporaryDir tmp;
    PageStore store(tmp.filePath(QStringLiteral("store")));
    // Only the "jpeg large" case uses a 1600 x 1300 page; every other case uses 400 x 300.
    const QImage colour = kind == "jpeg large" ? gradientPage(1600, 1300) : gradientPage(400, 300);
    PageStore::Id id = 0;
    if (kind == "jpeg file") {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        QVERIFY(colour.save(&buffer, "JPG", 90));
        id = store.putEncoded(StoredCoding::Jpeg, bytes, colour.size(), QImage::Format_RGB888);
    } else if (kind.startsWith("jpeg")) {
        TiffPageLayout layout;
        layout.image = colour;
        layout.compression = COMPRESSION_JPEG;
        layout.rowsPerStrip = 16;
        layout.tile = kind == "jpeg tiles" ? 32 : 0;
        layout.orientation = kind == "jpeg turned" ? ORIENTATION_LEFTBOT : 0;
        const QString path = tmp.filePath(QStringLiteral("page.tif"));
        QVERIFY(writeTiffPages(path, {layout}));
        TiffReader reader(path);
        QByteArray copy;
        IOParams params;
        QVERIFY(reader.copyPage(0, copy, params));
        // An orientation makes the stored page stand on its side, so its upright size is
        // transposed: 300 x 400.
        const QSize upright = layout.orientation ? colour.size().transposed() : colour.size();
        id = store.putEncoded(StoredCoding::Tiff, copy, upright, QImage::Format_RGB888);
        // Reduced by libjpeg-turbo itself, not by way of a full decode.
        QImage direct;
        QSize fullSize;
        // The reduced TIFF-JPEG decode reports success only when it actually reduces, which is
        // when `expected` differs from the upright size. It then also reports the full upright
        // size.
        QCOMPARE(decodeTiffJpegReduced(copy, atLeast, direct, &fullSize), expected != upright);
        if (expected != upright)
            QCOMPARE(fullSize, upright);
    } else if (kind == "g4") {
        id = store.putNow(testMonoPage(400, 300, 1));
    } else if (kind == "pixels large") {
        id = store.putNow(gradientPage(1200, 900));
    } else if (kind == "grey large") {
        id = store.putNow(gradientPage(1200, 900).convertToFormat(QImage::Format_Grayscale8));
    } else {
        id = store.putNow(colour);
    }
    const QImage full = store.get(id);
    const QImage reduced = store.getReduced(id, atLeast);
    QCOMPARE(reduced.size(), expected);
    // The reduction covers what was asked, unless the page itself is smaller.
    QVERIFY(reduced.width() >= std::min(atLeast.width(), full.width()));
    QVERIFY(reduced.height() >= std::min(atLeast.height(), full.height()));
    // The same picture, the same way up: close to the full decode reduced by averaging.
    const int factor = int(std::lround(double(full.width()) / reduced.width()));
    const double difference = meanDifference(reduced, reduceByFactor(full, factor));
    // Against the gradient, a picture turned or taken from the wrong place would differ by far
    // more than 4 per sample.
    QVERIFY2(difference < 4, qPrintable(QString::number(difference)));
}

void TestPageStore::unreadableFiles_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<bool>("mono");
    // Each kind of damage is applied once to a colour page stored with zstd and once to a mono
    // page stored as Group 4.
    for (bool mono : {false, true}) {
        const char *kind = mono ? "Group 4" : "zstd";
        QTest::addRow("%s: file missing", kind) << "remove" << mono;
        QTest::addRow("%s: cut short", kind) << "truncate" << mono;
        QTest::addRow("%s: foreign content", kind) << "garbage" << mono;
    }
}

void TestPageStore::unreadableFiles()
{
    QFETCH(QString, damage);
    QFETCH(bool, mono);
    QTemporaryDir tmp;
    PageStore store(tmp.path());
    const PageStore::Id id = store.putNow(mono ? testMonoPage(200, 100) : testColourPage(80, 60));
    // The page's only file is named "<id>.<suffix>".
    const QString path =
        QDir(store.folder()).filePath(filesIn(store.folder(), QStringLiteral("%1.*").arg(id)).first());
    if (damage == "remove") {
        QVERIFY(QFile::remove(path));
    } else {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        if (damage == "truncate")
            QVERIFY(f.resize(f.size() / 2));
        else
            f.write(QByteArray(64, 'x'));
    }
    // Both the full decode and the reduced decode must throw dz::Error, not return an image.
    QVERIFY_THROWS_EXCEPTION(Error, store.get(id));
    QVERIFY_THROWS_EXCEPTION(Error, store.getReduced(id, QSize(10, 10)));
}

void TestPageStore::inconsistentPixelsHeaders_data()
{
    // Fields of the header a zstd page file starts with, at their byte offsets, and frame
    // table entries after it.
    QTest::addColumn<int>("offset");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<int>("bytes");
    QTest::newRow("a row length too short for the format") << 8 << qint64(QImage::Format_RGB888) << 4;
    QTest::newRow("a row length too long for the width") << 12 << qint64(600) << 4;
    QTest::newRow("frames that hold other rows") << 24 << qint64(1100) << 8;
    // -2147483647 - 1 is the smallest 32-bit int, written this way because 2147483648 does not fit
    // an int.
    QTest::newRow("a frame of no residue") << 40 << qint64(-2147483647 - 1) << 4;
}

// A header that does not agree with itself is refused before anything is decoded: a row
// length that does not fit the width made the reduced decode read past its rows.
void TestPageStore::inconsistentPixelsHeaders()
{
    QFETCH(int, offset);
    QFETCH(qint64, value);
    QFETCH(int, bytes);
    // Large enough for its rows to be stored interleaved, as the reduced decode wants.
    const CodedImage coded = encodePixels(testGreyPage(1200, 1000, 3));
    QCOMPARE(coded.coding, StoredCoding::Pixels);
    QByteArray data = coded.data;
    // Before the damage, the reduced decode succeeds, so a throw later comes from the changed
    // field.
    QVERIFY(decodeStoredReduced(StoredCoding::Pixels, data, QSize(100, 100)).width() >= 100);
    std::memcpy(data.data() + offset, &value, size_t(bytes)); // little-endian
    QSize size;
    QImage::Format format;
    // Every decode path must refuse the changed header: both reduced forms and the full decode.
    QVERIFY_THROWS_EXCEPTION(Error, decodeStoredReduced(StoredCoding::Pixels, data, QSize(100, 100)));
    QVERIFY_THROWS_EXCEPTION(Error,
                             decodeStoredReduced(StoredCoding::Pixels, data, QSize(100, 100), size, format));
    QVERIFY_THROWS_EXCEPTION(Error, decodeStored(StoredCoding::Pixels, data));
}

// The page files the fuzz target starts from and what it found (the first byte picks the
// coding): each decodes in full, reduced and described alike, or, for findings named
// "crash-", fails cleanly every way.
void TestPageStore::fuzzFixtures()
{
    const QDir dir(QStringLiteral(DZ_SOURCE_DIR "/tests/fixtures/store"));
    const QStringList names = dir.entryList(QDir::Files);
    // At least 10 fixture files must be present.
    QVERIFY(names.size() >= 10);
    for (const QString &name : names) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray file = f.readAll();
        const QByteArray data = file.mid(1);
        // The first byte modulo 4 picks the kind: 0 raw pixels, 1 TIFF, 2 JPEG, 3 a preview. The
        // rest of the file is the data.
        const int kind = uchar(file.at(0)) % 4;
        if (kind == 3) {
            // A preview fixture only has to decode to an image.
            QVERIFY2(!decodePreview(data).isNull(), qPrintable(name));
            continue;
        }
        const StoredCoding coding = kind == 0   ? StoredCoding::Pixels
                                    : kind == 1 ? StoredCoding::Tiff
                                                : StoredCoding::Jpeg;
        QSize size;
        QImage::Format format = QImage::Format_Invalid;
        // Files named "crash-" must throw dz::Error from every decode, full and reduced.
        if (name.startsWith(QLatin1String("crash-"))) {
            QVERIFY_THROWS_EXCEPTION(Error, decodeStored(coding, data));
            QVERIFY_THROWS_EXCEPTION(Error, decodeStoredReduced(coding, data, QSize(16, 16)));
            QVERIFY_THROWS_EXCEPTION(Error, decodeStoredReduced(coding, data, QSize(16, 16), size, format));
            continue;
        }
        const QImage full = decodeStored(coding, data);
        const QImage reduced = decodeStoredReduced(coding, data, QSize(16, 16), size, format);
        QVERIFY2(!full.isNull() && !reduced.isNull(), qPrintable(name));
        // The size and format that the reduced decode reports must be those of the full decode.
        QCOMPARE(size, full.size());
        QCOMPARE(format, full.format());
    }
}

void TestPageStore::filesStayWhileTheManifestNamesThem()
{
    QTemporaryDir tmp;
    PageStore store(tmp.path());
    const PageStore::Id a = store.put(testColourPage(30, 20, 1));
    const PageStore::Id b = store.put(testMonoPage(30, 20, 2));
    store.writeManifest(snapshotOf({a, b}));
    store.waitIdle();
    const auto manifest = manifestIn(store);
    QVERIFY(manifest);
    QCOMPARE(manifest->pages.size(), 2);
    // The colour page is stored as ".zst" and the 1-bit page as ".tif".
    QCOMPARE(manifest->pages[0].file, QStringLiteral("%1.zst").arg(a));
    QCOMPARE(manifest->pages[1].file, QStringLiteral("%1.tif").arg(b));
    QCOMPARE(manifest->pages[1].infoText, QStringLiteral("info %1").arg(b));

    // The manifest on disk still names a: its file must outlive the removal until the
    // next manifest, or a crash now would leave a page without its file.
    store.remove(a);
    // After remove, a's file is still there, because the manifest on disk still names it.
    QCOMPARE(filesIn(store.folder(), QStringLiteral("%1.*").arg(a)).size(), 1);
    store.writeManifest(snapshotOf({b}));
    store.waitIdle();
    // The manifest without a lets its file go.
    QCOMPARE(filesIn(store.folder(), QStringLiteral("%1.*").arg(a)).size(), 0);

    // A page no manifest ever named goes at once, written or still waiting.
    const PageStore::Id c = store.putNow(testColourPage(30, 20, 3));
    store.remove(c);
    // A page written at once and never named is deleted by remove itself.
    QCOMPARE(filesIn(store.folder(), QStringLiteral("%1.*").arg(c)).size(), 0);
    const PageStore::Id e = store.put(testColourPage(30, 20, 4));
    store.remove(e);
    store.waitIdle();
    // A page removed while still waiting to be written leaves no file once the worker is idle, and
    // no ".part" file is left behind either.
    QCOMPARE(filesIn(store.folder(), QStringLiteral("%1.*").arg(e)).size(), 0);
    QCOMPARE(filesIn(store.folder(), QStringLiteral("*.part")).size(), 0);
}

void TestPageStore::previews_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QSize>("expected"); // empty: no preview
    // 1800 x 1200 is large enough for a preview; reduced by 4 it still covers 300 x 300.
    QTest::newRow("colour pixels, coded by the worker") << "put" << QSize(450, 300);
    QTest::newRow("grey pixels, coded at once") << "putNow grey" << QSize(450, 300);
    QTest::newRow("JPEG-coded TIFF page, copied") << "jpeg tiff" << QSize(450, 300);
    QTest::newRow("LZW TIFF page, copied") << "lzw tiff" << QSize(450, 300);
    QTest::newRow("JPEG file") << "jpeg file" << QSize(450, 300);
    // 3200 x 2500 divided by 8 is 400 x 312.5, which becomes 400 x 312.
    QTest::newRow("large page reduced by 8") << "put huge" << QSize(400, 312);
    QTest::newRow("black and white: none") << "put mono" << QSize();
    // A 1400 x 1000 page is too small to get a preview.
    QTest::newRow("small page: none") << "put small" << QSize();
    QTest::newRow("scratch copy: none") << "scratch" << QSize();
}

void TestPageStore::previews()
{
    QFETCH(QString, kind);
    QFETCH(QSize, expected);
    QTemporaryDir tmp;
    PageStore store(tmp.filePath(QStringLiteral("store")));
    const QImage colour = kind == "put huge"    ? gradientPage(3200, 2500)
                          : kind == "put small" ? gradientPage(1400, 1000)
                                                : gradientPage(1800, 1200);
    PageStore::Id id = 0;
    if (kind.endsWith("tiff") || kind == "jpeg file") {
        // Through the loader, as "打开TIF(&O)" and the image files take them.
        QString path = tmp.filePath(QStringLiteral("page.tif"));
        if (kind == "jpeg file") {
            path = tmp.filePath(QStringLiteral("page.jpg"));
            QVERIFY(colour.save(path, "JPG", 90));
        } else {
            TiffPageLayout layout;
            layout.image = colour;
            layout.compression = kind == "jpeg tiff" ? COMPRESSION_JPEG : COMPRESSION_LZW;
            layout.rowsPerStrip = 64;
            QVERIFY(writeTiffPages(path, {layout}));
        }
        CancelFlag cancel;
        // The page is loaded through the document loader with a cancel flag that is never set, and
        // exactly one page is expected.
        const LoadedPages loaded = readFilePages(path, store, {}, cancel);
        QCOMPARE(loaded.pages.size(), size_t(1));
        id = loaded.pages[0].id;
    } else if (kind == "putNow grey") {
        id = store.putNow(colour.convertToFormat(QImage::Format_Grayscale8));
    } else if (kind == "put mono") {
        id = store.put(testMonoPage(2400, 1200, 1));
    } else if (kind == "scratch") {
        id = store.putScratch(colour);
    } else {
        id = store.put(colour);
        // While the worker has not written it, there is none yet.
        const QImage early = store.getPreview(id);
        // The preview may not exist yet, but if it does, it already has its final size.
        QVERIFY(early.isNull() || early.size() == expected);
    }
    store.waitIdle();
    const QImage preview = store.getPreview(id);
    // A page's preview is the file "p<id>.jpg".
    const QStringList files = filesIn(store.folder(), QStringLiteral("p*.jpg"));
    if (expected.isEmpty()) {
        QVERIFY(preview.isNull());
        QVERIFY2(files.isEmpty(), qPrintable(files.join(' ')));
        return;
    }
    QCOMPARE(preview.size(), expected);
    QCOMPARE(files, QStringList{QStringLiteral("p%1.jpg").arg(id)});
    // A grey page gets a grey preview; every other page gets an RGB888 one.
    QCOMPARE(preview.format(), kind == "putNow grey" ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    // The same picture the same way up, and counted in the page's bytes.
    const QImage full = store.get(id);
    // The factor is the full width over the preview width, for example 1800 / 450 = 4.
    const double difference = meanDifference(preview, reduceByFactor(full, full.width() / expected.width()));
    QVERIFY2(difference < 4, qPrintable(QString::number(difference)));
    QVERIFY(store.storedBytes(id) > QFileInfo(store.folder() + QStringLiteral("/p%1.jpg").arg(id)).size());
}

void TestPageStore::previewsGoWithTheirPage()
{
    QTemporaryDir tmp;
    const QImage page = gradientPage(1800, 1200);
    auto previewsIn = [](const PageStore &store) {
        return filesIn(store.folder(), QStringLiteral("p*.jpg"));
    };
    PageStore left(tmp.filePath(QStringLiteral("left")));
    const PageStore::Id kept = left.putNow(page);
    const PageStore::Id named = left.putNow(page);
    const PageStore::Id unnamed = left.putNow(page);
    left.writeManifest(snapshotOf({kept, named}));
    left.waitIdle();
    // Each of the three 1800 x 1200 pages has a preview.
    QCOMPARE(previewsIn(left).size(), 3);

    // Removed before any manifest named it: its preview goes at once; named: with the
    // next manifest that does not.
    left.remove(unnamed);
    // The preview of a page no manifest named goes as soon as the page is removed.
    QCOMPARE(previewsIn(left).size(), 2);
    left.remove(named);
    // A page the manifest names keeps its preview until a manifest without it is written.
    QCOMPARE(previewsIn(left).size(), 2);
    left.writeManifest(snapshotOf({kept}));
    left.waitIdle();
    QCOMPARE(previewsIn(left), QStringList{QStringLiteral("p%1.jpg").arg(kept)});

    // A page taken over from a left document brings its preview along.
    PageStore store(tmp.filePath(QStringLiteral("store")));
    // adoptFile takes a page file from another store's folder, with its coding, size and format
    // given.
    const PageStore::Id adopted = store.adoptFile(left.folder() + QStringLiteral("/%1.zst").arg(kept),
                                                  StoredCoding::Pixels, page.size(), page.format());
    QCOMPARE(store.getPreview(adopted).size(), QSize(450, 300));
    // The adopted page's preview matches the one in the other store.
    QCOMPARE(store.getPreview(adopted), left.getPreview(kept));

    // A damaged preview is no preview: the page is only slower to show.
    QFile damaged(store.folder() + QStringLiteral("/p%1.jpg").arg(adopted));
    // The preview file is replaced by plain text. getPreview must then return a null image while
    // get still returns the page.
    QVERIFY(damaged.remove());
    QVERIFY(damaged.open(QIODevice::WriteOnly));
    damaged.write("not a JPEG");
    damaged.close();
    QVERIFY(store.getPreview(adopted).isNull());
    QCOMPARE(store.get(adopted), page);
}

void TestPageStore::fullDiskKeepsStoredPages()
{
    QTemporaryDir tmp;
    PageStore store(tmp.path());
    QSignalSpy failed(&store, &PageStore::writeFailed);
    const QImage small = testColourPage(30, 20);
    const PageStore::Id first = store.putNow(small);
    // Noise does not compress: the large page cannot fit under the limit.
    QImage large(1000, 1000, QImage::Format_RGB888);
    // Random bytes leave the compressor nothing to gain.
    for (qsizetype i = 0; i < large.sizeInBytes(); ++i)
        large.bits()[i] = uchar(QRandomGenerator::global()->generate());
    PageStore::Id pending = 0;
    {
        // The 64 KiB limit holds only for this block.
        FileSizeLimit limit(64 * 1024);
        try {
            // A write on the calling thread fails at once with an error starting with the
            // page-write message.
            store.putNow(large);
            QFAIL("a write beyond the limit succeeded");
        } catch (const Error &e) {
            QVERIFY(e.message().startsWith(QStringLiteral("无法保存页面图像：")));
        }
        // put returns an id and then fails on the worker, which writeFailed reports once.
        pending = store.put(large); // fails on the worker
        // The manifest is asked to name both pages, but below it names only the first, whose file
        // exists.
        store.writeManifest(snapshotOf({first, pending}));
        store.waitIdle();
    }
    QCOMPARE(failed.count(), 1);
    QCOMPARE(filesIn(store.folder(), QStringLiteral("*.part")).size(), 0);
    QCOMPARE(store.get(first), small);
    QCOMPARE(store.get(pending), large); // still in memory: the page is not lost in this run
    const auto manifest = manifestIn(store);
    QVERIFY(manifest);
    QCOMPARE(manifest->pages.size(), 1); // only pages that exist on disk
    QCOMPARE(manifest->pages[0].file, QStringLiteral("%1.zst").arg(first));

    // Reported once: by the next put, which stores nothing; then the store goes on.
    try {
        store.put(small);
        QFAIL("the failed write was not reported");
    } catch (const Error &e) {
        QVERIFY(e.message().startsWith(QStringLiteral("无法保存页面图像：")));
    }
    QVERIFY(store.takeWriteFailure().isEmpty());
    const PageStore::Id next = store.put(small);
    store.waitIdle();
    QCOMPARE(store.get(next), small);
}

void TestPageStore::failedManifestKeepsTheOldOne()
{
    QTemporaryDir tmp;
    PageStore store(tmp.path());
    const PageStore::Id a = store.putNow(testColourPage(30, 20));
    store.writeManifest(snapshotOf({a}));
    store.waitIdle();
    QList<PageStore::Id> many{a};
    // 200 empty pages have no files but make the manifest large.
    for (int i = 0; i < 200; ++i)
        many.append(store.putEncoded(StoredCoding::None, QByteArray(), QSize(0, 0), QImage::Format_Invalid));
    {
        // The 1 KiB limit holds only for this block.
        FileSizeLimit limit(1024); // the manifest of 201 pages is larger
        store.writeManifest(snapshotOf(many));
        store.waitIdle();
    }
    // The failure is kept with the manifest-write message. The old one-page manifest stays, and no
    // ".new" file is left behind.
    QVERIFY(store.takeWriteFailure().startsWith(QStringLiteral("无法保存文档的恢复信息：")));
    const auto manifest = manifestIn(store);
    QVERIFY(manifest);
    QCOMPARE(manifest->pages.size(), 1);
    QCOMPARE(filesIn(store.folder(), QStringLiteral("*.new")).size(), 0);
}

void TestPageStore::concurrentPutAndGet()
{
    QTemporaryDir tmp;
    PageStore store(tmp.path());
    QList<int> widths;
    // Widths 1 to 64 make each page's width name it.
    for (int i = 1; i <= 64; ++i)
        widths.append(i);
    const QList<PageStore::Id> ids = QtConcurrent::blockingMapped(widths, [&](int w) {
        // Odd widths make colour pages and even widths mono pages. Multiples of 3 go through
        // putNow and the rest through put, so both paths run at the same time.
        const QImage img = w % 2 ? testColourPage(w, 7) : testMonoPage(w, 7);
        return w % 3 ? store.put(img) : store.putNow(img);
    });
    // Every put returns a distinct id.
    QCOMPARE(QSet<PageStore::Id>(ids.begin(), ids.end()).size(), ids.size());
    const QList<int> back =
        QtConcurrent::blockingMapped(ids, [&](PageStore::Id id) { return store.get(id).width(); });
    // blockingMapped keeps the input order, so matching widths show that each id returns its own
    // page.
    QCOMPARE(back, widths);
}

QTEST_GUILESS_MAIN(TestPageStore)
#include "test_pagestore.moc"

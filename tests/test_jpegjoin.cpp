// A page kept as JPEG data goes into a PDF joined from that data on the DCT coefficients:
// the same picture (exactly the same coefficients at the same quality), refused for data
// that cannot be joined, and a PDF that independent readers take.
#include "core/document/DocumentLoader.h"
#include "core/document/PageList.h"
#include "core/document/PageListDocument.h"
#include "core/output/DocumentWriter.h"
#include "core/readers/JpegReader.h"
#include "core/readers/TiffReader.h"
#include "core/store/PageCodec.h"
#include "core/store/PageStore.h"
#include "core/tiff/TiffIo.h"
#include "support/TiffPages.h"
#include "support/WriterPages.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <tiffio.h>

using namespace dz;
using namespace dz::test;

namespace
{

// A colour page written JPEG-compressed at the given quality in strips of 32 rows. A page taller
// than 32 rows is therefore stored as several separately coded strips.
TiffPageLayout jpegPage(const QImage &image, int quality)
{
    TiffPageLayout p;
    p.image = image;
    p.compression = COMPRESSION_JPEG;
    p.rowsPerStrip = 32;
    p.jpegQuality = quality;
    return p;
}

// The page `layout` describes, written as a one-page TIFF and copied the way a load does.
QByteArray storedTiff(const QString &dir, const TiffPageLayout &layout, QImage *decoded = nullptr)
{
    // Either failure returns an empty array, which callers check with isEmpty(). The decoded
    // picture is filled only when asked for, by the same reader and parameters as the copy.
    const QString path = dir + QStringLiteral("/page.tif");
    if (!writeTiffPages(path, {layout}))
        return QByteArray();
    TiffReader reader(path);
    QByteArray copy;
    IOParams params;
    if (!reader.copyPage(0, copy, params))
        return QByteArray();
    if (decoded)
        reader.readPage(0, *decoded, params);
    return copy;
}

// Decodes with JpegReader without checking the result; callers compare the size and the pixels
// instead.
QImage decodeJpeg(const QByteArray &jpeg)
{
    JpegReader reader(jpeg);
    QImage image;
    reader.read(image);
    return image;
}

} // namespace

class TestJpegJoin : public QObject
{
    Q_OBJECT
  private slots:
    void joinedPageIsTheSamePicture_data();
    void joinedPageIsTheSamePicture();
    void dataThatCannotBeJoined_data();
    void dataThatCannotBeJoined();
    void pdfOfOpenedPages();
};

// tolerance is the largest allowed mean absolute difference per sample between the joined page and
// the page decoded from its source. A negative value is replaced in the test by 1.2 times the
// error of coding that decoded page again at the row's quality.
void TestJpegJoin::joinedPageIsTheSamePicture_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("quality");
    QTest::addColumn<double>("tolerance");
    // The same quantisation: the coefficients pass as they are; only the smoothing of the
    // colour samples across the former strip edges differs. Quantised again: no further
    // from the picture than coding its pixels again at that quality (tolerance < 0).
    QTest::newRow("TIFF strips, same quality") << "tiff" << 80 << 0.5;
    // Quality 60 differs from the 80 the strips were coded with, so the coefficients have to be
    // quantised again.
    QTest::newRow("TIFF strips, quantised again") << "tiff" << 60 << -1.0;
    QTest::newRow("JPEG file, same quality") << "file" << 80 << 0.01;
    // The progressive fixture is held only to the bound from coding it again.
    QTest::newRow("progressive JPEG file") << "progressive" << 75 << -1.0;
}

void TestJpegJoin::joinedPageIsTheSamePicture()
{
    QFETCH(QString, source);
    QFETCH(int, quality);
    QFETCH(double, tolerance);
    QTemporaryDir tmp;
    // A 300 x 220 colour page. With jpegPage's 32-row strips that makes seven strips, the last one
    // 28 rows high (220 - 6 x 32).
    const QImage page = testColourPage(300, 220, 3);
    QByteArray data;
    QImage expected;
    // The coding tells storedAsJpeg how to read data: as the TIFF copy of a page or as a whole
    // JPEG file.
    StoredCoding coding = StoredCoding::Jpeg;
    if (source == "tiff") {
        data = storedTiff(tmp.path(), jpegPage(page, 80), &expected);
        coding = StoredCoding::Tiff;
    } else if (source == "file") {
        QBuffer buffer(&data);
        QVERIFY(page.save(&buffer, "JPG", 80));
        expected = decodeJpeg(data);
    } else {
        QFile f(QStringLiteral(DZ_SOURCE_DIR "/tests/fixtures/jpeg/progressive.jpg"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        data = f.readAll();
        expected = decodeJpeg(data);
    }
    QVERIFY(!data.isEmpty());
    QByteArray joined;
    // storedAsJpeg puts the joined JPEG at the given quality into joined and returns false when it
    // cannot.
    QVERIFY(storedAsJpeg(coding, data, quality, joined));
    JpegReader reader(joined);
    QVERIFY(reader.readHeader());
    // The header alone must give the picture's size, before any pixels are decoded.
    QCOMPARE(reader.size(), expected.size());
    const QImage back = decodeJpeg(joined);
    const double difference = meanAbsDifference(back, expected);
    // The bound here comes from coding the expected pixels again at the row's quality and decoding
    // them; the factor 1.2 allows a fifth more error than that.
    if (tolerance < 0) {
        QByteArray recoded;
        QBuffer buffer(&recoded);
        QVERIFY(expected.save(&buffer, "JPG", quality));
        tolerance = meanAbsDifference(decodeJpeg(recoded), expected) * 1.2;
    }
    QVERIFY2(difference <= tolerance,
             qPrintable(QStringLiteral("%1, allowed %2").arg(difference).arg(tolerance)));
}

// Each row is data that storedAsJpeg must refuse. The TIFF rows change one thing in the same 120 x
// 96 JPEG-strip layout; the last two are fixture JPEG files.
void TestJpegJoin::dataThatCannotBeJoined_data()
{
    QTest::addColumn<QString>("source");
    QTest::newRow("JPEG tiles") << "tiles";
    QTest::newRow("grey JPEG strips") << "grey";
    QTest::newRow("JPEG strips stored turned") << "turned";
    QTest::newRow("LZW page") << "lzw";
    QTest::newRow("strip cut short inside") << "damaged";
    QTest::newRow("JPEG file turned by EXIF") << "exif";
    QTest::newRow("CMYK JPEG file") << "cmyk";
}

void TestJpegJoin::dataThatCannotBeJoined()
{
    QFETCH(QString, source);
    QTemporaryDir tmp;
    const QImage page = testColourPage(120, 96, 1);
    QByteArray data;
    StoredCoding coding = StoredCoding::Tiff;
    TiffPageLayout layout = jpegPage(page, 80);
    // A tile value of 32 replaces the strip layout.
    if (source == "tiles") {
        layout.tile = 32;
    } else if (source == "grey") {
        layout.image = testGreyPage(120, 96);
    } else if (source == "turned") {
        layout.orientation = ORIENTATION_RIGHTTOP;
    } else if (source == "lzw") {
        layout.compression = COMPRESSION_LZW;
    }
    // The exif and cmyk rows are whole JPEG files and go in with the Jpeg coding; every other row
    // is the TIFF copy of a page.
    if (source == "exif" || source == "cmyk") {
        QFile f(QStringLiteral(DZ_SOURCE_DIR "/tests/fixtures/jpeg/") +
                (source == "exif" ? "exif-orientation-6.jpg" : "cmyk.jpg"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        data = f.readAll();
        coding = StoredCoding::Jpeg;
    } else {
        data = storedTiff(tmp.path(), layout);
        QVERIFY(!data.isEmpty());
    }
    if (source == "damaged") {
        // An end-of-image marker in the middle of the second strip's coded data.
        tiffio::MemoryFile file;
        file.data = data;
        tiffio::ErrorSink sink;
        TIFF *tif = tiffio::openMemory(&file, "r", &sink);
        QVERIFY(tif);
        // Half way into strip 1, the second of three 32-row strips, as found in the copied TIFF
        // itself. The strips before it stay whole, and the two bytes overwrite coded data in place
        // without changing the data's size.
        const qsizetype at = qsizetype(TIFFGetStrileOffset(tif, 1) + TIFFGetStrileByteCount(tif, 1) / 2);
        TIFFClose(tif);
        data[at] = '\xff';
        data[at + 1] = '\xd9';
    }
    QByteArray joined;
    // Only the refusal is checked; what joined holds afterwards is not examined.
    QVERIFY(!storedAsJpeg(coding, data, 80, joined));
}

// Three pages read from one TIFF (JPEG colour, G4 black and white, JPEG colour) are saved as a PDF
// and checked with the external tools qpdf and pdfimages.
void TestJpegJoin::pdfOfOpenedPages()
{
    QTemporaryDir tmp;
    const QString tiff = tmp.filePath(QStringLiteral("opened.tif"));
    TiffPageLayout g4;
    g4.image = testMonoPage(200, 150);
    g4.compression = COMPRESSION_CCITTFAX4;
    const QList<TiffPageLayout> layouts{jpegPage(testColourPage(240, 180, 1), 80), g4,
                                        jpegPage(testColourPage(200, 260, 2), 80)};
    QVERIFY(writeTiffPages(tiff, layouts));
    PageStore store(tmp.filePath(QStringLiteral("store")));
    PageList list(store);
    CancelFlag cancel;
    // Each prepared page is moved to the end of the list, which keeps the file's page order; the
    // image numbers below rely on that order.
    LoadedPages loaded = readFilePages(tiff, store, {}, cancel);
    QCOMPARE(int(loaded.pages.size()), 3);
    for (PreparedPage &p : loaded.pages)
        list.insertPrepared(list.count(), std::move(p));

    PageListDocument doc(list);
    QString name = tmp.filePath(QStringLiteral("out"));
    saveDocument(name, FileType::PDF, doc);
    // qpdf --check exits with 0 when it finds no error in the file.
    QCOMPARE(runTool("qpdf", {"--check", name}).exitCode, 0);
    const ToolResult listed = runTool("pdfimages", {"-list", name});
    QCOMPARE(listed.exitCode, 0);
    // pdfimages -list prints one line per image with its encoding in a column, so counting the
    // lines that contain " jpeg " or " ccitt " counts images by how the PDF stores them.
    const QStringList lines = QString::fromLatin1(listed.out).split(QLatin1Char('\n'));
    QCOMPARE(lines.filter(QStringLiteral(" jpeg ")).size(), 2); // the colour pages, as DCT data
    QCOMPARE(lines.filter(QStringLiteral(" ccitt ")).size(), 1);
    // The colour pages' DCT data, as the PDF holds it, shows the pages.
    QCOMPARE(runTool("pdfimages", {"-j", name, tmp.filePath(QStringLiteral("img"))}).exitCode, 0);
    for (const auto &[file, page] :
         {std::pair{QStringLiteral("img-000.jpg"), 0}, {QStringLiteral("img-002.jpg"), 2}}) {
        QFile f(tmp.filePath(file));
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(file));
        // The reference is the page as the list gives it back, so the loss from the first JPEG
        // coding into the TIFF is not counted again.
        const double difference = meanAbsDifference(decodeJpeg(f.readAll()), list.image(page));
        QVERIFY2(difference < 0.5, qPrintable(QString::number(difference)));
    }
}

QTEST_GUILESS_MAIN(TestJpegJoin)
#include "test_jpegjoin.moc"

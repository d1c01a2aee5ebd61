// File-type rules of the open commands and reading the first image of any image file.
#include "core/common/Error.h"
#include "core/page/PageImage.h"
#include "core/readers/ImageFileReader.h"
#include "support/ImageFixtures.h"
#include "support/OutputCapture.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <tiffio.h>

#include <sys/stat.h>

using namespace dz;
using dz::test::pngChunk;
using dz::test::pngDeclaring;

using dz::test::maxDifference;

namespace
{

// Each pixel gets red from x in steps of 20 and green from y in steps of 30, both wrapping at 256,
// with blue fixed at 120. For example, pixel (5, 2) is (100, 60, 120), and x = 13 wraps red to 4.
// Neighbouring pixels differ, so a shifted or swapped pixel shows up in a comparison.
QImage colourPattern(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(x * 20 % 256, y * 30 % 256, 120));
    return img;
}

// A small JPEG whose frame header declares another size.
QByteArray jpegDeclaring(int w, int h)
{
    // The buffer is only an in-memory target for save(). Real pixel data stays 16×16, so rows can
    // declare huge sizes without writing huge files.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    colourPattern(16, 16).save(&buffer, "JPEG");
    return dz::test::jpegWithDeclaredSize(buffer.data(), w, h);
}

// A small progressive JPEG whose frame header declares another size.
QByteArray progressiveJpegDeclaring(int w, int h)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // QImageWriter is used here instead of QImage::save because the progressive-scan option can
    // only be set on a writer.
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    writer.write(colourPattern(16, 16));
    return dz::test::jpegWithDeclaredSize(buffer.data(), w, h);
}

// A QVERIFY or QCOMPARE failure returns only from this helper, so the failure is recorded but the
// calling test keeps running. Truncate keeps a reused path from holding bytes left over from an
// earlier, longer file.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

} // namespace

// Each private slot is a test case, and a slot ending in _data supplies the rows for the test of
// the same name. m_dir is one temporary directory shared by all tests and removed with the object.
class TestImageFileReader : public QObject
{
    Q_OBJECT

  private slots:
    void tiffNames_data();
    void tiffNames();
    void stillImageNames_data();
    void stillImageNames();
    void readsIntoPageFormats_data();
    void readsIntoPageFormats();
    void transparentPartsBecomeWhite();
    void formatComesFromTheContent();
    void unreadableFilesSayWhyAndPrintNothing_data();
    void unreadableFilesSayWhyAndPrintNothing();
    void largeImagesAreRead_data();
    void largeImagesAreRead();
    void tooLargeImagesSayWhy_data();
    void tooLargeImagesSayWhy();
    void firstFrameOfAnimation();
    void dialogFilters();

  private:
    // Rows that share a format reuse the same file name here, for example img.png. Each row writes
    // its file before reading it, so an earlier row's file never leaks into a later one.
    QTemporaryDir m_dir;
};

// Only the final extension counts, matched without regard to case, and directory names are
// ignored. So "dir.tif/file.jpg", "a.tif.png" and "a.tifx" are not TIFF names, and neither is a
// bare "tif" without a dot.
void TestImageFileReader::tiffNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("tiff");
    for (const char *n : {"a.tif", "SCAN.TIF", "/x/y/b.Tiff", "fax.FAX", "c.g3f", "d.G3N"})
        QTest::newRow(n) << QString::fromLatin1(n) << true;
    for (const char *n : {"a.png", "tif", "a.tif.png", "a.tifx", "a", "dir.tif/file.jpg"})
        QTest::newRow(n) << QString::fromLatin1(n) << false;
}

void TestImageFileReader::tiffNames()
{
    QFETCH(QString, name);
    QFETCH(bool, tiff);
    QCOMPARE(isTiffFileName(name), tiff);
}

// TIFF extensions count as not still-image names even though they are images. Unknown extensions
// and names without an extension also give false.
void TestImageFileReader::stillImageNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("still");
    for (const char *n : {"a.png", "A.JPG", "b.jpeg", "c.bmp", "d.gif", "e.webp", "f.PPM"})
        QTest::newRow(n) << QString::fromLatin1(n) << true;
    for (const char *n : {"a.tif", "b.TIFF", "a.txt", "clip.mp4", "noext"})
        QTest::newRow(n) << QString::fromLatin1(n) << false;
}

void TestImageFileReader::stillImageNames()
{
    QFETCH(QString, name);
    QFETCH(bool, still);
    QCOMPARE(isStillImageFileName(name), still);
}

// Each row gives the QImage format the page should end up in, the SamplesPerPixel and
// BitsPerSample reported in params, and the largest per-channel difference allowed from the
// source.
void TestImageFileReader::readsIntoPageFormats_data()
{
    QTest::addColumn<QImage>("source");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<int>("pageFormat");
    QTest::addColumn<int>("spp");
    QTest::addColumn<int>("bps");
    QTest::addColumn<int>("tolerance");

    QImage colour = colourPattern(13, 9);
    QImage grey = colour.convertToFormat(QImage::Format_Grayscale8);
    // Pixel index 0 goes where x + y is a multiple of 3 and 1 elsewhere. For example, (0,0) → 0,
    // (1,0) → 1 and (2,1) → 0.
    QImage mono = makeMonoImage(13, 9);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 13; ++x)
            mono.setPixel(x, y, (x + y) % 3 ? 1 : 0);
    // The 16-bit grey source is expected back as Grayscale8, while params still report 16 bits per
    // sample.
    QImage grey16 = grey.convertToFormat(QImage::Format_Grayscale16);
    // A palette PNG is expected back as plain RGB888 with 3 samples of 8 bits, not as an indexed
    // image.
    QImage indexed = colour.convertToFormat(QImage::Format_Indexed8);

    QTest::newRow("png colour") << colour << QByteArray("PNG") << int(QImage::Format_RGB888) << 3 << 8 << 0;
    QTest::newRow("png grey") << grey << QByteArray("PNG") << int(QImage::Format_Grayscale8) << 1 << 8 << 0;
    QTest::newRow("png grey 16-bit") << grey16 << QByteArray("PNG") << int(QImage::Format_Grayscale8) << 1
                                     << 16 << 0;
    QTest::newRow("png black and white")
        << mono << QByteArray("PNG") << int(QImage::Format_Mono) << 1 << 1 << 0;
    QTest::newRow("png palette") << indexed << QByteArray("PNG") << int(QImage::Format_RGB888) << 3 << 8 << 0;
    QTest::newRow("bmp") << colour << QByteArray("BMP") << int(QImage::Format_RGB888) << 3 << 8 << 0;
    // The gradient runs from 40 to 166 in red and 50 to 176 in green, without sharp edges. This
    // keeps JPEG loss within the tolerance of 8 set in the jpeg row.
    QImage smooth(64, 64, QImage::Format_RGB888);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            smooth.setPixel(x, y, qRgb(40 + x * 2, 50 + y * 2, 120));
    // The webp row allows zero difference, which depends on the quality of 100 set for WEBP when
    // writing.
    QTest::newRow("jpeg") << smooth << QByteArray("JPEG") << int(QImage::Format_RGB888) << 3 << 8 << 8;
    QTest::newRow("webp lossless") << colour << QByteArray("WEBP") << int(QImage::Format_RGB888) << 3 << 8
                                   << 0;
    QTest::newRow("tiff black and white")
        << mono << QByteArray("TIFF") << int(QImage::Format_Mono) << 1 << 1 << 0;
}

void TestImageFileReader::readsIntoPageFormats()
{
    QFETCH(QImage, source);
    QFETCH(QByteArray, format);
    QFETCH(int, pageFormat);
    QFETCH(int, spp);
    QFETCH(int, bps);
    QFETCH(int, tolerance);
    // The file name comes from the lowercased format, for example img.jpeg or img.tiff.
    const QString file = m_dir.filePath(QStringLiteral("img.") + QString::fromLatin1(format).toLower());
    QImage toSave = source;
    // X and Y are given different densities so that a reader swapping the axes would fail the DpiX
    // and DpiY checks.
    toSave.setDotsPerMeterX(11811); // 300 dpi
    toSave.setDotsPerMeterY(7874);  // 200 dpi
    QImageWriter writer(file, format);
    if (format == "WEBP")
        writer.setQuality(100);
    QVERIFY2(writer.write(toSave), qPrintable(writer.errorString()));

    QImage img;
    IOParams params;
    QVERIFY(readImageFile(file, img, params));
    QCOMPARE(int(img.format()), pageFormat);
    // A Mono result must carry exactly monoColorTable(), so that index 0 and index 1 mean the same
    // colours on every page.
    if (img.format() == QImage::Format_Mono)
        QCOMPARE(img.colorTable(), monoColorTable());
    QVERIFY2(maxDifference(img, source) <= tolerance,
             qPrintable(QString::number(maxDifference(img, source))));
    QCOMPARE(params.SamplesPerPixel, spp);
    QCOMPARE(params.BitsPerSample, bps);
    QCOMPARE(params.fileName, file);
    // The file type comes out as TIFF only for TIFF content. Every other format reports Other.
    QCOMPARE(params.fileType, format == "TIFF" ? FileType::TIFF : FileType::Other);
    // Only PNG, JPEG and TIFF are checked for resolution. BMP and WEBP rows skip it.
    if (format == "PNG" || format == "JPEG" || format == "TIFF") {
        QCOMPARE(params.DpiX, 300);
        QCOMPARE(params.DpiY, 200);
    }
}

// An opaque blue pixel and a fully transparent black pixel are saved. The transparent one must
// come back as white (255, 255, 255), not black, and the result has no alpha channel.
void TestImageFileReader::transparentPartsBecomeWhite()
{
    QImage src(2, 1, QImage::Format_ARGB32);
    src.setPixel(0, 0, qRgba(0, 0, 255, 255));
    src.setPixel(1, 0, qRgba(0, 0, 0, 0));
    const QString file = m_dir.filePath("alpha.png");
    QVERIFY(src.save(file));
    QImage img;
    IOParams params;
    QVERIFY(readImageFile(file, img, params));
    QCOMPARE(img.format(), QImage::Format_RGB888);
    QCOMPARE(img.pixel(0, 0), qRgb(0, 0, 255));
    QCOMPARE(img.pixel(1, 0), qRgb(255, 255, 255));
}

void TestImageFileReader::formatComesFromTheContent()
{
    // a JPEG named .tif
    const QString jpegAsTif = m_dir.filePath("photo.tif");
    // The content is JPEG but the name ends in .tif. The test expects an RGB888 read and a
    // fileType of Other, so the name does not pick the reader.
    QVERIFY(colourPattern(32, 16).save(jpegAsTif, "JPEG"));
    QImage img;
    IOParams params;
    QVERIFY(readImageFile(jpegAsTif, img, params));
    QCOMPARE(img.size(), QSize(32, 16));
    QCOMPARE(img.format(), QImage::Format_RGB888);
    QCOMPARE(params.fileType, FileType::Other);

    // a G4 TIFF named .png keeps its single bit
    const QString tiffAsPng = m_dir.filePath("fax.png");
    // The file is written with libtiff directly, so the file holds G4 compression and one bit per
    // sample, whatever the .png name says.
    TIFF *tif = TIFFOpen(QFile::encodeName(tiffAsPng).constData(), "w");
    QVERIFY(tif);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 16);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 2);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    // Two rows per strip make the whole 16×2 image strip 0: four bytes, two per row.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 2);
    // Row 0 is black in x 0–7 and white in x 8–15. Row 1 is white in x 0–3, black in x 4–11 and
    // white again in x 12–15.
    uchar rows[4] = {0xff, 0x00, 0x0f, 0xf0}; // 1 is black here
    QVERIFY(TIFFWriteEncodedStrip(tif, 0, rows, 4) == 4);
    TIFFClose(tif);
    // img and params still hold the JPEG result. The checks below expect every relevant field to
    // be replaced.
    QVERIFY(readImageFile(tiffAsPng, img, params));
    QCOMPARE(img.format(), QImage::Format_Mono);
    QCOMPARE(img.colorTable(), monoColorTable());
    // Traced from the rows: (0,0) is black and must be index 0, (8,0) is white and must be 1, and
    // (4,1) is black and must be 0.
    QCOMPARE(img.pixelIndex(0, 0), 0);
    QCOMPARE(img.pixelIndex(8, 0), 1);
    QCOMPARE(img.pixelIndex(4, 1), 0);
    QCOMPARE(params.fileType, FileType::TIFF);
    QCOMPARE(params.TIFF_Compression, TiffCompression::G4Fax);
}

// Every row is a file the reader must reject with a reason and without printing anything. The last
// three rows carry no bytes, because the test builds their paths from the name prefix.
void TestImageFileReader::unreadableFilesSayWhyAndPrintNothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    colourPattern(64, 64).save(&png, "PNG");
    QBuffer gif;
    gif.open(QIODevice::WriteOnly);
    colourPattern(64, 64).save(&gif, "GIF");
    QTest::newRow("text named png") << "notes.png" << QByteArray("just some words, no picture");
    // our reader refuses it, and so does Qt's TIFF plugin, whose libtiff prints by default
    QTest::newRow("tiff cut after its header") << "cut.tif" << QByteArray("II*\0\x08\0\0\0\x01\0", 10);
    QTest::newRow("png header only") << "header.png" << pngDeclaring(40, 30, false);
    // Byte 29 is the first byte of the IHDR chunk's CRC: 8 signature bytes, then an 8-byte chunk
    // header and 13 data bytes. It is replaced with zero.
    QTest::newRow("png with a damaged header")
        << "crc.png" << png.data().left(29).append(char(0)).append(png.data().mid(30));
    // Only the first 20 bytes of a valid 64×64 GIF are kept.
    QTest::newRow("gif cut short") << "cut.gif" << gif.data().left(20);
    // The first 120 bytes of a valid JPEG are kept, which ends inside its header.
    QTest::newRow("jpeg cut inside its header") << "cut.jpg" << jpegDeclaring(16, 16).left(120);
    QTest::newRow("missing") << "missing.png" << QByteArray();
    QTest::newRow("folder") << "folder.png" << QByteArray();
    QTest::newRow("named pipe") << "pipe.png" << QByteArray();
}

void TestImageFileReader::unreadableFilesSayWhyAndPrintNothing()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    // A fresh directory for each row keeps the created folder and pipe out of the shared m_dir.
    QTemporaryDir dir;
    const QString file = dir.filePath(name);
    if (name.startsWith(QLatin1String("folder")))
        QVERIFY(QDir().mkpath(file));
    else if (name.startsWith(QLatin1String("pipe")))
        QVERIFY(::mkfifo(QFile::encodeName(file).constData(), 0600) == 0);
    else if (!name.startsWith(QLatin1String("missing")))
        writeFile(file, bytes);

    // A 3×3 image and DpiX of 55 act as markers, so the test can show that a failed read leaves
    // both outputs untouched.
    QImage img(3, 3, QImage::Format_RGB888);
    IOParams params;
    params.DpiX = 55;
    QString reason;
    // Anything printed between here and finish() is collected. Warnings from the image libraries
    // would make it non-empty and fail the row.
    test::OutputCapture output;
    const bool read = readImageFile(file, img, params, &reason);
    const QByteArray printed = output.finish();
    QVERIFY2(printed.isEmpty(), printed.constData());
    QVERIFY(!read);
    QVERIFY(!reason.isEmpty());
    QCOMPARE(img.size(), QSize(3, 3)); // untouched
    QCOMPARE(params.DpiX, 55);
}

// Worked sizes at 4 bytes per pixel: 8000 × 6000 × 4 = 192,000,000 bytes, and 4960 × 7016 × 4 =
// 139,197,440 bytes. Both are over 128 MiB (134,217,728 bytes).
void TestImageFileReader::largeImagesAreRead_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("tolerance");
    // Both above the 128 MB that Qt's readers allow by default: a 48-megapixel photo, and
    // an A4 page at 600 dpi, which Qt holds as 32-bit pixels while reading.
    QTest::newRow("jpeg 48 megapixels") << QByteArray("JPEG") << QSize(8000, 6000) << 40;
    QTest::newRow("png a4 at 600 dpi") << QByteArray("PNG") << QSize(4960, 7016) << 0;
}

void TestImageFileReader::largeImagesAreRead()
{
    QFETCH(QByteArray, format);
    QFETCH(QSize, size);
    QFETCH(int, tolerance);
    // The page is white, with a 32×32 red block at the top-left corner and a 32×32 blue block at
    // the bottom-right corner. It is saved at 600 dpi.
    QImage source(size, QImage::Format_RGB888);
    source.fill(Qt::white);
    source.setDotsPerMeterX(23622); // 600 dpi
    source.setDotsPerMeterY(23622);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            source.setPixel(x, y, qRgb(200, 0, 0));
            source.setPixel(size.width() - 1 - x, size.height() - 1 - y, qRgb(0, 0, 200));
        }
    const QString file = m_dir.filePath(QStringLiteral("large.") + QString::fromLatin1(format).toLower());
    QVERIFY(source.save(file, format.constData()));
    // Dropping the source before reading keeps two large images from being held in memory at once.
    source = QImage();

    QImage img;
    IOParams params;
    QString reason;
    test::OutputCapture output;
    const bool read = readImageFile(file, img, params, &reason);
    const QByteArray printed = output.finish();
    QVERIFY2(read, qPrintable(reason));
    QVERIFY2(printed.isEmpty(), printed.constData());
    QCOMPARE(img.size(), size);
    QCOMPARE(img.format(), QImage::Format_RGB888);
    QCOMPARE(params.DpiX, 600);
    // Each of the three channels is compared separately against the row's tolerance: 40 for JPEG
    // and 0 for PNG.
    const auto near = [tolerance](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
               std::abs(qBlue(a) - qBlue(b)) <= tolerance;
    };
    // The samples sit 8 pixels inside each corner block, and the centre must stay white. This
    // checks that the whole image was decoded and not clipped.
    QVERIFY(near(img.pixel(8, 8), qRgb(200, 0, 0)));
    QVERIFY(near(img.pixel(size.width() - 9, size.height() - 9), qRgb(0, 0, 200)));
    QVERIFY(near(img.pixel(size.width() / 2, size.height() / 2), qRgb(255, 255, 255)));
}

void TestImageFileReader::tooLargeImagesSayWhy_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    QTest::newRow("png") << "scan.png" << pngDeclaring(30000, 40000)
                         << QStringLiteral("图像太大：scan.png（30000 × 40000 像素）");
    QTest::newRow("jpeg") << "photo.jpg" << jpegDeclaring(30000, 40000)
                          << QStringLiteral("图像太大：photo.jpg（30000 × 40000 像素）");
    // A JPEG named .png must still be refused with its JPEG-declared size. Width and height keep
    // their order in the message.
    QTest::newRow("jpeg named png") << "photo.png" << jpegDeclaring(40000, 30000)
                                    << QStringLiteral("图像太大：photo.png（40000 × 30000 像素）");
    // within the pixel cap, but its decode would hold every coefficient besides the pixels
    QTest::newRow("progressive jpeg") << "photo.jpg" << progressiveJpegDeclaring(65500, 8196)
                                      << QStringLiteral("图像太大：photo.jpg（65500 × 8196 像素）");
}

void TestImageFileReader::tooLargeImagesSayWhy()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    const QString file = m_dir.filePath(name);
    writeFile(file, bytes);
    QImage img;
    IOParams params;
    QString thrown;
    test::OutputCapture output;
    // No reason pointer is passed, so an oversize image is reported only by the exception. If
    // nothing is thrown, thrown stays empty and the comparison below fails.
    try {
        readImageFile(file, img, params);
    } catch (const Error &e) {
        thrown = e.message();
    }
    const QByteArray printed = output.finish();
    QVERIFY2(printed.isEmpty(), printed.constData());
    QCOMPARE(thrown, message);
    // The output image must still be null after the refusal, with no partial decode left behind.
    QVERIFY(img.isNull());
}

// ImageMagick builds an 8×6 GIF with three frames: red, blue and lime. Only the first frame, red,
// must be returned. The test is skipped when convert is not on the PATH.
void TestImageFileReader::firstFrameOfAnimation()
{
    const QString convert = QStandardPaths::findExecutable(QStringLiteral("convert"));
    if (convert.isEmpty())
        QSKIP("ImageMagick's convert is not installed");
    const QString file = m_dir.filePath("anim.gif");
    QProcess p;
    p.start(convert, {QStringLiteral("-size"), QStringLiteral("8x6"), QStringLiteral("xc:red"),
                      QStringLiteral("xc:blue"), QStringLiteral("xc:lime"), file});
    // The process may run for up to 30 seconds. A timeout or a non-zero exit fails before the
    // reader is tried.
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    QImage img;
    IOParams params;
    QVERIFY(readImageFile(file, img, params));
    QCOMPARE(img.size(), QSize(8, 6));
    QCOMPARE(img.pixel(3, 3), qRgb(255, 0, 0));
}

// The expected order is "all images" first, then TIFF, then PDF, with "all files" last. At least
// five entries are required.
void TestImageFileReader::dialogFilters()
{
    const QStringList filters = imageOpenDialogFilters();
    QVERIFY(filters.size() >= 5);
    QCOMPARE(filters.at(1), QStringLiteral("TIFF图像 (*.tif *.tiff *.fax *.g3f *.g3n)"));
    QCOMPARE(filters.at(2), QStringLiteral("PDF 文件 (*.pdf)"));
    QVERIFY(filters.contains(QStringLiteral("PNG图像 (*.png)")));
    QVERIFY(filters.contains(QStringLiteral("JPEG图像 (*.jpeg *.jpg)")));
    QCOMPARE(filters.last(), QStringLiteral("所有文件 (*)"));

    // every entry in name-filter form, and the first one collects every pattern
    const QRegularExpression entry(
        QStringLiteral("^(\\S+|PDF 文件) \\((\\*(?:\\.\\w+)?(?: \\*\\.\\w+)*)\\)$"));
    // The pattern lets a label be one word without spaces or "PDF 文件", followed by parentheses
    // holding either a bare * or "*.ext" items separated by spaces. For example, "PNG图像 (*.png)"
    // and "所有文件 (*)" both match.
    QStringList collected;
    // Only entries between the first and the last are collected. The first entry must list exactly
    // these patterns, in the same order.
    for (int i = 0; i < filters.size(); ++i) {
        const auto m = entry.match(filters[i]);
        QVERIFY2(m.hasMatch(), qPrintable(filters[i]));
        if (i > 0 && i < filters.size() - 1)
            collected += m.captured(2).split(QLatin1Char(' '));
    }
    QVERIFY(filters.first().startsWith(QStringLiteral("所有图像 (")));
    QCOMPARE(entry.match(filters.first()).captured(2).split(QLatin1Char(' ')), collected);
    // removeDuplicates() returns how many entries it removed, so 0 means no pattern is offered
    // twice. Each format name from QImageReader must then appear as "*.<name>".
    QCOMPARE(collected.removeDuplicates(), 0);
    // every format Qt reads is offered
    for (const QByteArray &f : QImageReader::supportedImageFormats())
        QVERIFY2(collected.contains(QStringLiteral("*.") + QString::fromLatin1(f)), f.constData());
}

// QTEST_MAIN supplies main() for this test object. Because the Q_OBJECT class is declared in this
// .cpp file, the generated moc file has to be included at the end.
QTEST_MAIN(TestImageFileReader)
#include "test_imagefilereader.moc"

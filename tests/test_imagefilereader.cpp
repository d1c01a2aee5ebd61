// File-type rules of the open commands and reading the first image of any image file.
#include "core/document/PageImage.h"
#include "core/readers/ImageFileReader.h"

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

namespace
{

QImage colourPattern(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(x * 20 % 256, y * 30 % 256, 120));
    return img;
}

int maxDifference(const QImage &a, const QImage &b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB888);
    const QImage y = b.convertToFormat(QImage::Format_RGB888);
    int worst = 0;
    for (int r = 0; r < x.height(); ++r)
        for (int i = 0; i < x.width() * 3; ++i)
            worst = std::max(worst, std::abs(int(x.constScanLine(r)[i]) - int(y.constScanLine(r)[i])));
    return worst;
}

} // namespace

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
    void unreadableFiles();
    void firstFrameOfAnimation();
    void dialogFilters();

  private:
    QTemporaryDir m_dir;
};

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
    QImage mono = makeMonoImage(13, 9);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 13; ++x)
            mono.setPixel(x, y, (x + y) % 3 ? 1 : 0);
    QImage grey16 = grey.convertToFormat(QImage::Format_Grayscale16);
    QImage indexed = colour.convertToFormat(QImage::Format_Indexed8);

    QTest::newRow("png colour") << colour << QByteArray("PNG") << int(QImage::Format_RGB888) << 3 << 8 << 0;
    QTest::newRow("png grey") << grey << QByteArray("PNG") << int(QImage::Format_Grayscale8) << 1 << 8 << 0;
    QTest::newRow("png grey 16-bit") << grey16 << QByteArray("PNG") << int(QImage::Format_Grayscale8) << 1
                                     << 16 << 0;
    QTest::newRow("png black and white")
        << mono << QByteArray("PNG") << int(QImage::Format_Mono) << 1 << 1 << 0;
    QTest::newRow("png palette") << indexed << QByteArray("PNG") << int(QImage::Format_RGB888) << 3 << 8 << 0;
    QTest::newRow("bmp") << colour << QByteArray("BMP") << int(QImage::Format_RGB888) << 3 << 8 << 0;
    QImage smooth(64, 64, QImage::Format_RGB888);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            smooth.setPixel(x, y, qRgb(40 + x * 2, 50 + y * 2, 120));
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
    const QString file = m_dir.filePath(QStringLiteral("img.") + QString::fromLatin1(format).toLower());
    QImage toSave = source;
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
    if (img.format() == QImage::Format_Mono)
        QCOMPARE(img.colorTable(), monoColorTable());
    QVERIFY2(maxDifference(img, source) <= tolerance,
             qPrintable(QString::number(maxDifference(img, source))));
    QCOMPARE(params.SamplesPerPixel, spp);
    QCOMPARE(params.BitsPerSample, bps);
    QCOMPARE(params.fileName, file);
    QCOMPARE(params.fileType, format == "TIFF" ? FileType::TIFF : FileType::Other);
    if (format == "PNG" || format == "JPEG" || format == "TIFF") {
        QCOMPARE(params.DpiX, 300);
        QCOMPARE(params.DpiY, 200);
    }
}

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
    QVERIFY(colourPattern(32, 16).save(jpegAsTif, "JPEG"));
    QImage img;
    IOParams params;
    QVERIFY(readImageFile(jpegAsTif, img, params));
    QCOMPARE(img.size(), QSize(32, 16));
    QCOMPARE(img.format(), QImage::Format_RGB888);
    QCOMPARE(params.fileType, FileType::Other);

    // a G4 TIFF named .png keeps its single bit
    const QString tiffAsPng = m_dir.filePath("fax.png");
    TIFF *tif = TIFFOpen(QFile::encodeName(tiffAsPng).constData(), "w");
    QVERIFY(tif);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 16);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 2);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 2);
    uchar rows[4] = {0xff, 0x00, 0x0f, 0xf0}; // 1 is black here
    QVERIFY(TIFFWriteEncodedStrip(tif, 0, rows, 4) == 4);
    TIFFClose(tif);
    QVERIFY(readImageFile(tiffAsPng, img, params));
    QCOMPARE(img.format(), QImage::Format_Mono);
    QCOMPARE(img.colorTable(), monoColorTable());
    QCOMPARE(img.pixelIndex(0, 0), 0);
    QCOMPARE(img.pixelIndex(8, 0), 1);
    QCOMPARE(img.pixelIndex(4, 1), 0);
    QCOMPARE(params.fileType, FileType::TIFF);
    QCOMPARE(params.TIFF_Compression, TiffCompression::G4Fax);
}

void TestImageFileReader::unreadableFiles()
{
    const QString text = m_dir.filePath("notes.png");
    QFile f(text);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("just some words, no picture");
    f.close();
    const QString truncatedTiff = m_dir.filePath("cut.tif");
    QFile t(truncatedTiff);
    QVERIFY(t.open(QIODevice::WriteOnly));
    t.write(QByteArray("II*\0\x08\0\0\0\x01\0", 10));
    t.close();
    const QString fifo = m_dir.filePath("pipe.png");
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    for (const QString &file : {text, truncatedTiff, m_dir.filePath("missing.png"), m_dir.path(), fifo}) {
        QImage img(3, 3, QImage::Format_RGB888);
        IOParams params;
        params.DpiX = 55;
        QVERIFY2(!readImageFile(file, img, params), qPrintable(file));
        QCOMPARE(img.size(), QSize(3, 3)); // untouched
        QCOMPARE(params.DpiX, 55);
    }
}

void TestImageFileReader::firstFrameOfAnimation()
{
    const QString convert = QStandardPaths::findExecutable(QStringLiteral("convert"));
    if (convert.isEmpty())
        QSKIP("ImageMagick's convert is not installed");
    const QString file = m_dir.filePath("anim.gif");
    QProcess p;
    p.start(convert, {QStringLiteral("-size"), QStringLiteral("8x6"), QStringLiteral("xc:red"),
                      QStringLiteral("xc:blue"), QStringLiteral("xc:lime"), file});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    QImage img;
    IOParams params;
    QVERIFY(readImageFile(file, img, params));
    QCOMPARE(img.size(), QSize(8, 6));
    QCOMPARE(img.pixel(3, 3), qRgb(255, 0, 0));
}

void TestImageFileReader::dialogFilters()
{
    const QStringList filters = imageOpenDialogFilters();
    QVERIFY(filters.size() >= 5);
    QCOMPARE(filters.at(1), QStringLiteral("TIFF图像 (*.tif *.tiff *.fax *.g3f *.g3n)"));
    QVERIFY(filters.contains(QStringLiteral("PNG图像 (*.png)")));
    QVERIFY(filters.contains(QStringLiteral("JPEG图像 (*.jpeg *.jpg)")));
    QCOMPARE(filters.last(), QStringLiteral("所有文件 (*)"));

    // every entry in name-filter form, and the first one collects every pattern
    const QRegularExpression entry(QStringLiteral("^(\\S+) \\((\\*(?:\\.\\w+)?(?: \\*\\.\\w+)*)\\)$"));
    QStringList collected;
    for (int i = 0; i < filters.size(); ++i) {
        const auto m = entry.match(filters[i]);
        QVERIFY2(m.hasMatch(), qPrintable(filters[i]));
        if (i > 0 && i < filters.size() - 1)
            collected += m.captured(2).split(QLatin1Char(' '));
    }
    QVERIFY(filters.first().startsWith(QStringLiteral("所有图像 (")));
    QCOMPARE(entry.match(filters.first()).captured(2).split(QLatin1Char(' ')), collected);
    QCOMPARE(collected.removeDuplicates(), 0);
    // every format Qt reads is offered
    for (const QByteArray &f : QImageReader::supportedImageFormats())
        QVERIFY2(collected.contains(QStringLiteral("*.") + QString::fromLatin1(f)), f.constData());
}

QTEST_MAIN(TestImageFileReader)
#include "test_imagefilereader.moc"

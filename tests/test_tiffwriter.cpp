// Multi-page TIFF documents checked with libtiff's own tools and reader, and ImageMagick.
#include "core/output/DocumentWriter.h"
#include "support/WriterPages.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <tiffio.h>

using namespace dz;
using namespace dz::test;

class TestTiffWriter : public QObject
{
    Q_OBJECT
  private slots:
    void pagesReadBackInBothReaders();

  private:
    // Holds both the TIFF under test and the PNG pages that ImageMagick writes, so everything is
    // removed when the test object is destroyed.
    QTemporaryDir m_dir;
};

namespace
{

// Every page of a TIFF file through libtiff's RGBA reader.
QList<QImage> readWithLibtiff(const QString &fileName)
{
    QList<QImage> pages;
    // Returns an empty list when libtiff cannot open the file, which makes the later page-count
    // checks fail instead of crashing.
    TIFF *tif = TIFFOpen(QFile::encodeName(fileName).constData(), "r");
    if (!tif)
        return pages;
    // A do/while loop decodes the directory that is already open first, then moves to the next one
    // until TIFFReadDirectory reports no more.
    do {
        uint32_t w = 0, h = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
        // The product is taken in size_t, so a 1237 by 411 page needs 508,407 words without any
        // risk of int overflow.
        std::vector<uint32_t> raster(size_t(w) * h);
        if (!TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0)) {
            // A page that fails to decode becomes a null image, which keeps list index i matched
            // to page i; the continue still runs the loop condition, so the next directory is
            // read.
            pages.append(QImage());
            continue;
        }
        // Only R, G and B are copied out of each packed RGBA word, and alpha is dropped.
        QImage img(int(w), int(h), QImage::Format_RGB888);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const uint32_t px = raster[size_t(y) * w + x];
                img.setPixel(int(x), int(y), qRgb(int(TIFFGetR(px)), int(TIFFGetG(px)), int(TIFFGetB(px))));
            }
        pages.append(img);
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    return pages;
}

} // namespace

void TestTiffWriter::pagesReadBackInBothReaders()
{
    // samples is the channel count requested from the writer, while bits, samplesWritten and
    // photometric are what tiffinfo is expected to report for the stored page.
    struct Case {
        QImage image;
        int samples;
        const char *compression; // tiffinfo's name
        int bits;
        int samplesWritten;
        const char *photometric;
    };
    const QList<Case> cases{
        {colourFixture(1200, 900), 3, "JPEG", 8, 3, "YCbCr"},
        {colourFixture(700, 500, 1), 1, "LZW", 8, 3, "RGB color"},
        {greyFixture(333, 222), 1, "LZW", 8, 1, "min-is-black"},
        {greyFixture(300, 200), 3, "JPEG", 8, 1, "min-is-black"},
        {monoFixture(1237, 411), 1, "LZW", 1, 1, "min-is-white"},
        {monoFixture(640, 480, 2), 3, "JPEG", 8, 3, "YCbCr"}, // b/w page with 3 samples: 24-bit RGB
    };
    WriterPages pages;
    for (const Case &c : cases) {
        IOParams p = paramsWithSamples(c.samples);
        p.DpiX = 200;
        p.DpiY = 150;
        pages.add(c.image, p);
    }
    // The name is given a .pdf extension on purpose, and saveDocument is expected to rewrite it to
    // .tif through the reference.
    QString fileName = m_dir.filePath("doc.pdf");
    saveDocument(fileName, FileType::TIFF, pages);
    QCOMPARE(fileName, m_dir.filePath("doc.tif"));
    // The writer picks the compression from the requested samples: 3 gives JPEG, and anything else
    // gives LZW.
    for (int i = 0; i < cases.size(); ++i)
        QCOMPARE(pages.pages[size_t(i)].params.TIFF_Compression,
                 cases[i].samples == 3 ? TiffCompression::JPEG : TiffCompression::LZW);

    const ToolResult info = runTool("tiffinfo", {fileName});
    QCOMPARE(info.exitCode, 0);
    QVERIFY2(info.err.isEmpty(), info.err.constData());
    // SkipEmptyParts drops the text before the first directory header, so dirs[i] lines up with
    // page i.
    const QStringList dirs = QString::fromUtf8(info.out).split(
        QRegularExpression("=== TIFF directory \\d+ ==="), Qt::SkipEmptyParts);
    QCOMPARE(dirs.size(), cases.size());
    for (int i = 0; i < cases.size(); ++i) {
        const QString &d = dirs[i];
        const Case &c = cases[i];
        QVERIFY2(d.contains(
                     QString("Image Width: %1 Image Length: %2").arg(c.image.width()).arg(c.image.height())),
                 qPrintable(d));
        QVERIFY2(d.contains(QString("Compression Scheme: %1").arg(c.compression)), qPrintable(d));
        QVERIFY2(d.contains(QString("Bits/Sample: %1").arg(c.bits)), qPrintable(d));
        QVERIFY2(d.contains(QString("Samples/Pixel: %1").arg(c.samplesWritten)), qPrintable(d));
        QVERIFY2(d.contains(QString("Photometric Interpretation: %1").arg(c.photometric)), qPrintable(d));
        QVERIFY2(d.contains("Resolution: 200, 150 pixels/inch"), qPrintable(d));
    }

    // The %02d pattern makes convert write one PNG per page, from im-00.png upward.
    const ToolResult im = runTool("convert", {fileName, m_dir.filePath("im-%02d.png")});
    QCOMPARE(im.exitCode, 0);
    const QList<QImage> magick = pngsWithPrefix(m_dir.path(), "im-");
    const QList<QImage> libtiff = readWithLibtiff(fileName);
    QCOMPARE(magick.size(), cases.size());
    QCOMPARE(libtiff.size(), cases.size());
    for (int i = 0; i < cases.size(); ++i) {
        for (const QImage &decoded : {libtiff[i], magick[i]}) {
            QCOMPARE(decoded.size(), cases[i].image.size());
            // LZW is lossless, so any pixel that differs from the source is a failure.
            if (QByteArray(cases[i].compression) == "LZW") {
                QCOMPARE(differingPixels(decoded, cases[i].image), 0);
            } else {
                // JPEG at quality 80, 4:2:0: a mean error of a few levels.
                const double err = meanAbsDifference(decoded, cases[i].image);
                QVERIFY2(err < 3.0, qPrintable(QString("page %1: %2").arg(i + 1).arg(err)));
            }
        }
    }
}

QTEST_GUILESS_MAIN(TestTiffWriter)
#include "test_tiffwriter.moc"

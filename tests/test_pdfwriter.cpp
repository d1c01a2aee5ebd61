// PDF documents checked with independent readers: qpdf for structure, mupdf (mutool) and
// poppler (pdfimages, pdfinfo, pdftoppm) for the pixels.
#include "core/common/Error.h"
#include "core/output/DocumentWriter.h"
#include "core/page/PageImage.h"
#include "support/WriterPages.h"

#include <QBuffer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace dz;
using namespace dz::test;

class TestPdfWriter : public QObject
{
    Q_OBJECT
  private slots:
    void pagesDecodeInBothReaders();
    void pageSizeIsPixelSize();
    void blackWhiteNotInvertedInRenderer();
    void joinedJpegOfAnotherSizeIsRefused();

  private:
    QString writePdf(WriterPages &pages, const QString &name);
    QTemporaryDir m_dir;
};

QString TestPdfWriter::writePdf(WriterPages &pages, const QString &name)
{
    QString fileName = m_dir.filePath(name);
    saveDocument(fileName, FileType::PDF, pages);
    const ToolResult check = runTool("qpdf", {"--check", fileName});
    if (check.exitCode != 0)
        qWarning() << check.out << check.err;
    return check.exitCode == 0 ? fileName : QString();
}

struct ExpectedImage {
    const char *enc;
    const char *color;
    int bpc;
};

void TestPdfWriter::pagesDecodeInBothReaders()
{
    WriterPages pages;
    pages.add(colourFixture(321, 203), paramsWithSamples(1));    // RGB, LZW
    pages.add(greyFixture(250, 170), paramsWithSamples(1));      // grey, LZW
    pages.add(monoFixture(640, 400), paramsWithSamples(3));      // b/w with 3 samples: G3 all the same
    pages.add(monoFixture(1237, 311, 5), paramsWithSamples(1));  // width not a multiple of 8
    pages.add(colourFixture(400, 300, 2), paramsWithSamples(3)); // JPEG
    pages.add(greyFixture(200, 160), paramsWithSamples(3));      // grey JPEG
    QImage whiteFirst = monoFixture(203, 150, 7);                // colour table {white, black}
    whiteFirst.invertPixels();
    whiteFirst.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    pages.add(whiteFirst, paramsWithSamples(1));
    const QList<ExpectedImage> expected{{"image", "rgb", 8},  {"image", "gray", 8}, {"ccitt", "gray", 1},
                                        {"ccitt", "gray", 1}, {"jpeg", "rgb", 8},   {"jpeg", "gray", 8},
                                        {"ccitt", "gray", 1}};
    const QList<bool> lossless{true, true, true, true, false, false, true};
    const QString pdf = writePdf(pages, "mixed");
    QVERIFY(!pdf.isEmpty());
    QCOMPARE(pdf, m_dir.filePath("mixed.pdf"));
    // Every page coded once: no provider was asked twice.
    QCOMPARE(pages.imageReads.load(), pages.pageCount());

    const ToolResult list = runTool("pdfimages", {"-list", pdf});
    QCOMPARE(list.exitCode, 0);
    const QStringList rows = QString::fromUtf8(list.out).split('\n', Qt::SkipEmptyParts).mid(2);
    QCOMPARE(rows.size(), pages.pageCount());
    for (int i = 0; i < rows.size(); ++i) {
        const QStringList f = rows[i].split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
        // page num type width height color comp bpc enc ...
        QCOMPARE(f[0].toInt(), i + 1);
        QCOMPARE(f[3].toInt(), pages.pages[size_t(i)].image.width());
        QCOMPARE(f[4].toInt(), pages.pages[size_t(i)].image.height());
        QCOMPARE(f[5], QString(expected[i].color));
        QCOMPARE(f[7].toInt(), expected[i].bpc);
        QCOMPARE(f[8], QString(expected[i].enc));
    }

    QCOMPARE(runTool("pdfimages", {"-png", pdf, m_dir.filePath("pop")}).exitCode, 0);
    QCOMPARE(runTool("mutool", {"draw", "-q", "-r", "72", "-o", m_dir.filePath("mu%d.png"), pdf}).exitCode,
             0);
    const QList<QImage> poppler = pngsWithPrefix(m_dir.path(), "pop");
    QList<QImage> mupdf;
    for (int i = 1; i <= pages.pageCount(); ++i)
        mupdf.append(QImage(m_dir.filePath(QString("mu%1.png").arg(i))));
    QCOMPARE(poppler.size(), pages.pageCount());
    for (int i = 0; i < pages.pageCount(); ++i) {
        const QImage &original = pages.pages[size_t(i)].image;
        for (const QImage &decoded : {poppler[i], mupdf[i]}) {
            QCOMPARE(decoded.size(), original.size());
            if (lossless[i]) {
                QCOMPARE(differingPixels(decoded, original), 0);
            } else {
                // JPEG at quality 80, 4:2:0: a mean error of a few levels.
                QVERIFY2(meanAbsDifference(decoded, original) < 3.0,
                         qPrintable(QString("page %1").arg(i + 1)));
            }
        }
    }

    // The depth written is recorded, 3 samples for every JPEG page; b/w pages carry G3
    // whatever their samples said.
    const QList<QPair<int, int>> depth{{3, 8}, {1, 8}, {1, 1}, {1, 1}, {3, 8}, {3, 8}, {1, 1}};
    const QList<PdfCompression> compression{
        PdfCompression::LZW,  PdfCompression::LZW,  PdfCompression::G3Fax2D, PdfCompression::G3Fax2D,
        PdfCompression::JPEG, PdfCompression::JPEG, PdfCompression::G3Fax2D};
    for (int i = 0; i < pages.pageCount(); ++i) {
        const IOParams &p = pages.pages[size_t(i)].params;
        QCOMPARE(p.SamplesPerPixel, depth[i].first);
        QCOMPARE(p.BitsPerSample, depth[i].second);
        QCOMPARE(p.PDF_Compression, compression[i]);
        QCOMPARE(p.PDF_PaperWidth, pages.pages[size_t(i)].image.width());
        QCOMPARE(p.PDF_PaperHeight, pages.pages[size_t(i)].image.height());
    }
}

void TestPdfWriter::pageSizeIsPixelSize()
{
    WriterPages pages;
    pages.add(monoFixture(1700, 2200));
    pages.add(colourFixture(31, 17), paramsWithSamples(3));
    const QString pdf = writePdf(pages, "letter.pdf");
    QVERIFY(!pdf.isEmpty());
    const ToolResult info = runTool("pdfinfo", {"-f", "1", "-l", "2", pdf});
    QCOMPARE(info.exitCode, 0);
    const QString text = QString::fromUtf8(info.out);
    QVERIFY2(text.contains(QRegularExpression("Page\\s+1 size:\\s+1700 x 2200 pts")), qPrintable(text));
    QVERIFY2(text.contains(QRegularExpression("Page\\s+2 size:\\s+31 x 17 pts")), qPrintable(text));
    // The image covers the whole page: rendered at 72 dpi it is the page, pixel for pixel.
    QCOMPARE(
        runTool("mutool", {"draw", "-q", "-r", "72", "-o", m_dir.filePath("letter%d.png"), pdf}).exitCode, 0);
    QCOMPARE(differingPixels(QImage(m_dir.filePath("letter1.png")), pages.pages[0].image), 0);
}

void TestPdfWriter::blackWhiteNotInvertedInRenderer()
{
    // A page that is mostly white must render mostly white in poppler's renderer too.
    WriterPages pages;
    QImage page = makeMonoImage(300, 200);
    page.fill(1);
    for (int y = 40; y < 100; ++y)
        for (int x = 50; x < 150; ++x)
            page.setPixel(x, y, 0);
    pages.add(page);
    const QString pdf = writePdf(pages, "bw.pdf");
    QVERIFY(!pdf.isEmpty());
    QCOMPARE(runTool("pdftoppm", {"-r", "72", "-png", pdf, m_dir.filePath("ppm")}).exitCode, 0);
    const QList<QImage> rendered = pngsWithPrefix(m_dir.path(), "ppm");
    QCOMPARE(rendered.size(), 1);
    QCOMPARE(rendered[0].size(), page.size());
    // pdftoppm resamples even at 1:1 and greys the edges of runs; an inverted page would
    // have the opposite colour almost everywhere.
    const QImage grey = rendered[0].convertToFormat(QImage::Format_Grayscale8);
    int opposite = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            opposite += std::abs(qGray(page.pixel(x, y)) - qGray(grey.pixel(x, y))) > 160;
    QVERIFY2(opposite < page.width() * page.height() / 100, qPrintable(QString::number(opposite)));
}

// Pages kept as JPEG data whose record says another size than the data (a page taken
// over from a manifest that lied about it).
class MismatchedJpegPages : public WriterPages
{
  public:
    QByteArray jpeg;
    bool pageAsJpeg(int, int, QByteArray &out) const override
    {
        out = jpeg;
        return true;
    }
};

void TestPdfWriter::joinedJpegOfAnotherSizeIsRefused()
{
    MismatchedJpegPages pages;
    pages.add(colourFixture(60, 40), paramsWithSamples(3));
    QBuffer buffer(&pages.jpeg);
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    QVERIFY(colourFixture(50, 40).save(&buffer, "JPG"));
    QString fileName = m_dir.filePath("mismatch.pdf");
    QVERIFY_THROWS_EXCEPTION(Error, saveDocument(fileName, FileType::PDF, pages));
    QVERIFY(!QFileInfo::exists(fileName));
}

QTEST_GUILESS_MAIN(TestPdfWriter)
#include "test_pdfwriter.moc"

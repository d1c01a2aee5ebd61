// Reading PDF files as pages: scanned pages taken over from their image data (checked
// byte for byte against the files other programs made), rendered pages against another
// renderer, passwords, damaged and hostile files, and the file-kind decision. Every PDF is
// made during the test by an independent program (img2pdf, tiff2pdf, qpdf, Qt's PDF
// writer) or written out by hand where a hostile structure is the point.
#include "core/common/Error.h"
#include "core/common/Progress.h"
#include "core/document/DocumentLoader.h"
#include "core/readers/ImageFileReader.h"
#include "core/readers/JpegReader.h"
#include "core/readers/PdfReader.h"
#include "core/readers/TiffReader.h"
#include "core/store/PageStore.h"
#include "support/ImageFixtures.h"
#include "support/WriterPages.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <tiffio.h>

using namespace dz;
using namespace dz::test;

namespace
{

// Opening with WriteOnly truncates an existing file, so a test can write new bytes over a path it
// used before. The result is false when the file cannot be opened or fewer bytes than given were
// written.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Builds a picture with detail in every channel. Red moves with x and the seed, green with y, and
// blue alternates between 40 and 200 in a checkerboard. For example, at x=1, y=0, seed=1 the pixel
// is (53, 0, 40). Different seeds give pages that differ.
QImage colourPicture(int w, int h, int seed)
{
    QImage img(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb((x * 3 + seed * 50) % 256, (y * 5) % 256, (x + y) % 2 ? 40 : 200));
    return img;
}

// The colour table puts black at index 0 and white at index 1. fill(1) makes the page white, and
// each pixel set to 0 turns black. Pixels where (x/6 + y/3) is divisible by 3 are black, which
// gives slanted bands.
QImage monoPicture(int w, int h)
{
    QImage img(w, h, QImage::Format_Mono);
    img.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    img.fill(1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if ((x / 6 + y / 3) % 3 == 0)
                img.setPixel(x, y, 0);
    return img;
}

// A JPEG file with a resolution in its header, as a scanner writes it.
QString jpegFile(const QString &path, const QImage &img, int dpi, int quality = 85)
{
    QImage copy = img;
    // Dots per inch divided by 0.0254 gives dots per metre, for example 150 dpi becomes 5906. The
    // JPEG header then records 150 dpi again.
    copy.setDotsPerMeterX(qRound(dpi / 0.0254));
    copy.setDotsPerMeterY(qRound(dpi / 0.0254));
    return copy.save(path, "JPG", quality) ? path : QString();
}

// A one-page Group 4 TIFF of a black-and-white picture (0 black).
bool writeG4Tiff(const QString &path, const QImage &mono, int dpi)
{
    // Rows must be written in order from 0, because a compressed TIFF cannot take scanlines out of
    // order. The file is closed on every path after it opens.
    TIFF *tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!tif)
        return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(mono.width()));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(mono.height()));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(1));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISBLACK));
    TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_CCITTFAX4));
    // A single strip holds the whole image.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(mono.height()));
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(dpi));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(dpi));
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, uint16_t(RESUNIT_INCH));
    bool ok = true;
    // Each call takes as many bytes as one TIFF row needs, for example 26 for a width of 203. Any
    // padding Qt keeps at the end of a scanline is therefore ignored. The loop stops at the first
    // failed row.
    for (int y = 0; y < mono.height() && ok; ++y)
        ok = TIFFWriteScanline(tif, const_cast<uchar *>(mono.constScanLine(y)), uint32_t(y)) >= 0;
    ok = ok && TIFFWriteDirectory(tif);
    TIFFClose(tif);
    return ok;
}

// A page of text and drawings, grey or with a coloured shape, from Qt's own PDF writer.
bool writeTextPage(const QString &path, bool colour)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A5));
    // At 72 dpi, one painter unit is one point on the page, so the coordinates below are page
    // points on an A5 sheet.
    writer.setResolution(72);
    QPainter p(&writer);
    if (!p.isActive())
        return false;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(18);
    p.setFont(font);
    p.drawText(QPointF(40, 80), QStringLiteral("Invoice 4711"));
    p.drawText(QPointF(40, 120), QStringLiteral("The quick brown fox jumps"));
    p.setPen(QPen(Qt::black, 2));
    p.drawRect(QRectF(30, 150, 300, 120));
    p.drawLine(QPointF(30, 200), QPointF(330, 270));
    // The red rectangle is the only coloured content. Without it, the page holds only black, grey
    // and white.
    if (colour)
        p.fillRect(QRectF(200, 300, 80, 60), Qt::red);
    // end() reports whether the PDF was finished, so a writer failure shows up here.
    return p.end();
}

// A PDF whose page tree claims `count` pages, written by hand: one shared empty page
// referenced `count` times.
QByteArray pdfWithManyPages(int count)
{
    QByteArray kids;
    // Each reference "3 0 R " is 6 bytes, so 100,000 pages reserve 600,000 bytes.
    kids.reserve(count * 6);
    for (int i = 0; i < count; ++i)
        kids += "3 0 R ";
    QByteArray body = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    // Before each object is added, its byte offset is recorded for the cross-reference table.
    offsets << body.size();
    body += "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n";
    offsets << body.size();
    // The claimed /Count and the length of /Kids both come from `count`, so the tree is consistent
    // however large it is.
    body +=
        "2 0 obj << /Type /Pages /Count " + QByteArray::number(count) + " /Kids [" + kids + "] >> endobj\n";
    offsets << body.size();
    body += "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >> endobj\n";
    const qsizetype xref = body.size();
    body += "xref\n0 4\n0000000000 65535 f \n";
    // Each xref entry must be exactly 20 bytes: a 10-digit offset, a space, a 5-digit generation,
    // a space, 'n', a space and a newline. rightJustified pads the offset to those 10 digits.
    for (qsizetype o : offsets)
        body += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
    // startxref gives the offset where the "xref" keyword starts, as recorded before the table was
    // appended.
    body += "trailer << /Size 4 /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return body;
}

// A page whose MediaBox is `side` points square, holding a line of drawing.
QByteArray pdfWithPageOf(int side)
{
    // The content stream is 18 bytes, and /Length below is computed from it, so the stream is well
    // formed for any side length.
    const QByteArray content = "0 0 m 100 100 l S\n";
    QByteArray body = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    offsets << body.size();
    body += "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n";
    offsets << body.size();
    body += "2 0 obj << /Type /Pages /Count 1 /Kids [3 0 R] >> endobj\n";
    offsets << body.size();
    body += "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 " + QByteArray::number(side) + " " +
            QByteArray::number(side) + "] /Contents 4 0 R >> endobj\n";
    offsets << body.size();
    body += "4 0 obj << /Length " + QByteArray::number(content.size()) + " >> stream\n" + content +
            "endstream endobj\n";
    const qsizetype xref = body.size();
    body += "xref\n0 5\n0000000000 65535 f \n";
    for (qsizetype o : offsets)
        body += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
    body += "trailer << /Size 5 /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return body;
}

// Pixels of a stored page as the store gives them back.
QImage storedImage(const PageStore &store, const PreparedPage &page)
{
    return store.get(page.id);
}

} // namespace

class TestPdfReader : public QObject
{
    Q_OBJECT
  private slots:
    void init();
    void cleanup();

    void scannedPagesTakenOver_data();
    void scannedPagesTakenOver();
    void placementTurnsThePage_data();
    void placementTurnsThePage();
    void textPageRenderedLikeAViewer();
    void colourDecidesGreyOrRgb();
    void passwords();
    void restrictionsDoNotStopReading();
    void damagedFileKeepsFirstPages();
    void notAPdf();
    void hugePageCountRefusedQuickly();
    void largePageRenderedAtLowerResolution();
    void fileKinds_data();
    void fileKinds();
    void fixturesReadWithoutHarm();

  private:
    QString file(const QString &name) const { return m_dir->filePath(name); }
    // The file kind is taken from the file name, the cancel flag is fresh and never set, and the
    // parameters are left at their defaults.
    LoadedPages load(const QString &path, const QString &password = QString())
    {
        CancelFlag cancel;
        return readFilePages(path, *m_store, {}, cancel, KindFrom::Name, password);
    }

    // Each test function gets a new temporary directory and a store inside it.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<PageStore> m_store;
};

// QTest calls this before each test function, so no test sees pages or files left by another.
void TestPdfReader::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_store = std::make_unique<PageStore>(m_dir->filePath("store"));
}

void TestPdfReader::cleanup()
{
    // The store is destroyed first, while the directory that holds its folder still exists.
    m_store.reset();
    m_dir.reset();
}

// Each row pairs the program that makes the PDF with the kind of image given to it.
void TestPdfReader::scannedPagesTakenOver_data()
{
    QTest::addColumn<QString>("maker");
    QTest::addColumn<QString>("kind");
    QTest::newRow("img2pdf colour jpeg") << "img2pdf"
                                         << "colour";
    QTest::newRow("img2pdf grey jpeg") << "img2pdf"
                                       << "grey";
    QTest::newRow("img2pdf png") << "img2pdf"
                                 << "png";
    QTest::newRow("tiff2pdf group 4") << "tiff2pdf"
                                      << "g4";
}

// Each page comes from the image's own data: JPEG bytes exactly as the file holds them
// (they are the JPEG file the maker was given), other codings with exactly the pixels; the
// resolution from the image's size on the page.
void TestPdfReader::scannedPagesTakenOver()
{
    QFETCH(QString, maker);
    QFETCH(QString, kind);
    // With img2pdf this dpi fixes the page size in points. The reader must recover it from the
    // image's pixel size, for example 240 pixels over 115.2 pt, which is 1.6 in and so 150 dpi.
    const int dpi = 150;
    QString source;
    QImage expected;
    if (kind == "colour" || kind == "grey") {
        QImage img = colourPicture(240, 330, 1);
        // The grey case is converted to 8-bit grey before the JPEG is written, so the PDF holds a
        // one-channel JPEG.
        if (kind == "grey")
            img = img.convertToFormat(QImage::Format_Grayscale8);
        source = jpegFile(file("scan.jpg"), img, dpi);
    } else if (kind == "png") {
        expected = colourPicture(120, 90, 2);
        expected.setDotsPerMeterX(qRound(dpi / 0.0254));
        expected.setDotsPerMeterY(qRound(dpi / 0.0254));
        source = file("scan.png");
        QVERIFY(expected.save(source));
    } else {
        expected = monoPicture(203, 150);
        source = file("scan.tif");
        QVERIFY(writeG4Tiff(source, expected, dpi));
    }
    QVERIFY(!source.isEmpty());
    const QString pdf = file("scan.pdf");
    // img2pdf gets the same image twice and makes two pages; tiff2pdf makes one page.
    if (maker == "img2pdf")
        QVERIFY(toolSucceeds("img2pdf", {"-o", pdf, source, source}));
    else
        QVERIFY(toolSucceeds("tiff2pdf", {"-o", pdf, source}));

    const LoadedPages loaded = load(pdf);
    QVERIFY(loaded.pdf);
    QCOMPARE(loaded.damagedPage, -1);
    // damagedPage is -1 when no page was damaged.
    QCOMPARE(int(loaded.pages.size()), maker == "img2pdf" ? 2 : 1);
    for (const PreparedPage &page : loaded.pages) {
        QVERIFY(page.params);
        QCOMPARE(page.params->fileType, FileType::PDF);
        QCOMPARE(page.params->DpiX, dpi);
        QCOMPARE(page.params->DpiY, dpi);
        QVERIFY(!page.thumbnail.isNull());
        const PageStore::PageInfo info = m_store->info(page.id);
        // For JPEG there are no expected pixels: the stored file must equal the source file byte
        // for byte.
        if (kind == "colour" || kind == "grey") {
            QCOMPARE(info.coding, StoredCoding::Jpeg);
            QCOMPARE(fileBytes(m_store->folder() + QStringLiteral("/%1.jpg").arg(page.id)),
                     fileBytes(source));
            continue;
        }
        // For PNG and Group 4 pages, the decoded pixels are compared exactly after both sides are
        // converted to RGB.
        const QImage img = storedImage(*m_store, page);
        if (kind == "g4") {
            QCOMPARE(info.coding, StoredCoding::Tiff);
            QCOMPARE(img.format(), QImage::Format_Mono);
        }
        QCOMPARE(test::imageDifference(img.convertToFormat(QImage::Format_RGB888),
                                       expected.convertToFormat(QImage::Format_RGB888)),
                 QString());
    }
}

void TestPdfReader::placementTurnsThePage_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("rotation");
    // Six rows in all: two kinds of image at each of three turns.
    for (int r : {90, 180, 270}) {
        QTest::newRow(qPrintable(QStringLiteral("jpeg %1").arg(r))) << "jpeg" << r;
        QTest::newRow(qPrintable(QStringLiteral("group 4 %1").arg(r))) << "g4" << r;
    }
}

// A page turned by /Rotate comes out as a viewer shows it: compared with the same page
// drawn by poppler's own renderer at the image's resolution.
void TestPdfReader::placementTurnsThePage()
{
    QFETCH(QString, kind);
    QFETCH(int, rotation);
    const int dpi = 100;
    QString source;
    QImage upright;
    if (kind == "jpeg") {
        source = jpegFile(file("scan.jpg"), colourPicture(160, 100, 3), dpi);
        // The expected picture is decoded from the JPEG file itself, so compression artefacts are
        // the same on both sides and the comparison can be exact.
        JpegReader reader(fileBytes(source));
        QVERIFY(reader.readHeader());
        QVERIFY(reader.read(upright));
    } else {
        upright = monoPicture(160, 100);
        source = file("scan.tif");
        QVERIFY(writeG4Tiff(source, upright, dpi));
    }
    const QString flat = file("flat.pdf");
    QVERIFY(toolSucceeds(kind == "jpeg" ? "img2pdf" : "tiff2pdf", {"-o", flat, source}));
    const QString turned = file("turned.pdf");
    // qpdf adds the rotation to the page's /Rotate and leaves the image data untouched.
    QVERIFY(toolSucceeds("qpdf", {flat, QStringLiteral("--rotate=+%1").arg(rotation), turned}));

    auto reader = std::make_unique<PdfReader>(turned);
    PdfPage page;
    QVERIFY2(reader->readPage(0, page), qPrintable(reader->lastError()));
    // A page arrives either as pixels or as coded TIFF data, which is decoded here. Any other kind
    // of data gives a null image, and the check below fails.
    QImage got = page.data == PdfPage::Data::Pixels ? page.image
                 : page.data == PdfPage::Data::Tiff ? [&] {
                       auto t = TiffReader::fromData(page.coded);
                       QImage i;
                       IOParams ignored;
                       return t->readPage(0, i, ignored) ? i : QImage();
                   }()
                                                    : QImage();
    QVERIFY(!got.isNull());
    // Rotating by 90 or 270 swaps the sides, so the expected page is 100 by 160.
    const QImage expected = upright.transformed(QTransform().rotate(rotation));
    QCOMPARE(got.size(), expected.size());
    QCOMPARE(test::imageDifference(got.convertToFormat(QImage::Format_RGB888),
                                   expected.convertToFormat(QImage::Format_RGB888)),
             QString());
    // The resolution taken from the image is unchanged by the turn.
    QCOMPARE(page.params.DpiX, dpi);
}

// A page of text and drawings is rendered at 300 dpi and looks as poppler's own tool shows
// it: compared with pdftoppm's grey rendering within a small tolerance.
void TestPdfReader::textPageRenderedLikeAViewer()
{
    const QString pdf = file("text.pdf");
    QVERIFY(writeTextPage(pdf, false));
    PdfReader reader(pdf);
    QCOMPARE(reader.pageCount(), 1);
    PdfPage page;
    QVERIFY(reader.readPage(0, page));
    QCOMPARE(page.data, PdfPage::Data::Pixels);
    QCOMPARE(page.params.DpiX, 300);
    QCOMPARE(page.image.format(), QImage::Format_Grayscale8);
    // pdftoppm names its output from the prefix and the page number, so page 1 becomes ref-1.pgm.
    QVERIFY(toolSucceeds("pdftoppm", {"-r", "300", "-gray", pdf, file("ref")}));
    const QImage ref(file("ref-1.pgm"));
    QVERIFY(!ref.isNull());
    // The two round the page's size in points to pixels each their own way.
    QVERIFY(std::abs(page.image.width() - ref.width()) <= 1);
    QVERIFY(std::abs(page.image.height() - ref.height()) <= 1);
    const QImage refGrey = ref.convertToFormat(QImage::Format_Grayscale8);
    // Only the area both images share is compared.
    const int w = std::min(ref.width(), page.image.width());
    const int h = std::min(ref.height(), page.image.height());
    qint64 sum = 0, dark = 0, far = 0;
    for (int y = 0; y < h; ++y) {
        const uchar *a = page.image.constScanLine(y);
        const uchar *b = refGrey.constScanLine(y);
        for (int x = 0; x < w; ++x) {
            const int diff = std::abs(int(a[x]) - int(b[x]));
            sum += diff;
            far += diff > 64;
            dark += b[x] < 128;
        }
    }
    const double pixels = double(w) * h;
    // Counting reference pixels darker than 128 makes sure the page is not blank, which would make
    // the later checks meaningless.
    QVERIFY2(dark > 1000, "the reference shows the text and lines");
    // The mean difference must stay below one grey level per pixel.
    QVERIFY2(sum / pixels < 1.0, qPrintable(QString::number(sum / pixels)));
    // Pixels that differ by more than 64 levels must number under 2% of the dark pixels. For
    // example, 20,000 dark pixels allow at most 399.
    QVERIFY2(far < dark / 50, qPrintable(QStringLiteral("%1 of %2").arg(far).arg(dark)));
}

void TestPdfReader::colourDecidesGreyOrRgb()
{
    const QString pdf = file("colour.pdf");
    QVERIFY(writeTextPage(pdf, true));
    PdfReader reader(pdf);
    PdfPage page;
    QVERIFY(reader.readPage(0, page));
    // The same page without the red rectangle is read as 8-bit grey. The coloured one has to
    // become three samples.
    QCOMPARE(page.image.format(), QImage::Format_RGB888);
    QCOMPARE(page.params.SamplesPerPixel, 3);
}

// A password is needed to open: none and a wrong one read nothing and say so; the right
// one reads every page.
void TestPdfReader::passwords()
{
    const QString jpg = jpegFile(file("a.jpg"), colourPicture(80, 60, 4), 100);
    QVERIFY(toolSucceeds("img2pdf", {"-o", file("plain.pdf"), jpg, jpg}));
    const QString locked = file("locked.pdf");
    // The user password is "geheim" and the owner password is "owner", with 256-bit keys.
    QVERIFY(toolSucceeds("qpdf", {"--encrypt", "geheim", "owner", "256", "--", file("plain.pdf"), locked}));

    // Both the empty and the wrong password must be reported as needing a password, not as a
    // broken file.
    for (const QString &attempt : {QString(), QStringLiteral("falsch")}) {
        const LoadedPages loaded = load(locked, attempt);
        QVERIFY(loaded.needsPassword);
        QVERIFY(loaded.pages.empty());
    }
    const LoadedPages loaded = load(locked, QStringLiteral("geheim"));
    QVERIFY(!loaded.needsPassword);
    QCOMPARE(int(loaded.pages.size()), 2);
    // the data comes out decrypted, still the JPEG that went in
    QCOMPARE(fileBytes(m_store->folder() + QStringLiteral("/%1.jpg").arg(loaded.pages[0].id)),
             fileBytes(jpg));
    // The prompt names the file by the path it was given.
    QCOMPARE(PdfReader::passwordPromptText(locked),
             QStringLiteral("请输入 PDF 文件“%1”的密码：").arg(locked));
}

void TestPdfReader::restrictionsDoNotStopReading()
{
    QVERIFY(writeTextPage(file("plain.pdf"), false));
    const QString restricted = file("restricted.pdf");
    // The user password is empty, so the file opens without one even though printing, extracting
    // and modifying are forbidden.
    QVERIFY(toolSucceeds("qpdf", {"--encrypt", "", "owner", "256", "--print=none", "--extract=n",
                                  "--modify=none", "--", file("plain.pdf"), restricted}));
    const LoadedPages loaded = load(restricted);
    QVERIFY(!loaded.needsPassword);
    QCOMPARE(int(loaded.pages.size()), 1);
}

// A file cut in the middle of its third page keeps the two pages before it and names the
// damaged page as a damaged TIFF does.
void TestPdfReader::damagedFileKeepsFirstPages()
{
    QStringList jpegs;
    for (int i = 0; i < 3; ++i)
        jpegs << jpegFile(file(QStringLiteral("p%1.jpg").arg(i)), colourPicture(200, 150, i), 100, 95);
    QVERIFY(toolSucceeds("img2pdf", QStringList{"-o", file("three.pdf")} + jpegs));
    QByteArray bytes = fileBytes(file("three.pdf"));
    // img2pdf writes each page's objects in page order: cut inside the last image's data.
    const qsizetype lastImage = bytes.lastIndexOf("/DCTDecode");
    QVERIFY(lastImage > 0);
    const qsizetype streamStart = bytes.indexOf("stream", lastImage);
    // Keeps a third of everything after the last image's stream keyword. For example, a
    // 30,000-byte file with the stream at 20,000 is cut at 23,333. This also drops the xref table
    // and trailer, so the reader has to work without them.
    bytes.truncate(streamStart + (bytes.size() - streamStart) / 3);
    const QString cut = file("cut.pdf");
    QVERIFY(writeBytes(cut, bytes));

    const LoadedPages loaded = load(cut);
    QCOMPARE(int(loaded.pages.size()), 2);
    // Pages count from 0, so 2 is the third page, the one that was cut.
    QCOMPARE(loaded.damagedPage, 2);
    // The message is worded as the TIFF reader words a damaged page.
    QCOMPARE(loaded.problemText(cut), TiffReader::damagedPageText(cut, 2));
    // The second page's JPEG survives intact even though the file's end is gone.
    QCOMPARE(fileBytes(m_store->folder() + QStringLiteral("/%1.jpg").arg(loaded.pages[1].id)),
             fileBytes(jpegs[1]));
}

void TestPdfReader::notAPdf()
{
    const QString fake = file("fake.pdf");
    // The name ends in .pdf but the content is plain text.
    QVERIFY(writeBytes(fake, QByteArray("this is a letter, not a document\n").repeated(20)));
    const LoadedPages loaded = load(fake);
    // Because the kind comes from the name, the file is still treated as a PDF, and it fails with
    // a reason instead of being taken for another kind.
    QVERIFY(loaded.pdf);
    QVERIFY(loaded.pages.empty());
    QVERIFY(!loaded.readProblem.isEmpty());
    QCOMPARE(loaded.problemText(fake), TiffReader::nothingReadText(fake, loaded.readProblem));

    // a PDF header followed by rubbish
    QVERIFY(writeBytes(fake, QByteArray("%PDF-1.7\n") + QByteArray("\x01\x02garbage", 9).repeated(100)));
    QVERIFY(load(fake).pages.empty());
    // A file that does not exist throws instead of returning an empty load.
    QVERIFY_THROWS_EXCEPTION(Error, load(file("missing.pdf")));
}

// A page tree of 100,000 pages is refused with a reason at once, not walked page by page.
void TestPdfReader::hugePageCountRefusedQuickly()
{
    const QString many = file("many.pdf");
    // Every one of the 100,000 entries points to the same page object, so the file stays small
    // while the tree claims a huge count.
    QVERIFY(writeBytes(many, pdfWithManyPages(100000)));
    QElapsedTimer timer;
    timer.start();
    const LoadedPages loaded = load(many);
    QVERIFY(loaded.pages.empty());
    QVERIFY2(loaded.readProblem.contains(QStringLiteral("页数太多")), qPrintable(loaded.readProblem));
    // The refusal must come within 5 seconds.
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));

    // a modest count of the same shared page loads
    QVERIFY(writeBytes(many, pdfWithManyPages(3)));
    // Sharing a page object is not itself refused: three references give three pages.
    QCOMPARE(int(load(many).pages.size()), 3);
}

void TestPdfReader::largePageRenderedAtLowerResolution()
{
    const QString big = file("big.pdf");
    QVERIFY(writeBytes(big, pdfWithPageOf(720))); // 10 inches square: 3000 x 3000 at 300 dpi
    PdfReader reader(big);
    // 3000 by 3000 is 9,000,000 pixels, above this cap of 1,000,000. So the resolution is lowered
    // until 720 pt / 72 × 100 dpi = 1000 pixels per side, which exactly meets the cap.
    reader.setMaxPixels(1000 * 1000);
    PdfPage page;
    QVERIFY(reader.readPage(0, page));
    // loweredDpi holds the lowered resolution, and 0 means the page was rendered at its normal
    // resolution.
    QCOMPARE(page.loweredDpi, 100);
    QCOMPARE(page.image.size(), QSize(1000, 1000));
    QCOMPARE(page.params.DpiX, 100);
    QCOMPARE(PdfReader::loweredDpiText(100), QStringLiteral("页面太大，已按 100 dpi 读入"));

    // Without setMaxPixels the full 9,000,000 pixels are rendered, so the default cap is at least
    // that.
    PdfReader normal(big);
    QVERIFY(normal.readPage(0, page));
    QCOMPARE(page.loweredDpi, 0);
    QCOMPARE(page.image.size(), QSize(3000, 3000));

    // a page beyond the cap even at 1 dpi is refused, not rendered
    const QString huge = file("huge.pdf");
    // A side of 1,000,000,000 pt is about 13.9 million pixels even at 1 dpi, far over the cap.
    QVERIFY(writeBytes(huge, pdfWithPageOf(1000000000)));
    PdfReader hugeReader(huge);
    hugeReader.setMaxPixels(1000 * 1000);
    QVERIFY(!hugeReader.readPage(0, page));
    QCOMPARE(hugeReader.lastError(), PdfReader::tooLargeText());
}

void TestPdfReader::fileKinds_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("byName");
    QTest::addColumn<int>("byContent");
    const QByteArray pdf = pdfWithPageOf(100);
    // Eight bytes of a little-endian TIFF header: "II", the number 42, and a first-directory
    // offset of 8.
    const QByteArray tiff("II*\0\x08\0\0\0", 8);
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        // The buffer writes straight into `jpeg`; the scope ends the buffer before the bytes are
        // used.
        QVERIFY(colourPicture(8, 8, 0).save(&buffer, "JPG"));
    }
    QTest::newRow("pdf") << "a.pdf" << pdf << int(FileKind::Pdf) << int(FileKind::Pdf);
    QTest::newRow("upper case") << "SCAN.PDF" << pdf << int(FileKind::Pdf) << int(FileKind::Pdf);
    // By name, only the extension counts, so an unknown extension gives Unknown whatever the
    // content is.
    QTest::newRow("pdf named dat") << "a.dat" << pdf << int(FileKind::Unknown) << int(FileKind::Pdf);
    QTest::newRow("pdf named tif") << "a.tif" << pdf << int(FileKind::Tiff) << int(FileKind::Pdf);
    QTest::newRow("jpeg named pdf") << "b.pdf" << jpeg << int(FileKind::Pdf) << int(FileKind::StillImage);
    QTest::newRow("tiff") << "c.TIFF" << tiff << int(FileKind::Tiff) << int(FileKind::Tiff);
    QTest::newRow("text") << "d.txt" << QByteArray("hello") << int(FileKind::Unknown)
                          << int(FileKind::Unknown);
    // The content check finds the PDF header 500 bytes into the file, not only at its first byte.
    QTest::newRow("header late") << "e.bin" << QByteArray(500, ' ') + pdf << int(FileKind::Unknown)
                                 << int(FileKind::Pdf);
}

void TestPdfReader::fileKinds()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(int, byName);
    QFETCH(int, byContent);
    QVERIFY(writeBytes(file(name), content));
    // The same file is judged both ways. The kinds are compared as ints because the data columns
    // hold ints.
    QCOMPARE(int(fileKind(file(name), KindFrom::Name)), byName);
    QCOMPARE(int(fileKind(file(name), KindFrom::Content)), byContent);
}

// The fuzzing seeds and its findings: each file opens and every page reads or reports
// damage, within the pixel cap.
void TestPdfReader::fixturesReadWithoutHarm()
{
    // The fixture folder is found in the source tree through DZ_SOURCE_DIR, not in the temporary
    // directory.
    const QDir dir(QStringLiteral(DZ_SOURCE_DIR "/tests/fixtures/pdf"));
    const QStringList names = dir.entryList(QDir::Files);
    QVERIFY(names.contains(QStringLiteral("jpeg-page.pdf")));
    for (const QString &name : names) {
        auto reader = PdfReader::fromData(fileBytes(dir.filePath(name)), name);
        // 1 << 20 is 1,048,576 pixels.
        reader->setMaxPixels(1 << 20);
        // At most the first three pages of each file are read, which keeps the run short for files
        // that claim many pages.
        for (int i = 0; i < std::min(reader->pageCount(), 3); ++i) {
            PdfPage page;
            // A page may fail to read. Only pages rendered to pixels are held to the cap.
            if (reader->readPage(i, page) && page.data == PdfPage::Data::Pixels)
                QVERIFY2(qint64(page.image.width()) * page.image.height() <= (1 << 20), qPrintable(name));
        }
    }
    // the seeds that are whole files give their page
    for (const char *name : {"jpeg-page.pdf", "g4-page.pdf", "turned-jpeg-page.pdf", "drawing-no-xref.pdf"}) {
        // These four seeds must open and give one page without a file name being passed.
        auto reader = PdfReader::fromData(fileBytes(dir.filePath(QString::fromLatin1(name))));
        PdfPage page;
        QCOMPARE(reader->pageCount(), 1);
        QVERIFY2(reader->readPage(0, page), name);
    }
}

// Creates the application object and runs each private slot in turn, with init and cleanup around
// each one.
QTEST_MAIN(TestPdfReader)
#include "test_pdfreader.moc"

// PDF files through the insert command: where the pages land, captions and the current
// page as after a TIFF, the password question, damaged files, the content-based fallback,
// and a PDF of this program inserted and saved again keeping its JPEG data. The PDFs are
// made during the test by img2pdf, qpdf and Qt's PDF writer.
#include "app/CurrentPage.h"
#include "app/FileCommands.h"
#include "app/MainWindow.h"
#include "app/SaveCommands.h"
#include "core/document/PageList.h"
#include "core/readers/PdfReader.h"
#include "core/readers/TiffReader.h"
#include "support/FakePrompts.h"
#include "support/ShownWindow.h"
#include "support/WindowProbe.h"
#include "support/WriterPages.h"
#include "widgets/controls/ProgressGauge.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace dz::test;
using dz::MainWindow;

namespace
{

// Runs the load and insert commands on PDFs made during each test, then checks page order, sizes,
// captions, the current page, password prompts, warnings and the JPEG data after saving again. The
// helpers draw patterned RGB images that vary with x, y and a seed, save them as JPEG with a set
// resolution, draw a text page with QPdfWriter, and join these with img2pdf and qpdf. init starts
// a WindowBesideFiles holder and cleanup stops it, so each test works with the window, temporary
// folder and FakePrompts that start creates. verifyCaptionsAndFirstPage holds the checks shared by
// every successful read.
QImage picture(int w, int h, int seed)
{
    QImage img(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y,
                         qRgb((x * 3 + seed * 70) % 256, (y * 5) % 256, (x / 8 + y / 8) % 2 ? 40 : 200));
    return img;
}

// Converts dpi to dots per metre (100 dpi gives round(3937.007) = 3937), so the JPEG carries that
// resolution. It saves at quality 85 and returns an empty string if saving fails, which the tests
// treat as a failure.
QString jpegFile(const QString &path, const QImage &img, int dpi = 100)
{
    QImage copy = img;
    copy.setDotsPerMeterX(qRound(dpi / 0.0254));
    copy.setDotsPerMeterY(qRound(dpi / 0.0254));
    return copy.save(path, "JPG", 85) ? path : QString();
}

// Writes one A6 page at 72 dpi with a line of text and a rectangle; the result is whether painting
// ended without an error.
bool writeTextPage(const QString &path)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A6));
    writer.setResolution(72);
    QPainter p(&writer);
    p.setFont(QFont(QStringLiteral("DejaVu Sans"), 14));
    p.drawText(QPointF(30, 60), QStringLiteral("Delivery note"));
    p.drawRect(QRectF(20, 80, 200, 100));
    return p.end();
}

QList<QSize> pageSizes(const MainWindow &w)
{
    QList<QSize> sizes;
    for (int i = 0; i < w.pageList().count(); ++i)
        sizes << QSize(w.pageList().imageWidth(i), w.pageList().imageHeight(i));
    return sizes;
}

// These are the checks after a successful read. Every page has a size caption and a one-based
// number caption, page 0 is current and shown in the view, the count pane matches the page count,
// and the progress gauge is back at 0.
void verifyCaptionsAndFirstPage(const MainWindow &w)
{
    const dz::PageList &pages = w.pageList();
    for (int i = 0; i < pages.count(); ++i) {
        QCOMPARE(pages.infoText(i),
                 QStringLiteral("%1 x %2").arg(pages.imageWidth(i)).arg(pages.imageHeight(i)));
        QCOMPARE(pages.bottomText(i), QStringLiteral("图像%1").arg(i + 1));
    }
    QCOMPARE(pages.currentIndex(), 0);
    QCOMPARE(w.currentPage().viewPageUid(), pages.pageUid(0));
    QCOMPARE(pane(w, "RzStatusPane2")->text(), QStringLiteral("当前共 %1 页").arg(pages.count()));
    QCOMPARE(gauge(w)->percent(), 0);
}

} // namespace

class MainWindowPdfTest : public QObject
{
    Q_OBJECT
  private slots:
    void init();
    void cleanup();

    void mixedPdfInsertedInFrontOfCurrentPage();
    void passwordAskedUntilRight();
    void cancelledPasswordAddsNothing();
    void damagedPdfKeepsFirstPagesAndWarns();
    void pdfUnderAnotherNameReadByContent();
    void savedAgainKeepsJpegData_data();
    void savedAgainKeepsJpegData();

  private:
    QString file(const QString &name) const { return m_dir->filePath(name); }
    // A two-page PDF: a scanned JPEG page (120 x 90 at 100 dpi) and a page of text.
    QString mixedPdf();

    WindowBesideFiles m_files;
    // These references alias the holder's members so the tests can use short names. They stay
    // valid because m_files is declared first and lives as long as the test object.
    std::unique_ptr<QTemporaryDir> &m_dir = m_files.dir;
    std::unique_ptr<FakePrompts> &m_prompts = m_files.prompts;
    std::unique_ptr<MainWindow> &m_window = m_files.window;
};

void MainWindowPdfTest::init()
{
    QVERIFY(m_files.start());
}

void MainWindowPdfTest::cleanup()
{
    m_files.stop();
}

QString MainWindowPdfTest::mixedPdf()
{
    const QString jpg = jpegFile(file("scan.jpg"), picture(120, 90, 1));
    if (jpg.isEmpty() || !toolSucceeds("img2pdf", {"-o", file("scan.pdf"), jpg}) ||
        !writeTextPage(file("text.pdf")))
        return QString();
    const QString mixed = file("mixed.pdf");
    return toolSucceeds("qpdf", {"--empty", "--pages", file("scan.pdf"), file("text.pdf"), "--", mixed})
               ? mixed
               : QString();
}

void MainWindowPdfTest::mixedPdfInsertedInFrontOfCurrentPage()
{
    MainWindow &w = *m_window;
    // Each load puts its page first, so after three loads the order is 52, 51 and 50 pixels wide,
    // and page 1 (51 wide) is made current.
    for (int i = 0; i < 3; ++i)
        w.fileCommands().loadFile(
            jpegFile(file(QStringLiteral("base%1.jpg").arg(i)), picture(50 + i, 40, i)));
    QCOMPARE(w.pageList().count(), 3);
    w.pageList().setCurrentIndex(1);
    const QString pdf = mixedPdf();
    QVERIFY(!pdf.isEmpty());
    // The insert dialog offers PDF files.
    m_prompts->openAnswers = {pdf};
    act(w, "actInsertTif")->trigger();
    QVERIFY(m_prompts->openRequests.last().nameFilters.contains(QStringLiteral("PDF 文件 (*.pdf)")));

    QVERIFY(m_prompts->boxes.isEmpty());
    // Qt's A6 page at 300 dpi
    const QList<QSize> sizes = pageSizes(w);
    // The two PDF pages land in front of the page that was current: the scan at index 1 and the
    // text page at index 2.
    QCOMPARE(sizes.size(), 5);
    QCOMPARE(sizes[0], QSize(52, 40));
    QCOMPARE(sizes[1], QSize(120, 90));
    // A6 is 105 x 148 mm, which at 300 dpi is about 1240 x 1748 pixels (105 / 25.4 x 300 =
    // 1240.2); the tolerance of 3 allows for rounding.
    QVERIFY2(qAbs(sizes[2].width() - 1240) <= 3 && qAbs(sizes[2].height() - 1748) <= 3,
             qPrintable(QStringLiteral("%1 x %2").arg(sizes[2].width()).arg(sizes[2].height())));
    QCOMPARE(sizes[3], QSize(51, 40));
    QCOMPARE(sizes[4], QSize(50, 40));
    // The scanned page records its PDF file type, and the text page records the 300 dpi it was
    // rendered at.
    QCOMPARE(w.pageList().params(1).fileType, dz::FileType::PDF);
    QCOMPARE(w.pageList().params(2).DpiX, 300);
    // Captions are numbered 1 to 5 after the insert, and page 0 is current although page 1 was
    // current before.
    verifyCaptionsAndFirstPage(w);
}

void MainWindowPdfTest::passwordAskedUntilRight()
{
    MainWindow &w = *m_window;
    const QString pdf = mixedPdf();
    QVERIFY(!pdf.isEmpty());
    const QString locked = file("locked.pdf");
    // qpdf's --encrypt takes the user password, the owner password and the key length; the user
    // password is the one the load must ask for.
    QVERIFY(toolSucceeds("qpdf", {"--encrypt", "geheim", "owner", "256", "--", pdf, locked}));
    m_prompts->passwordAnswers = {QStringLiteral("falsch"), QStringLiteral("geheim")};
    w.fileCommands().loadFile(locked);

    // The first answer is wrong, so the program asks a second time with the same text and then
    // reads both pages.
    QCOMPARE(m_prompts->passwordRequests.size(), 2);
    for (const auto &request : m_prompts->passwordRequests)
        QCOMPARE(request.text, QStringLiteral("请输入 PDF 文件“%1”的密码：").arg(locked));
    QCOMPARE(w.pageList().count(), 2);
    QVERIFY(m_prompts->boxes.isEmpty());
    verifyCaptionsAndFirstPage(w);
}

void MainWindowPdfTest::cancelledPasswordAddsNothing()
{
    MainWindow &w = *m_window;
    const QString pdf = mixedPdf();
    QVERIFY(!pdf.isEmpty());
    const QString locked = file("locked.pdf");
    QVERIFY(toolSucceeds("qpdf", {"--encrypt", "geheim", "owner", "256", "--", pdf, locked}));
    // A cancelled dialog is modelled by nullopt; the read stops after one request, with no pages
    // and no message box.
    m_prompts->passwordAnswers = {std::nullopt};
    w.fileCommands().loadFile(locked);
    QCOMPARE(m_prompts->passwordRequests.size(), 1);
    // no fallback page either: the operator chose not to open the file
    QCOMPARE(w.pageList().count(), 0);
    QVERIFY(m_prompts->boxes.isEmpty());
}

void MainWindowPdfTest::damagedPdfKeepsFirstPagesAndWarns()
{
    MainWindow &w = *m_window;
    QStringList jpegs;
    for (int i = 0; i < 3; ++i)
        jpegs << jpegFile(file(QStringLiteral("p%1.jpg").arg(i)), picture(200, 150, i));
    QVERIFY(toolSucceeds("img2pdf", QStringList{"-o", file("three.pdf")} + jpegs));
    QByteArray bytes = fileBytes(file("three.pdf"));
    // The search for "stream" starts at the last /DCTDecode, that is, at the data of the last
    // image in the file.
    const qsizetype streamStart = bytes.indexOf("stream", bytes.lastIndexOf("/DCTDecode"));
    QVERIFY(streamStart > 0);
    // Keeps a third of the bytes from that stream onward. For example, a 9000-byte file whose
    // stream starts at 6000 is cut to 6000 + 3000 / 3 = 7000 bytes.
    bytes.truncate(streamStart + (bytes.size() - streamStart) / 3);
    const QString cut = file("cut.pdf");
    QFile out(cut);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    out.close();

    w.fileCommands().loadFile(cut);
    // Only the third page is damaged, so the first two pages are read whole and one warning names
    // page 3.
    QCOMPARE(pageSizes(w), (QList<QSize>{{200, 150}, {200, 150}}));
    QCOMPARE(m_prompts->boxes.size(), 1);
    QCOMPARE(m_prompts->boxes[0].text, QStringLiteral("文件“%1”的第 3 页已损坏，只读入了前 2 页。").arg(cut));
    verifyCaptionsAndFirstPage(w);
}

// An empty document and a PDF whose name says nothing: the content decides, and every page
// is read with captions as after a PDF.
void MainWindowPdfTest::pdfUnderAnotherNameReadByContent()
{
    MainWindow &w = *m_window;
    const QString pdf = mixedPdf();
    QVERIFY(!pdf.isEmpty());
    // The .bin name gives no hint of the type, so only the content can identify the file as a PDF.
    const QString renamed = file("attachment.bin");
    QVERIFY(QFile::copy(pdf, renamed));
    w.fileCommands().loadFile(renamed);
    QCOMPARE(w.pageList().count(), 2);
    QCOMPARE(pageSizes(w).first(), QSize(120, 90));
    verifyCaptionsAndFirstPage(w);
}

void MainWindowPdfTest::savedAgainKeepsJpegData_data()
{
    QTest::addColumn<int>("quality");
    // Quality 0 leaves the page's params as loaded; the other rows set TIFF_JPEGQuality before the
    // first save.
    QTest::newRow("default quality") << 0;
    QTest::newRow("quality 90") << 90;
    QTest::newRow("quality 40") << 40;
}

// A PDF this program wrote, inserted and saved again as PDF, carries the same JPEG data
// (pdfimages -all extracts it as it is in the file), whatever quality the page was
// written at.
void MainWindowPdfTest::savedAgainKeepsJpegData()
{
    QFETCH(int, quality);
    MainWindow &w = *m_window;
    w.fileCommands().loadFile(jpegFile(file("photo.jpg"), picture(160, 120, 5)));
    if (quality > 0) {
        dz::IOParams params = w.pageList().params(0);
        params.TIFF_JPEGQuality = quality;
        w.pageList().setParams(0, params);
    }
    QString first = file("first.pdf");
    w.saveCommands().saveDocument(first, dz::FileType::PDF);
    QVERIFY(toolSucceeds("pdfimages", {"-all", first, file("first")}));
    // pdfimages -all wrote first-000.jpg from the embedded data; these bytes are the reference for
    // the second save.
    const QByteArray written = fileBytes(file("first-000.jpg"));
    QVERIFY(!written.isEmpty());

    // A second MainWindow, constructed with a path inside the temporary folder, reads the first
    // saved PDF.
    MainWindow again(m_dir->filePath("exe"));
    again.fileCommands().loadFile(first);
    QCOMPARE(again.pageList().count(), 1);
    QString second = file("second.pdf");
    again.saveCommands().saveDocument(second, dz::FileType::PDF);
    // qpdf --check must accept the second file before its image is extracted.
    QVERIFY(toolSucceeds("qpdf", {"--check", second}));
    QVERIFY(toolSucceeds("pdfimages", {"-all", second, file("second")}));
    // Equal bytes show the JPEG data was carried over rather than decoded and compressed again.
    QCOMPARE(fileBytes(file("second-000.jpg")), written);
}

QTEST_MAIN(MainWindowPdfTest)
#include "test_mainwindow_pdf.moc"

// The window's two save commands: the dialog they ask, the name and type they write, the
// remembered name, the empty-document answers and failures, and the written files checked
// by independent tools.
#include "app/FileCommands.h"
#include "app/MainWindow.h"
#include "app/SaveCommands.h"
#include "core/common/OperationRunner.h"
#include "core/document/PageList.h"
#include "support/FakePrompts.h"
#include "support/FileSizeLimit.h"
#include "support/ShownWindow.h"
#include "support/WindowProbe.h"
#include "support/WriterPages.h"
#include "widgets/controls/ProgressGauge.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <tiffio.h>

using namespace dz::test;

using dz::MainWindow;
using dz::test::FakePrompts;
using dz::test::runTool;

namespace
{

// The error text that both save commands show when the document has no page to write.
// emptyDocument and onlyThePlaceholder compare whole box texts against it, so any change to the
// wording must be made here too.
const QString kEmptyError = QStringLiteral("不能保存一个空白图像.");

// Writes the images as pages of one TIFF: Format_Mono as 1-bit G4 (0 black), everything
// else as 8-bit RGB LZW.
bool writeTiff(const QString &path, const QList<QImage> &pages)
{
    // "w" creates or truncates the file. A null handle returns false before any page is written,
    // so a fixture that cannot be made fails the calling QVERIFY at once.
    TIFF *tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!tif)
        return false;
    bool ok = true;
    for (const QImage &page : pages) {
        // The format is chosen per page, so one file can hold an RGB LZW page followed by a G4
        // page, as loadDocument needs. Rows go straight from constScanLine, so a non-mono image
        // must already hold three bytes per pixel. A Format_Mono row is already 1 bit per pixel,
        // most significant bit first, which is what MINISBLACK with 1 bit per sample expects.
        const bool mono = page.format() == QImage::Format_Mono;
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(page.width()));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(page.height()));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(mono ? 1 : 8));
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(mono ? 1 : 3));
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(mono ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB));
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
        TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(mono ? COMPRESSION_CCITTFAX4 : COMPRESSION_LZW));
        // The whole page is one strip, so each page is a single compressed block.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(page.height()));
        // The row loop stops at the first failed write. Because `ok` is never set back to true, a
        // failure on one page also skips the rows and the directory of every later page, and the
        // function returns false.
        for (int y = 0; y < page.height() && ok; ++y)
            ok = TIFFWriteScanline(tif, const_cast<uchar *>(page.constScanLine(y)), uint32_t(y)) >= 0;
        // Each TIFFWriteDirectory closes one page as its own directory. tiffinfo and the window's
        // loader count these directories as pages.
        ok = ok && TIFFWriteDirectory(tif);
    }
    // The handle is closed on failure too. Whatever was written up to that point stays on disk.
    TIFFClose(tif);
    return ok;
}

// A file that is missing or unreadable gives an empty array rather than an error. That is why
// failedWriteKeepsTheEarlierFile first checks that the earlier PDF is not empty before comparing
// bytes against it.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Compression scheme of every directory of a TIFF as tiffinfo names it.
QStringList tiffCompressions(const QString &path)
{
    // Only the tool's standard output is parsed. There is one "Compression Scheme:" line per
    // directory, so the list has one entry per page, in page order, e.g. {"JPEG", "LZW"} for the
    // colour page and then the black-and-white page.
    const auto result = runTool("tiffinfo", {path});
    QStringList schemes;
    static const QRegularExpression re(QStringLiteral("Compression Scheme: (\\S+)"));
    for (auto it = re.globalMatch(QString::fromUtf8(result.out)); it.hasNext();)
        schemes << it.next().captured(1);
    return schemes;
}

// Page sizes of a PDF as pdfinfo reports them, "W x H".
QStringList pdfPageSizes(const QString &path)
{
    // With a page range pdfinfo prints a "Page N size:" line for each page; without one it prints
    // a single size. Asking for pages 1 to 100 is enough for the two-page documents used here.
    const auto result = runTool("pdfinfo", {"-f", "1", "-l", "100", path});
    QStringList sizes;
    // Width and height are kept as printed, in points. For example, "Page    1 size: 120 x 80 pts"
    // becomes "120 x 80".
    static const QRegularExpression re(QStringLiteral("Page\\s+\\d+ size:\\s+([\\d.]+) x ([\\d.]+) pts"));
    for (auto it = re.globalMatch(QString::fromUtf8(result.out)); it.hasNext();) {
        const auto m = it.next();
        sizes << m.captured(1) + " x " + m.captured(2);
    }
    return sizes;
}

} // namespace

// init gives every slot a fresh window, prompts and temporary folder, and cleanup takes them down.
// No state carries over from one slot to the next.
class MainWindowSaveTest : public QObject
{
    Q_OBJECT
  private slots:
    void init();
    void cleanup();

    void saveAsksOnceThenRemembers();
    void typedNameAndFilter_data();
    void typedNameAndFilter();
    void rememberedNameIsAlwaysPdf();
    void saveAsWritesACopy();
    void cancelWritesNothing();
    void blankNameIsACancel_data();
    void blankNameIsACancel();
    void emptyDocument();
    void onlyThePlaceholder_data();
    void onlyThePlaceholder();
    void missingFolder();
    void failedWriteKeepsTheEarlierFile();
    void writtenFilesPassIndependentChecks();
    void pageParametersAfterPdf();

  private:
    // Paths are built inside the documents folder, the only folder whose contents the tests
    // compare.
    QString file(const QString &name) const { return m_docs.filePath(name); }
    // Hidden files are listed too, so a stray ".pdf" left by a blank name would show up. Sorting
    // by name lets expected lists be written alphabetically, e.g. {"copy.tif", "copy2.pdf",
    // "doc.pdf"}.
    QStringList docFiles() const
    {
        return m_docs.entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    // Loads a colour page of 120 x 80 and a black-and-white page of 96 x 64 from a TIFF.
    void loadDocument();
    // filterIndex counts from 1 against the dialog's name filters: 1 picks the TIF filter and 2
    // the PDF filter.
    static dz::SaveFileAnswer answer(const QString &name, int filterIndex) { return {name, filterIndex}; }

    // m_files owns the folder, the prompts and the window. The three references below alias its
    // unique_ptrs, so they always see what start() last put there. They are valid only because
    // m_files is declared before them.
    WindowBesideFiles m_files;
    std::unique_ptr<QTemporaryDir> &m_dir = m_files.dir;
    std::unique_ptr<FakePrompts> &m_prompts = m_files.prompts;
    std::unique_ptr<MainWindow> &m_window = m_files.window;
    // m_docs is set in init, after start has made the "docs" subfolder.
    QDir m_docs;
};

void MainWindowSaveTest::init()
{
    // The fixtures go in a folder apart from "docs", so the source TIFFs never appear in
    // docFiles().
    QVERIFY(m_files.start({QStringLiteral("docs"), QStringLiteral("fixtures")}));
    m_docs = QDir(m_dir->filePath("docs"));
}

void MainWindowSaveTest::cleanup()
{
    m_files.stop();
}

void MainWindowSaveTest::loadDocument()
{
    const QString source = m_dir->filePath("fixtures/source.tif");
    QVERIFY(writeTiff(source, {dz::test::colourFixture(120, 80), dz::test::monoFixture(96, 64)}));
    // The second page reporting one sample per pixel shows it was read as black and white.
    // pageParametersAfterPdf relies on this when it overrides that page's parameters.
    m_window->fileCommands().loadFile(source);
    QCOMPARE(m_window->pageList().count(), 2);
    QCOMPARE(m_window->pageList().params(1).SamplesPerPixel, 1);
}

void MainWindowSaveTest::saveAsksOnceThenRemembers()
{
    MainWindow &w = *m_window;
    loadDocument();
    // Answers are used in order, one per dialog. Filter 2 makes the first save write a PDF.
    m_prompts->saveAnswers = {answer(file("report"), 2)};
    act(w, "actOK")->trigger();

    QVERIFY(m_prompts->boxes.isEmpty());
    QCOMPARE(m_prompts->saveRequests.size(), 1);
    const dz::SaveFileRequest request = m_prompts->saveRequests[0];
    // The save dialog offers both types and opens on the PDF filter, index 2.
    QCOMPARE(request.nameFilters, (QStringList{"TIF图像(*.TIF) (*.tif)", "PDF (*.pdf)"}));
    QVERIFY(request.hideFilterDetails);
    QCOMPARE(request.filterIndex, 2);
    QCOMPARE(docFiles(), QStringList{"report.pdf"});
    QVERIFY(readAll(file("report.pdf")).startsWith("%PDF-"));
    QCOMPARE(w.saveCommands().saveFileName(), file("report.pdf"));
    // The progress gauge is back at 0 once the save has finished.
    QCOMPARE(gauge(w)->percent(), 0);

    // the second save writes the remembered name without asking
    QFile::remove(file("report.pdf"));
    act(w, "actOK")->trigger();
    QCOMPARE(m_prompts->saveRequests.size(), 1);
    QVERIFY(m_prompts->boxes.isEmpty());
    QCOMPARE(docFiles(), QStringList{"report.pdf"});
    QCOMPARE(w.pageList().count(), 2);
}

void MainWindowSaveTest::typedNameAndFilter_data()
{
    QTest::addColumn<QString>("typed"); // relative to the documents folder
    QTest::addColumn<int>("filter");
    QTest::addColumn<QString>("written");
    QTest::newRow("pdf filter") << "report" << 2 << "report.pdf";
    // The chosen filter, not the typed extension, decides the type. The typed extension is
    // replaced, so "report.tif" with filter 2 is written as report.pdf.
    QTest::newRow("tif name, pdf filter") << "report.tif" << 2 << "report.pdf";
    QTest::newRow("pdf name, tif filter") << "report.pdf" << 1 << "report.tif";
    // The dialog returns the folder with the name as typed: blanks around the name go.
    QTest::newRow("spaces around") << "  report.pdf  " << 2 << "report.pdf";
    QTest::newRow("leading spaces, no extension") << "   report" << 2 << "report.pdf";
    QTest::newRow("tab and newline around") << "\treport.pdf\n" << 1 << "report.tif";
}

void MainWindowSaveTest::typedNameAndFilter()
{
    QFETCH(QString, typed);
    QFETCH(int, filter);
    QFETCH(QString, written);
    MainWindow &w = *m_window;
    loadDocument();
    const QString name = file(typed);
    m_prompts->saveAnswers = {answer(name, filter)};
    act(w, "actOK")->trigger();
    QVERIFY2(m_prompts->boxes.isEmpty(), qPrintable(m_prompts->boxes.value(0).text));
    QCOMPARE(docFiles(), QStringList{written});
    // 保存 remembers the name actually written, with its corrected extension.
    QCOMPARE(w.saveCommands().saveFileName(), file(written));
    const QByteArray bytes = readAll(file(written));
    if (written.endsWith(".pdf"))
        QVERIFY(bytes.startsWith("%PDF-"));
    else
        QVERIFY(bytes.startsWith("II*") || bytes.startsWith("MM"));

    // "另存为" asks as well, and remembers nothing
    m_prompts->saveAnswers = {answer(name, filter)};
    // 另存为 writes under the typed name again, so there is still only one file. It leaves the
    // remembered name as it was.
    act(w, "actSaveAs")->trigger();
    QCOMPARE(m_prompts->saveRequests.size(), 2);
    // The 另存为 dialog opens on filter 1, the TIF filter, even though 保存 used the PDF filter just
    // before.
    QCOMPARE(m_prompts->saveRequests[1].filterIndex, 1);
    QCOMPARE(docFiles(), QStringList{written});
    QCOMPARE(w.saveCommands().saveFileName(), file(written));
}

void MainWindowSaveTest::rememberedNameIsAlwaysPdf()
{
    MainWindow &w = *m_window;
    loadDocument();
    // A TIFF written through 保存 is remembered as doc.tif. The next 保存 then writes doc.pdf beside
    // it without asking, leaves doc.tif byte for byte unchanged, and remembers doc.pdf instead.
    m_prompts->saveAnswers = {answer(file("doc.tif"), 1)};
    act(w, "actOK")->trigger();
    QCOMPARE(docFiles(), QStringList{"doc.tif"});
    QCOMPARE(w.saveCommands().saveFileName(), file("doc.tif"));
    const QByteArray tif = readAll(file("doc.tif"));

    act(w, "actOK")->trigger();
    QCOMPARE(m_prompts->saveRequests.size(), 1);
    QVERIFY(m_prompts->boxes.isEmpty());
    QCOMPARE(docFiles(), (QStringList{"doc.pdf", "doc.tif"}));
    QCOMPARE(readAll(file("doc.tif")), tif);
    QVERIFY(readAll(file("doc.pdf")).startsWith("%PDF-"));
    QCOMPARE(w.saveCommands().saveFileName(), file("doc.pdf"));
}

void MainWindowSaveTest::saveAsWritesACopy()
{
    MainWindow &w = *m_window;
    loadDocument();
    m_prompts->saveAnswers = {answer(file("doc"), 2)};
    act(w, "actOK")->trigger();
    QCOMPARE(w.saveCommands().saveFileName(), file("doc.pdf"));

    // Two answers are queued for the two 另存为 below and used in order: copy.tif and then copy2.pdf.
    // Neither copy changes the remembered doc.pdf.
    m_prompts->saveAnswers = {answer(file("copy"), 1), answer(file("copy2"), 2)};
    act(w, "actSaveAs")->trigger();
    act(w, "actSaveAs")->trigger();
    QCOMPARE(m_prompts->saveRequests.size(), 3);
    QCOMPARE(m_prompts->saveRequests[1].filterIndex, 1);
    QCOMPARE(m_prompts->saveRequests[2].filterIndex, 1);
    QCOMPARE(m_prompts->saveRequests[1].nameFilters, m_prompts->saveRequests[0].nameFilters);
    QCOMPARE(docFiles(), (QStringList{"copy.tif", "copy2.pdf", "doc.pdf"}));
    QCOMPARE(w.saveCommands().saveFileName(), file("doc.pdf"));
    QCOMPARE(gauge(w)->percent(), 0);

    // the next "保存" goes to the remembered name again
    QFile::remove(file("doc.pdf"));
    act(w, "actOK")->trigger();
    QCOMPARE(m_prompts->saveRequests.size(), 3);
    QVERIFY(QFile::exists(file("doc.pdf")));
}

void MainWindowSaveTest::cancelWritesNothing()
{
    MainWindow &w = *m_window;
    loadDocument();
    // No answers are queued. Both dialogs are still asked for, and the test expects them to end
    // without a file, a message or a remembered name.
    act(w, "actOK")->trigger();
    act(w, "actSaveAs")->trigger();
    QCOMPARE(m_prompts->saveRequests.size(), 2);
    QVERIFY(m_prompts->boxes.isEmpty());
    QVERIFY(docFiles().isEmpty());
    QVERIFY(w.saveCommands().saveFileName().isEmpty());
    QCOMPARE(w.pageList().count(), 2);
}

// A name that trims to nothing would be the hidden file ".pdf" in the folder: it counts as
// a cancelled dialog for both commands.
void MainWindowSaveTest::blankNameIsACancel_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("spaces") << "   ";
    QTest::newRow("tab and newline") << "\t\n";
    QTest::newRow("nothing") << "";
}

void MainWindowSaveTest::blankNameIsACancel()
{
    QFETCH(QString, typed);
    MainWindow &w = *m_window;
    loadDocument();
    // The path is built by plain concatenation rather than file(), so an empty typed name gives
    // the folder path with a trailing '/'.
    const QString name = m_docs.path() + '/' + typed;
    m_prompts->saveAnswers = {answer(name, 2), answer(name, 1)};
    act(w, "actOK")->trigger();
    act(w, "actSaveAs")->trigger();
    QCOMPARE(m_prompts->saveRequests.size(), 2);
    QVERIFY2(m_prompts->boxes.isEmpty(), qPrintable(m_prompts->boxes.value(0).text));
    QCOMPARE(docFiles(), QStringList());
    QVERIFY(w.saveCommands().saveFileName().isEmpty());

    // the next "保存" asks again
    m_prompts->saveAnswers = {answer(file("named"), 2)};
    // After a blank name the remembered name is still empty, so 保存 opens its dialog again; that is
    // the third request.
    act(w, "actOK")->trigger();
    QCOMPARE(m_prompts->saveRequests.size(), 3);
    QCOMPARE(docFiles(), QStringList{"named.pdf"});
}

void MainWindowSaveTest::emptyDocument()
{
    MainWindow &w = *m_window;
    // The window has no pages. 保存 shows the error without opening any dialog.
    act(w, "actOK")->trigger();
    QCOMPARE(m_prompts->boxes.size(), 1);
    QCOMPARE(m_prompts->boxes[0].text, kEmptyError);
    QCOMPARE(m_prompts->boxes[0].icon, dz::BoxIcon::Error);

    // "另存为" asks first; No ends quietly
    m_prompts->boxes.clear();
    // The box answers are used in order. No is the answer to the question 另存为 asks before it goes
    // on.
    m_prompts->boxAnswers = {dz::IdNo};
    act(w, "actSaveAs")->trigger();
    QCOMPARE(m_prompts->boxes.size(), 1);
    QCOMPARE(m_prompts->boxes[0].text, QStringLiteral("确定要保存一个空白图像吗？"));
    QCOMPARE(m_prompts->boxes[0].caption, QStringLiteral("数字化处理中心"));
    QCOMPARE(m_prompts->boxes[0].buttons, dz::BoxButtons::YesNo);
    QCOMPARE(m_prompts->boxes[0].icon, dz::BoxIcon::None);

    // Yes: there is still nothing to write
    m_prompts->boxes.clear();
    m_prompts->boxAnswers = {dz::IdYes};
    act(w, "actSaveAs")->trigger();
    // After Yes there are two boxes: the question first, then the same empty-document error, and
    // still no file dialog.
    QCOMPARE(m_prompts->boxes.size(), 2);
    QCOMPARE(m_prompts->boxes[1].text, kEmptyError);
    QCOMPARE(m_prompts->boxes[1].icon, dz::BoxIcon::Error);

    QVERIFY(m_prompts->saveRequests.isEmpty());
    QVERIFY(docFiles().isEmpty());
    QVERIFY(w.saveCommands().saveFileName().isEmpty());
}

void MainWindowSaveTest::onlyThePlaceholder_data()
{
    QTest::addColumn<bool>("saveAs");
    QTest::newRow("保存") << false;
    QTest::newRow("另存为") << true;
}

void MainWindowSaveTest::onlyThePlaceholder()
{
    QFETCH(bool, saveAs);
    MainWindow &w = *m_window;
    // A single inserted page counts as empty. Either command shows the empty error and also
    // removes that page, leaving no page and a current index of -1.
    act(w, "actInsertPage")->trigger();
    QCOMPARE(w.pageList().count(), 1);
    QCOMPARE(w.pageList().currentIndex(), 0);
    m_prompts->saveAnswers = {answer(file("blank"), 2)};
    (saveAs ? act(w, "actSaveAs") : act(w, "actOK"))->trigger();

    QCOMPARE(m_prompts->boxes.size(), 1);
    QCOMPARE(m_prompts->boxes[0].text, kEmptyError);
    QVERIFY(m_prompts->saveRequests.isEmpty());
    QVERIFY(docFiles().isEmpty());
    QVERIFY(w.saveCommands().saveFileName().isEmpty());
    QCOMPARE(w.pageList().count(), 0);
    QCOMPARE(w.pageList().currentIndex(), -1);
}

void MainWindowSaveTest::missingFolder()
{
    MainWindow &w = *m_window;
    loadDocument();
    // The second answer names a folder "gone" that does not exist. The save does not create it,
    // and the message reports the path with ".pdf" already added.
    m_prompts->saveAnswers = {answer(file("doc"), 2), answer(file("gone/doc"), 2)};
    act(w, "actOK")->trigger();
    const QByteArray first = readAll(file("doc.pdf"));
    act(w, "actSaveAs")->trigger();
    QCOMPARE(m_prompts->boxes.size(), 1);
    QCOMPARE(m_prompts->boxes[0].icon, dz::BoxIcon::Error);
    QVERIFY2(m_prompts->boxes[0].text.startsWith(
                 QStringLiteral("无法创建文件“%1”").arg(QDir::toNativeSeparators(file("gone/doc.pdf")))),
             qPrintable(m_prompts->boxes[0].text));
    QCOMPARE(docFiles(), QStringList{"doc.pdf"});
    QCOMPARE(readAll(file("doc.pdf")), first);
    QCOMPARE(w.saveCommands().saveFileName(), file("doc.pdf"));
    QCOMPARE(gauge(w)->percent(), 0);
    QVERIFY(!w.runner().isBusy());

    // through the dialog of "保存" a failed write remembers nothing
    w.saveCommands().setSaveFileName(QString());
    m_prompts->saveAnswers = {answer(file("gone/doc"), 2)};
    act(w, "actOK")->trigger();
    QCOMPARE(m_prompts->boxes.size(), 2);
    QVERIFY(m_prompts->boxes[1].text.startsWith(QStringLiteral("无法创建文件")));
    QVERIFY(w.saveCommands().saveFileName().isEmpty());
}

void MainWindowSaveTest::failedWriteKeepsTheEarlierFile()
{
    MainWindow &w = *m_window;
    loadDocument();
    m_prompts->saveAnswers = {answer(file("doc"), 2)};
    act(w, "actOK")->trigger();
    const QByteArray first = readAll(file("doc.pdf"));
    QVERIFY(!first.isEmpty());

    // a large page that cannot be written within the limit
    QVERIFY(writeTiff(m_dir->filePath("fixtures/big.tif"), {dz::test::colourFixture(800, 800, 3)}));
    // Deselect first; the count check below expects the big page to be added as a third page.
    w.pageList().deselect();
    w.fileCommands().loadFile(m_dir->filePath("fixtures/big.tif"));
    QCOMPARE(w.pageList().count(), 3);
    {
        // The limit lives only inside this block, so only this one save runs under it. The 800 x
        // 800 colour page cannot be written within 4096 bytes.
        FileSizeLimit limit(4096);
        act(w, "actOK")->trigger();
    }
    QCOMPARE(m_prompts->boxes.size(), 1);
    QCOMPARE(m_prompts->boxes[0].icon, dz::BoxIcon::Error);
    QVERIFY2(m_prompts->boxes[0].text.contains(QDir::toNativeSeparators(file("doc.pdf"))),
             qPrintable(m_prompts->boxes[0].text));
    // The failed save leaves doc.pdf byte for byte as before and the remembered name unchanged.
    // The gauge is back at 0 and the runner is idle.
    QCOMPARE(docFiles(), QStringList{"doc.pdf"});
    QCOMPARE(readAll(file("doc.pdf")), first);
    QCOMPARE(w.saveCommands().saveFileName(), file("doc.pdf"));
    QCOMPARE(gauge(w)->percent(), 0);
    QVERIFY(!w.runner().isBusy());
}

void MainWindowSaveTest::writtenFilesPassIndependentChecks()
{
    MainWindow &w = *m_window;
    loadDocument();
    // The same base name "doc" with filter 2 and then filter 1 gives doc.pdf and doc.tif side by
    // side.
    m_prompts->saveAnswers = {answer(file("doc"), 2), answer(file("doc"), 1)};
    act(w, "actOK")->trigger();
    act(w, "actSaveAs")->trigger();
    QVERIFY(m_prompts->boxes.isEmpty());

    // qpdf exits with 0 only if the file passes its structural check. Its output becomes the
    // failure message.
    const auto check = runTool("qpdf", {"--check", file("doc.pdf")});
    QVERIFY2(check.exitCode == 0, check.out.constData());
    QCOMPARE(pdfPageSizes(file("doc.pdf")), (QStringList{"120 x 80", "96 x 64"}));
    // After the PDF save, the colour page goes into the TIFF as JPEG and the black-and-white page
    // as LZW. The third check below shows that page is still 1 bit per sample.
    QCOMPARE(tiffCompressions(file("doc.tif")), (QStringList{"JPEG", "LZW"}));
    const auto info = runTool("tiffinfo", {file("doc.tif")});
    QVERIFY(info.out.contains("Image Width: 120 Image Length: 80"));
    QVERIFY(info.out.contains("Image Width: 96 Image Length: 64"));
    QVERIFY(info.out.contains("Bits/Sample: 1"));
}

void MainWindowSaveTest::pageParametersAfterPdf()
{
    MainWindow &w = *m_window;
    loadDocument();
    // a black-and-white page that claims three samples
    dz::IOParams claimed = w.pageList().params(1);
    claimed.SamplesPerPixel = 3;
    claimed.BitsPerSample = 8;
    w.pageList().setParams(1, claimed);

    m_prompts->saveAnswers = {answer(file("doc"), 2), answer(file("doc"), 1)};
    act(w, "actOK")->trigger();
    QVERIFY(m_prompts->boxes.isEmpty());
    // The PDF write replaces the claim with what the image is: 1 sample of 1 bit, G3 2D
    // compression, and a paper size equal to the pixel size, 96 x 64.
    const dz::IOParams bw = w.pageList().params(1);
    QCOMPARE(bw.SamplesPerPixel, 1);
    QCOMPARE(bw.BitsPerSample, 1);
    QCOMPARE(bw.PDF_Compression, dz::PdfCompression::G3Fax2D);
    QCOMPARE(bw.PDF_PaperWidth, 96);
    QCOMPARE(bw.PDF_PaperHeight, 64);
    const dz::IOParams colour = w.pageList().params(0);
    QCOMPARE(colour.SamplesPerPixel, 3);
    QCOMPARE(colour.PDF_Compression, dz::PdfCompression::JPEG);
    QCOMPARE(colour.PDF_PaperWidth, 120);

    // what the PDF write recorded decides the later TIFF write: 1-bit LZW
    act(w, "actSaveAs")->trigger();
    QVERIFY(m_prompts->boxes.isEmpty());
    QCOMPARE(tiffCompressions(file("doc.tif")), (QStringList{"JPEG", "LZW"}));
    QCOMPARE(w.pageList().params(1).TIFF_Compression, dz::TiffCompression::LZW);
    QCOMPARE(w.pageList().params(0).TIFF_Compression, dz::TiffCompression::JPEG);
}

// QTEST_MAIN makes the application and runs the private slots in the order they are declared, with
// init before and cleanup after each one.
QTEST_MAIN(MainWindowSaveTest)
#include "test_mainwindow_save.moc"

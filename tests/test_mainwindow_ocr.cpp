// The switch "文字识别" in the window: its place, hint and settings keys, the switch disabled
// without language data, searchable PDF files from "保存(&S)" and "上传", the wait before such
// a write (its progress, Esc), a correction renewing a page's text, and pages that could not
// be read reported once.
#include "app/FileCommands.h"
#include "app/MainWindow.h"
#include "app/OcrCommands.h"
#include "app/SaveCommands.h"
#include "app/ScanCommands.h"
#include "core/common/OperationRunner.h"
#include "core/document/PageList.h"
#include "core/ocr/TextRecognition.h"
#include "core/scan/AcquisitionManager.h"
#include "core/scan/CameraCardSource.h"
#include "core/scan/SaneSource.h"
#include "core/upload/UploadClient.h"
#include "support/FakePrompts.h"
#include "support/ScanScriptedUi.h"
#include "support/TextPages.h"
#include "support/UploadTestServer.h"
#include "support/WindowProbe.h"
#include "support/WriterPages.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace dz;
using namespace dz::test;

namespace
{

// Upper bound in milliseconds for the QTRY waits. Recognition runs in the background, so these
// checks poll until a page's text appears instead of checking once.
constexpr int kTimeout = 60000;
// The button's hint while the switch is usable. missingLanguageDisablesTheSwitch shows it is
// replaced by a message naming the missing language data.
const QString kHint = QStringLiteral("保存和上传的 PDF 带可搜索的文字层");

// Truncates OPTION.INI in the exe folder and writes the [OPTION] header with a CRLF line end,
// followed by the caller's key lines. Each of those lines must carry its own CRLF. Call it before
// open(), so the window reads these keys at start. If the open fails, QVERIFY records the failure
// and returns from this helper only.
void writeIni(const QString &exeFolder, const QByteArray &lines)
{
    QFile ini(QDir(exeFolder).filePath(QStringLiteral("OPTION.INI")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[OPTION]\r\n" + lines);
}

// Reads OPTION.INI back after the window has closed and written its settings. A missing file gives
// an empty array, so the contains() checks fail instead of crashing.
QByteArray iniText(const QString &exeFolder)
{
    QFile ini(QDir(exeFolder).filePath(QStringLiteral("OPTION.INI")));
    return ini.open(QIODevice::ReadOnly) ? ini.readAll() : QByteArray();
}

// Appends n identical rendered text pages straight into the page list, inserting each at index
// count() so they keep their order. This skips the open commands. escapeCancelsTheWait passes a
// widthInches of 8.3 for larger pages.
void addTextPages(MainWindow &w, int n, double widthInches = 4.5)
{
    for (int i = 0; i < n; ++i) {
        const QImage page =
            renderTextPage(sampleLines(), 300, 12, QImage::Format_Grayscale8, nullptr, widthInches);
        w.pageList().insertPrepared(w.pageList().count(), preparePage(w.pageStore(), page));
    }
}

// Extracts the text layer with pdftotext in raw order, where "-" sends the output to stdout. It
// then strips whitespace so checks such as "Contractnumber4711" match however the words were
// split.
QString pdfText(const QString &path)
{
    return withoutSpaces(QString::fromUtf8(runTool("pdftotext", {"-raw", path, "-"}).out));
}

} // namespace

class MainWindowOcrTest : public QObject
{
    Q_OBJECT
  private slots:
    void init();
    void cleanup();

    void switchAndSettings();
    void missingLanguageDisablesTheSwitch();
    void savedPdfIsSearchable();
    void uploadedPdfIsSearchable();
    void correctionRenewsTheText();
    void escapeCancelsTheWait();
    void failedPagesAreReportedOnce();
    void scannedAndOpenedPagesReachTheServerSearchable();

  private:
    void open();
    QString exe() const { return m_dir->filePath(QStringLiteral("exe")); }

    // exe() is the "exe" subfolder of this folder. The window keeps OPTION.INI there, and the
    // saves in these tests write there too.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<FakePrompts> m_prompts;
    // Recreated by each open(). cleanup resets it first, so the window is destroyed before the
    // prompts and the folder it uses.
    std::unique_ptr<MainWindow> m_window;
};

void MainWindowOcrTest::init()
{
    // Each test gets a new temporary folder with an empty exe subfolder and new FakePrompts, so no
    // settings file carries over between tests.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("exe")));
    m_prompts = std::make_unique<FakePrompts>();
}

void MainWindowOcrTest::cleanup()
{
    m_window.reset();
    m_prompts.reset();
    m_dir.reset();
    // Some tests set these variables, and they would otherwise leak into later tests run in the
    // same process.
    qunsetenv("TESSDATA_PREFIX");
    qunsetenv("SANE_CONFIG_DIR");
}

void MainWindowOcrTest::open()
{
    // The window reads OPTION.INI from this folder when it is created. Waiting for exposure gives
    // the geometry and hover checks a laid-out window.
    m_window = std::make_unique<MainWindow>(exe());
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void MainWindowOcrTest::switchAndSettings()
{
    open();
    MainWindow &w = *m_window;
    ActionToolButton *button = toolButton(w, "btnOcr");
    QCOMPARE(button->text(), QStringLiteral("文字识别"));
    QCOMPARE(button->property("dzHint").toString(), kHint);
    QVERIFY(button->isEnabled());
    QVERIFY(!button->isChecked());
    // To the right of tool bar 3, inside the control bar.
    const QWidget *bar3 = namedChild<QWidget>(w, "ToolBar3");
    // The button's left edge at or past ToolBar3's right edge puts it to the right of that bar.
    // Its right edge below ControlBar1's width keeps it inside the control bar.
    QVERIFY(button->geometry().left() >= bar3->geometry().right());
    QVERIFY(button->geometry().right() < namedChild<QWidget>(w, "ControlBar1")->width());

    act(w, "actOcr")->trigger();
    QVERIFY(button->isChecked());
    QVERIFY(w.ocr().isEnabled());
    // Closing writes the settings. OCR=1 with no OCRLANG key shows that switching on stores only
    // the switch and leaves the language list unwritten.
    QVERIFY(w.close());
    const QByteArray ini = iniText(exe());
    QVERIFY2(ini.contains("OCR=1") && !ini.contains("OCRLANG"), ini.constData());

    // A second window on the same folder reads OCR=1 back as the checked state. Switching off and
    // closing then stores OCR=0.
    open();
    QVERIFY(toolButton(*m_window, "btnOcr")->isChecked());
    act(*m_window, "actOcr")->trigger();
    QVERIFY(!m_window->ocr().isEnabled());
    QVERIFY(m_window->close());
    QVERIFY(iniText(exe()).contains("OCR=0"));
}

void MainWindowOcrTest::missingLanguageDisablesTheSwitch()
{
    // xyz names language data that is not installed. BRIGHT is an unrelated key, kept so the check
    // after close can show that other keys survive.
    writeIni(exe(), "OCR=1\r\nOCRLANG=chi_sim+xyz\r\nBRIGHT=33\r\n");
    open();
    MainWindow &w = *m_window;
    ActionToolButton *button = toolButton(w, "btnOcr");
    QVERIFY(!button->isEnabled());
    QVERIFY(!button->isChecked());
    QVERIFY(!w.ocr().isEnabled());
    QCOMPARE(button->property("dzHint").toString(), QStringLiteral("未安装文字识别语言包：xyz"));
    // An Enter event imitates the pointer hovering over the button, which copies its hint into the
    // status pane.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(button, &enter);
    QCOMPARE(pane(w, "RzStatusPane1")->text(), QStringLiteral("未安装文字识别语言包：xyz"));
    // The operator's choice and the other keys stay as they were.
    QVERIFY(w.close());
    const QByteArray ini = iniText(exe());
    QVERIFY2(ini.contains("OCR=1") && ini.contains("OCRLANG=chi_sim+xyz") && ini.contains("BRIGHT=33"),
             ini.constData());
}

void MainWindowOcrTest::savedPdfIsSearchable()
{
    open();
    MainWindow &w = *m_window;
    addTextPages(w, 2);
    act(w, "actOcr")->trigger();
    // Right after switching on, the status pane shows recognition progress counted over the two
    // pages, so it ends in "/2 页".
    const QString hint = pane(w, "RzStatusPane1")->text();
    QVERIFY2(hint.startsWith(QStringLiteral("文字识别：")) && hint.endsWith(QStringLiteral("/2 页")),
             qPrintable(hint));

    // A TIFF does not wait and carries no text.
    const QString docs = m_dir->filePath(QStringLiteral("exe"));
    // The answer gives the path without an extension plus a number. With 1, the save produces
    // copy.tif, and with 2 below it produces doc.pdf.
    m_prompts->saveAnswers = {SaveFileAnswer{QDir(docs).filePath(QStringLiteral("copy")), 1}};
    act(w, "actSaveAs")->trigger();
    QVERIFY(QFile::exists(QDir(docs).filePath(QStringLiteral("copy.tif"))));

    // A PDF saved at once waits for the pages still being read.
    m_prompts->saveAnswers = {SaveFileAnswer{QDir(docs).filePath(QStringLiteral("doc")), 2}};
    // actOK saves at once while recognition may still be running. The PDF write waits inside this
    // trigger, so recognition is complete when it returns. An empty box list means no page failed.
    act(w, "actOK")->trigger();
    QVERIFY2(m_prompts->boxes.isEmpty(), qPrintable(m_prompts->boxes.value(0).text));
    QVERIFY(w.ocr().recognition().isComplete());
    const QString text = pdfText(QDir(docs).filePath(QStringLiteral("doc.pdf")));
    // Each of the two pages is rendered from sampleLines, so each string appears once per page.
    QCOMPARE(text.count(QStringLiteral("Contractnumber4711")), 2);
    QCOMPARE(text.count(QStringLiteral("合同编号")), 2);
    // Once the wait ends, the gauge is back at 0 and the status text is cleared.
    QCOMPARE(gauge(w)->percent(), 0);
    QVERIFY(pane(w, "RzStatusPane1")->text().isEmpty());
}

void MainWindowOcrTest::uploadedPdfIsSearchable()
{
    UploadTestServer server;
    UploadClient client;
    client.setHost(server.baseUrl());
    client.setDocId(QStringLiteral("42"));
    client.setSessionId(QStringLiteral("S1"));
    open();
    MainWindow &w = *m_window;
    w.setUploadClient(&client);
    addTextPages(w, 1);
    act(w, "actOcr")->trigger();
    // The upload starts right after switching on and returns once the PDF has been written and
    // sent. saveFileName then names that PDF, so its text layer can be checked.
    act(w, "actUpload")->trigger();
    const QString sent = w.saveCommands().saveFileName();
    QVERIFY(sent.endsWith(QStringLiteral(".pdf")));
    QVERIFY(pdfText(sent).contains(QStringLiteral("Contractnumber4711")));
    // The single box is the server's reply, shown without an icon.
    QCOMPARE(m_prompts->boxes.size(), 1); // the server's answer
    QCOMPARE(m_prompts->boxes[0].icon, BoxIcon::None);
}

void MainWindowOcrTest::correctionRenewsTheText()
{
    open();
    MainWindow &w = *m_window;
    addTextPages(w, 2);
    // Selecting page 1 makes it the page the later actFastConst edit applies to.
    w.pageList().userSelect(1);
    act(w, "actOcr")->trigger();
    TextRecognition &ocr = w.ocr().recognition();
    QTRY_VERIFY_WITH_TIMEOUT(ocr.isComplete(), kTimeout);

    // The edit changes page 1 only. Its recognised text is dropped at once while page 0 keeps its
    // text, and recognition then reads page 1 again.
    act(w, "actFastConst")->trigger();
    QVERIFY(!ocr.pageText(1)); // dropped the moment the page changed
    QVERIFY(ocr.pageText(0));
    QTRY_VERIFY_WITH_TIMEOUT(ocr.pageText(1), kTimeout);
    QVERIFY(withoutSpaces(ocr.pageText(1)->plainText()).contains(QStringLiteral("Contractnumber4711")));
}

void MainWindowOcrTest::escapeCancelsTheWait()
{
    open();
    MainWindow &w = *m_window;
    // The window must be active for the Esc click sent by the timer to reach it.
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    addTextPages(w, 6, 8.3);
    // One worker and six wide pages keep the wait running long enough for the 700 ms timer to fire
    // during it.
    w.ocr().recognition().setWorkerCount(1);
    act(w, "actOcr")->trigger();
    QString shown;
    int percent = -1;
    // The timer fires from the event loop that runs while actOK waits. It records the status text
    // and gauge mid-wait, then presses Esc.
    QTimer::singleShot(700, &w, [&] {
        shown = pane(w, "RzStatusPane1")->text();
        percent = gauge(w)->percent();
        QTest::keyClick(&w, Qt::Key_Escape);
    });
    const QString target = m_dir->filePath(QStringLiteral("exe/doc"));
    m_prompts->saveAnswers = {SaveFileAnswer{target, 2}};
    // Returns only after Esc has ended the wait.
    act(w, "actOK")->trigger();
    QVERIFY2(shown.startsWith(QStringLiteral("文字识别：")) &&
                 shown.endsWith(QStringLiteral("，按 Esc 键取消")),
             qPrintable(shown));
    QVERIFY(percent >= 0 && percent < 100);
    // Cancelling shows one box, "保存已取消.", and writes no PDF. The runner is left idle and the gauge
    // reset.
    QCOMPARE(m_prompts->boxes.size(), 1);
    QCOMPARE(m_prompts->boxes[0].text, QStringLiteral("保存已取消."));
    QVERIFY(!QFile::exists(target + QStringLiteral(".pdf")));
    QVERIFY(!w.runner().isBusy());
    QCOMPARE(gauge(w)->percent(), 0);
    // Recognition goes on in the background.
    QVERIFY(w.ocr().isEnabled());
    QVERIFY(pane(w, "RzStatusPane1")->text().startsWith(QStringLiteral("文字识别：")));
}

void MainWindowOcrTest::failedPagesAreReportedOnce()
{
    // Language data the engine cannot load: every page fails.
    QTemporaryDir data;
    // The data file exists but does not hold a model. TESSDATA_PREFIX points the engine at this
    // folder, so reading every page fails.
    QFile broken(data.filePath(QStringLiteral("eng.traineddata")));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("not a model");
    broken.close();
    qputenv("TESSDATA_PREFIX", QFile::encodeName(data.path()));
    writeIni(exe(), "OCR=1\r\nOCRLANG=eng\r\n");
    open();
    MainWindow &w = *m_window;
    // The switch stays enabled with this data; the failure shows only when pages are read.
    QVERIFY(w.ocr().isEnabled());
    addTextPages(w, 2);
    const QString target = m_dir->filePath(QStringLiteral("exe/doc"));
    m_prompts->saveAnswers = {SaveFileAnswer{target, 2}};
    // OCR is already on from the ini, so the save waits for recognition. It then names both failed
    // pages in a single box with no icon.
    act(w, "actOK")->trigger();
    QCOMPARE(m_prompts->boxes.size(), 1);
    QCOMPARE(m_prompts->boxes[0].text, QStringLiteral("第 1、2 页的文字未能识别，文件中这些页没有文字层"));
    QCOMPARE(m_prompts->boxes[0].icon, BoxIcon::None);
    // qpdf --check confirms the file is still a well-formed PDF. pdftotext finds no text because
    // neither page got a text layer.
    QVERIFY(toolSucceeds("qpdf", {"--check", target + QStringLiteral(".pdf")}));
    QVERIFY(pdfText(target + QStringLiteral(".pdf")).isEmpty());
}

// What an operator does: switch on, scan ten pages from the feeder (the SANE test
// scanner), open a TIFF of text, press "上传"; the document server keeps a PDF whose text
// can be found.
void MainWindowOcrTest::scannedAndOpenedPagesReachTheServerSearchable()
{
    // Points SANE at the configuration under the test sources, which supplies the test scanner
    // used below.
    qputenv("SANE_CONFIG_DIR", QByteArray(DZ_SOURCE_DIR "/tests/sane"));
    const QString store = m_dir->filePath(QStringLiteral("server"));
    QProcess server;
    // With port 0 the server picks a free port. It prints its URL as its first output line, which
    // is parsed below.
    server.start(QStringLiteral(DZ_BINARY_DIR "/server/docserver"), {"--port", "0", "--store", store});
    QVERIFY(server.waitForReadyRead(10000));
    const auto match = QRegularExpression(QStringLiteral("http://127\\.0\\.0\\.1:(\\d+)"))
                           .match(QString::fromUtf8(server.readLine()));
    QVERIFY(match.hasMatch());
    // The guard stops the server on every exit path, including the early returns of failed checks.
    const auto stop = qScopeGuard([&] {
        server.terminate();
        server.waitForFinished(10000);
    });

    UploadClient client;
    // captured(0) is the whole matched URL, including the port, and is used as the upload host.
    client.setHost(match.captured(0));
    client.setDocId(QStringLiteral("77"));
    client.setSessionId(QStringLiteral("S1"));
    ScanScriptedUi ui;
    // Options the scripted scan dialog sets before scanning: feeder source, 8-bit grey at 100 dpi,
    // and a test picture.
    ui.scanChanges = {{"source", "Automatic Document Feeder"},
                      {"mode", "Gray"},
                      {"depth", 8},
                      {"resolution", 100.0},
                      {"test-picture", "Color pattern"}};
    open();
    MainWindow &w = *m_window;
    w.setUploadClient(&client);
    std::vector<std::unique_ptr<AcquireSourceKind>> kinds;
    kinds.push_back(std::make_unique<SaneSourceKind>());
    // The camera-card kind is given an empty list of removable volumes.
    kinds.push_back(std::make_unique<CameraCardSourceKind>([] { return QList<RemovableVolume>{}; }));
    w.scanCommands().setAcquisition(std::make_unique<AcquisitionManager>(std::move(kinds), ui));

    act(w, "actOcr")->trigger();
    act(w, "actScan")->trigger();
    QCOMPARE(w.pageList().count(), 10);
    const QString tiff = m_dir->filePath(QStringLiteral("contract.tif"));
    // The opened page is a 1-bit TIFF written through QImage, and loading it adds one page to the
    // ten scanned ones.
    QVERIFY(renderTextPage(sampleLines(), 300, 12, QImage::Format_Mono).save(tiff));
    w.fileCommands().loadFile(tiff);
    QCOMPARE(w.pageList().count(), 11);
    act(w, "actUpload")->trigger();
    QCOMPARE(m_prompts->boxes.size(), 1);
    QCOMPARE(m_prompts->boxes[0].text, QStringLiteral("保存成功"));

    // The server keeps the documents for doc id 77 in the "77" subfolder of its store. Exactly one
    // file there means exactly one upload arrived.
    const QStringList stored = QDir(store + QStringLiteral("/77")).entryList(QDir::Files);
    QCOMPARE(stored.size(), 1);
    const QString pdf = store + QStringLiteral("/77/") + stored[0];
    const QByteArray info = runTool("pdfinfo", {pdf}).out;
    // pdfinfo reports the page count: ten scanned pages plus the opened one make 11.
    QVERIFY2(QRegularExpression(QStringLiteral("Pages: +11\\n")).match(QString::fromUtf8(info)).hasMatch(),
             info.constData());
    QVERIFY(pdfText(pdf).contains(QStringLiteral("合同编号HT20240815")));
    QVERIFY(pdfText(pdf).contains(QStringLiteral("Contractnumber4711")));
}

QTEST_MAIN(MainWindowOcrTest)
#include "test_mainwindow_ocr.moc"

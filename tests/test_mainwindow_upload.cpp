// The upload command of the main window against the document server that ships with the
// program: the temporary name, the written PDF, the remembered name and the progress.
#include "app/MainWindow.h"
#include "app/SaveCommands.h"
#include "core/common/OperationRunner.h"
#include "core/document/PageList.h"
#include "core/upload/UploadClient.h"
#include "support/FakePrompts.h"
#include "support/UploadTestServer.h"
#include "support/WindowProbe.h"
#include "widgets/controls/ProgressGauge.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace dz::test;

using namespace dz;
using dz::test::FakePrompts;
using dz::test::UploadTestServer;

class MainWindowUploadTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QProcess m_server;
    QString m_host;

    QString storeDir() const { return m_dir.filePath(QStringLiteral("store")); }

    struct Window {
        QTemporaryDir exe;
        UploadClient module;
        std::unique_ptr<MainWindow> w;
    };

    std::unique_ptr<Window> window(const QString &host)
    {
        auto win = std::make_unique<Window>();
        win->module.setHost(host);
        win->module.setDocId(QStringLiteral("42"));
        win->module.setSessionId(QStringLiteral("S1"));
        win->module.setStallTimeoutSeconds(10);
        win->w = std::make_unique<MainWindow>(win->exe.path());
        win->w->setUploadClient(&win->module);
        win->w->show();
        return win;
    }

    static void addPages(MainWindow &w, int n)
    {
        for (int i = 0; i < n; ++i) {
            QImage page(120 + i, 160, QImage::Format_RGB888);
            page.fill(QColor(200, 30 * i % 255, 90));
            w.pageList().insertPrepared(w.pageList().count(), preparePage(w.pageStore(), page));
        }
    }

    static QStringList storedFiles(const QString &folder)
    {
        return QDir(folder).entryList(QDir::Files, QDir::Name);
    }

  private slots:
    void initTestCase()
    {
        const QString binary = QStringLiteral(DZ_BINARY_DIR "/server/docserver");
        QVERIFY2(QFile::exists(binary), "build the docserver target first");
        m_server.start(binary, {"--port", "0", "--store", storeDir()});
        QVERIFY(m_server.waitForReadyRead(10000));
        const QString first = QString::fromUtf8(m_server.readLine());
        const auto match = QRegularExpression(QStringLiteral("http://127\\.0\\.0\\.1:(\\d+)")).match(first);
        QVERIFY2(match.hasMatch(), qPrintable(first));
        m_host = match.captured(0);
    }

    void cleanupTestCase()
    {
        m_server.terminate();
        m_server.waitForFinished(10000);
    }

    // Builds three pages and triggers the upload. The name checks expect 32 upper-case hex digits
    // plus ".pdf" inside the exe folder's Temp. Temp is absent before the trigger, so the upload
    // creates it. The success box has no icon.
    void uploadsOnePdfUnderATemporaryName()
    {
        FakePrompts prompts;
        auto win = window(m_host);
        MainWindow &w = *win->w;
        addPages(w, 3);
        const QString temp = QDir(win->exe.path()).filePath(QStringLiteral("Temp"));
        QVERIFY(!QDir(temp).exists());

        act(w, "actUpload")->trigger();
        QCOMPARE(prompts.boxes.size(), 1);
        QCOMPARE(prompts.boxes[0].text, QStringLiteral("保存成功"));
        QCOMPARE(prompts.boxes[0].icon, BoxIcon::None);
        const QRegularExpression name(QStringLiteral("^[0-9A-F]{32}\\.pdf$"));
        QCOMPARE(QFileInfo(w.saveCommands().saveFileName()).absolutePath(),
                 QFileInfo(temp).absoluteFilePath());
        QVERIFY2(name.match(QFileInfo(w.saveCommands().saveFileName()).fileName()).hasMatch(),
                 qPrintable(w.saveCommands().saveFileName()));
        QVERIFY(QFile::exists(w.saveCommands().saveFileName()));
        QCOMPARE(gauge(w)->percent(), 100); // the gauge keeps the last percentage

        QFile sent(w.saveCommands().saveFileName());
        QVERIFY(sent.open(QIODevice::ReadOnly));
        const QByteArray pdf = sent.readAll();
        QVERIFY(pdf.startsWith("%PDF-"));
        QFile stored(storeDir() + QStringLiteral("/42/") +
                     QFileInfo(w.saveCommands().saveFileName()).fileName());
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QCOMPARE(stored.readAll(), pdf);

        // A second upload writes the same file again and sends it under the same name.
        const QString first = w.saveCommands().saveFileName();
        // trigger() returns only after the upload has finished, so the checks that follow see the
        // finished state.
        act(w, "actUpload")->trigger();
        QCOMPARE(w.saveCommands().saveFileName(), first);
        // A single file in Temp after two uploads shows the second upload rewrote the same file
        // rather than making a new temporary name.
        QCOMPARE(storedFiles(temp).size(), 1);
        QCOMPARE(prompts.boxes.size(), 2);
        QCOMPARE(prompts.boxes[1].text, QStringLiteral("保存成功"));
    }

    // The two rows cover a document with no pages and one holding only the page that actInsertPage
    // adds.
    void emptyDocumentIsRefusedBeforeAnythingIsWritten_data()
    {
        QTest::addColumn<bool>("placeholder");
        QTest::newRow("no page") << false;
        QTest::newRow("only the blank placeholder") << true;
    }

    // In both rows the upload gives one error box and leaves no file name and no Temp folder. The
    // page count of 0 shows the inserted placeholder is removed as well.
    void emptyDocumentIsRefusedBeforeAnythingIsWritten()
    {
        QFETCH(bool, placeholder);
        FakePrompts prompts;
        auto win = window(m_host);
        MainWindow &w = *win->w;
        if (placeholder)
            act(w, "actInsertPage")->trigger();
        act(w, "actUpload")->trigger();
        QCOMPARE(prompts.boxes.size(), 1);
        QCOMPARE(prompts.boxes[0].text, QStringLiteral("不能保存一个空白图像."));
        QCOMPARE(prompts.boxes[0].icon, BoxIcon::Error);
        QVERIFY(w.saveCommands().saveFileName().isEmpty());
        QVERIFY(!QDir(QDir(win->exe.path()).filePath(QStringLiteral("Temp"))).exists());
        QCOMPARE(w.pageList().count(), 0);
    }

    // Two real pages plus the inserted blank one make 3; after the upload only the 2 real pages
    // remain, and the PDF is written.
    void trailingPlaceholderIsDroppedBeforeWriting()
    {
        FakePrompts prompts;
        auto win = window(m_host);
        MainWindow &w = *win->w;
        addPages(w, 2);
        act(w, "actInsertPage")->trigger();
        QCOMPARE(w.pageList().count(), 3);
        act(w, "actUpload")->trigger();
        QCOMPARE(w.pageList().count(), 2);
        QCOMPARE(prompts.boxes.value(0).text, QStringLiteral("保存成功"));
        QVERIFY(QFile::exists(w.saveCommands().saveFileName()));
    }

    // Port 1 on the local address is a host where the test starts no server. The send fails with
    // an error box, yet the written PDF, its remembered name and the page stay.
    void failedSendKeepsThePdfAndTheName()
    {
        FakePrompts prompts;
        auto win = window(QStringLiteral("http://127.0.0.1:1"));
        MainWindow &w = *win->w;
        addPages(w, 1);
        act(w, "actUpload")->trigger();
        QCOMPARE(prompts.boxes.size(), 1);
        QCOMPARE(prompts.boxes[0].icon, BoxIcon::Error);
        QVERIFY(w.saveCommands().saveFileName().endsWith(QStringLiteral(".pdf")));
        QVERIFY(QFile::exists(w.saveCommands().saveFileName()));
        QCOMPARE(w.pageList().count(), 1);
    }

    // Once the document has a name from "Save as", the upload writes doc.pdf next to doc.tif
    // instead of using a temporary name. The server stores it under that same file name.
    void uploadAfterSavingAsTiffSendsThePdfBesideIt()
    {
        FakePrompts prompts;
        auto win = window(m_host);
        MainWindow &w = *win->w;
        addPages(w, 2);
        QTemporaryDir out;
        // Queued answer for the save dialog: a path with no extension and the choice 1. The check
        // that follows shows this produces doc.tif.
        prompts.saveAnswers.append(SaveFileAnswer{out.filePath(QStringLiteral("doc")), 1});
        act(w, "actOK")->trigger();
        QCOMPARE(w.saveCommands().saveFileName(), out.filePath(QStringLiteral("doc.tif")));
        QVERIFY(QFile::exists(out.filePath(QStringLiteral("doc.tif"))));
        act(w, "actUpload")->trigger();
        QCOMPARE(w.saveCommands().saveFileName(), out.filePath(QStringLiteral("doc.pdf")));
        QVERIFY(QFile::exists(out.filePath(QStringLiteral("doc.pdf"))));
        QVERIFY(QFile::exists(out.filePath(QStringLiteral("doc.tif"))));
        QCOMPARE(prompts.boxes.value(0).text, QStringLiteral("保存成功"));
        QVERIFY(QFile::exists(storeDir() + QStringLiteral("/42/doc.pdf")));
    }

    // While the upload waits for a slow server, the hint pane says how to stop it, and Esc
    // stops it; afterwards the pane shows hints again. The Temp folder is the user's alone.
    void escapeCancelsARunningUpload()
    {
        FakePrompts prompts;
        UploadTestServer slow;
        // The 30 s reply delay is longer than both the client's 10 s stall timeout and the 10 s
        // bound checked below, so only Esc can end the upload in time.
        slow.setReplyDelayMs(30000);
        auto win = window(slow.baseUrl());
        MainWindow &w = *win->w;
        // Key clicks reach the window only once it is exposed and active; both waits come before
        // the timer sends Esc.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        addPages(w, 1);
        QString shownWhileRunning;
        // The timer fires 500 ms into the upload, from events processed while trigger() waits. It
        // reads the hint pane and then presses Esc.
        QTimer::singleShot(500, &w, [&] {
            shownWhileRunning = pane(w, "RzStatusPane1")->text();
            QTest::keyClick(&w, Qt::Key_Escape);
        });
        QElapsedTimer clock;
        clock.start();
        act(w, "actUpload")->trigger();
        // Finishing in under 10 s means Esc ended the upload, not the client's stall timeout.
        QVERIFY(clock.elapsed() < 10000);
        QCOMPARE(shownWhileRunning, QStringLiteral("正在上传，按 Esc 键取消"));
        QCOMPARE(prompts.boxes.size(), 1);
        QCOMPARE(prompts.boxes[0].icon, BoxIcon::Error);
        QVERIFY2(prompts.boxes[0].text.startsWith(QStringLiteral("上传已取消")),
                 qPrintable(prompts.boxes[0].text));
        QVERIFY(pane(w, "RzStatusPane1")->text().isEmpty());
        // After the cancel, the runner must be idle again so that later commands are not blocked.
        QVERIFY(!w.runner().isBusy());
        const QFileInfo temp(win->exe.filePath(QStringLiteral("Temp")));
        // Temp must have no read bit for group or others.
        QCOMPARE(temp.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                 QFileDevice::Permissions());
    }
};

QTEST_MAIN(MainWindowUploadTest)
#include "test_mainwindow_upload.moc"

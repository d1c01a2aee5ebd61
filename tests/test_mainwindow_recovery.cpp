// The document outlives the program: whether a close keeps it (pages changed since the
// last successful save or upload) or lets it go, and a program killed with SIGKILL whose
// pages (opened from a file, scanned from the SANE test backend, one turned) come back at
// the next start when the operator answers "恢复", or go when the answer is "丢弃". A
// second program running at the same time never offers the first one's pages.
//
// The killed program is this test binary started again as a child process
// (DZ_RECOVERY_CHILD set): it runs the program's start-up with the window's own
// commands, records what its pages are, says READY and waits to be killed.
#include "app/Application.h"
#include "app/CurrentPage.h"
#include "app/MainWindow.h"
#include "app/ScanCommands.h"
#include "core/common/OperationRunner.h"
#include "core/document/PageList.h"
#include "core/page/PageImage.h"
#include "core/scan/AcquisitionManager.h"
#include "core/scan/CameraCardSource.h"
#include "core/scan/SaneSource.h"
#include "core/store/PageStore.h"
#include "core/upload/UploadClient.h"
#include "support/FakePrompts.h"
#include "support/SaneTestBackend.h"
#include "support/ScanScriptedUi.h"
#include "support/ShownWindow.h"
#include "support/TiffPages.h"
#include "support/UploadTestServer.h"
#include "support/WindowProbe.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QtTest>

#include <tiffio.h>

#include <cstdio>

using namespace dz;
using namespace dz::test;

namespace
{

const QString kDocId = QStringLiteral("D-4711");

ScanSettings colourScan()
{
    return {{"source", "Flatbed"},
            {"mode", "Color"},
            {"depth", 8},
            {"resolution", 50.0},
            {"test-picture", "Color pattern"},
            {"read-return-value", "Default"},
            {"read-delay", false},
            {"hand-scanner", false},
            {"three-pass", false}};
}

// The SANE test backend as the only scanner, the scanner dialog answered by `ui`.
void useTestScanner(MainWindow &w, ScanScriptedUi &ui)
{
    std::vector<std::unique_ptr<AcquireSourceKind>> kinds;
    kinds.push_back(std::make_unique<SaneSourceKind>());
    kinds.push_back(std::make_unique<CameraCardSourceKind>([] { return QList<RemovableVolume>{}; }));
    w.scanCommands().setAcquisition(std::make_unique<AcquisitionManager>(std::move(kinds), ui));
}

// A JPEG colour page and a G4 page.
bool writeSource(const QString &path)
{
    TiffPageLayout jpeg;
    jpeg.image = testColourPage(320, 240, 1);
    jpeg.compression = COMPRESSION_JPEG;
    jpeg.rowsPerStrip = 16;
    TiffPageLayout g4;
    g4.image = testMonoPage(400, 300, 2);
    g4.compression = COMPRESSION_CCITTFAX4;
    return writeTiffPages(path, {jpeg, g4});
}

// What the child records about its document: per page the captions and the pixel format,
// and the image beside it.
void recordPages(const PageList &pages, const QString &dir)
{
    QDir().mkpath(dir);
    QFile list(dir + QStringLiteral("/pages.txt"));
    if (!list.open(QIODevice::WriteOnly))
        return;
    QTextStream out(&list);
    for (int i = 0; i < pages.count(); ++i) {
        out << pages.infoText(i) << '\t' << pages.bottomText(i) << '\t' << int(pages.imageFormat(i)) << '\n';
        pages.image(i).save(dir + QStringLiteral("/%1.png").arg(i));
    }
    out << "current\t" << pages.currentIndex() << '\n';
}

// The child: the program started as the web system starts it; the operator opens a TIFF
// (two pages), scans one page and turns it. Then it waits to be killed.
int runChild()
{
    const QString work = qEnvironmentVariable("DZ_RECOVERY_CHILD");
    FakePrompts prompts;
    prompts.openAnswers = {work + QStringLiteral("/source.tif")};
    ScanScriptedUi ui;
    ui.scanChanges = colourScan();
    StartOptions options;
    options.exeFolder = work + QStringLiteral("/exe");
    QDir().mkpath(options.exeFolder);
    std::function<void(MainWindow &)> build = [&](MainWindow &w) {
        // The search for left documents runs first, as a long operation of its own.
        if (w.runner().isBusy()) {
            QTimer::singleShot(10, &w, [&] { build(w); });
            return;
        }
        useTestScanner(w, ui);
        act(w, "actOpenTif")->trigger();
        act(w, "actScan")->trigger();
        act(w, "acRotateLeft90")->trigger();
        w.pageStore().waitIdle();
        recordPages(w.pageList(), work + QStringLiteral("/expected"));
        std::printf("FOLDER %s\nREADY\n", qPrintable(w.pageStore().folder()));
        std::fflush(stdout);
    };
    options.onShown = build;
    return startProgram({QStringLiteral("-host"), QStringLiteral("http://127.0.0.1:9"),
                         QStringLiteral("-docId"), kDocId, QStringLiteral("-id"), QStringLiteral("S-secret")},
                        options);
}

// Starts the child in `work` and waits for it to have its document; returns its folder.
QString startChild(QProcess &child, const QString &work, const QString &tmp)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DZ_RECOVERY_CHILD"), work);
    env.insert(QStringLiteral("TMPDIR"), tmp);
    // Qt's own run-time folder would otherwise be made in the temporary folder.
    const QString runtime = work + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {});
    QByteArray said;
    QElapsedTimer timer;
    timer.start();
    while (!said.contains("READY\n") && timer.elapsed() < 60000 && child.state() != QProcess::NotRunning) {
        child.waitForReadyRead(200);
        said += child.readAllStandardOutput();
    }
    const int at = said.indexOf("FOLDER ");
    if (!said.contains("READY\n") || at < 0)
        return QString();
    return QString::fromLocal8Bit(said.mid(at + 7, said.indexOf('\n', at) - at - 7));
}

void kill(QProcess &child)
{
    child.kill(); // SIGKILL
    child.waitForFinished(10000);
}

struct Window {
    QTemporaryDir dir;
    std::unique_ptr<MainWindow> w;
    explicit Window(const QString &docId = kDocId)
    {
        w = std::make_unique<MainWindow>(dir.path(),
                                         DocumentOrigin{docId, QStringLiteral("http://127.0.0.1:9")});
    }
    // Shown, with the question about left documents (if any) answered and its work done.
    void show() { QVERIFY(showSettled(*w)); }
    MainWindow *operator->() const { return w.get(); }
};

enum class Story {
    Empty,
    Opened,
    Scanned,
    Saved,
    Uploaded,
    ChangedAfterSaving,
    UploadRefused,
    UploadFailed,
    OnlyPlaceholder,
};

} // namespace

class MainWindowRecoveryTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_data;
    QString m_source;

  private slots:
    void initTestCase()
    {
        QVERIFY(m_data.isValid());
        useSaneTestBackend();
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_data.filePath(QStringLiteral("data"))));
        m_source = m_data.filePath(QStringLiteral("source.tif"));
        QVERIFY(writeSource(m_source));
    }

    void closeKeepsOnlyChangedPages_data()
    {
        QTest::addColumn<Story>("story");
        QTest::addColumn<bool>("kept");
        QTest::newRow("empty") << Story::Empty << false;
        QTest::newRow("only the blank placeholder") << Story::OnlyPlaceholder << false;
        QTest::newRow("opened, never saved") << Story::Opened << true;
        QTest::newRow("scanned, never saved") << Story::Scanned << true;
        QTest::newRow("saved") << Story::Saved << false;
        QTest::newRow("uploaded") << Story::Uploaded << false;
        QTest::newRow("changed after saving") << Story::ChangedAfterSaving << true;
        QTest::newRow("upload refused by the server") << Story::UploadRefused << true;
        QTest::newRow("upload failed") << Story::UploadFailed << true;
    }

    void closeKeepsOnlyChangedPages()
    {
        QFETCH(Story, story);
        QFETCH(bool, kept);
        FakePrompts prompts;
        ScanScriptedUi ui;
        ui.scanChanges = colourScan();
        UploadTestServer server;
        server.setReply(story == Story::UploadRefused
                            ? UploadTestServer::jsonResponse(R"({"code":"1","msg":"文档已锁定"})")
                        : story == Story::UploadFailed
                            ? UploadTestServer::response(500, "Internal Server Error", "text/plain", "no")
                            : UploadTestServer::jsonResponse(R"({"code":"0"})"));
        UploadClient client;
        client.setHost(server.baseUrl());
        client.setDocId(kDocId);
        client.setSessionId(QStringLiteral("S-1"));
        QString folder;
        {
            Window win;
            win->setUploadClient(&client);
            useTestScanner(*win.w, ui);
            win.show();
            folder = win->pageStore().folder();
            QVERIFY(QFileInfo::exists(folder));
            const QString saveName = win.dir.filePath(QStringLiteral("saved.pdf"));
            prompts.openAnswers = {m_source};
            prompts.saveAnswers = {SaveFileAnswer{saveName, 2}};
            switch (story) {
            case Story::Empty:
                break;
            case Story::OnlyPlaceholder:
                act(*win.w, "actInsertPage")->trigger();
                QCOMPARE(win->pageList().count(), 1);
                break;
            case Story::Opened:
                act(*win.w, "actOpenTif")->trigger();
                break;
            case Story::Scanned:
                act(*win.w, "actScan")->trigger();
                break;
            case Story::Saved:
            case Story::ChangedAfterSaving:
                act(*win.w, "actOpenTif")->trigger();
                act(*win.w, "actOK")->trigger();
                QVERIFY(QFileInfo::exists(saveName));
                if (story == Story::ChangedAfterSaving)
                    act(*win.w, "acRotateRight90")->trigger();
                break;
            case Story::Uploaded:
            case Story::UploadRefused:
            case Story::UploadFailed:
                act(*win.w, "actOpenTif")->trigger();
                act(*win.w, "actUpload")->trigger();
                QCOMPARE(server.requests().size(), 1);
                break;
            }
            if (story != Story::Empty && story != Story::OnlyPlaceholder)
                QVERIFY(win->pageList().count() > 0);
            QVERIFY(win->close());
            // Closing asks nothing beyond what the story itself showed.
            QVERIFY(prompts.choices.isEmpty());
        }
        QCOMPARE(QFileInfo::exists(folder), kept);
        if (kept) {
            // Offered at the next start; 丢弃 lets it go.
            Window next;
            prompts.choiceAnswers = {1};
            next.show();
            QCOMPARE(prompts.choices.size(), 1);
            QVERIFY(!QFileInfo::exists(folder));
            QCOMPARE(next->pageList().count(), 0);
        }
    }

    // The program killed with SIGKILL after opening, scanning and turning; the next start
    // (here, in this process) answers 恢复 and has every page back, in order, with its
    // captions, pixel format and exact pixels, the turned page current.
    void killedProgramsPagesComeBack()
    {
        QTemporaryDir work;
        QTemporaryDir tmp;
        QVERIFY(QFile::copy(m_source, work.filePath(QStringLiteral("source.tif"))));
        QProcess child;
        const QString folder = startChild(child, work.path(), tmp.path());
        QVERIFY2(!folder.isEmpty(), "the child did not get its document");
        QVERIFY(QFileInfo::exists(folder));

        {
            // A second program while the first runs: it is not offered the first's pages.
            FakePrompts prompts;
            Window other;
            other.show();
            QVERIFY(prompts.choices.isEmpty());
        }

        kill(child);
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        // Nothing of the document went into the temporary folder.
        QCOMPARE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
        QVERIFY(QFileInfo::exists(folder));

        QFile list(work.filePath(QStringLiteral("expected/pages.txt")));
        QVERIFY(list.open(QIODevice::ReadOnly));
        QStringList lines = QString::fromUtf8(list.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        const int current = lines.takeLast().section(QLatin1Char('\t'), 1).toInt();
        QCOMPARE(lines.size(), 3); // two opened, one scanned
        QCOMPARE(current, 2);

        {
            // Started for another document: the pages are not offered to it, and stay.
            FakePrompts prompts;
            prompts.choiceAnswers = {0};
            Window other(QStringLiteral("D-9"));
            other.show();
            QVERIFY(prompts.choices.isEmpty());
            QVERIFY(prompts.boxes.isEmpty());
            QCOMPARE(other->pageList().count(), 0);
            QVERIFY(QFileInfo::exists(folder));
        }

        FakePrompts prompts;
        prompts.choiceAnswers = {0};
        Window win;
        win.show();
        QCOMPARE(prompts.choices.size(), 1);
        const auto &question = prompts.choices.first();
        QCOMPARE(question.buttons, (QStringList{QStringLiteral("恢复"), QStringLiteral("丢弃")}));
        QVERIFY2(question.text.startsWith(QStringLiteral("上次有未保存的文档（文档编号 D-4711，3 页，")),
                 qPrintable(question.text));
        QVERIFY(question.text.endsWith(QStringLiteral("）。要恢复这些页面吗？")));
        QVERIFY(prompts.boxes.isEmpty());

        PageList &pages = win->pageList();
        QCOMPARE(pages.count(), 3);
        for (int i = 0; i < pages.count(); ++i) {
            const QStringList fields = lines[i].split(QLatin1Char('\t'));
            QCOMPARE(pages.infoText(i), fields[0]);
            QCOMPARE(pages.bottomText(i), fields[1]);
            QCOMPARE(int(pages.imageFormat(i)), fields[2].toInt());
            const QImage expected(work.filePath(QStringLiteral("expected/%1.png").arg(i)));
            QVERIFY(!expected.isNull());
            QCOMPARE(pages.image(i).convertToFormat(QImage::Format_RGB32),
                     expected.convertToFormat(QImage::Format_RGB32));
        }
        QCOMPARE(pages.currentIndex(), current);
        QCOMPARE(win->currentPage().viewPageUid(), pages.pageUid(current));
        QCOMPARE(pane(*win.w, "RzStatusPane2")->text(), QStringLiteral("当前共 3 页"));
        // The old folder goes once this run's manifest names the pages.
        win->pageStore().waitIdle();
        QTRY_VERIFY(!QFileInfo::exists(folder));
    }

    void killedProgramsPagesDiscarded()
    {
        QTemporaryDir work;
        QTemporaryDir tmp;
        QVERIFY(QFile::copy(m_source, work.filePath(QStringLiteral("source.tif"))));
        QProcess child;
        const QString folder = startChild(child, work.path(), tmp.path());
        QVERIFY2(!folder.isEmpty(), "the child did not get its document");
        kill(child);
        FakePrompts prompts;
        prompts.choiceAnswers = {1};
        Window win;
        win.show();
        QCOMPARE(prompts.choices.size(), 1);
        QVERIFY(!QFileInfo::exists(folder));
        QCOMPARE(win->pageList().count(), 0);
        QVERIFY(prompts.boxes.isEmpty());
    }

    // At start: a left document whose manifest cannot be read is named in a warning and
    // kept; another document's, left more than 30 days ago, is offered with "另存为…",
    // written to the chosen file and deleted, and never joins this run's document.
    void otherAndUnreadableDocuments()
    {
        const QString root = PageStore::defaultRoot();
        QString unreadable, old;
        for (const QString &docId : {kDocId, QStringLiteral("D-1")}) {
            PageStore store(root, DocumentOrigin{docId, QStringLiteral("http://127.0.0.1:9")});
            PageList list(store);
            list.insertPrepared(0, preparePage(store, testColourPage(60, 40, 1)));
            list.insertPrepared(1, preparePage(store, testMonoPage(80, 50, 2)));
            list.flushManifest();
            store.waitIdle();
            store.setKeepOnClose(true);
            (docId == kDocId ? unreadable : old) = store.folder();
        }
        const QString manifest = QStringLiteral("/document.json");
        {
            QFile f(unreadable + manifest);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("{\"kind\": \"digitizer-document\", \"version\": 7}");
        }
        {
            QFile f(old + manifest);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
            o.insert("changed", QDateTime::currentDateTimeUtc().addDays(-40).toString(Qt::ISODateWithMs));
            QVERIFY(f.resize(0));
            f.write(QJsonDocument(o).toJson());
        }

        QTemporaryDir out;
        FakePrompts prompts;
        prompts.choiceAnswers = {0};
        prompts.saveAnswers = {SaveFileAnswer{out.filePath(QStringLiteral("left")), 2}};
        Window win;
        win.show();
        QCOMPARE(prompts.boxes.size(), 1);
        QCOMPARE(prompts.boxes.first().text,
                 QStringLiteral("有一份上次留下的文档无法读取，已保留在 %1").arg(unreadable));
        QCOMPARE(prompts.choices.size(), 1);
        QCOMPARE(prompts.choices.first().buttons,
                 (QStringList{QStringLiteral("另存为…"), QStringLiteral("丢弃")}));
        QVERIFY(prompts.choices.first().text.contains(QStringLiteral("文档编号 D-1，2 页")));
        QCOMPARE(prompts.saveRequests.size(), 1);
        QVERIFY(QFileInfo(out.filePath(QStringLiteral("left.pdf"))).size() > 0);
        QVERIFY(!QFileInfo::exists(old));
        QCOMPARE(win->pageList().count(), 0);
        QVERIFY(QFileInfo::exists(unreadable + manifest));
        QVERIFY(win->close());
        QDir(unreadable).removeRecursively();
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("DZ_RECOVERY_CHILD"))
        return runChild();
    MainWindowRecoveryTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_mainwindow_recovery.moc"

// Scanners that stop answering, played by the "stuck" SANE backend of the tests
// (support/StuckSaneBackend.cpp): the window keeps working, the acquisition ends with the
// pages that came before and one message, and closing the window still ends the program.
#include "app/MainWindow.h"
#include "app/ScanCommands.h"
#include "core/common/OperationRunner.h"
#include "core/document/PageList.h"
#include "core/scan/AcquisitionManager.h"
#include "core/scan/SaneSource.h"
#include "core/store/PageStore.h"
#include "support/FakePrompts.h"
#include "support/ScanScriptedUi.h"
#include "support/WindowProbe.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <cstdio>
#include <dlfcn.h>
#include <functional>

using namespace dz;
using namespace dz::test;
using namespace std::chrono_literals;

namespace
{

constexpr auto kAnswerTime = 300ms;
const QString kNoAnswer = QStringLiteral("扫描失败：扫描仪没有响应");
// As the error display shows it.
const QString kNoAnswerShown = kNoAnswer + QLatin1Char('.');
const char *const Feeder = "Automatic Document Feeder";

std::unique_ptr<AcquisitionManager> stuckScanner(ScanScriptedUi &ui)
{
    auto sane = std::make_unique<SaneSourceKind>();
    sane->setAnswerTime(kAnswerTime);
    std::vector<std::unique_ptr<AcquireSourceKind>> kinds;
    kinds.push_back(std::move(sane));
    return std::make_unique<AcquisitionManager>(std::move(kinds), ui);
}

// Calls of the backend that wait for ever now; 0 before the backend is loaded.
int callsWaiting()
{
    void *backend = dlopen(DZ_SANE_BACKEND_DIR "/libsane-stuck.so.1", RTLD_NOW | RTLD_NOLOAD);
    if (!backend)
        return 0;
    const auto waiting = reinterpret_cast<int (*)()>(dlsym(backend, "stuck_backend_calls_waiting"));
    const int n = waiting ? waiting() : 0;
    dlclose(backend);
    return n;
}

// The child: a window whose scanner stops answering after the first sheet of the feeder;
// the operator closes the window once the scanner hangs. Says what it was told and where its
// pages are, after the window has closed.
int runChild()
{
    FakePrompts prompts;
    ScanScriptedUi ui;
    ui.scanChanges = {{"source", Feeder}, {"stop-answering", "read"}};
    int exitCode = 0;
    QString folder;
    {
        MainWindow w(qEnvironmentVariable("DZ_STUCK_CHILD"));
        w.scanCommands().setAcquisition(stuckScanner(ui));
        w.show();
        folder = w.pageStore().folder();
        const int waitingBefore = callsWaiting();
        QTimer closeWhenStuck;
        QObject::connect(&closeWhenStuck, &QTimer::timeout, &w, [&] {
            if (callsWaiting() > waitingBefore) {
                closeWhenStuck.stop();
                w.close();
            }
        });
        closeWhenStuck.start(20);
        // The search for left documents runs first, as a long operation of its own.
        std::function<void()> scanWhenIdle = [&] {
            if (w.runner().isBusy()) {
                QTimer::singleShot(10, &w, scanWhenIdle);
                return;
            }
            act(w, "actScan")->trigger();
        };
        QTimer::singleShot(0, &w, scanWhenIdle);
        exitCode = QApplication::exec();
    }
    std::printf("BOXES %d\n", int(prompts.boxes.size()));
    for (const FakePrompts::Box &box : std::as_const(prompts.boxes))
        std::printf("BOX %s\n", qPrintable(box.text));
    std::printf("FOLDER %s\n", qPrintable(folder));
    std::fflush(stdout);
    return exitCode;
}

} // namespace

class ScanStuckTest : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase()
    {
        // libsane reads both once, when it is initialised; the child inherits them.
        qputenv("SANE_CONFIG_DIR", QByteArray(DZ_SOURCE_DIR "/tests/sane-stuck"));
        qputenv("LD_LIBRARY_PATH", QByteArray(DZ_SANE_BACKEND_DIR));
    }

    void deviceStopsAnswering_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("stop");
        QTest::addColumn<bool>("operatorCancels");
        QTest::addColumn<int>("pages");
        QTest::newRow("cancel at the end of the page") << "Flatbed"
                                                       << "cancel" << false << 1;
        QTest::newRow("cancel after the feeder ran empty") << Feeder << "cancel" << false << 3;
        QTest::newRow("close") << "Flatbed"
                               << "close" << false << 1;
        QTest::newRow("read, then the operator cancels") << Feeder << "read" << true << 1;
    }

    // The acquisition ends once the device has had its time to answer, as failed with the
    // one message; the pages before stay; events were processed all along.
    void deviceStopsAnswering()
    {
        QFETCH(QString, source);
        QFETCH(QString, stop);
        QFETCH(bool, operatorCancels);
        QFETCH(int, pages);
        ScanScriptedUi ui;
        ui.scanChanges = {{"source", source}, {"stop-answering", stop}};
        auto manager = stuckScanner(ui);
        const int waitingBefore = callsWaiting();
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&] {
            ++ticks;
            if (operatorCancels && callsWaiting() > waitingBefore)
                manager->cancel();
        });
        ticker.start(20);
        int delivered = 0;
        QElapsedTimer clock;
        clock.start();
        const AcquireOutcome outcome = manager->acquire([&](AcquiredPage &&page) {
            QCOMPARE(page.image.size(), QSize(40, 30));
            ++delivered;
        });
        const qint64 elapsed = clock.elapsed();
        QCOMPARE(outcome.status, AcquireOutcome::Failed);
        QCOMPARE(outcome.message, kNoAnswer);
        QCOMPARE(delivered, pages);
        QCOMPARE(outcome.pages, pages);
        QVERIFY(!ui.progressOpen);
        QVERIFY2(elapsed >= kAnswerTime.count() && elapsed < 10000, qPrintable(QString::number(elapsed)));
        QVERIFY2(ticks >= 3, qPrintable(QString::number(ticks)));
    }

    // The same device answering: its pages arrive as from any scanner.
    void answeringDeviceDeliversEverySheet()
    {
        ScanScriptedUi ui;
        ui.scanChanges = {{"source", Feeder}, {"stop-answering", "never"}};
        auto manager = stuckScanner(ui);
        int delivered = 0;
        const AcquireOutcome outcome = manager->acquire([&](AcquiredPage &&) { ++delivered; });
        QCOMPARE(outcome.status, AcquireOutcome::Delivered);
        QCOMPARE(delivered, 3);
    }

    // In the window: the scanned page is in the document and current, and the operator is
    // told once.
    void windowKeepsThePageAndTellsOnce()
    {
        QTemporaryDir dir;
        FakePrompts prompts;
        ScanScriptedUi ui;
        ui.scanChanges = {{"source", "Flatbed"}, {"stop-answering", "cancel"}};
        MainWindow w(dir.path());
        w.scanCommands().setAcquisition(stuckScanner(ui));
        w.show();
        act(w, "actScan")->trigger();
        QCOMPARE(prompts.boxes.size(), 1);
        QCOMPARE(prompts.boxes[0].text, kNoAnswerShown);
        QCOMPARE(prompts.boxes[0].icon, BoxIcon::Error);
        QCOMPARE(w.pageList().count(), 1);
        QCOMPARE(w.pageList().currentIndex(), 0);
        QCOMPARE(pane(w, "RzStatusPane2")->text(), QStringLiteral("当前共 1 页"));
        QVERIFY(!w.runner().isBusy());
    }

    // Closing the window while the scanner does not answer ends the program, with the
    // scanned page kept for the next start and the operator told once.
    void closingEndsTheProgram()
    {
        QTemporaryDir work;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DZ_STUCK_CHILD"), work.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), work.filePath(QStringLiteral("data")));
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {});
        const bool ended = child.waitForFinished(30000);
        if (!ended) {
            child.kill();
            child.waitForFinished(5000);
        }
        QVERIFY2(ended, "the program did not end");
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        const QStringList said =
            QString::fromLocal8Bit(child.readAllStandardOutput()).split(QLatin1Char('\n'));
        QVERIFY2(said.contains(QStringLiteral("BOXES 1")), qPrintable(said.join(QLatin1Char('|'))));
        QVERIFY(said.contains(QStringLiteral("BOX ") + kNoAnswerShown));
        const QStringList folders = said.filter(QRegularExpression(QStringLiteral("^FOLDER ")));
        QCOMPARE(folders.size(), 1);
        QFile manifest(folders[0].mid(7) + QStringLiteral("/document.json"));
        QVERIFY2(manifest.open(QIODevice::ReadOnly), qPrintable(manifest.fileName()));
        QCOMPARE(QJsonDocument::fromJson(manifest.readAll()).object().value("pages").toArray().size(), 1);
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("DZ_STUCK_CHILD"))
        return runChild();
    ScanStuckTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_scan_stuck.moc"

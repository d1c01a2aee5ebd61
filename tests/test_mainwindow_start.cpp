/*
 * Drives the program's start-up through startProgram, with command-line switches or page links.
 * The tests check the question asked before an unknown server is trusted, the administrator's and
 * operator's trust lists, the hand-off from a second start to the window already running, and the
 * settings file used by a copy installed in a read-only folder. init gives each test function a
 * fresh temporary folder and config home, while the runtime folder is set once for the whole run.
 * FakePrompts records every box and choice shown and supplies the scripted answers.
 */
#include "app/Application.h"
#include "app/MainWindow.h"
#include "core/session/CommandLine.h"
#include "support/FakePrompts.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

using dz::MainWindow;

namespace
{

// Port 1 keeps the server reachable by nobody during the tests. Matching in these tests goes by
// scheme, host and port, not by path.
const QString host = QStringLiteral("http://127.0.0.1:1/dms/");
// The link a page writes for `host`, document "D9" and session "S3CR3T".
const QString pageLink =
    QStringLiteral("digitizer://open?host=http%3A%2F%2F127.0.0.1%3A1%2Fdms%2F&docId=D9&id=S3CR3T");

// True while any top-level widget is a MainWindow; it shows whether the trust question came before
// the window opened.
bool windowOpen()
{
    const auto widgets = QApplication::topLevelWidgets();
    return std::any_of(widgets.begin(), widgets.end(),
                       [](QWidget *w) { return qobject_cast<MainWindow *>(w) != nullptr; });
}

} // namespace

class MainWindowStartTest : public QObject
{
    Q_OBJECT
  private slots:
    void initTestCase();
    void init();
    void trustQuestion_data();
    void trustQuestion();
    void acceptedServerNotAskedAgain();
    void secondStartBringsWindowForward();
    void readOnlyCopyUsesOperatorsSettings();

  private:
    // Runs the start-up; returns whether the window opened, and with which session values.
    bool start(const QStringList &args, QStringList *values = nullptr);

    // Lives for the whole run; the child processes started later inherit it through the system
    // environment.
    QTemporaryDir m_runtime;
    // Replaced in init before each test function, so each one starts with no settings and no trust
    // lists.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_adminList;
    // Where an accepted server is written, inside the per-test config home.
    QString m_operatorList;
};

void MainWindowStartTest::initTestCase()
{
    QVERIFY(m_runtime.isValid());
    qputenv("XDG_RUNTIME_DIR", m_runtime.path().toLocal8Bit());
}

void MainWindowStartTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    qputenv("XDG_CONFIG_HOME", m_dir->filePath("config").toLocal8Bit());
    m_adminList = m_dir->filePath("etc/trusted-hosts");
    m_operatorList = m_dir->filePath("config/digitizer/trusted-hosts");
}

bool MainWindowStartTest::start(const QStringList &args, QStringList *values)
{
    dz::StartOptions options;
    options.exeFolder = m_dir->filePath("bin");
    QDir().mkpath(options.exeFolder);
    options.administratorTrustList = m_adminList;
    bool shown = false;
    // Runs once the window is shown. It copies the session globals while the window is open,
    // because afterwards the session id must be empty. It then closes the window so that
    // startProgram returns.
    options.onShown = [&](MainWindow &w) {
        shown = true;
        if (values)
            *values = {dz::ParamHost, dz::ParamDocId, dz::ParamSessionId};
        w.close();
    };
    dz::startProgram(args, options);
    return shown;
}

void MainWindowStartTest::trustQuestion_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("administratorList");
    // The index of the button chosen from the two shown in the question, so 1 is the second button
    // and 0 the first; -1 stands for the question being closed without an answer.
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("opened");

    QTest::newRow("allowed") << QStringList{pageLink} << QByteArray() << 1 << true << true;
    QTest::newRow("refused") << QStringList{pageLink} << QByteArray() << 0 << true << false;
    QTest::newRow("closed without answer") << QStringList{pageLink} << QByteArray() << -1 << true << false;
    // A comment line and a server listed without a path are enough for the administrator's list to
    // trust the link's server without asking.
    QTest::newRow("administrator's list")
        << QStringList{pageLink} << QByteArray("# ours\nhttp://127.0.0.1:1\n") << 0 << false << true;
    // Listed on port 2, the server on port 1 is not trusted, so it is asked about; answer 0
    // refuses it.
    QTest::newRow("listed with another port")
        << QStringList{pageLink} << QByteArray("http://127.0.0.1:2\n") << 0 << true << false;
    QTest::newRow("command line never asks")
        << QStringList{"-host", host, "-docId", "D9", "-id", "S3CR3T"} << QByteArray() << 0 << false << true;
    // A host switch given beside a link counts as a command-line host, so nothing is asked.
    QTest::newRow("host switch beside a link")
        << QStringList{pageLink, "/HOST:" + host} << QByteArray() << 0 << false << true;
}

void MainWindowStartTest::trustQuestion()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, administratorList);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    QFETCH(bool, opened);
    // A list is written only for the rows that have one; otherwise the administrator's file does
    // not exist.
    if (!administratorList.isEmpty()) {
        QVERIFY(QDir().mkpath(QFileInfo(m_adminList).absolutePath()));
        QFile file(m_adminList);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(administratorList);
    }
    dz::test::FakePrompts prompts;
    prompts.choiceAnswers = {answer};
    bool windowWhileAsked = false;
    // Runs when a prompt is shown and records whether a main window already existed at that
    // moment.
    prompts.onBox = [&] { windowWhileAsked = windowOpen(); };
    QStringList values;
    QCOMPARE(start(args, &values), opened);
    QVERIFY(prompts.boxes.isEmpty());
    QCOMPARE(prompts.choices.size(), asked ? 1 : 0);
    if (asked) {
        QCOMPARE(prompts.choices[0].text,
                 QStringLiteral("网页要求本程序把文档上传到 %1。允许吗？").arg(host));
        QCOMPARE(prompts.choices[0].buttons, (QStringList{"拒绝", "允许"}));
        QVERIFY(!windowWhileAsked);
    }
    if (opened)
        QCOMPARE(values, (QStringList{host, "D9", "S3CR3T"}));
    // Only an accepted question adds the server; the session id is never written anywhere.
    QCOMPARE(QFile::exists(m_operatorList), asked && opened);
    // Every file the run wrote under the test folder is searched for the session id value.
    QDirIterator files(m_dir->path(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY2(!file.readAll().contains("S3CR3T"), qPrintable(file.fileName()));
    }
    QVERIFY(dz::ParamSessionId.isEmpty());
}

void MainWindowStartTest::acceptedServerNotAskedAgain()
{
    dz::test::FakePrompts prompts;
    // The first question is accepted and any later one refused.
    prompts.choiceAnswers = {1, 0};
    QVERIFY(start({pageLink}));
    QCOMPARE(prompts.choices.size(), 1);
    // Another document and session on the same server, the path aside.
    QVERIFY(start({"digitizer://open?host=http://127.0.0.1:1/other&docId=2&id=x"}));
    QCOMPARE(prompts.choices.size(), 1);
    // The same host on another scheme is another server.
    QVERIFY(!start({"digitizer://open?host=https://127.0.0.1:1/dms/&docId=2"}));
    QCOMPARE(prompts.choices.size(), 2);
}

void MainWindowStartTest::secondStartBringsWindowForward()
{
    dz::test::FakePrompts prompts;
    dz::StartOptions options;
    options.exeFolder = m_dir->filePath("bin");
    QDir().mkpath(options.exeFolder);
    // The starting values fail the checks if a child never finishes or the window is never brought
    // back from the minimized state.
    int sameExit = -1, otherExit = -1;
    bool otherStillRunning = false, minimizedAfter = true;
    options.onShown = [&](MainWindow &w) {
        // Minimized first, so a restored state afterwards proves the second start brought the
        // window forward.
        w.setWindowState(Qt::WindowMinimized);
        const QString program = QStringLiteral(DZ_BINARY_DIR "/digitizer");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir->filePath("data"));
        // A start for the same document, through a pageLink this time: no question, the window
        // comes forward and the new program ends.
        QProcess same;
        same.setProcessEnvironment(env);
        // The scheme is in capitals, the path has no trailing slash and the session id differs,
        // yet this must count as the same document, D9.
        same.start(program, {"digitizer://open?host=HTTP%3A%2F%2F127.0.0.1%3A1%2Fdms&docId=D9&id=other"});
        QSignalSpy sameDone(&same, &QProcess::finished);
        // The exit code is kept only when the child ended normally within 20 s.
        if (sameDone.wait(20000) && same.exitStatus() == QProcess::NormalExit)
            sameExit = same.exitCode();
        minimizedAfter = w.windowState() & Qt::WindowMinimized;
        // Another document opens a window of its own and keeps running.
        QProcess other;
        other.setProcessEnvironment(env);
        other.start(program, {"-host", host, "-docId", "D10"});
        QSignalSpy otherDone(&other, &QProcess::finished);
        // Still running after 3 s is taken as the other document having opened its own window; the
        // child is then killed.
        otherStillRunning = !otherDone.wait(3000);
        if (otherStillRunning) {
            other.kill();
            other.waitForFinished(5000);
        } else {
            otherExit = other.exitCode();
        }
        w.close();
    };
    // The first start returns 0 once its window is closed in onShown.
    QCOMPARE(dz::startProgram({"-host", host, "-docId", "D9", "-id", "S3CR3T"}, options), 0);
    QCOMPARE(sameExit, 0);
    QVERIFY(!minimizedAfter);
    QVERIFY2(otherStillRunning, qPrintable(QString::number(otherExit)));
    QVERIFY(prompts.choices.isEmpty());
}

// The built program copied into a folder its user cannot write, as an installed one is: it
// takes the operator's settings file, seeded from the one beside it, and leaves its own
// folder alone. Root writes anywhere, so as root the copy runs as "nobody".
void MainWindowStartTest::readOnlyCopyUsesOperatorsSettings()
{
    // Decides whether the copy must drop to an unprivileged user for the read-only folder to stop
    // it.
    const bool root = geteuid() == 0;
    const QString bin = m_dir->filePath("ro/bin");
    const QString home = m_dir->filePath("home");
    QVERIFY(QDir().mkpath(bin) && QDir().mkpath(home));
    QVERIFY(QFile::copy(QStringLiteral(DZ_BINARY_DIR "/digitizer"), bin + "/digitizer"));
    QFile administrators(bin + "/OPTION.INI");
    QVERIFY(administrators.open(QIODevice::WriteOnly));
    administrators.write("[OPTION]\nBRIGHT=61\nCONTRAST=7\n");
    administrators.close();
    const auto readable = QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                          QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    // The test folder keeps owner write so it can still be removed, while ro and bin become
    // read-only.
    for (const QString &folder : {m_dir->path(), m_dir->filePath("ro"), bin})
        QVERIFY(QFile::setPermissions(
            folder,
            readable | (folder == m_dir->path() ? QFileDevice::WriteOwner : QFileDevice::Permissions())));
    // The home folder is handed to the same ids the child switches to, so the child can create its
    // config there.
    if (root)
        QCOMPARE(chown(home.toLocal8Bit().constData(), 65534, 65534), 0);

    QProcess copy;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With every XDG variable removed, the child finds its config under HOME/.config.
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"})
        env.remove(QString::fromLatin1(name));
    env.insert("HOME", home);
    copy.setProcessEnvironment(env);
    if (root) {
        // Runs in the child before the program starts; if it cannot switch ids, it exits with code
        // 99 instead of running as root.
        copy.setChildProcessModifier([] {
            if (setgid(65534) != 0 || setuid(65534) != 0)
                _exit(99);
        });
    }
    copy.start(bin + "/digitizer", {"-host", host, "-docId", "RO1"});
    QVERIFY(copy.waitForStarted(10000));
    const QString settings = home + "/.config/digitizer/OPTION.INI";
    // Waits up to 20 s for the seeded file. The program keeps running with its window open, so it
    // is killed afterwards.
    const bool seeded = QTest::qWaitFor([&] { return QFile::exists(settings); }, 20000);
    copy.kill();
    copy.waitForFinished(10000);
    // Write permission is restored before the checks, so the folder can be removed even when a
    // check fails.
    QFile::setPermissions(bin, readable | QFileDevice::WriteOwner);
    QFile::setPermissions(m_dir->filePath("ro"), readable | QFileDevice::WriteOwner);
    QVERIFY2(seeded, copy.readAllStandardError().constData());
    QFile file(settings);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("[OPTION]\nBRIGHT=61\nCONTRAST=7\n"));
    QStringList left = QDir(bin).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    left.sort();
    // Only the two files put there by the test remain, so the copy wrote nothing beside itself.
    QCOMPARE(left, (QStringList{"OPTION.INI", "digitizer"}));
}

QTEST_MAIN(MainWindowStartTest)
#include "test_mainwindow_start.moc"

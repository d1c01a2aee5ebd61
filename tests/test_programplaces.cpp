/*
 * Tests where `programPlaces` puts the settings file and temp folder for an executable folder,
 * depending on whether that folder can be written. `init` runs before each test: it makes a fresh
 * temporary root with a "bin" folder standing for the executable's folder. It also makes a "home"
 * folder, which the XDG config and cache variables point into. `cleanup` makes "bin" writable
 * again before the root is deleted. The read-only cases go through `asOperator`, so root's blanket
 * write access cannot hide the read-only folder.
 */
#include "core/settings/ProgramPlaces.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

using dz::programPlaces;
using dz::ProgramPlaces;

namespace
{

// Root writes into any folder, so the checks of a folder the operator cannot write run in
// a child process under the unprivileged "nobody" account when the test runs as root.
// The check returns an empty text when it holds, otherwise what went wrong.
QString asOperator(const std::function<QString()> &check)
{
    // Without root, permission bits already bind the test process, so the check runs in place.
    if (geteuid() != 0)
        return check();
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return QStringLiteral("pipe failed");
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        QString failure;
        // Group comes first, since once the user id is dropped the process may no longer change
        // its group.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            failure = QStringLiteral("cannot become nobody");
        else
            failure = check();
        const QByteArray bytes = failure.toUtf8();
        const ssize_t written = write(pipeEnds[1], bytes.constData(), size_t(bytes.size()));
        // `_exit` skips the forked copy's exit handlers; a short write exits 1, which the parent
        // reports as a child failure.
        _exit(written == bytes.size() ? 0 : 1);
    }
    // The parent must close its write end, or `read` would never see end of file and the loop
    // would block.
    close(pipeEnds[1]);
    QByteArray report;
    char buffer[512];
    ssize_t got;
    while ((got = read(pipeEnds[0], buffer, sizeof buffer)) > 0)
        report.append(buffer, got);
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A killed child or a nonzero exit counts as failure even if part of a report arrived.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return QStringLiteral("child failed");
    return QString::fromUtf8(report);
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A missing file reads as a marker that matches no expected contents and shows in failure
    // messages.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

class ProgramPlacesTest : public QObject
{
    Q_OBJECT
  private slots:
    void init();
    void cleanup();
    void writableFolderKeepsBesideExecutable();
    void readOnlyFolderUsesOperatorsPlaces();
    void readOnlyFolderWithoutAdministratorFile();

  private:
    // Held by pointer so that each `init` gets a fresh folder and `cleanup` deletes it.
    std::unique_ptr<QTemporaryDir> m_root;
    QString m_exe, m_home;
};

void ProgramPlacesTest::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    // Reachable for the unprivileged child: the build copy read-only, the home its own.
    QFile::setPermissions(m_root->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                              QFileDevice::ExeOther);
    m_exe = m_root->filePath("bin");
    m_home = m_root->filePath("home");
    QVERIFY(QDir().mkpath(m_exe));
    QVERIFY(QDir().mkpath(m_home));
    // The unprivileged child must be able to create the config and cache folders below home.
    if (geteuid() == 0)
        QCOMPARE(chown(m_home.toLocal8Bit().constData(), 65534, 65534), 0);
    // Points the per-user places into the test's home, so the checks can name exact paths.
    qputenv("XDG_CONFIG_HOME", (m_home + "/config").toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (m_home + "/cache").toLocal8Bit());
}

void ProgramPlacesTest::cleanup()
{
    // Tests leave "bin" read-only, and the temporary folder could not delete its contents
    // otherwise.
    QFile::setPermissions(m_exe, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_root.reset();
}

void ProgramPlacesTest::writableFolderKeepsBesideExecutable()
{
    const ProgramPlaces places = programPlaces(m_exe);
    QVERIFY(!places.perUser);
    QCOMPARE(places.settingsFile, m_exe + "/OPTION.INI");
    QCOMPARE(places.tempFolder, m_exe + "/Temp");
    // A writable executable folder must leave the per-user places untouched.
    QVERIFY(!QFileInfo::exists(m_home + "/config"));
}

void ProgramPlacesTest::readOnlyFolderUsesOperatorsPlaces()
{
    writeFile(m_exe + "/OPTION.INI", "[OPTION]\nBRIGHT=55\nCONTRAST=-5\n");
    QFile::setPermissions(m_exe, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                     QFileDevice::ExeOther);
    const QString config = m_home + "/config/digitizer/OPTION.INI";
    const QString failure = asOperator([&]() -> QString {
        const ProgramPlaces first = programPlaces(m_exe);
        if (!first.perUser || first.settingsFile != config ||
            first.tempFolder != m_home + "/cache/digitizer/Temp")
            return "places: " + first.settingsFile + " " + first.tempFolder;
        if (readFile(config) != "[OPTION]\nBRIGHT=55\nCONTRAST=-5\n")
            return "not seeded: " + QString::fromUtf8(readFile(config));
        // The operator's own values from then on: the administrator's file is copied once.
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly) || file.write("[OPTION]\nBRIGHT=1\n") < 0)
            return "operator cannot write the settings";
        file.close();
        // A second call must leave the operator's edited copy as it is.
        programPlaces(m_exe);
        if (readFile(config) != "[OPTION]\nBRIGHT=1\n")
            return "seeded again";
        return QString();
    });
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    // Seeding copies the administrator's file and never changes it.
    QCOMPARE(readFile(m_exe + "/OPTION.INI"), QByteArray("[OPTION]\nBRIGHT=55\nCONTRAST=-5\n"));
}

void ProgramPlacesTest::readOnlyFolderWithoutAdministratorFile()
{
    QFile::setPermissions(m_exe, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                     QFileDevice::ExeOther);
    const QString failure = asOperator([&]() -> QString {
        const ProgramPlaces places = programPlaces(m_exe);
        if (!places.perUser)
            return QStringLiteral("kept beside a read-only executable");
        // With no administrator file to copy, nothing is seeded.
        if (QFileInfo::exists(places.settingsFile))
            return QStringLiteral("a settings file appeared");
        return QString();
    });
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

QTEST_GUILESS_MAIN(ProgramPlacesTest)
#include "test_programplaces.moc"

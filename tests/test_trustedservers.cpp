/*
 * Checks, with Qt Test, how serverOrigin reduces an address to a lowercase scheme, a lowercase
 * host and an explicit port, and how TrustedServers answers isTrusted and accept from two
 * line-based list files. The first file passed is read for entries, and accept appends an origin
 * line to the second. Each case builds its own files in a fresh QTemporaryDir, so no case sees the
 * lists of another, and a new TrustedServers reads the lists again from disk.
 */
#include "core/session/TrustedServers.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using dz::serverOrigin;
using dz::TrustedServers;

class TrustedServersTest : public QObject
{
    Q_OBJECT
  private slots:
    void origin_data();
    void origin();
    void administratorList_data();
    void administratorList();
    void acceptedOnce();
    void nothingToAccept();
};

void TrustedServersTest::origin_data()
{
    // Each row gives an address and the origin expected for it; an empty origin column means the
    // address has no origin.
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("origin");
    // Default ports are written out, so an address with or without :80 gives the same origin.
    // Path, query, fragment and user info are dropped, and the scheme and host are lowercased.
    QTest::newRow("default http port") << "http://dms.example/app/"
                                       << "http://dms.example:80";
    QTest::newRow("default https port") << "HTTPS://DMS.Example"
                                        << "https://dms.example:443";
    QTest::newRow("given port") << "http://dms.example:8080/x?y#z"
                                << "http://dms.example:8080";
    QTest::newRow("user info dropped") << "http://u:p@dms.example/"
                                       << "http://dms.example:80";
    // An IPv6 host keeps its brackets in the origin.
    QTest::newRow("ip v6") << "http://[::1]:9/"
                           << "http://[::1]:9";
    // A missing scheme, a missing host and an empty string all give an empty origin.
    QTest::newRow("no scheme") << "dms.example/app"
                               << "";
    QTest::newRow("no host") << "file:///etc/passwd"
                             << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TrustedServersTest::origin()
{
    QFETCH(QString, address);
    QFETCH(QString, origin);
    QCOMPARE(serverOrigin(address), origin);
}

void TrustedServersTest::administratorList_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("trusted");
    QTest::newRow("listed with path") << "http://dms.example/app/" << true;
    QTest::newRow("default port spelled out") << "http://dms.example:80" << true;
    QTest::newRow("host in capitals") << "http://DMS.EXAMPLE/other" << true;
    QTest::newRow("other scheme") << "https://dms.example/" << false;
    QTest::newRow("other port") << "http://dms.example:8080/" << false;
    QTest::newRow("other host") << "http://dms.example.evil/" << false;
    QTest::newRow("second line") << "https://archive.example:8443/" << true;
    QTest::newRow("commented out") << "http://old.example/" << false;
    QTest::newRow("bare host line gives nothing") << "http://bare.example/" << false;
    QTest::newRow("no server") << "dms.example" << false;
}

void TrustedServersTest::administratorList()
{
    QFETCH(QString, address);
    QFETCH(bool, trusted);
    QTemporaryDir dir;
    QFile list(dir.filePath("trusted-hosts"));
    QVERIFY(list.open(QIODevice::WriteOnly));
    // The list mixes CRLF and LF endings and has a blank line. It also holds a line with
    // surrounding spaces and a trailing slash, a '#' line, and a bare host without a scheme, which
    // gives no entry.
    list.write(
        "http://dms.example\r\n\n  https://archive.example:8443/  \n# http://old.example\nbare.example\n");
    list.close();
    // The second list lies in a folder that does not exist, so only the first file supplies
    // entries here.
    const TrustedServers servers(list.fileName(), dir.filePath("user/trusted-hosts"));
    QCOMPARE(servers.isTrusted(address), trusted);
}

void TrustedServersTest::acceptedOnce()
{
    QTemporaryDir dir;
    const QString operatorList = dir.filePath("config/digitizer/trusted-hosts");
    const TrustedServers servers(dir.filePath("missing"), operatorList);
    // The query holds a value that must not reach the list; only the origin is written.
    const QString address = QStringLiteral("http://dms.example:8080/app/?id=SECRET");
    QVERIFY(!servers.isTrusted(address));
    QVERIFY(servers.accept(address));
    QVERIFY(servers.isTrusted(QStringLiteral("http://dms.example:8080/")));
    // Trust is granted per origin, so the same host on its default port stays untrusted.
    QVERIFY(!servers.isTrusted(QStringLiteral("http://dms.example/")));
    // A later start reads the list afresh.
    QVERIFY(TrustedServers(dir.filePath("missing"), operatorList).isTrusted(address));
    // accept created the missing config/digitizer folders and wrote one line that holds the origin
    // alone.
    QFile file(operatorList);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("http://dms.example:8080\n"));
}

void TrustedServersTest::nothingToAccept()
{
    QTemporaryDir dir;
    const QString operatorList = dir.filePath("trusted-hosts");
    const TrustedServers servers(dir.filePath("missing"), operatorList);
    // An address without a scheme has no origin, so accept refuses it and creates no file.
    QVERIFY(!servers.accept(QStringLiteral("dms.example")));
    QVERIFY(!QFile::exists(operatorList));
    // A folder where the list should be: the list cannot be written.
    const TrustedServers blocked(dir.filePath("missing"), dir.path());
    QVERIFY(!blocked.accept(QStringLiteral("http://dms.example/")));
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, which is enough because no window is
// involved.
QTEST_GUILESS_MAIN(TrustedServersTest)
#include "test_trustedservers.moc"

/*
 * Table-driven checks of dz::findSwitch: for each argument list and switch name, whether the
 * switch is found and what value it yields. The rows fix the parsing rules: a '-' or '/' prefix,
 * case folding of ASCII letters only, a value either attached after the name (one optional colon
 * dropped) or taken from the next argument unless that starts with '-' or '/', and the first match
 * winning.
 */
#include "core/session/CommandLine.h"

#include <QTest>

using dz::findSwitch;

class CommandLineTest : public QObject
{
    Q_OBJECT
  private slots:
    void switches_data();
    void switches();
};

void CommandLineTest::switches_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("value");

    const QString url = QStringLiteral("http://srv:8080/dms");
    QTest::newRow("none") << QStringList{} << "host" << false << QString();
    QTest::newRow("next argument") << QStringList{"-host", url} << "host" << true << url;
    QTest::newRow("slash prefix") << QStringList{"/host", url} << "host" << true << url;
    QTest::newRow("capitals") << QStringList{"-HOST", url} << "host" << true << url;
    QTest::newRow("mixed case") << QStringList{"/HoSt", url} << "host" << true << url;
    QTest::newRow("colon appended") << QStringList{"-host:" + url} << "host" << true << url;
    // Only the first colon after the name is dropped, so "-host::x" yields ":x".
    QTest::newRow("only one colon dropped") << QStringList{"-host::x"} << "host" << true << ":x";
    // An equals sign is no separator and stays at the front of the value.
    QTest::newRow("equals belongs to value") << QStringList{"-host=" + url} << "host" << true << "=" + url;
    // An attached colon with nothing after it gives an empty value; the next argument is not
    // taken.
    QTest::newRow("empty after colon") << QStringList{"-host:", url} << "host" << true << QString();
    QTest::newRow("last argument") << QStringList{"-docId", "7", "-host"} << "host" << true << QString();
    QTest::newRow("followed by switch") << QStringList{"-host", "-docId", "7"} << "host" << true << QString();
    QTest::newRow("followed by slash") << QStringList{"-host", "/x"} << "host" << true << QString();
    QTest::newRow("first match wins") << QStringList{"-host", "a", "-host", "b"} << "host" << true << "a";
    // The name is matched as a prefix and the rest of the argument is the value, even without a
    // colon.
    QTest::newRow("prefix rest is value") << QStringList{"-idabc"} << "id" << true << "abc";
    // "docId" does not begin with "id", so the name must follow the prefix character directly.
    QTest::newRow("id matches docId? no") << QStringList{"-docId", "5"} << "id" << false << QString();
    QTest::newRow("no prefix char") << QStringList{"host", url} << "host" << false << QString();
    QTest::newRow("trailing slash kept")
        << QStringList{"-host", "http://a/"} << "host" << true << "http://a/";
    QTest::newRow("docId case-insensitive") << QStringList{"/DOCID:42"} << "docId" << true << "42";
    // Only ASCII letters fold: the Kelvin sign is not "k".
    QTest::newRow("non-ascii not folded")
        << QStringList{QStringLiteral("-\u212Aey"), "v"} << "key" << false << QString();
    QTest::newRow("unmatched ignored") << QStringList{"-foo", "-id", "s1"} << "id" << true << "s1";
    // A lone "-" matches nothing and does not stop the search.
    QTest::newRow("bare dash") << QStringList{"-", "-id", "s1"} << "id" << true << "s1";
}

void CommandLineTest::switches()
{
    QFETCH(QStringList, args);
    QFETCH(QString, name);
    QFETCH(bool, present);
    QFETCH(QString, value);
    const auto result = findSwitch(args, name);
    QCOMPARE(result.present, present);
    QCOMPARE(result.value, value);
}

QTEST_GUILESS_MAIN(CommandLineTest)
#include "test_commandline.moc"

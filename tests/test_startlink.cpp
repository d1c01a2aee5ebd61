/*
 * Table-driven tests of the start link parser and of how link values merge with command-line
 * switches. link() feeds one argument to parseStartLink. It checks that a value comes back only
 * for the digitizer scheme with the open action, and that host, docId and id are each
 * percent-decoded, empty or left unset. startValues() feeds a whole argument list to
 * readStartValues. It checks which source wins for each value, and the two flags that say whether
 * a host was given at all and whether it came from the link.
 */
#include "core/session/StartLink.h"

#include <QTest>

using dz::LinkValues;
using dz::parseStartLink;
using dz::readStartValues;

// Registers std::optional<QString> with the meta-type system so the QTest data columns and QFETCH
// below can carry it.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace
{
// An absent key; compared against set(""), it keeps "not in the link" apart from "present with an
// empty value".
const std::optional<QString> unset;
// Builds the expected value from UTF-8 source text, so rows with non-ASCII text, such as the utf-8
// row, compare against the decoded link value.
std::optional<QString> set(const char *text)
{
    return QString::fromUtf8(text);
}
} // namespace

class StartLinkTest : public QObject
{
    Q_OBJECT
  private slots:
    void link_data();
    void link();
    void startValues_data();
    void startValues();
};

void StartLinkTest::link_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<bool>("isLink");
    QTest::addColumn<std::optional<QString>>("host");
    QTest::addColumn<std::optional<QString>>("docId");
    QTest::addColumn<std::optional<QString>>("sessionId");

    // Every value is percent-encoded: %3A, %2F, %20, %2B and %3D must come back as ':', '/', ' ',
    // '+' and '='.
    QTest::newRow("all three encoded")
        << "digitizer://open?host=http%3A%2F%2Fdms.example%3A8080%2Fapp%2F&docId=47%2011&id=A%2BB%3D" << true
        << set("http://dms.example:8080/app/") << set("47 11") << set("A+B=");
    QTest::newRow("plain values") << "digitizer://open?host=http://h/&docId=7&id=s1" << true
                                  << set("http://h/") << set("7") << set("s1");
    QTest::newRow("utf-8 value") << "digitizer://open?host=h&docId=%E6%A1%A3%E6%A1%88" << true << set("h")
                                 << set("档案") << unset;
    // A literal '+' stays a plus rather than becoming a space, as it would under form decoding.
    QTest::newRow("plus stays plus") << "digitizer://open?host=h&id=a+b" << true << set("h") << unset
                                     << set("a+b");
    QTest::newRow("slash before query") << "digitizer://open/?host=h" << true << set("h") << unset << unset;
    QTest::newRow("scheme and action in capitals")
        << "DIGITIZER://Open?host=h" << true << set("h") << unset << unset;
    QTest::newRow("keys without regard to case")
        << "digitizer://open?HOST=h&DOCID=5&Id=s" << true << set("h") << set("5") << set("s");
    // Keys match only as whole words: hostname, docIdx and idle set nothing, yet the argument
    // still counts as a link.
    QTest::newRow("key is not a prefix")
        << "digitizer://open?hostname=x&docIdx=1&idle=2" << true << unset << unset << unset;
    // The key is decoded before it is matched, so an escaped letter still names host.
    QTest::newRow("encoded key") << "digitizer://open?%68ost=h" << true << set("h") << unset << unset;
    QTest::newRow("first of a key wins")
        << "digitizer://open?host=a&host=b" << true << set("a") << unset << unset;
    QTest::newRow("unknown keys ignored")
        << "digitizer://open?x=1&host=h&&=v&y" << true << set("h") << unset << unset;
    // A key with '=' and nothing after it, or with no '=' at all as id has here, gives an empty
    // value, not an unset one.
    QTest::newRow("empty values") << "digitizer://open?host=&docId=&id" << true << set("") << set("")
                                  << set("");
    QTest::newRow("missing host") << "digitizer://open?docId=7&id=s" << true << unset << set("7") << set("s");
    QTest::newRow("no query") << "digitizer://open" << true << unset << unset << unset;
    QTest::newRow("fragment dropped") << "digitizer://open?host=h#id=s" << true << set("h") << unset << unset;
    // Escapes that are not two hex digits stay in the value as written instead of failing the
    // parse.
    QTest::newRow("bad escapes kept")
        << "digitizer://open?host=h%zz%4&id=%" << true << set("h%zz%4") << unset << set("%");
    QTest::newRow("other action") << "digitizer://delete?host=h" << false << unset << unset << unset;
    // The action must equal open as a whole word; a longer word is not a link.
    QTest::newRow("longer action") << "digitizer://opener?host=h" << false << unset << unset << unset;
    QTest::newRow("other scheme") << "https://open?host=h" << false << unset << unset << unset;
    // The scheme must match from the start of the argument.
    QTest::newRow("scheme as suffix") << "xdigitizer://open?host=h" << false << unset << unset << unset;
    QTest::newRow("no slashes") << "digitizer:open?host=h" << false << unset << unset << unset;
    // A command-line switch is not a link.
    QTest::newRow("a switch") << "-host" << false << unset << unset << unset;
}

void StartLinkTest::link()
{
    QFETCH(QString, argument);
    QFETCH(bool, isLink);
    QFETCH(std::optional<QString>, host);
    QFETCH(std::optional<QString>, docId);
    QFETCH(std::optional<QString>, sessionId);
    const std::optional<LinkValues> values = parseStartLink(argument);
    // Whether a link was recognized must match; rows that are not links carry unset columns that
    // are never compared.
    QCOMPARE(values.has_value(), isLink);
    if (!values)
        return;
    QCOMPARE(values->host, host);
    QCOMPARE(values->docId, docId);
    QCOMPARE(values->sessionId, sessionId);
}

void StartLinkTest::startValues_data()
{
    QTest::addColumn<QStringList>("args");
    // True when a host was supplied by either a switch or the link, even an empty one.
    QTest::addColumn<bool>("hostGiven");
    // True only when the host that ended up in the session came from the link rather than from a
    // switch.
    QTest::addColumn<bool>("hostFromLink");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("docId");
    QTest::addColumn<QString>("sessionId");

    const QString link = QStringLiteral("digitizer://open?host=http%3A%2F%2Fweb%2F&docId=L1&id=LS");
    // Switches in this form take their value from the following argument.
    QTest::newRow("switches only") << QStringList{"-host", "http://cmd/", "-docId", "C1", "-id", "CS"} << true
                                   << false << "http://cmd/"
                                   << "C1"
                                   << "CS";
    QTest::newRow("link only") << QStringList{link} << true << true << "http://web/"
                               << "L1"
                               << "LS";
    // A switch overrides the link's value for its key even when it comes after the link; the other
    // two keys still come from the link.
    QTest::newRow("switch host wins")
        << QStringList{link, "-host", "http://cmd/"} << true << false << "http://cmd/"
        << "L1"
        << "LS";
    // Another switch form: a leading slash, a colon before the value and the name in lower case.
    // It wins even though it comes before the link.
    QTest::newRow("switch docId wins") << QStringList{"/docid:C1", link} << true << true << "http://web/"
                                       << "C1"
                                       << "LS";
    // An empty switch value still overrides, clearing the link's id.
    QTest::newRow("empty switch wins") << QStringList{link, "-id:"} << true << true << "http://web/"
                                       << "L1"
                                       << "";
    // A trailing -host with no value counts as a host switch with an empty value, so hostGiven
    // stays true while hostFromLink turns false.
    QTest::newRow("host switch without value wins") << QStringList{link, "-host"} << true << false << ""
                                                    << "L1"
                                                    << "LS";
    // Only the first link is read: the second one's host and docId are ignored, so no host is
    // given.
    QTest::newRow("first link counts")
        << QStringList{"digitizer://open?docId=A", "digitizer://open?host=h&docId=B"} << false << false << ""
        << "A"
        << "";
    // A link without host still supplies docId and id.
    QTest::newRow("link without host") << QStringList{"digitizer://open?docId=7&id=s"} << false << false << ""
                                       << "7"
                                       << "s";
    // A scheme that merely ends in digitizer is not taken as a link.
    QTest::newRow("other scheme ignored")
        << QStringList{"web+digitizer://open?host=h"} << false << false << ""
        << ""
        << "";
    QTest::newRow("nothing") << QStringList{} << false << false << ""
                             << ""
                             << "";
}

void StartLinkTest::startValues()
{
    QFETCH(QStringList, args);
    QFETCH(bool, hostGiven);
    QFETCH(bool, hostFromLink);
    QFETCH(QString, host);
    QFETCH(QString, docId);
    QFETCH(QString, sessionId);
    // Values that no source supplies come back as empty strings.
    const dz::StartValues values = readStartValues(args);
    QCOMPARE(values.hostGiven, hostGiven);
    QCOMPARE(values.hostFromLink, hostFromLink);
    QCOMPARE(values.session.host, host);
    QCOMPARE(values.session.docId, docId);
    QCOMPARE(values.session.sessionId, sessionId);
}

// No widgets are involved, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(StartLinkTest)
#include "test_startlink.moc"

// The upload module against real loopback servers: the request as it arrives byte for
// byte, the multipart body as an independent MIME parser reads it, the handling of the
// server's answers, transport failures, and the progress percentage.
#include "core/common/Error.h"
#include "core/upload/UploadClient.h"
#include "support/UploadTestServer.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QTimer>

#include <QUrl>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using dz::UploadClient;
using dz::test::UploadTestServer;
using WorkMode = UploadClient::WorkMode;

namespace
{

// The session id every configured upload sends. Its distinctive value lets the transport and
// server-log checks search error texts and logs for it.
constexpr char kSession[] = "S3cr3tSession42";

// Deterministic filler: the same size and seed always give the same bytes, so a failing case
// reruns with identical content. Each byte is drawn from 0 to 255.
QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QRandomGenerator rng(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (auto &b : bytes)
        b = static_cast<char>(rng.bounded(256));
    return bytes;
}

// A PDF-looking file whose body holds every byte value, line breaks and a fake boundary.
QByteArray pdfFixture()
{
    // The PDF header lets the document server accept the fixture as a PDF. The loop then adds
    // every byte value from 0 to 255, so NUL, CR and LF inside the file part must pass through the
    // multipart encoding unchanged.
    QByteArray bytes = "%PDF-1.4\r\n";
    for (int i = 0; i < 256; ++i)
        bytes.append(static_cast<char>(i));
    // Dashes and bare line breaks resemble boundary lines inside the content. The 70000 random
    // bytes then take the file past a single 64 KiB block.
    bytes += "\r\n--------\r\n\n\r";
    bytes += randomBytes(70000, 7);
    bytes += "%%EOF\n";
    return bytes;
}

// Writes a fixture and returns its full path. A failed open or a short write aborts the whole run
// with qFatal, because every later check would compare against a file that is not there.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write fixture %s", qPrintable(path));
    return path;
}

// Returns the value of the first header field whose name matches exactly, case included, or an
// empty array when none does. This is why "cookie" and "Cookie" are looked up separately in
// sessionCookie.
QByteArray headerValue(const QByteArray &head, const QByteArray &name)
{
    for (const auto &[n, v] : dz::test::uploadHeaderFields(head))
        if (n == name)
            return v;
    return {};
}

// The case-blind counterpart of headerValue: the lowercase cookie line and a capitalised Cookie
// line both count toward the total.
int countHeaders(const QByteArray &head, const QByteArray &nameAnyCase)
{
    int n = 0;
    for (const auto &field : dz::test::uploadHeaderFields(head))
        if (field.first.toLower() == nameAnyCase.toLower())
            ++n;
    return n;
}

// The body as Python's MIME parser reads it.
QJsonObject parseMultipart(const QByteArray &contentType, const QByteArray &body, const QTemporaryDir &dir)
{
    // The body goes through a file because it can hold any byte. The script receives the
    // Content-Type, which carries the boundary, and the body's path, and its JSON output is
    // returned. A python3 that fails to start, a run longer than 30 s or a nonzero exit stops the
    // run and shows the script's stderr.
    const QString bodyPath = writeFile(dir, QStringLiteral("captured-body.bin"), body);
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral(DZ_SOURCE_DIR "/tests/upload/check_multipart.py"),
                                             QString::fromLatin1(contentType), bodyPath});
    if (!python.waitForFinished(30000) || python.exitCode() != 0)
        qFatal("multipart checker failed: %s", python.readAllStandardError().constData());
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

// Starts the document server built with the program; returns its base address, or an
// empty string when it did not start.
QString startDocServer(QProcess &server, const QString &store, const QStringList &extra = {})
{
    // A missing server binary stops the whole run, since every document-server case depends on it.
    const QString binary = QStringLiteral(DZ_BINARY_DIR "/server/docserver");
    if (!QFile::exists(binary))
        qFatal("build the docserver target first");
    // Port 0 leaves the choice of a free port to the server, which reports the port in the first
    // line it prints.
    server.start(binary, QStringList{"--port", "0", "--store", store} + extra);
    if (!server.waitForReadyRead(10000))
        return {};
    // The loopback address with its port is cut from that first line. When no line arrives within
    // 10 s, or the line has no such address, the result is empty and the callers' QVERIFY fails.
    const auto match = QRegularExpression(QStringLiteral("http://127\\.0\\.0\\.1:\\d+"))
                           .match(QString::fromUtf8(server.readLine()));
    return match.captured(0);
}

// Lists every file under root at any depth, hidden ones included, as paths relative to root.
// Folders are not listed, so a store holding only empty folders gives an empty list. The order
// follows the iterator, so callers that compare several entries sort them first.
QStringList filesBelow(const QString &root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(root).relativeFilePath(it.next()));
    return files;
}

} // namespace

// Each slot builds its own UploadClient and its own server. The only state shared across slots is
// m_dir for fixture files and m_answers, which init clears before every run.
class TestUpload : public QObject
{
    Q_OBJECT

  private:
    QTemporaryDir m_dir;
    QStringList m_answers; // what the successful uploads returned for the operator

    // Sets the three values every upload needs. The defaults give document id 1001 and kSession,
    // and callers pass an empty QString to try an empty session id.
    void configure(UploadClient &dm, const QString &host, const QString &docId = QStringLiteral("1001"),
                   const QString &session = QString::fromLatin1(kSession))
    {
        dm.setHost(host);
        dm.setDocId(docId);
        dm.setSessionId(session);
    }

    // Runs an upload that is expected to succeed and records the answer it returns.
    bool upload(UploadClient &dm, const QString &file)
    {
        // If uploadFile throws, the exception leaves the slot and the case fails, so m_answers
        // holds only the answers of uploads that completed.
        m_answers.append(dm.uploadFile(file));
        return true;
    }

    // The answer of an upload, or its error text.
    static QString uploadOrError(UploadClient &dm, const QString &file)
    {
        // Lets a case compare either a success text or an error text with a single QCOMPARE when
        // the outcome depends on the data row.
        try {
            return dm.uploadFile(file);
        } catch (const dz::Error &e) {
            return e.message();
        }
    }

    // Runs an upload that is expected to fail; returns the error text.
    QString failingUpload(UploadClient &dm, const QString &file)
    {
        try {
            dm.uploadFile(file);
        } catch (const dz::Error &e) {
            return e.message();
        }
        // Reached only when uploadFile returned normally. This text never equals an expected
        // error, so the caller's comparison fails and shows it.
        return QStringLiteral("<no error>");
    }

  private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    // init runs before every slot and every data row, so m_answers.size() counts only the uploads
    // of the current row.
    void init() { m_answers.clear(); }

    void progressPercentage_data()
    {
        QTest::addColumn<qint64>("max");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<int>("per");
        // Halves go to the even neighbour: 1 of 8 is 12.5 and reports 12, 3 of 8 is 37.5 and
        // reports 38.
        QTest::newRow("1 of 8 is 12.5, even neighbour") << qint64(8) << qint64(1) << 12;
        QTest::newRow("3 of 8 is 37.5, even neighbour") << qint64(8) << qint64(3) << 38;
        QTest::newRow("8 of 8") << qint64(8) << qint64(8) << 100;
        // 1 of 200 is 0.5 and rounds down to the even 0, while 3 of 200 is 1.5 and rounds up to
        // the even 2.
        QTest::newRow("1 of 200 is 0.5") << qint64(200) << qint64(1) << 0;
        QTest::newRow("3 of 200 is 1.5") << qint64(200) << qint64(3) << 2;
        // A zero maximum must give 0 instead of dividing by zero.
        QTest::newRow("nothing announced") << qint64(0) << qint64(5) << 0;
        // 6000000000 does not fit in 32 bits, so the counts must stay 64-bit through the division;
        // 3000000000 of it is exactly 50.
        QTest::newRow("beyond 2^32 bytes") << qint64(6000000000) << qint64(3000000000) << 50;
    }
    // One Write step of count bytes after workBegin announced max must fire the handler exactly
    // once, with the rounded percentage.
    void progressPercentage()
    {
        QFETCH(qint64, max);
        QFETCH(qint64, count);
        QFETCH(int, per);
        UploadClient dm;
        QList<int> fired;
        dm.setSendProgressHandler([&](int p) { fired.append(p); });
        dm.workBegin(WorkMode::Write, max);
        QCOMPARE(dm.workMax(), max);
        dm.work(WorkMode::Write, count);
        QCOMPARE(fired, QList<int>{per});
    }

    void progressIgnoresReading()
    {
        UploadClient dm;
        QList<int> fired;
        dm.work(WorkMode::Write, 3); // no handler yet: nothing to call, no crash
        dm.setSendProgressHandler([&](int p) { fired.append(p); });
        dm.workBegin(WorkMode::Write, 8);
        // A Read begin must not replace the Write maximum of 8, and Read work must fire nothing.
        // Only the later Write of 4 bytes fires the handler, and 4 of 8 gives 50.
        dm.workBegin(WorkMode::Read, 1000);
        dm.work(WorkMode::Read, 4);
        QCOMPARE(dm.workMax(), qint64(8));
        QVERIFY(fired.isEmpty());
        dm.work(WorkMode::Write, 4);
        QCOMPARE(fired, QList<int>{50});
    }

    // The request line and every header, field by field, with a host ending in "/".
    void requestHeaders()
    {
        UploadTestServer server;
        UploadClient dm;
        // The trailing slash on the host is kept, so appending the action path produces the
        // doubled slash the request line check expects.
        configure(dm, server.baseUrl() + QLatin1Char('/'));
        const QString file =
            writeFile(m_dir, QStringLiteral("ABCDEF0123456789ABCDEF0123456789.pdf"), pdfFixture());
        QVERIFY(upload(dm, file));

        const auto requests = server.requests();
        QCOMPARE(requests.size(), 1);
        const QByteArray head = requests[0].head;
        // The request goes out as HTTP/1.0, with the host's path followed by /FileUploadAction.do.
        QCOMPARE(head.left(head.indexOf("\r\n")), QByteArray("POST //FileUploadAction.do HTTP/1.0"));

        const QByteArray contentType = headerValue(head, "Content-Type");
        // The boundary is eight dashes followed by fifteen digits; multipartBody shows that the
        // digits are the local time of the upload.
        QVERIFY2(QRegularExpression(QStringLiteral("^multipart/form-data; boundary=--------\\d{15}$"))
                     .match(QString::fromLatin1(contentType))
                     .hasMatch(),
                 contentType.constData());
        // The request must carry exactly these seven fields and no others. The lowercase cookie
        // name is part of the expected wire form, and Content-Length must equal the body the
        // server received.
        QList<QPair<QByteArray, QByteArray>> expected = {
            {"Host", "127.0.0.1:" + QByteArray::number(server.port())},
            {"Connection", "keep-alive"},
            {"Content-Type", contentType},
            {"Content-Length", QByteArray::number(requests[0].body.size())},
            {"Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"},
            {"User-Agent", "Mozilla/3.0 (compatible; Indy Library)"},
            {"cookie", QByteArray("JSESSIONID=") + kSession},
        };
        auto actual = dz::test::uploadHeaderFields(head);
        // Sorting both lists by name makes the comparison independent of the order in which the
        // client writes the fields. A missing, extra or duplicated field still makes the lists
        // differ.
        auto byName = [](const auto &a, const auto &b) { return a.first < b.first; };
        std::sort(expected.begin(), expected.end(), byName);
        std::sort(actual.begin(), actual.end(), byName);
        QCOMPARE(actual, expected);
        // The server's count of body bytes must match the body it kept, so none of the
        // Content-Length was left unread.
        QCOMPARE(requests[0].bodyBytes, qint64(requests[0].body.size()));

        QCOMPARE(m_answers.size(), 1);
        // The test server's default reply must be read as a success, which the client reports with
        // its fixed success text.
        QCOMPARE(m_answers[0], QStringLiteral("保存成功"));
    }

    // The body as an independent MIME parser sees it.
    void multipartBody_data()
    {
        QTest::addColumn<QString>("docId");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("docIdEncoded");
        QTest::newRow("plain id") << QStringLiteral("1001") << QStringLiteral("0A1B.pdf")
                                  << QByteArray("1001");
        // An empty id must still produce a docID part, with nothing between its header block and
        // the next delimiter.
        QTest::newRow("empty id") << QString() << QStringLiteral("x.pdf") << QByteArray();
        // '=' becomes =3D, and é becomes =E9, its single Latin-1 byte, since the part declares no
        // charset. The trailing space becomes =20 because a quoted-printable line may not end in
        // whitespace.
        QTest::newRow("id needing quoted-printable")
            << QStringLiteral("a=b é ") << QStringLiteral("doc.pdf") << QByteArray("a=3Db =E9=20");
        // A quoted-printable line holds at most 76 characters. So the first line is 75 digits plus
        // the soft-break '=', and the remaining 25 digits follow after CRLF.
        QTest::newRow("long id gets soft breaks") << QString(100, QLatin1Char('7')) << QStringLiteral("l.pdf")
                                                  << QByteArray(75, '7') + "=\r\n" + QByteArray(25, '7');
    }
    void multipartBody()
    {
        QFETCH(QString, docId);
        QFETCH(QString, fileName);
        QFETCH(QByteArray, docIdEncoded);
        UploadTestServer server;
        UploadClient dm;
        configure(dm, server.baseUrl(), docId);
        const QByteArray content = pdfFixture();
        const QString file = writeFile(m_dir, fileName, content);
        // The clock readings taken before and after the upload bound the time that the boundary
        // digits must encode.
        const QDateTime before = QDateTime::currentDateTime();
        QVERIFY(upload(dm, file));
        const QDateTime after = QDateTime::currentDateTime();

        const auto request = server.requests().value(0);
        const QByteArray contentType = headerValue(request.head, "Content-Type");
        // A parser independent of the client's own code checks the framing. An empty defects list
        // means it read the body without complaint.
        const QJsonObject parsed = parseMultipart(contentType, request.body, m_dir);
        QVERIFY(parsed.value("multipart").toBool());
        QCOMPARE(parsed.value("defects").toArray().size(), 0);

        // The boundary is the local time of the upload.
        const QString boundary = parsed.value("boundary").toString();
        QVERIFY(boundary.startsWith(QLatin1String("--------")));
        // The fifteen digits follow the pattern MMddyyHHmmsszzz: month, day, two-digit year, time
        // and milliseconds.
        const QDateTime stamp = QDateTime::fromString(boundary.mid(8), QStringLiteral("MMddyyHHmmsszzz"))
                                    .addYears(100); // two-digit years parse into the 1900s
        // The stamp must fall inside the upload's own interval, with one millisecond of slack on
        // either side.
        QVERIFY2(stamp >= before.addMSecs(-1) && stamp <= after.addMSecs(1), qPrintable(boundary));

        const QJsonArray parts = parsed.value("parts").toArray();
        // There must be exactly three parts, in a fixed order: the file, then docID, then type.
        QCOMPARE(parts.size(), 3);
        const QJsonObject files = parts[0].toObject();
        QCOMPARE(files.value("name").toString(), QStringLiteral("files"));
        QCOMPARE(files.value("filename").toString(), fileName);
        QCOMPARE(files.value("content_type").toString(), QStringLiteral("application/pdf"));
        QCOMPARE(files.value("cte").toString(), QStringLiteral("binary"));
        // Size and SHA-256 of the decoded file part show that every byte of the fixture arrived
        // unchanged, the NULs and fake boundaries included.
        QCOMPARE(files.value("size").toInteger(), content.size());
        QCOMPARE(files.value("sha256").toString(),
                 QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex()));

        const struct {
            const char *name;
            QString value;
        } textParts[] = {{"docID", docId}, {"type", QStringLiteral("1")}};
        // Parts 1 and 2 are the text parts. Each must have no filename, text/plain as its type,
        // quoted-printable as its encoding and exactly three headers, and it must decode back to
        // the expected value.
        for (int i = 0; i < 2; ++i) {
            const QJsonObject part = parts[i + 1].toObject();
            QCOMPARE(part.value("name").toString(), QLatin1String(textParts[i].name));
            QCOMPARE(part.value("filename").toString(), QString());
            QCOMPARE(part.value("content_type").toString(), QStringLiteral("text/plain"));
            QCOMPARE(part.value("cte").toString(), QStringLiteral("quoted-printable"));
            QCOMPARE(part.value("text").toString(), textParts[i].value);
            const QJsonArray headers = part.value("headers").toArray();
            QCOMPARE(headers.size(), 3);
            QCOMPARE(headers[1].toArray()[1].toString(), QStringLiteral("text/plain")); // no charset
        }
        // Wire form of the text parts and the closing delimiter.
        const QByteArray b = boundary.toLatin1();
        // The parser only reports decoded text, so the raw body is searched for the encoded id
        // from the data row. The docID part is followed by an ordinary delimiter, not the closing
        // one.
        QVERIFY(request.body.contains("Content-Transfer-Encoding: quoted-printable\r\n\r\n" + docIdEncoded +
                                      "\r\n--" + b + "\r\n"));
        // The body ends with the closing delimiter, its two trailing dashes and a final CRLF.
        QVERIFY(request.body.endsWith("\r\n--" + b + "--\r\n"));
    }

    // The session cookie line goes once with every request, even empty; cookies the
    // server set come back in a separate "Cookie" line on later uploads.
    void sessionCookie()
    {
        UploadTestServer server;
        // The first reply sets a cookie and the second is a plain success. Any Cookie line in the
        // second request can therefore only come from the first reply.
        server.setReplies({UploadTestServer::response(200, "OK", "application/json", R"({"code":"0"})",
                                                      "Set-Cookie: ROUTE=node7; Path=/\r\n"),
                           UploadTestServer::jsonResponse(R"({"code":"0"})")});
        UploadClient dm;
        // An empty session id must still produce the cookie line, with nothing after the equals
        // sign.
        configure(dm, server.baseUrl(), QStringLiteral("5"), QString());
        const QString file = writeFile(m_dir, QStringLiteral("c.pdf"), "%PDF-1.4 small");
        QVERIFY(upload(dm, file));
        QVERIFY(upload(dm, file));

        const auto requests = server.requests();
        QCOMPARE(requests.size(), 2);
        // Two uploads use two connections: despite the keep-alive header, each upload opens its
        // own.
        QCOMPARE(server.connectionCount(), 2);
        for (const auto &r : requests) {
            QCOMPARE(headerValue(r.head, "cookie"), QByteArray("JSESSIONID="));
            // The raw check pins the lowercase name, the single space after the colon and the CRLF
            // that ends the line.
            QVERIFY(r.head.contains("\r\ncookie: JSESSIONID=\r\n"));
        }
        QCOMPARE(countHeaders(requests[0].head, "cookie"), 1);
        // The second request carries the session line plus a separate Cookie line holding the
        // stored ROUTE value, without the Path attribute.
        QCOMPARE(countHeaders(requests[1].head, "cookie"), 2);
        QCOMPARE(headerValue(requests[1].head, "Cookie"), QByteArray("ROUTE=node7"));

        // Cookies belong to the module (one per run): another instance starts without them.
        UploadClient other;
        configure(other, server.baseUrl(), QStringLiteral("5"), QStringLiteral("x"));
        QVERIFY(upload(other, file));
        // The third request, from the new instance, carries only its own session line, although
        // the server set a cookie for the first client.
        QCOMPARE(countHeaders(server.requests().value(2).head, "cookie"), 1);
    }

    // Progress during a real upload runs up to 100 on the calling thread, and m_workMax holds
    // the body size.
    void progressDuringUpload()
    {
        UploadTestServer server;
        // The 6 MiB body is not kept, which saves memory, but bodyBytes still counts it for the
        // check at the end.
        server.setKeepBodies(false);
        UploadClient dm;
        configure(dm, server.baseUrl());
        QList<int> fired;
        bool onCallingThread = true;
        dm.setSendProgressHandler([&](int p) {
            fired.append(p);
            // thread() is the thread of the test object, which runs this slot, so a single call
            // from any other thread clears the flag for good.
            onCallingThread = onCallingThread && QThread::currentThread() == thread();
        });
        // A 6 MiB file is sent in many 64 KiB blocks, so more than five progress calls are
        // expected.
        const QString file = writeFile(m_dir, QStringLiteral("big.pdf"), "%PDF-" + randomBytes(6 << 20, 3));
        QVERIFY(upload(dm, file));
        QVERIFY(onCallingThread);
        QVERIFY2(fired.size() > 5, qPrintable(QString::number(fired.size())));
        QCOMPARE(fired.last(), 100);
        // The percentages may repeat but must never go back, which the sorted-order check
        // confirms.
        QVERIFY(std::is_sorted(fired.begin(), fired.end()));
        QVERIFY(fired.first() >= 0);
        // workMax ends as the full request body the server counted. That is more than the file's
        // size because the multipart framing adds bytes.
        QCOMPARE(dm.workMax(), server.requests().value(0).bodyBytes);
        QVERIFY(dm.workMax() > (6 << 20));
    }

    // Progress counts the bytes the connection has taken, in blocks of at most 64 KiB
    // (6.25 % of this body): several steps arrive while the server is still reading.
    void progressFollowsTheConnection()
    {
        UploadTestServer server;
        server.setKeepBodies(false);
        // Paces the server's reading so that it lags behind the client's sending, leaving room for
        // progress calls before the body is fully read.
        server.setReadPace(16 << 10, 15);
        UploadClient dm;
        configure(dm, server.baseUrl());
        QList<int> fired;
        int whileReading = 0;
        dm.setSendProgressHandler([&](int p) {
            fired.append(p);
            // A call counts as early when the server has read less than the whole body, whose size
            // is workMax.
            if (server.bodyBytesRead() < dm.workMax())
                ++whileReading;
        });
        const QString file = writeFile(m_dir, QStringLiteral("slow.pdf"), "%PDF-" + randomBytes(1 << 20, 4));
        QVERIFY(upload(dm, file));
        QCOMPARE(fired.last(), 100);
        // At least eight early calls show that progress follows the bytes the connection has
        // taken, not the end of the transfer.
        QVERIFY2(whileReading >= 8, qPrintable(QString::number(whileReading)));
        // One 64 KiB block of a body a little over 1 MiB is just under 6.25 percent. Rounding both
        // neighbours can widen that to at most 7 points, so any larger jump fails the check.
        int largestStep = fired.first();
        for (qsizetype i = 1; i < fired.size(); ++i)
            largestStep = std::max(largestStep, fired[i] - fired[i - 1]);
        QVERIFY2(largestStep <= 7, qPrintable(QString::number(largestStep)));
    }

    // Once the whole body is sent, waiting for the answer has no limit of its own: a
    // server that takes longer than the send limit to store the document still answers,
    // and a server that never answers is waited for until the operator cancels.
    void waitingForReplyHasNoLimit_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("reply later than the send limit")
            << int(UploadTestServer::Mode::Reply) << QStringLiteral("保存成功");
        QTest::newRow("no reply until cancelled from another thread")
            << int(UploadTestServer::Mode::NeverAnswer) << QStringLiteral("上传已取消");
    }
    void waitingForReplyHasNoLimit()
    {
        QFETCH(int, mode);
        QFETCH(QString, outcome);
        UploadTestServer server;
        server.setMode(UploadTestServer::Mode(mode));
        // A nine-second delay against a one-second stall limit: the reply comes long after the
        // stall limit would have ended a send.
        server.setReplyDelayMs(9000);
        UploadClient dm;
        dm.setStallTimeoutSeconds(1);
        configure(dm, server.baseUrl());
        std::thread canceller;
        // Only the never-answering row needs a canceller, and it calls cancel from another thread
        // after the same nine seconds.
        if (mode == int(UploadTestServer::Mode::NeverAnswer))
            canceller = std::thread([&dm] {
                std::this_thread::sleep_for(std::chrono::milliseconds(9000));
                dm.cancel();
            });
        const QString file = writeFile(m_dir, QStringLiteral("late.pdf"), "%PDF-" + randomBytes(300000, 6));
        const QString answer = uploadOrError(dm, file);
        // The thread is joined before any comparison, so a failing QCOMPARE cannot return while a
        // joinable std::thread is destroyed, which would call std::terminate.
        if (canceller.joinable())
            canceller.join();
        QCOMPARE(answer, outcome);
        // In both rows the server received the whole body, so the wait happened only after sending
        // had finished.
        QCOMPARE(server.requests().value(0).bodyBytes, dm.workMax());
    }

    // The window keeps processing events during the transfer.
    void eventsRunDuringUpload()
    {
        UploadTestServer server;
        // A 500 ms reply delay with a 10 ms timer allows about 50 ticks. More than 20 shows events
        // kept being processed before uploadFile returned.
        server.setReplyDelayMs(500);
        UploadClient dm;
        configure(dm, server.baseUrl());
        int ticks = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start(10);
        const QString file = writeFile(m_dir, QStringLiteral("t.pdf"), "%PDF-1.4 small");
        QVERIFY(upload(dm, file));
        QVERIFY2(ticks > 20, qPrintable(QString::number(ticks)));
    }

    void replies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("information"); // empty: an error is expected
        QTest::addColumn<QString>("error");

        using S = UploadTestServer;
        const QString ok = QStringLiteral("保存成功");
        // A string code "0" is a success even with a msg: the answer is the fixed success text,
        // and msg is not shown.
        QTest::newRow("code \"0\" with msg")
            << S::jsonResponse(R"({"code":"0","msg":"ignored"})") << ok << QString();
        QTest::newRow("code 0") << S::jsonResponse(R"({"code":0})") << ok << QString();
        // 0.0 and 0e5 are the number zero in JSON, so they count like 0, whatever the order of the
        // fields.
        QTest::newRow("code 0.0") << S::jsonResponse(R"({"code":0.0,"msg":"m"})") << ok << QString();
        QTest::newRow("code 0e5") << S::jsonResponse(R"({"msg":"m","code":0e5})") << ok << QString();
        // The string "00" is not a success code, and its msg becomes the answer instead of an
        // error.
        QTest::newRow("code \"00\"") << S::jsonResponse(R"({"code":"00","msg":"编号重复"})")
                                     << QStringLiteral("编号重复") << QString();
        // true and "0 " are not zero either, so their msg is the answer.
        QTest::newRow("code true") << S::jsonResponse(R"({"code":true,"msg":"m1"})") << QStringLiteral("m1")
                                   << QString();
        QTest::newRow("code \"0 \"") << S::jsonResponse(R"({"code":"0 ","msg":"m2"})") << QStringLiteral("m2")
                                     << QString();
        // A refusal's msg is passed on unchanged, its spaces included.
        QTest::newRow("refusal, msg unchanged") << S::jsonResponse(R"({"code":"1","msg":"  文件已存在!  "})")
                                                << QStringLiteral("  文件已存在!  ") << QString();
        // A numeric msg is turned into its text, so 1.5 gives "1.5".
        QTest::newRow("numeric msg") << S::jsonResponse(R"({"code":2,"msg":1.5})") << QStringLiteral("1.5")
                                     << QString();
        // The msg bytes are decoded with the charset named in the Content-Type.
        QTest::newRow("GBK msg") << S::response(200, "OK", "application/json;charset=GBK",
                                                QByteArray(R"({"code":"9","msg":")") +
                                                    QByteArray::fromHex("CEC4BCFEB4EDCEF3") + "\"}")
                                 << QStringLiteral("文件错误") << QString();
        // A charset name in quotes, written with a capital C, is still recognised.
        QTest::newRow("quoted Big5 charset")
            << S::response(200, "OK", "text/html; Charset=\"big5\"",
                           QByteArray(R"({"code":"9","msg":")") + QByteArray::fromHex("A4E5A5F3") + "\"}")
            << QStringLiteral("文件") << QString();
        // Without a charset, or with a name Qt does not know, each byte maps to the code point of
        // the same value, so 0xE9 reads as é.
        QTest::newRow("no charset: bytes are Latin-1")
            << S::response(200, "OK", "application/json", "{\"code\":\"1\",\"msg\":\"caf\xE9\"}")
            << QStringLiteral("café") << QString();
        QTest::newRow("unknown charset: bytes are Latin-1")
            << S::response(200, "OK", "application/json; charset=x-nonsense",
                           "{\"code\":\"1\",\"msg\":\"\xE9\"}")
            << QStringLiteral("é") << QString();
        // Status 201 counts as success like 200, even with an empty Content-Type.
        QTest::newRow("201 is a success status")
            << S::response(201, "Created", "", R"({"code":"0"})") << ok << QString();

        // Any status outside the success range ends in an error that is the status line itself,
        // even though the body says code 0.
        QTest::newRow("500") << S::response(500, "Internal Server Error", "application/json",
                                            R"({"code":"0"})")
                             << QString() << QStringLiteral("HTTP/1.1 500 Internal Server Error");
        // A redirect is reported as an error, and the single connection counted in replies shows
        // that no request went to the Location.
        QTest::newRow("302 not followed")
            << S::response(302, "Found", "text/html", "", "Location: http://127.0.0.1:1/elsewhere\r\n")
            << QString() << QStringLiteral("HTTP/1.1 302 Found");
        QTest::newRow("404 HTTP/1.0") << QByteArray("HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n")
                                      << QString() << QStringLiteral("HTTP/1.0 404 Not Found");
        // An HTML page, an array and an empty body are all not a JSON object, and all three give
        // the same unrecognised-answer error.
        QTest::newRow("not JSON") << S::jsonResponse("<html>login</html>") << QString()
                                  << QStringLiteral("服务器的回答无法识别");
        QTest::newRow("array") << S::jsonResponse(R"([{"code":"0"}])") << QString()
                               << QStringLiteral("服务器的回答无法识别");
        QTest::newRow("empty body") << S::jsonResponse("") << QString()
                                    << QStringLiteral("服务器的回答无法识别");
        QTest::newRow("no code") << S::jsonResponse(R"({"msg":"x"})") << QString()
                                 << QStringLiteral("服务器的回答缺少“code”");
        // A refusal without any msg is an error, not an empty information text.
        QTest::newRow("refusal without msg") << S::jsonResponse(R"({"code":"1"})") << QString()
                                             << QStringLiteral("服务器拒绝了上传，但没有说明原因");
    }
    void replies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, information);
        QFETCH(QString, error);
        UploadTestServer server;
        server.setReply(reply);
        UploadClient dm;
        configure(dm, server.baseUrl());
        const QString file = writeFile(m_dir, QStringLiteral("r.pdf"), "%PDF-1.4 r");
        // An empty information column selects the error branch.
        if (!information.isEmpty()) {
            QVERIFY(upload(dm, file));
            QCOMPARE(m_answers.size(), 1);
            QCOMPARE(m_answers[0], information);
        } else {
            QCOMPARE(failingUpload(dm, file), error);
            QVERIFY(m_answers.isEmpty());
        }
        // Every row uses exactly one connection, with no retry and no followed redirect.
        QCOMPARE(server.connectionCount(), 1);
    }

    // The answer is a short JSON message; a reply of more than 1 MiB is no answer of a
    // document server, and reading it on would let a server grow the program without end.
    void replySizeLimit_data()
    {
        QTest::addColumn<int>("bodySize");
        QTest::addColumn<bool>("accepted");
        // A reply of exactly 1 MiB is still read; one byte more is refused.
        QTest::newRow("1 MiB") << (1 << 20) << true;
        QTest::newRow("1 MiB and a byte") << (1 << 20) + 1 << false;
        QTest::newRow("64 MiB") << (64 << 20) << false;
    }
    void replySizeLimit()
    {
        QFETCH(int, bodySize);
        QFETCH(bool, accepted);
        const QByteArray head = "{\"code\":\"1\",\"msg\":\"";
        const QByteArray tail = "\"}";
        // Padding the msg with 'x' makes the whole body exactly bodySize bytes. For code 1 the
        // answer is the msg, so its length is bodySize less the 21 bytes of JSON around it.
        const QByteArray body = head + QByteArray(bodySize - head.size() - tail.size(), 'x') + tail;
        UploadTestServer server;
        server.setReply(UploadTestServer::jsonResponse(body));
        UploadClient dm;
        configure(dm, server.baseUrl());
        const QString file = writeFile(m_dir, QStringLiteral("big-reply.pdf"), "%PDF-1.4 r");
        const QString answer = uploadOrError(dm, file);
        if (accepted)
            QCOMPARE(answer.size(), bodySize - head.size() - tail.size());
        else
            QCOMPARE(answer, QStringLiteral("上传失败：服务器的回答过长（超过 1 MB）"));
        // accepted() must be false in every row, both when the long msg comes back and when the
        // reply is refused for its length.
        QVERIFY(!dm.accepted());
    }

    // Failures of the connection itself: an error with a lead text, never the session id,
    // never an information message, and within a bounded time.
    void transportFailures_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("lead");
        QTest::newRow("server closes mid-upload")
            << int(UploadTestServer::Mode::CloseMidBody) << QStringLiteral("上传失败，无法与服务器通信：");
        QTest::newRow("server stops reading mid-body")
            << int(UploadTestServer::Mode::HoldUnread) << QStringLiteral("上传失败，服务器长时间没有响应：");
        // -1 selects no server: the address is read first and the server is then destroyed, so
        // nothing listens on the port.
        QTest::newRow("nobody listening") << -1 << QStringLiteral("上传失败，无法与服务器通信：");
    }
    void transportFailures()
    {
        QFETCH(int, mode);
        QFETCH(QString, lead);
        auto server = std::make_unique<UploadTestServer>();
        // The base address is taken before any reset, so the nobody-listening row still has a port
        // to connect to.
        const QString host = server->baseUrl();
        if (mode < 0)
            server.reset();
        else
            server->setMode(UploadTestServer::Mode(mode), 100000);
        UploadClient dm;
        // The one-second stall limit is what ends the row where the server stops reading.
        dm.setStallTimeoutSeconds(1);
        configure(dm, host);
        // A 24 MiB file keeps the client sending while the server misbehaves.
        const QString file = writeFile(m_dir, QStringLiteral("f.pdf"), "%PDF-" + randomBytes(24 << 20, 5));
        QElapsedTimer clock;
        clock.start();
        const QString error = failingUpload(dm, file);
        // The error must begin with the row's lead text and add some detail after it.
        QVERIFY2(error.startsWith(lead) && error.size() > lead.size(), qPrintable(error));
        QVERIFY(!error.contains(QLatin1String(kSession)));
        QVERIFY(m_answers.isEmpty());
        // Twenty seconds bounds every row, the stalled one included.
        QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
    }

    void cancelStopsTransfer()
    {
        UploadTestServer server;
        // The server stops reading, so only the cancel can end this upload in time.
        server.setMode(UploadTestServer::Mode::HoldUnread);
        UploadClient dm;
        configure(dm, server.baseUrl());
        // The first progress call cancels from within the handler, on the uploading thread, and
        // the upload must then end with the cancellation text.
        dm.setSendProgressHandler([&](int) { dm.cancel(); });
        const QString file =
            writeFile(m_dir, QStringLiteral("cancel.pdf"), "%PDF-" + randomBytes(24 << 20, 9));
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(failingUpload(dm, file), QStringLiteral("上传已取消"));
        // Ending within 10 s shows that cancel stops the pending send, without waiting for the
        // server.
        QVERIFY(clock.elapsed() < 10000);
        QVERIFY(m_answers.isEmpty());
    }

    // An error raised by the progress handler (the window's gauge) ends the upload with
    // that error instead of escaping into the event loop.
    void progressHandlerErrorEndsUpload()
    {
        UploadTestServer server;
        UploadClient dm;
        configure(dm, server.baseUrl());
        int calls = 0;
        // The handler throws on its first call. A count of one afterwards shows that no further
        // progress was reported once the error was raised.
        dm.setSendProgressHandler([&](int) {
            ++calls;
            throw dz::Error(QStringLiteral("范围错误"));
        });
        const QString file = writeFile(m_dir, QStringLiteral("h.pdf"), "%PDF-" + randomBytes(4 << 20, 2));
        QCOMPARE(failingUpload(dm, file), QStringLiteral("范围错误"));
        QCOMPARE(calls, 1);
        QVERIFY(m_answers.isEmpty());
    }

    void missingFileSendsNothing()
    {
        UploadTestServer server;
        UploadClient dm;
        configure(dm, server.baseUrl());
        // The file is written and then removed, so the path is well formed but no longer exists.
        const QString file = m_dir.filePath(QStringLiteral("gone.pdf"));
        writeFile(m_dir, QStringLiteral("gone.pdf"), "%PDF-");
        QFile::remove(file);
        const QString error = failingUpload(dm, file);
        // The error text names the missing path.
        QVERIFY2(error.contains(file), qPrintable(error));
        // A short wait lets a connection opened late still show up in the count.
        QTest::qWait(100);
        QCOMPARE(server.connectionCount(), 0);
        QVERIFY(m_answers.isEmpty());
    }

    // A server whose certificate the system does not trust is refused before anything
    // is sent.
    void httpsUntrustedCertificate()
    {
        const QString cert = m_dir.filePath(QStringLiteral("cert.pem"));
        const QString key = m_dir.filePath(QStringLiteral("key.pem"));
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                       "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out",
                       cert});
        QVERIFY(openssl.waitForFinished(30000));
        QCOMPARE(openssl.exitCode(), 0);

        QProcess tls;
        tls.start(QStringLiteral("python3"),
                  {QStringLiteral(DZ_SOURCE_DIR "/tests/upload/tls_server.py"), cert, key});
        QVERIFY(tls.waitForReadyRead(10000));
        // The TLS script reports its port as the first line it prints.
        const int port = tls.readLine().trimmed().toInt();
        QVERIFY(port > 0);

        UploadClient dm;
        configure(dm, QStringLiteral("https://127.0.0.1:%1").arg(port));
        const QString file = writeFile(m_dir, QStringLiteral("tls.pdf"), "%PDF-1.4 tls");
        const QString error = failingUpload(dm, file);
        tls.closeWriteChannel();
        QVERIFY(tls.waitForFinished(10000));
        // Besides the generic upload-failure lead, the error must mention the certificate.
        QVERIFY2(error.startsWith(QStringLiteral("上传失败")) && error.contains(QLatin1String("certificate")),
                 qPrintable(error));
        QVERIFY(m_answers.isEmpty());
    }

    void onlyWebAddressesAreUsed()
    {
        UploadClient dm;
        configure(dm, QStringLiteral("file://") + m_dir.path());
        const QString file = writeFile(m_dir, QStringLiteral("p.pdf"), "%PDF-1.4 p");
        const QString error = failingUpload(dm, file);
        QVERIFY2(error.startsWith(QStringLiteral("上传失败")), qPrintable(error));
        QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("FileUploadAction.do"))));
    }

    // End to end against the document server that ships with the program.
    void documentServerStoresUpload()
    {
        const QString store = m_dir.filePath(QStringLiteral("store"));
        QProcess server;
        const QString url = startDocServer(server, store);
        QVERIFY(!url.isEmpty());

        UploadClient dm;
        // The id starts with ../, and the server keeps only D-77, so the upload cannot climb out
        // of the store.
        configure(dm, url, QStringLiteral("../D-77"));
        const QByteArray pdf = pdfFixture();
        const QString file = writeFile(m_dir, QStringLiteral("0123456789ABCDEF0123456789ABCDEF.pdf"), pdf);
        QVERIFY(upload(dm, file));
        // Uploading the same file twice checks that a name clash gets a numbered copy instead of
        // an overwrite.
        QVERIFY(upload(dm, file));
        const QString notPdf = writeFile(m_dir, QStringLiteral("note.pdf"), "hello");
        // A file without a PDF header is refused, yet uploadFile still returns: the server's
        // refusal message becomes the answer.
        QVERIFY(upload(dm, notPdf));

        QCOMPARE(m_answers.size(), 3);
        QCOMPARE(m_answers[0], QStringLiteral("保存成功"));
        QCOMPARE(m_answers[2], QStringLiteral("上传的文件不是PDF文件"));
        // The id's folder part is dropped; a second upload of the same name gets its own file.
        for (const QString &name : {QStringLiteral("D-77/0123456789ABCDEF0123456789ABCDEF.pdf"),
                                    QStringLiteral("D-77/0123456789ABCDEF0123456789ABCDEF (1).pdf")}) {
            QFile stored(store + QLatin1Char('/') + name);
            QVERIFY2(stored.open(QIODevice::ReadOnly), qPrintable(name));
            QCOMPARE(stored.readAll(), pdf);
        }
        QVERIFY(!QFile::exists(store + QStringLiteral("/D-77/note.pdf")));

        // The server is stopped and waited for before its output is read, so the log is complete.
        server.terminate();
        QVERIFY(server.waitForFinished(10000));
        const QByteArray log = server.readAllStandardOutput();
        // Exactly two store lines, one for each accepted file; the refused upload is not stored.
        QCOMPARE(log.count("stored"), 2);
        QVERIFY(!log.contains(kSession));
    }

    // Requests from other clients: names from the request never leave the store folder,
    // and requests without a PDF are refused with a reason.
    void documentServerConfinesAndRefuses_data()
    {
        QTest::addColumn<QStringList>("form");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("stored"); // relative to the store, empty: nothing stored
        // Folder parts are stripped from both the filename and the docID, so ../../evil.pdf
        // becomes evil.pdf and x/../../y becomes y.
        QTest::newRow("traversal in names")
            << QStringList{"-F", "files=@PDF;filename=../../evil.pdf", "-F", "docID=x/../../y"}
            << QByteArray(R"({"code":"0","msg":"文件已保存"})") << QStringLiteral("y/evil.pdf");
        // Names that are only ".." are replaced: docID becomes _ and the filename becomes
        // upload.pdf.
        QTest::newRow("hidden and empty names")
            << QStringList{"-F", "files=@PDF;filename=..", "-F", "docID=.."}
            << QByteArray(R"({"code":"0","msg":"文件已保存"})") << QStringLiteral("_/upload.pdf");
        // 200 ASCII n's plus .pdf shrink to 116 n's, and together with the kept .pdf that makes
        // 120 bytes.
        QTest::newRow("long name keeps its extension")
            << QStringList{"-F", "files=@PDF;filename=" + QString(200, 'n') + ".pdf", "-F", "docID=5"}
            << QByteArray(R"({"code":"0","msg":"文件已保存"})") << "5/" + QString(116, 'n') + ".pdf";
        // Each wide character takes three bytes in UTF-8, so 38 of them plus .pdf make 118 bytes,
        // where a 39th would make 121.
        QTest::newRow("long name of wide characters")
            << QStringList{"-F", "files=@PDF;filename=" + QString(100, QChar(0x6587)) + ".pdf", "-F",
                           "docID=5"}
            << QByteArray(R"({"code":"0","msg":"文件已保存"})") << "5/" + QString(38, QChar(0x6587)) + ".pdf";
        QTest::newRow("no file") << QStringList{"-F", "docID=3"}
                                 << QByteArray(R"({"code":"1","msg":"请求中没有上传的文件"})") << QString();
        // -d sends a URL-encoded form instead of a multipart one, and it gets the same no-file
        // refusal.
        QTest::newRow("not a form") << QStringList{"-d", "docID=3"}
                                    << QByteArray(R"({"code":"1","msg":"请求中没有上传的文件"})")
                                    << QString();
        // An empty file has no PDF header, so it is refused as not a PDF.
        QTest::newRow("empty file") << QStringList{"-F", "files=@EMPTY;filename=e.pdf", "-F", "docID=4"}
                                    << QByteArray(R"({"code":"1","msg":"上传的文件不是PDF文件"})")
                                    << QString();
    }
    void documentServerConfinesAndRefuses()
    {
        QFETCH(QStringList, form);
        QFETCH(QByteArray, reply);
        QFETCH(QString, stored);
        // The store sits two levels below root, so the last check can see any file that escaped
        // the store into root.
        QTemporaryDir root;
        const QString store = root.filePath(QStringLiteral("a/store"));
        QProcess server;
        const QString url = startDocServer(server, store);
        QVERIFY(!url.isEmpty());

        const QString pdf = writeFile(m_dir, QStringLiteral("form.pdf"), "%PDF-1.7 form");
        const QString empty = writeFile(m_dir, QStringLiteral("empty.pdf"), "");
        // @PDF and @EMPTY become curl's @path references to the fixture files.
        for (QString &arg : form)
            arg.replace(QLatin1String("@PDF"), QLatin1Char('@') + pdf)
                .replace(QLatin1String("@EMPTY"), QLatin1Char('@') + empty);
        QProcess curl;
        curl.start(QStringLiteral("curl"), QStringList{"-s", "--max-time", "20"} + form +
                                               QStringList{url + QStringLiteral("/FileUploadAction.do")});
        QVERIFY(curl.waitForFinished(30000));
        // The server is stopped before the checks, so the files in its store are final.
        server.terminate();
        QVERIFY(server.waitForFinished(10000));
        QCOMPARE(curl.readAllStandardOutput(), reply);
        QCOMPARE(filesBelow(store), stored.isEmpty() ? QStringList() : QStringList{stored});
        // Counting files over all of root catches a file written outside the store.
        QCOMPARE(filesBelow(root.path()).size(), stored.isEmpty() ? 0 : 1);
    }

    // Connections that send nothing, or a byte now and then, are closed once they idle
    // past the limit and never keep a real upload waiting; a request cut midway leaves
    // nothing in the store.
    void documentServerSlowConnections()
    {
        QTemporaryDir root;
        const QString store = root.filePath(QStringLiteral("store"));
        QProcess server;
        // Sets the server's idle limit to two seconds for the slow connections below.
        const QString url = startDocServer(server, store, {"--idle-seconds", "2"});
        QVERIFY(!url.isEmpty());
        const auto port = quint16(QUrl(url).port());
        // Raw sockets let the test hold connections open and send single bytes, which the upload
        // client cannot do. The lambda returns -1 if the socket or the connect fails.
        const auto connectToServer = [port] {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(port);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
                ::close(fd);
                return -1;
            }
            return fd;
        };

        // Eighty connections, more than a pool of workers would have: half of them idle,
        // half sending a request a byte every half second.
        struct Slow {
            int fd = -1;
            bool trickles = false;
            qint64 closedAfterMs = -1;
        };
        std::vector<Slow> slow(80);
        for (size_t i = 0; i < slow.size(); ++i) {
            slow[i].fd = connectToServer();
            // Odd-numbered connections trickle bytes, and even-numbered ones stay silent.
            slow[i].trickles = i % 2 == 1;
            QVERIFY(slow[i].fd >= 0);
        }
        // The descriptors are closed at scope exit, even when a failed QVERIFY returns early.
        const auto closeAll = qScopeGuard([&] {
            for (const Slow &c : slow)
                ::close(c.fd);
        });
        std::atomic<bool> stop{false};
        QElapsedTimer clock;
        clock.start();
        std::thread trickler([&] {
            // The request head never reaches its blank line, so the server never receives a
            // complete request on these connections.
            const QByteArray request =
                "POST /FileUploadAction.do HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000\r\n";
            // One step every half second, until the thread is stopped or 30 s have passed.
            for (int step = 0; !stop.load() && clock.elapsed() < 30000; ++step) {
                for (Slow &c : slow) {
                    if (c.closedAfterMs >= 0)
                        continue;
                    char buffer[256];
                    // MSG_DONTWAIT turns the read into a poll: 0 means the server closed the
                    // connection, and EAGAIN means it is still open with nothing to read.
                    const ssize_t got = ::recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
                    const bool closed =
                        got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK) ||
                        (c.trickles &&
                         ::send(c.fd, request.constData() + step % request.size(), 1, MSG_NOSIGNAL) < 0);
                    if (closed)
                        c.closedAfterMs = clock.elapsed();
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
            }
        });
        // Declared after the socket guard, so it runs first: the thread is stopped and joined
        // before the sockets it reads are closed.
        const auto joinTrickler = qScopeGuard([&] {
            stop.store(true);
            trickler.join();
        });

        // A real upload meanwhile is answered at once; the canceller only keeps a server
        // that holds it from stopping the test.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        UploadClient dm;
        configure(dm, url, QStringLiteral("6"));
        const QString file = writeFile(m_dir, QStringLiteral("meanwhile.pdf"), pdfFixture());
        std::atomic<bool> uploaded{false};
        std::thread canceller([&] {
            // Waits at most 10 s, checking every 100 ms, then calls cancel whether or not the
            // upload finished.
            for (int i = 0; i < 100 && !uploaded.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            dm.cancel();
        });
        QElapsedTimer uploadTime;
        uploadTime.start();
        const QString answer = uploadOrError(dm, file);
        uploaded.store(true);
        canceller.join();
        QCOMPARE(answer, QStringLiteral("保存成功"));
        // Finishing within 5 s shows that the eighty slow connections did not hold up the real
        // upload.
        QVERIFY2(uploadTime.elapsed() < 5000, qPrintable(QString::number(uploadTime.elapsed())));

        // Every slow connection is closed a few seconds after it started.
        QTRY_VERIFY_WITH_TIMEOUT(
            std::all_of(slow.begin(), slow.end(), [](const Slow &c) { return c.closedAfterMs >= 0; }), 20000);
        // Each connection must close within 10 s of the start, against an idle limit of 2 s.
        for (const Slow &c : slow)
            QVERIFY2(c.closedAfterMs < 10000, qPrintable(QString::number(c.closedAfterMs)));

        // A request whose client goes away midway leaves no file behind.
        const int cut = connectToServer();
        QVERIFY(cut >= 0);
        const QByteArray boundary = "b0undary";
        const QByteArray head =
            "POST /FileUploadAction.do HTTP/1.0\r\nContent-Type: multipart/form-data; boundary=" + boundary +
            "\r\nContent-Length: 1000000\r\n\r\n--" + boundary +
            "\r\nContent-Disposition: form-data; name=\"files\"; filename=\"cut.pdf\"\r\n\r\n%PDF-";
        // Sending 200000 bytes against a declared 1000000 leaves the request unfinished.
        const QByteArray partial = head + QByteArray(200000, 'p');
        QCOMPARE(::send(cut, partial.constData(), size_t(partial.size()), MSG_NOSIGNAL),
                 ssize_t(partial.size()));
        // Waits for a .incoming file, which shows the server had begun storing the file before the
        // client goes away.
        QTRY_VERIFY_WITH_TIMEOUT(!filesBelow(store).filter(QStringLiteral(".incoming")).isEmpty(), 10000);
        ::close(cut);
        // After the close, only the earlier real upload remains in the store, so the partial file
        // is removed.
        QTRY_COMPARE_WITH_TIMEOUT(filesBelow(store), QStringList{"6/meanwhile.pdf"}, 10000);
        server.terminate();
        QVERIFY(server.waitForFinished(10000));
    }

    // What a server killed during an upload left in its store is removed at the next start;
    // other hidden files stay.
    void documentServerRemovesLeftovers()
    {
        QTemporaryDir root;
        const QString store = root.filePath(QStringLiteral("store"));
        QVERIFY(QDir().mkpath(store + "/7"));
        // Only .incoming- files directly in the store count as leftovers. The hidden .kept file
        // and the one inside folder 7 must survive the start.
        writeFile(root, QStringLiteral("store/.incoming-Ab12Cd"), "%PDF-1.4 half");
        writeFile(root, QStringLiteral("store/.incoming-Zz99zZ"), "");
        writeFile(root, QStringLiteral("store/.kept"), "x");
        writeFile(root, QStringLiteral("store/7/.incoming-Ab12Cd"), "%PDF-1.4 stored under that name");
        QProcess server;
        QVERIFY(!startDocServer(server, store).isEmpty());
        QStringList left = filesBelow(store);
        left.sort();
        QCOMPARE(left, (QStringList{".kept", "7/.incoming-Ab12Cd"}));
        server.terminate();
        QVERIFY(server.waitForFinished(10000));
    }

    // A request larger than --max-bytes is read to its end and thrown away, so that even
    // a client that reads only after sending everything gets the refusal; nothing is kept.
    void documentServerSizeLimit_data()
    {
        QTest::addColumn<QString>("client"); // "module" or "curl chunked"
        QTest::addColumn<int>("fileSize");
        QTest::addColumn<QString>("answer"); // as the module shows it, or curl's raw reply
        QTest::addColumn<bool>("stored");
        const int limit = 1 << 20;
        // The module announces a Content-Length above the limit.
        QTest::newRow("length above the limit")
            << "module" << 4 * limit << QStringLiteral("上传的文件太大") << false;
        // curl's chunked body announces no length, so the server can only find the excess while
        // reading.
        QTest::newRow("chunked body above the limit")
            << "curl chunked" << 4 * limit << QStringLiteral(R"({"code":"1","msg":"上传的文件太大"})")
            << false;
        // A file 4096 bytes under the limit leaves room for the multipart framing around it.
        QTest::newRow("length within the limit")
            << "module" << limit - 4096 << QStringLiteral("保存成功") << true;
        QTest::newRow("chunked body within the limit")
            << "curl chunked" << limit - 4096 << QStringLiteral(R"({"code":"0","msg":"文件已保存"})") << true;
    }
    void documentServerSizeLimit()
    {
        QFETCH(QString, client);
        QFETCH(int, fileSize);
        QFETCH(QString, answer);
        QFETCH(bool, stored);
        QTemporaryDir root;
        const QString store = root.filePath(QStringLiteral("store"));
        QProcess server;
        const QString url = startDocServer(server, store, {"--max-bytes", QString::number(1 << 20)});
        QVERIFY(!url.isEmpty());
        // "%PDF-" is five bytes, so the file is exactly fileSize bytes long.
        const QString file =
            writeFile(m_dir, QStringLiteral("large.pdf"), "%PDF-" + randomBytes(fileSize - 5, 11));
        QString got;
        if (client == "module") {
            UploadClient dm;
            configure(dm, url, QStringLiteral("9"));
            got = uploadOrError(dm, file);
        } else {
            QProcess curl;
            curl.start(QStringLiteral("curl"),
                       {"-s", "--max-time", "20", "-H", "Transfer-Encoding: chunked", "-F", "files=@" + file,
                        "-F", "docID=9", url + QStringLiteral("/FileUploadAction.do")});
            QVERIFY(curl.waitForFinished(30000));
            got = QString::fromUtf8(curl.readAllStandardOutput());
        }
        server.terminate();
        QVERIFY(server.waitForFinished(10000));
        // The module returns the server's msg as its answer, while curl shows the raw JSON reply.
        QCOMPARE(got, answer);
        QCOMPARE(filesBelow(store), stored ? QStringList{"9/large.pdf"} : QStringList());
    }
};

// QTEST_MAIN creates an application object with an event loop, which the timer in
// eventsRunDuringUpload relies on.
QTEST_MAIN(TestUpload)
#include "test_upload.moc"

/*
 * Tests that a later start for the same host and document id is passed to the instance that
 * already holds the claim, which then emits raiseRequested, while a start for any other host,
 * port, path or id is not. Each test makes a first DocumentInstance, checks that nothing answers
 * yet and claims. It then runs the later start on another thread through laterStart and spins this
 * thread's event loop with finish, so the first instance can answer. initTestCase points
 * XDG_RUNTIME_DIR at a temporary folder before any instance is made.
 */
#include "core/session/DocumentInstance.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <future>
#include <optional>

using dz::DocumentInstance;

namespace
{

// A later start runs in a process of its own; here a thread stands in for it, so this
// thread's event loop can answer while the later start waits.
std::future<bool> laterStart(const QString &host, const QString &docId)
{
    // std::launch::async forces a real thread. A deferred task would run inside get() on this
    // thread and block the event loop that the first instance answers on.
    return std::async(std::launch::async,
                      [host, docId] { return DocumentInstance(host, docId).forwardToRunning(); });
}

// Runs this thread's event loop until the later start has its answer.
std::optional<bool> finish(std::future<bool> &result)
{
    // qWaitFor keeps processing events while it polls the future with a zero timeout, for at most
    // 10000 ms. A timeout returns nullopt, so the QCOMPARE against an optional bool fails instead
    // of hanging.
    if (!QTest::qWaitFor(
            [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10000))
        return std::nullopt;
    // get() is reached only once the future is ready, so it does not block.
    return result.get();
}

} // namespace

class DocumentInstanceTest : public QObject
{
    Q_OBJECT
  private slots:
    void initTestCase();
    void sameDocumentForwarded_data();
    void sameDocumentForwarded();
    void leftSocketReclaimed();

  private:
    QTemporaryDir m_runtime;
};

void DocumentInstanceTest::initTestCase()
{
    QVERIFY(m_runtime.isValid());
    // This runs before any test function, so every DocumentInstance in this file is made with this
    // runtime folder.
    qputenv("XDG_RUNTIME_DIR", m_runtime.path().toLocal8Bit());
}

void DocumentInstanceTest::sameDocumentForwarded_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("docId");
    QTest::addColumn<bool>("forwarded");
    // By these rows, a capitalised scheme and host, an explicit port 80 and a trailing slash still
    // match the first instance's address. Port 8080, another path, another id or an empty id do
    // not.
    QTest::newRow("same document") << "http://dms.example/app"
                                   << "4711" << true;
    QTest::newRow("trailing slash and capitals") << "HTTP://DMS.example:80/app/"
                                                 << "4711" << true;
    QTest::newRow("other document") << "http://dms.example/app"
                                    << "4712" << false;
    QTest::newRow("other port") << "http://dms.example:8080/app"
                                << "4711" << false;
    QTest::newRow("other path") << "http://dms.example/other"
                                << "4711" << false;
    QTest::newRow("empty document id") << "http://dms.example/app"
                                       << "" << false;
}

void DocumentInstanceTest::sameDocumentForwarded()
{
    QFETCH(QString, host);
    QFETCH(QString, docId);
    QFETCH(bool, forwarded);
    DocumentInstance first(QStringLiteral("http://dms.example/app"), QStringLiteral("4711"));
    // A 200 ms attempt must fail while nothing listens. It has to come before claim(), or the
    // instance would reach itself.
    QVERIFY(!first.forwardToRunning(200));
    QVERIFY(first.claim());
    // The spy is attached before the later start, so a raise emitted while finish spins the loop
    // is counted.
    QSignalSpy raised(&first, &DocumentInstance::raiseRequested);
    auto later = laterStart(host, docId);
    QCOMPARE(finish(later), std::optional<bool>(forwarded));
    QCOMPARE(raised.size(), forwarded ? 1 : 0);
}

void DocumentInstanceTest::leftSocketReclaimed()
{
    // socketName() gives the path the instance uses, so a plain file can be placed exactly there.
    const QString name = DocumentInstance(QStringLiteral("http://h/"), QStringLiteral("1")).socketName();
    {
        // The socket file of a program that was killed stays behind without a listener.
        QFile left(name);
        QVERIFY(left.open(QIODevice::WriteOnly));
    }
    DocumentInstance next(QStringLiteral("http://h/"), QStringLiteral("1"));
    // The file has no listener behind it, so forwarding fails, and claim() must still succeed in
    // its place.
    QVERIFY(!next.forwardToRunning(200));
    QVERIFY(next.claim());
    QSignalSpy raised(&next, &DocumentInstance::raiseRequested);
    auto later = laterStart(QStringLiteral("http://h"), QStringLiteral("1"));
    QCOMPARE(finish(later), std::optional<bool>(true));
    QCOMPARE(raised.size(), 1);
}

QTEST_GUILESS_MAIN(DocumentInstanceTest)
#include "test_documentinstance.moc"

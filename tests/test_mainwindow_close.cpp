// Closing the window while a long operation runs: the operation is cancelled, no box tells
// of that cancel, the window closes, and the pages are kept for the next start as after
// any close with unsaved pages.
#include "app/MainWindow.h"
#include "app/ScanCommands.h"
#include "core/common/OperationRunner.h"
#include "core/document/PageList.h"
#include "core/scan/AcquisitionManager.h"
#include "core/store/PageStore.h"
#include "core/upload/UploadClient.h"
#include "support/FakePrompts.h"
#include "support/ScanScriptedUi.h"
#include "support/TiffPages.h"
#include "support/UploadTestServer.h"
#include "support/WindowProbe.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace dz;
using namespace dz::test;

namespace
{

// A scanner that delivers a page every few milliseconds until it is cancelled, and then
// ends as told: cancelled, or failed the way some backends answer a cancel mid-page.
class EndlessSource : public AcquireSource
{
  public:
    explicit EndlessSource(AcquireOutcome::Status onCancel) : m_onCancel(onCancel) {}
    QString kind() const override { return QStringLiteral("fake"); }
    QString device() const override { return QStringLiteral("endless"); }
    QString label() const override { return QStringLiteral("Endless"); }
    AcquireOutcome acquire(AcquireUi &, const DeliverFn &deliver, CancelFlag &cancel) override
    {
        AcquireOutcome outcome;
        const QDeadlineTimer limit(20000);
        while (!limit.hasExpired()) {
            if (cancel.isCancelled()) {
                outcome.status = m_onCancel;
                if (m_onCancel == AcquireOutcome::Failed)
                    outcome.message = QStringLiteral("扫描仪输入输出错误");
                return outcome;
            }
            QImage page(60, 80, QImage::Format_RGB888);
            page.fill(Qt::white);
            deliver({page, 100, 100, {}});
            // The next page once the window has had an event to handle (the test's poll
            // timer sees to one every few milliseconds).
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        outcome.status = AcquireOutcome::Delivered;
        return outcome;
    }

  private:
    AcquireOutcome::Status m_onCancel;
};

class EndlessKind : public AcquireSourceKind
{
  public:
    explicit EndlessKind(AcquireOutcome::Status onCancel) : m_onCancel(onCancel) {}
    QList<std::shared_ptr<AcquireSource>> sources() override
    {
        return {std::make_shared<EndlessSource>(m_onCancel)};
    }

  private:
    AcquireOutcome::Status m_onCancel;
};

struct Window {
    QTemporaryDir exe;
    FakePrompts prompts;
    UploadClient upload;
    std::unique_ptr<MainWindow> w;

    explicit Window(const QString &host = QStringLiteral("http://127.0.0.1:9"))
    {
        upload.setHost(host);
        upload.setDocId(QStringLiteral("42"));
        upload.setSessionId(QStringLiteral("S1"));
        upload.setStallTimeoutSeconds(10);
        w = std::make_unique<MainWindow>(exe.path());
        w->setUploadClient(&upload);
        w->show();
        // The start-up offer of what an earlier test function kept (answered 丢弃) is over
        // before the test starts its operation.
        QCoreApplication::processEvents();
    }
    PageList &pages() const { return w->pageList(); }
    void addPages(int n) const
    {
        for (int i = 0; i < n; ++i)
            pages().insertPrepared(pages().count(), preparePage(w->pageStore(), testColourPage(400, 300, i)));
    }
    // The window is closed the moment the next long operation starts, before it has done
    // any of its work.
    void closeWhenBusy() const
    {
        MainWindow *window = w.get();
        QObject::connect(&window->runner(), &OperationRunner::busyChanged, window, [window](bool busy) {
            if (busy)
                window->close();
        });
    }
    // After the command returned: the window closes and keeps its pages for the next start.
    bool closedKeepingPages() const
    {
        if (!QTest::qWaitFor([this] { return !w->isVisible(); }, 5000))
            return false;
        return w->pageStore().keepOnClose();
    }
};

} // namespace

class MainWindowCloseTest : public QObject
{
    Q_OBJECT
  private slots:
    void closeDuringSave();
    void closeDuringUpload();
    void closeDuringLoadBeforeTheFirstPage();
    void closeDuringScan_data();
    void closeDuringScan();
    void operatorCancelStillTold();
};

void MainWindowCloseTest::closeDuringSave()
{
    Window w;
    w.addPages(3);
    w.prompts.saveAnswers.append(SaveFileAnswer{w.exe.filePath(QStringLiteral("doc.pdf")), 2});
    w.closeWhenBusy();
    act(*w.w, "actOK")->trigger();
    QVERIFY2(w.prompts.boxes.isEmpty(), qPrintable(w.prompts.boxes.value(0).text));
    QVERIFY(w.closedKeepingPages());
    QCOMPARE(w.pages().count(), 3);
}

void MainWindowCloseTest::closeDuringUpload()
{
    UploadTestServer slow;
    slow.setReplyDelayMs(30000);
    Window w(slow.baseUrl());
    w.addPages(2);
    // Closed once the document is being sent, while the server keeps it waiting.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, w.w.get(), [&] {
        if (slow.connectionCount() > 0 && w.w->runner().isBusy()) {
            poll.stop();
            w.w->close();
        }
    });
    poll.start(10);
    QElapsedTimer clock;
    clock.start();
    act(*w.w, "actUpload")->trigger();
    QVERIFY2(clock.elapsed() < 10000, "the upload went on after the window was closed");
    QVERIFY2(w.prompts.boxes.isEmpty(), qPrintable(w.prompts.boxes.value(0).text));
    QVERIFY(w.closedKeepingPages());
}

void MainWindowCloseTest::closeDuringLoadBeforeTheFirstPage()
{
    Window w;
    w.addPages(1);
    const QString file = w.exe.filePath(QStringLiteral("pages.tif"));
    QVERIFY(writeTiffPages(file, {{testColourPage(300, 200, 1)}, {testColourPage(300, 200, 2)}}));
    w.prompts.openAnswers.append(file);
    w.closeWhenBusy();
    act(*w.w, "actOpenTif")->trigger();
    QVERIFY2(w.prompts.boxes.isEmpty(), qPrintable(w.prompts.boxes.value(0).text));
    // Nothing was read, and nothing stands in for the file: no empty page was added.
    QCOMPARE(w.pages().count(), 1);
    QVERIFY(w.closedKeepingPages());
}

void MainWindowCloseTest::closeDuringScan_data()
{
    QTest::addColumn<int>("onCancel");
    QTest::newRow("scanner ends as cancelled") << int(AcquireOutcome::Cancelled);
    QTest::newRow("scanner answers the cancel with an error") << int(AcquireOutcome::Failed);
}

void MainWindowCloseTest::closeDuringScan()
{
    QFETCH(int, onCancel);
    Window w;
    ScanScriptedUi ui;
    std::vector<std::unique_ptr<AcquireSourceKind>> kinds;
    kinds.push_back(std::make_unique<EndlessKind>(AcquireOutcome::Status(onCancel)));
    w.w->scanCommands().setAcquisition(std::make_unique<AcquisitionManager>(std::move(kinds), ui));
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, w.w.get(), [&] {
        if (w.pages().count() >= 3) {
            poll.stop();
            w.w->close();
        }
    });
    poll.start(5);
    act(*w.w, "actScan")->trigger();
    QVERIFY2(w.prompts.boxes.isEmpty(), qPrintable(w.prompts.boxes.value(0).text));
    const int scanned = w.pages().count();
    QVERIFY(scanned >= 3);
    QVERIFY(w.closedKeepingPages());
    QCOMPARE(w.pages().count(), scanned);
}

// Only a cancel caused by closing is silent: the operator's own Esc during an upload is
// still answered.
void MainWindowCloseTest::operatorCancelStillTold()
{
    UploadTestServer slow;
    slow.setReplyDelayMs(30000);
    Window w(slow.baseUrl());
    w.addPages(1);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, w.w.get(), [&] {
        if (slow.connectionCount() > 0 && w.w->runner().isBusy()) {
            poll.stop();
            w.upload.cancel();
        }
    });
    poll.start(10);
    act(*w.w, "actUpload")->trigger();
    QCOMPARE(w.prompts.boxes.size(), 1);
    QVERIFY2(w.prompts.boxes[0].text.startsWith(QStringLiteral("上传已取消")),
             qPrintable(w.prompts.boxes[0].text));
    QVERIFY(w.w->isVisible());
}

QTEST_MAIN(MainWindowCloseTest)
#include "test_mainwindow_close.moc"

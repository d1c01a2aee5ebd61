// The scanning commands of the main window against the SANE "test" backend.
#include "app/CurrentPage.h"
#include "app/MainWindow.h"
#include "app/ScanCommands.h"
#include "core/common/OperationRunner.h"
#include "core/document/PageList.h"
#include "core/scan/AcquisitionManager.h"
#include "core/scan/CameraCardSource.h"
#include "core/scan/SaneSource.h"
#include "support/FakePrompts.h"
#include "support/SaneTestBackend.h"
#include "support/ScanScriptedUi.h"
#include "support/WindowProbe.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace dz::test;

using namespace dz;
using dz::test::FakePrompts;
using dz::test::ScanScriptedUi;

namespace
{

// A kind of source whose device list takes as long as the test wants.
class SlowKind : public AcquireSourceKind
{
  public:
    // Starts with no permits, so every call to sources() blocks until the test releases one; the
    // test releases three at once, enough that a wrongly started second or third search would
    // return instead of hanging.
    QSemaphore release;
    // Counts the calls to sources(); the test expects exactly one, which shows the repeated
    // presses started no new search.
    std::atomic<int> calls{0};
    QList<std::shared_ptr<AcquireSource>> sources() override
    {
        ++calls;
        // Blocks until a permit is released, then reports an empty list, so the search ends with
        // no device found.
        release.acquire();
        return {};
    }
};

// The test backend's "source" value for the feeder; with it, feederRunAppendsEveryPage expects a
// run of ten pages.
const char *const Feeder = "Automatic Document Feeder";

// Builds a complete set of test-backend options fixed at a small, quick and predictable scan:
// flatbed, 8-bit gray at 50 dpi, solid white, no delays. Each change is then put over it by name,
// so a test lists only what differs; for example settings({{"depth", 1}}) keeps the flatbed gray
// scan at 50 dpi but asks for 1-bit depth.
ScanSettings settings(const ScanSettings &changes)
{
    ScanSettings s{{"source", "Flatbed"},
                   {"mode", "Gray"},
                   {"depth", 8},
                   {"resolution", 50.0},
                   {"test-picture", "Solid white"},
                   {"read-return-value", "Default"},
                   {"read-delay", false},
                   {"hand-scanner", false},
                   {"three-pass", false}};
    for (const ScanSetting &c : changes)
        putSetting(s, c.name, c.value);
    return s;
}

} // namespace

class MainWindowScanTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<MainWindow> window(QTemporaryDir &dir, ScanScriptedUi &ui)
    {
        auto w = std::make_unique<MainWindow>(dir.path());
        std::vector<std::unique_ptr<AcquireSourceKind>> kinds;
        kinds.push_back(std::make_unique<SaneSourceKind>());
        // The camera-card kind gets a volume lister that returns none, so the SANE kind is the
        // only one that can offer devices.
        kinds.push_back(std::make_unique<CameraCardSourceKind>([] { return QList<RemovableVolume>{}; }));
        // The acquisition manager is built with the scripted UI, so the scan dialog is answered by
        // ui.scanChanges and ui.scanAccept rather than by a person.
        w->scanCommands().setAcquisition(std::make_unique<AcquisitionManager>(std::move(kinds), ui));
        return w;
    }

  private slots:
    // Runs once before all tests, so every window made afterwards finds the test backend.
    void initTestCase() { useSaneTestBackend(); }

    void feederRunAppendsEveryPage()
    {
        QTemporaryDir dir;
        ScanScriptedUi ui;
        // A color feeder run; each of the ten pages must get a numbered bottom text counting from
        // 1 and an info text of its own width and height.
        ui.scanChanges = settings({{"source", Feeder}, {"mode", "Color"}});
        FakePrompts prompts;
        auto w = window(dir, ui);
        act(*w, "actScan")->trigger();
        PageList &pages = w->pageList();
        QCOMPARE(pages.count(), 10);
        for (int i = 0; i < 10; ++i) {
            QCOMPARE(pages.bottomText(i), QStringLiteral("图像%1").arg(i + 1));
            QCOMPARE(pages.infoText(i),
                     QStringLiteral("%1 x %2").arg(pages.imageWidth(i)).arg(pages.imageHeight(i)));
            QVERIFY(pages.imageWidth(i) > 100);
            // Acquired pages carry the defaults, not the scanner's values.
            QCOMPARE(pages.params(i).SamplesPerPixel, 3);
        }
        // After the run, the last page delivered is the current one and is the one shown.
        QCOMPARE(pages.currentIndex(), 9);
        QCOMPARE(w->currentPage().viewPageUid(), pages.pageUid(9));
        QCOMPARE(pane(*w, "RzStatusPane2")->text(), QStringLiteral("当前共 10 页"));
        // A complete feeder run reports nothing to the user.
        QVERIFY(prompts.boxes.isEmpty());
    }

    void scanAppendsAtTheEndNotAtTheCurrentPage()
    {
        QTemporaryDir dir;
        ScanScriptedUi ui;
        ui.scanChanges = settings({});
        FakePrompts prompts;
        auto w = window(dir, ui);
        PageList &pages = w->pageList();
        // Five existing pages, 10 to 14 pixels wide, with the second one made current.
        for (int i = 0; i < 5; ++i)
            pages.appendPage(10 + i, 10, QImage::Format_RGB888);
        pages.setCurrentIndex(1);
        const auto firstUid = pages.pageUid(1);
        act(*w, "actScan")->trigger();
        QCOMPARE(pages.count(), 6);
        // The page at index 1 is still the same page, so the scan was appended at the end rather
        // than inserted after the current page.
        QCOMPARE(pages.pageUid(1), firstUid);
        QCOMPARE(pages.currentIndex(), 5);
        QCOMPARE(pages.bottomText(5), QStringLiteral("图像6"));
        // Gray mode at depth 8 gives an 8-bit grayscale page.
        QCOMPARE(pages.imageFormat(5), QImage::Format_Grayscale8);
    }

    void lineartBecomesOneBitPage()
    {
        QTemporaryDir dir;
        ScanScriptedUi ui;
        ui.scanChanges = settings({{"depth", 1}});
        FakePrompts prompts;
        auto w = window(dir, ui);
        act(*w, "actScan")->trigger();
        QCOMPARE(w->pageList().count(), 1);
        QCOMPARE(w->pageList().imageFormat(0), QImage::Format_Mono);
    }

    void jamShowsTheReasonAndKeepsNoCurrentPage()
    {
        QTemporaryDir dir;
        ScanScriptedUi ui;
        // The backend is told to answer its reads with a jam status, so the scan fails before any
        // page arrives.
        ui.scanChanges = settings({{"source", Feeder}, {"read-return-value", "SANE_STATUS_JAMMED"}});
        FakePrompts prompts;
        auto w = window(dir, ui);
        w->pageList().appendPage(20, 20, QImage::Format_RGB888);
        act(*w, "actScan")->trigger();
        QCOMPARE(w->pageList().count(), 1);
        // The page that existed before stays, but no page is current after the failure.
        QCOMPARE(w->pageList().currentIndex(), -1);
        QCOMPARE(prompts.boxes.size(), 1);
        QCOMPARE(prompts.boxes[0].icon, BoxIcon::Error);
        QVERIFY2(prompts.boxes[0].text.contains(QStringLiteral("卡纸")), qPrintable(prompts.boxes[0].text));
    }

    // Closing the window while a slow feeder run is under way ends the run at the next
    // buffer; the pages delivered so far stay, nothing is reported, and the window closes.
    void closingTheWindowCancelsAScan()
    {
        QTemporaryDir dir;
        ScanScriptedUi ui;
        // At 300 dpi with a read delay on every buffer, each page takes long enough that the close
        // at 1.5 s lands in the middle of the run.
        ui.scanChanges = settings({{"source", Feeder},
                                   {"resolution", 300.0},
                                   {"read-delay", true},
                                   {"read-delay-duration", 200000}});
        FakePrompts prompts;
        auto w = window(dir, ui);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        // trigger() does not return until the scan has ended, so this close can only reach the
        // window through events processed while the scan is running.
        QTimer::singleShot(1500, w.get(), [&w] { w->close(); });
        QElapsedTimer clock;
        clock.start();
        act(*w, "actScan")->trigger();
        QVERIFY2(clock.elapsed() < 15000, "the scan went on after the window was closed");
        QVERIFY(w->pageList().count() < 10);
        QVERIFY(prompts.boxes.isEmpty());
        // The window may need a few more turns of the event loop before it is hidden.
        QTRY_VERIFY_WITH_TIMEOUT(!w->isVisible(), 3000);
    }

    // Looking for devices is a long operation: the window says it is searching, and a
    // second press of "选择扫描仪" or "扫描" meanwhile is refused instead of starting a second
    // search inside the scanner library.
    void searchingForDevicesRefusesAnotherSearch()
    {
        QTemporaryDir dir;
        ScanScriptedUi ui;
        FakePrompts prompts;
        // The slow kind is the only kind, so the device search must wait on it. The raw pointer
        // stays usable after ownership moves into the manager, which the window keeps.
        auto kind = std::make_unique<SlowKind>();
        SlowKind *slow = kind.get();
        std::vector<std::unique_ptr<AcquireSourceKind>> kinds;
        kinds.push_back(std::move(kind));
        MainWindow w(dir.path());
        w.scanCommands().setAcquisition(std::make_unique<AcquisitionManager>(std::move(kinds), ui));
        w.show();
        QString shown;
        // At 200 ms the first search is still blocked; the status text is read, both commands are
        // pressed again, and only then is the search allowed to finish.
        QTimer::singleShot(200, &w, [&] {
            shown = pane(w, "RzStatusPane1")->text();
            act(w, "actScanSetup")->trigger();
            act(w, "actScan")->trigger();
            slow->release.release(3);
        });
        // Returns only when the first search has ended, after the timer above has fired.
        act(w, "actScanSetup")->trigger();
        QCOMPARE(shown, QStringLiteral("正在查找扫描仪……"));
        QCOMPARE(slow->calls.load(), 1);
        QCOMPARE(prompts.boxes.size(), 1); // no device: the one box of the one search
        QVERIFY(pane(w, "RzStatusPane1")->text().isEmpty());
        // Once the search is over, the status pane is cleared and the runner is free for the next
        // operation.
        QVERIFY(!w.runner().isBusy());
    }

    void cancelInTheDialogIsSilent()
    {
        QTemporaryDir dir;
        ScanScriptedUi ui;
        // The scripted UI cancels the scan dialog.
        ui.scanAccept = false;
        FakePrompts prompts;
        auto w = window(dir, ui);
        w->pageList().appendPage(20, 20, QImage::Format_RGB888);
        act(*w, "actScan")->trigger();
        QCOMPARE(w->pageList().count(), 1);
        // Cancelling adds no page and makes no page current, just as a failed scan does, but it
        // shows no box.
        QCOMPARE(w->pageList().currentIndex(), -1);
        QVERIFY(prompts.boxes.isEmpty());
    }
};

QTEST_MAIN(MainWindowScanTest)
#include "test_mainwindow_scan.moc"

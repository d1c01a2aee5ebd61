// Acquisition from the SANE "test" backend, configured by the folder tests/sane.
#include "core/common/Error.h"
#include "core/scan/AcquisitionManager.h"
#include "core/scan/CameraCardSource.h"
#include "core/scan/SaneDevice.h"
#include "core/scan/SaneSource.h"
#include "support/SaneTestBackend.h"
#include "support/ScanScriptedUi.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QtTest>

using namespace dz;
using dz::test::ScanScriptedUi;

namespace
{

// The test backend's feeder source, which delivers ten sheets per run in these tests.
const char *const Feeder = "Automatic Document Feeder";

// One acquire's outcome, its delivered pages in order, and whether every delivery callback ran on
// the application's thread.
struct Run {
    AcquireOutcome outcome;
    QList<AcquiredPage> pages;
    bool allOnUiThread = true;
};

} // namespace

class TestScanSane : public QObject
{
    Q_OBJECT

    std::unique_ptr<AcquisitionManager> makeManager(ScanScriptedUi &ui)
    {
        // The same two source kinds as the application. The camera-card lister returns no volumes,
        // so only SANE devices are offered.
        std::vector<std::unique_ptr<AcquireSourceKind>> kinds;
        kinds.push_back(std::make_unique<SaneSourceKind>());
        kinds.push_back(std::make_unique<CameraCardSourceKind>([] { return QList<RemovableVolume>{}; }));
        return std::make_unique<AcquisitionManager>(std::move(kinds), ui);
    }

    // allOnUiThread is cleared if any delivery runs on a thread other than the application's,
    // which lets tests require main-thread delivery.
    static Run acquire(AcquisitionManager &manager)
    {
        Run run;
        run.outcome = manager.acquire([&run](AcquiredPage &&page) {
            if (QThread::currentThread() != QCoreApplication::instance()->thread())
                run.allOnUiThread = false;
            run.pages.append(std::move(page));
        });
        return run;
    }

    // Settings every test starts from: a fast, small scan with the backend's defaults.
    static ScanSettings baseSettings()
    {
        return {{"source", "Flatbed"},
                {"mode", "Gray"},
                {"depth", 8},
                {"resolution", 75.0},
                {"test-picture", "Solid white"},
                {"read-return-value", "Default"},
                {"read-delay", false},
                {"hand-scanner", false},
                {"three-pass", false}};
    }

    // Works on a copy. Each change goes through putSetting, and the tests rely on it to override a
    // base value of the same name.
    static ScanSettings with(ScanSettings s, const ScanSettings &changes)
    {
        for (const ScanSetting &c : changes)
            putSetting(s, c.name, c.value);
        return s;
    }

  private slots:
    void initTestCase()
    {
        // libsane reads its configuration folder once, when it is initialised.
        dz::test::useSaneTestBackend();
        // Stops the whole test case early if libsane could not be loaded.
        QVERIFY(SaneLibrary::instance().available());
    }

    void listsTheTestDevice()
    {
        // With the test configuration, exactly one device, test:0, is listed.
        const QList<SaneDeviceInfo> devices = SaneLibrary::instance().devices();
        QCOMPARE(devices.size(), 1);
        QCOMPARE(devices[0].name, QStringLiteral("test:0"));
        QCOMPARE(devices[0].label(), QStringLiteral("Noname frontend-tester"));
    }

    void readsOptionDescriptors()
    {
        SaneDevice device(QStringLiteral("test:0"));
        const SaneOption *resolution = device.option("resolution");
        QVERIFY(resolution);
        QCOMPARE(resolution->type, SaneOption::Type::Fixed);
        QCOMPARE(resolution->unit, SaneOption::Unit::Dpi);
        QCOMPARE(resolution->constraint, SaneOption::Constraint::Range);
        QCOMPARE(resolution->max, 1200.0);
        const SaneOption *mode = device.option("mode");
        QVERIFY(mode && mode->isSettable());
        QCOMPARE(mode->strings, (QStringList{"Gray", "Color"}));
        const SaneOption *depth = device.option("depth");
        QVERIFY(depth);
        QCOMPARE(depth->constraint, SaneOption::Constraint::WordList);
        QCOMPARE(depth->words, (QList<double>{1, 8, 16}));
        const SaneOption *threePass = device.option("three-pass");
        QVERIFY(threePass && threePass->inactive); // only active in colour

        // Setting the mode makes the device re-describe its options.
        QVERIFY(device.setOption("mode", QStringLiteral("Color")));
        QVERIFY(device.option("three-pass")->isActive());
        // Resolution sets both axes, so both read back 150.
        QVERIFY(device.setOption("resolution", 150));
        QCOMPARE(device.resolutionX(), 150.0);
        QCOMPARE(device.resolutionY(), 150.0);
        // An unknown option name yields false rather than an exception.
        QVERIFY(!device.setOption("no-such-option", 1));
    }

    // Colour maps to RGB888, 8- and 16-bit grey to Grayscale8, and depth 1 to Format_Mono. grey is
    // the qGray value expected at all four sampled points.
    void flatbedPage_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("threePass");
        QTest::addColumn<QString>("picture");
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("grey");
        QTest::newRow("colour white")
            << "Color" << 8 << false << "Solid white" << int(QImage::Format_RGB888) << 255;
        QTest::newRow("colour black")
            << "Color" << 8 << false << "Solid black" << int(QImage::Format_RGB888) << 0;
        QTest::newRow("colour three-pass")
            << "Color" << 8 << true << "Solid white" << int(QImage::Format_RGB888) << 255;
        QTest::newRow("grey white") << "Gray" << 8 << false << "Solid white" << int(QImage::Format_Grayscale8)
                                    << 255;
        QTest::newRow("grey black") << "Gray" << 8 << false << "Solid black" << int(QImage::Format_Grayscale8)
                                    << 0;
        QTest::newRow("grey 16 white")
            << "Gray" << 16 << false << "Solid white" << int(QImage::Format_Grayscale8) << 255;
        QTest::newRow("lineart white")
            << "Gray" << 1 << false << "Solid white" << int(QImage::Format_Mono) << 255;
        QTest::newRow("lineart black")
            << "Gray" << 1 << false << "Solid black" << int(QImage::Format_Mono) << 0;
    }

    void flatbedPage()
    {
        QFETCH(QString, mode);
        QFETCH(int, depth);
        QFETCH(bool, threePass);
        QFETCH(QString, picture);
        QFETCH(int, format);
        QFETCH(int, grey);
        ScanScriptedUi ui;
        ui.scanChanges =
            with(baseSettings(),
                 {{"mode", mode}, {"depth", depth}, {"three-pass", threePass}, {"test-picture", picture}});
        auto manager = makeManager(ui);
        const Run run = acquire(*manager);
        QCOMPARE(run.outcome.status, AcquireOutcome::Delivered);
        QCOMPARE(run.outcome.pages, 1);
        QCOMPARE(run.pages.size(), 1);
        QVERIFY(run.allOnUiThread);
        const QImage &img = run.pages[0].image;
        QCOMPARE(int(img.format()), format);
        // Letter at 75 dpi; the device may lose the last fraction of a pixel.
        QVERIFY2(qAbs(img.width() - 637) <= 1 && qAbs(img.height() - 824) <= 1,
                 qPrintable(QStringLiteral("%1 x %2").arg(img.width()).arg(img.height())));
        QCOMPARE(run.pages[0].dpiX, 75.0);
        QCOMPARE(run.pages[0].dpiY, 75.0);
        // Mono frames must use index 0 for black and 1 for white, the same sense
        // lineartMatchesGrey checks.
        if (format == QImage::Format_Mono)
            QCOMPARE(img.colorTable(), (QList<QRgb>{qRgb(0, 0, 0), qRgb(255, 255, 255)}));
        for (const QPoint p :
             {QPoint(0, 0), QPoint(img.width() - 1, 0), QPoint(img.width() / 2, img.height() / 2),
              QPoint(img.width() - 1, img.height() - 1)})
            QCOMPARE(qGray(img.pixel(p)), grey);
        // The progress display must be closed again once the run ends.
        QVERIFY(!ui.progressOpen);
    }

    // The grid picture in lineart and in 8-bit grey must agree pixel by pixel: this holds
    // only when bit order and black/white sense of 1-bit frames are right.
    void lineartMatchesGrey()
    {
        QList<QImage> images;
        for (int depth : {1, 8}) {
            ScanScriptedUi ui;
            ui.scanChanges = with(baseSettings(), {{"depth", depth}, {"test-picture", "Grid"}});
            auto manager = makeManager(ui);
            const Run run = acquire(*manager);
            QCOMPARE(run.outcome.status, AcquireOutcome::Delivered);
            images.append(run.pages[0].image);
        }
        const QImage mono = images[0];
        const QImage grey = images[1];
        QCOMPARE(mono.size(), grey.size());
        qint64 differ = 0, black = 0;
        for (int y = 0; y < grey.height(); ++y) {
            const uchar *g = grey.constScanLine(y);
            for (int x = 0; x < grey.width(); ++x) {
                // Grey is thresholded at 128 so that it can be compared with the 1-bit frame.
                const bool monoWhite = mono.pixelIndex(x, y) == 1;
                differ += monoWhite != (g[x] >= 128);
                black += !monoWhite;
            }
        }
        QCOMPARE(differ, 0);
        // Rules out a trivial pass: the grid must hold both black and white pixels.
        QVERIFY(black > 0 && black < qint64(grey.width()) * grey.height());
    }

    void feederDeliversEverySheet()
    {
        ScanScriptedUi ui;
        // Colour at 50 dpi keeps ten feeder sheets quick to read.
        ui.scanChanges = with(baseSettings(), {{"source", Feeder}, {"mode", "Color"}, {"resolution", 50.0}});
        auto manager = makeManager(ui);
        const Run run = acquire(*manager);
        QCOMPARE(run.outcome.status, AcquireOutcome::Delivered);
        QVERIFY(run.outcome.message.isEmpty());
        QCOMPARE(run.outcome.pages, 10);
        QCOMPARE(run.pages.size(), 10);
        QVERIFY(run.allOnUiThread);
        for (const AcquiredPage &p : run.pages)
            QCOMPARE(p.image.format(), QImage::Format_RGB888);
        // The progress display followed every sheet.
        QVERIFY(ui.statuses.contains(std::make_pair(10, 100)));
        // The device was closed: a second run starts on a full feeder again.
        const Run again = acquire(*manager);
        QCOMPARE(again.outcome.pages, 10);
    }

    void handScannerGrowsThePage()
    {
        ScanScriptedUi ui;
        ui.scanChanges = with(baseSettings(), {{"hand-scanner", true}, {"test-picture", "Solid black"}});
        auto manager = makeManager(ui);
        const Run run = acquire(*manager);
        QCOMPARE(run.outcome.status, AcquireOutcome::Delivered);
        const QImage &img = run.pages[0].image;
        // The bottom-right pixel being black shows that the grown rows hold scanned data.
        QVERIFY(img.height() > 256); // more than the first guess
        QCOMPARE(qGray(img.pixel(img.width() - 1, img.height() - 1)), 0);
        QVERIFY(ui.statuses.contains(std::make_pair(1, -1))); // length unknown
    }

    // Each status, set as the backend's read-return-value, must end the run as Failed with the
    // matching reason in the message. NO_DOCS at the first sheet counts as a failure too.
    void deviceFailure_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("reason");
        QTest::newRow("jammed") << "SANE_STATUS_JAMMED"
                                << "扫描仪卡纸";
        QTest::newRow("cover open") << "SANE_STATUS_COVER_OPEN"
                                    << "扫描仪盖板打开";
        QTest::newRow("io error") << "SANE_STATUS_IO_ERROR"
                                  << "扫描仪输入输出错误";
        QTest::newRow("busy") << "SANE_STATUS_DEVICE_BUSY"
                              << "扫描仪正忙";
        QTest::newRow("access denied") << "SANE_STATUS_ACCESS_DENIED"
                                       << "无权访问扫描仪";
        QTest::newRow("no documents at the first sheet") << "SANE_STATUS_NO_DOCS"
                                                         << "送纸器中没有文档";
    }

    void deviceFailure()
    {
        QFETCH(QString, status);
        QFETCH(QString, reason);
        ScanScriptedUi ui;
        ui.scanChanges = with(baseSettings(), {{"source", Feeder}, {"read-return-value", status}});
        auto manager = makeManager(ui);
        const Run run = acquire(*manager);
        QCOMPARE(run.outcome.status, AcquireOutcome::Failed);
        // The status hits the first sheet, so no page is delivered.
        QCOMPARE(run.outcome.pages, 0);
        QVERIFY2(run.outcome.message.contains(reason), qPrintable(run.outcome.message));
        QVERIFY(!ui.progressOpen);
    }

    // A jam after two sheets: both stay delivered, the run fails with the device's reason.
    void jamAfterSheetsKeepsThem()
    {
        // Drives runSaneScan on an open device directly, so that an option can be changed from the
        // delivery callback while the scan runs.
        SaneDevice device(QStringLiteral("test:0"));
        applyScanSettings(device, with(baseSettings(), {{"source", Feeder}}));
        CancelFlag cancel;
        int delivered = 0;
        // The callback returns true to keep scanning. Once the second page arrives, it switches
        // the backend to report a jam on the reads that follow.
        const SaneRunResult run = runSaneScan(device, true, cancel, {}, [&](AcquiredPage &&page) {
            ++delivered;
            if (!page.image.isNull() && delivered == 2)
                device.setOption("read-return-value", QStringLiteral("SANE_STATUS_JAMMED"));
            return true;
        });
        QCOMPARE(delivered, 2);
        QCOMPARE(run.pages, 2);
        // The two sheets delivered before the jam are still counted and kept.
        QCOMPARE(run.end, SaneEnd::Failed);
        QCOMPARE(run.reason, QStringLiteral("扫描仪卡纸"));
    }

    void cancelDuringSlowRead()
    {
        ScanScriptedUi ui;
        ui.scanChanges = with(baseSettings(),
                              {{"resolution", 300.0}, {"read-delay", true}, {"read-delay-duration", 200000}});
        // The scripted UI presses cancel on page 1 once progress reaches 1 percent, so the cancel
        // arrives in the middle of a slow read.
        ui.cancelAtPage = 1;
        ui.cancelAtPercent = 1;
        auto manager = makeManager(ui);
        QElapsedTimer timer;
        timer.start();
        const Run run = acquire(*manager);
        QCOMPARE(run.outcome.status, AcquireOutcome::Cancelled);
        QVERIFY(run.outcome.message.isEmpty());
        QCOMPARE(run.pages.size(), 0);
        // A full page at this speed takes minutes; cancelling ends it within seconds.
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));

        // The device was released: the next scan runs normally.
        ui.scanChanges = baseSettings();
        // -1 turns the scripted cancel off, so the rerun can finish.
        ui.cancelAtPage = -1;
        QCOMPARE(acquire(*manager).outcome.status, AcquireOutcome::Delivered);
    }

    void cancelInTheScannerDialog()
    {
        ScanScriptedUi ui;
        // The scripted settings dialog is dismissed, so nothing is read and no error message is
        // produced.
        ui.scanAccept = false;
        auto manager = makeManager(ui);
        const Run run = acquire(*manager);
        QCOMPARE(run.outcome.status, AcquireOutcome::Cancelled);
        QVERIFY(run.outcome.message.isEmpty());
        QCOMPARE(run.pages.size(), 0);
        QCOMPARE(ui.settingsDialogs, 1);
    }

    void settingsAreRememberedForTheRun()
    {
        ScanScriptedUi ui;
        ui.scanChanges = with(baseSettings(), {{"mode", "Color"}, {"resolution", 60.0}});
        auto manager = makeManager(ui);
        QCOMPARE(acquire(*manager).outcome.status, AcquireOutcome::Delivered);
        ui.scanChanges.clear(); // the operator just presses the scan button
        const Run second = acquire(*manager);
        QCOMPARE(second.outcome.status, AcquireOutcome::Delivered);
        // shownOption reads the values the dialog opened with, showing that the first run's colour
        // mode and 60 dpi were kept.
        QCOMPARE(ui.shownOption("mode")->value.toString(), QStringLiteral("Color"));
        QCOMPARE(ui.shownOption("resolution")->value.toDouble(), 60.0);
        QCOMPARE(second.pages[0].image.format(), QImage::Format_RGB888);
        QCOMPARE(second.pages[0].dpiX, 60.0);
    }

    // Frame parameters a device announces are checked before a row is read: rows shorter
    // than their pixels need, or absurd sizes, end the scan with a clear error.
    void frameLayouts_data()
    {
        // format is the SANE frame type: 0 grey, 1 RGB, 2 red. bytes is bytes per line, and lines
        // -1 means the length is unknown, as with a hand scanner.
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("depth");
        QTest::addColumn<int>("pixels");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("readable");
        // A row needs pixels*depth/8 bytes, rounded up for lineart and tripled for RGB. For
        // example, 2550 grey pixels at 8 bits need 2550 bytes, so 2552 passes and 2549 fails. 2550
        // lineart pixels need ceil(318.75) = 319, so 318 fails, and 100 RGB pixels at 16 bits need
        // 600, so 599 fails.
        QTest::newRow("grey 8") << 0 << 8 << 2550 << 2550 << 3300 << true;
        QTest::newRow("grey 8, padded rows") << 0 << 8 << 2550 << 2552 << 3300 << true;
        QTest::newRow("grey 8, short rows") << 0 << 8 << 2550 << 2549 << 3300 << false;
        QTest::newRow("lineart") << 0 << 1 << 2550 << 319 << 3300 << true;
        QTest::newRow("lineart, short rows") << 0 << 1 << 2550 << 318 << 3300 << false;
        QTest::newRow("grey 16, short rows") << 0 << 16 << 1000 << 1999 << 10 << false;
        QTest::newRow("colour 8") << 1 << 8 << 2550 << 7650 << 3300 << true;
        QTest::newRow("colour 8, grey-sized rows") << 1 << 8 << 2550 << 2550 << 3300 << false;
        QTest::newRow("colour 16, short rows") << 1 << 16 << 100 << 599 << 10 << false;
        QTest::newRow("red frame 8") << 2 << 8 << 100 << 100 << 10 << true;
        QTest::newRow("hand scanner") << 0 << 8 << 1000 << 1000 << -1 << true;
        QTest::newRow("no pixels") << 0 << 8 << 0 << 0 << 10 << false;
        QTest::newRow("negative bytes") << 0 << 8 << 100 << -5 << 10 << false;
        QTest::newRow("absurd width") << 0 << 8 << 2000000000 << 2000000000 << 10 << false;
        QTest::newRow("absurd length") << 0 << 8 << 100 << 100 << 2000000000 << false;
        // 90000 rows of 90000 pixels make 8.1 billion pixels.
        QTest::newRow("beyond the pixel cap") << 0 << 8 << 90000 << 90000 << 90000 << false;
        QTest::newRow("absurd row length") << 0 << 8 << 100 << 100000000 << 10 << false;
        // Depth 12 is refused even though 150 bytes covers 100*12/8.
        QTest::newRow("depth 12") << 0 << 12 << 100 << 150 << 10 << false;
    }

    void frameLayouts()
    {
        QFETCH(int, format);
        QFETCH(int, depth);
        QFETCH(int, pixels);
        QFETCH(int, bytes);
        QFETCH(int, lines);
        QFETCH(bool, readable);
        // An empty string means the layout is readable; otherwise the message starts with the
        // common prefix checked below.
        const QString problem = saneFrameLayoutProblem({format, depth, pixels, bytes, lines});
        QCOMPARE(problem.isEmpty(), readable);
        if (!readable)
            QVERIFY(problem.startsWith(QStringLiteral("扫描仪送来的图像")));
    }

    // Remembered settings the device now refuses (a feeder that was detached) are reset:
    // the operator gets the dialog with the device's own value, and the scan works.
    void refusedRememberedSettingsAreReset()
    {
        ScanScriptedUi ui;
        const QString device = SaneLibrary::instance().devices().value(0).name;
        RememberedScanSettings remembered;
        // The remembered source is one the device lacks. Only that setting is reset, so the
        // remembered Color mode survives while the source falls back to the device's Flatbed.
        remembered.insert(device, with(baseSettings(), {{"source", "Detached Feeder"}, {"mode", "Color"}}));
        std::vector<std::unique_ptr<AcquireSourceKind>> kinds;
        kinds.push_back(std::make_unique<SaneSourceKind>(remembered));
        AcquisitionManager manager(std::move(kinds), ui);
        // Runs twice to show that the refused source does not return in the second dialog either.
        for (int scan = 0; scan < 2; ++scan) {
            const Run run = acquire(manager);
            QCOMPARE(run.outcome.status, AcquireOutcome::Delivered);
            QCOMPARE(run.pages.size(), 1);
            QCOMPARE(ui.settingsDialogs, scan + 1);
            QCOMPARE(ui.shownOption("source")->value.toString(), QStringLiteral("Flatbed"));
            QCOMPARE(ui.shownOption("mode")->value.toString(), QStringLiteral("Color"));
            for (const ScanSetting &shown : std::as_const(ui.shownSettings))
                QVERIFY(shown.name != "source" ||
                        shown.value.toString() != QStringLiteral("Detached Feeder"));
        }
    }

    void deliveryFailureStopsTheScan()
    {
        ScanScriptedUi ui;
        ui.scanChanges = with(baseSettings(), {{"source", Feeder}});
        auto manager = makeManager(ui);
        int calls = 0;
        // The third delivery throws. acquire turns this into a Failed outcome carrying the error
        // text, and counts only the two pages delivered before it.
        const AcquireOutcome outcome = manager->acquire([&](AcquiredPage &&) {
            if (++calls == 3)
                throw dz::Error(QStringLiteral("磁盘已满"));
        });
        QCOMPARE(outcome.status, AcquireOutcome::Failed);
        QCOMPARE(outcome.message, QStringLiteral("磁盘已满"));
        QCOMPARE(calls, 3);
        QCOMPARE(outcome.pages, 2);
    }
};

QTEST_MAIN(TestScanSane)
#include "test_scan_sane.moc"

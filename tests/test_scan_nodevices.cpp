// A computer with no scanner and no camera card.
#include "app/MainWindow.h"
#include "app/ScanCommands.h"
#include "core/scan/AcquisitionManager.h"
#include "core/scan/CameraCardSource.h"
#include "core/scan/SaneSource.h"
#include "support/FakePrompts.h"
#include "support/ScanScriptedUi.h"
#include "support/WindowProbe.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace dz;

// m_config holds an empty SANE configuration folder. It must outlive every test, because
// SANE_CONFIG_DIR points into it.
class TestScanNoDevices : public QObject
{
    Q_OBJECT

    QTemporaryDir m_config;

  private slots:
    void initTestCase()
    {
        // A SANE configuration that loads no backend at all.
        QVERIFY(m_config.isValid());
        // An empty dll.conf names no backend, so SANE finds no device. The variable is set before
        // any scan code can initialise libsane.
        QFile dll(m_config.filePath("dll.conf"));
        QVERIFY(dll.open(QIODevice::WriteOnly));
        dll.close();
        qputenv("SANE_CONFIG_DIR", m_config.path().toLocal8Bit());
    }

    void noDeviceMessageAndNoChange()
    {
        test::ScanScriptedUi ui;
        // The answer would pick the first source if a choice were offered, but sourceDialogs
        // staying 0 shows that none is.
        ui.sourceAnswer = 0;
        std::vector<std::unique_ptr<AcquireSourceKind>> kinds;
        kinds.push_back(std::make_unique<SaneSourceKind>());
        kinds.push_back(std::make_unique<CameraCardSourceKind>([] { return QList<RemovableVolume>{}; }));
        auto owned = std::make_unique<AcquisitionManager>(std::move(kinds), ui);
        // A reference is kept because ownership moves into the window's scan commands.
        AcquisitionManager &manager = *owned;
        QTemporaryDir dir;
        MainWindow w(dir.path());
        w.scanCommands().setAcquisition(std::move(owned));
        test::FakePrompts prompts;

        // Scan setup with nothing found shows exactly one error box and leaves no source chosen.
        test::act(w, "actScanSetup")->trigger();
        QCOMPARE(prompts.boxes.size(), 1);
        QCOMPARE(prompts.boxes[0].text,
                 QStringLiteral("No acquisition devices could be located on your computer."));
        QCOMPARE(prompts.boxes[0].icon, BoxIcon::Error);
        QCOMPARE(prompts.boxes[0].buttons, BoxButtons::QuotedOk);
        QCOMPARE(ui.sourceDialogs, 0);
        QVERIFY(!manager.chosenSource());

        // With no source chosen, acquire fails with a message before any settings dialog or page
        // delivery.
        const AcquireOutcome outcome = manager.acquire([](AcquiredPage &&) { QFAIL("no page expected"); });
        QCOMPARE(outcome.status, AcquireOutcome::Failed);
        QVERIFY(!outcome.message.isEmpty());
        QCOMPARE(ui.settingsDialogs, 0);
    }
};

QTEST_MAIN(TestScanNoDevices)
#include "test_scan_nodevices.moc"

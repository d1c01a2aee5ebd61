// A computer with no scanner and no camera card.
#include "app/Prompts.h"
#include "scan/AcquisitionManager.h"
#include "scan/CameraCardSource.h"
#include "scan/SaneSource.h"
#include "support/ScanScriptedUi.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace dz;

class TestScanNoDevices : public QObject {
    Q_OBJECT

    QTemporaryDir m_config;

private slots:
    void initTestCase()
    {
        // A SANE configuration that loads no backend at all.
        QVERIFY(m_config.isValid());
        QFile dll(m_config.filePath("dll.conf"));
        QVERIFY(dll.open(QIODevice::WriteOnly));
        dll.close();
        qputenv("SANE_CONFIG_DIR", m_config.path().toLocal8Bit());
    }

    void noDeviceMessageAndNoChange()
    {
        test::ScanRecordingPrompts prompts;
        setPrompts(&prompts);
        test::ScanScriptedUi ui;
        ui.sourceAnswer = 0;
        std::vector<std::unique_ptr<AcquireSourceKind>> kinds;
        kinds.push_back(std::make_unique<SaneSourceKind>());
        kinds.push_back(std::make_unique<CameraCardSourceKind>([] { return QList<RemovableVolume>{}; }));
        AcquisitionManager manager(std::move(kinds), &ui);

        manager.selectAcquireSource(nullptr);
        setPrompts(nullptr);
        QCOMPARE(prompts.boxes.size(), 1);
        QCOMPARE(prompts.boxes[0].text, QStringLiteral("No acquisition devices could be located on your computer."));
        QCOMPARE(prompts.boxes[0].icon, BoxIcon::Error);
        QCOMPARE(ui.sourceDialogs, 0);
        QVERIFY(!manager.chosenSource());

        const AcquireOutcome outcome = manager.acquire(nullptr, [](AcquiredPage &&) { QFAIL("no page expected"); });
        QCOMPARE(outcome.status, AcquireOutcome::Failed);
        QVERIFY(!outcome.message.isEmpty());
        QCOMPARE(ui.settingsDialogs, 0);
    }
};

QTEST_MAIN(TestScanNoDevices)
#include "test_scan_nodevices.moc"

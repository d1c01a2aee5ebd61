// A computer with no scanner and no camera card.
#include "core/scan/AcquisitionManager.h"
#include "core/scan/CameraCardSource.h"
#include "core/scan/SaneSource.h"
#include "support/ScanScriptedUi.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace dz;

class TestScanNoDevices : public QObject
{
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
        test::ScanScriptedUi ui;
        ui.sourceAnswer = 0;
        std::vector<std::unique_ptr<AcquireSourceKind>> kinds;
        kinds.push_back(std::make_unique<SaneSourceKind>());
        kinds.push_back(std::make_unique<CameraCardSourceKind>([] { return QList<RemovableVolume>{}; }));
        AcquisitionManager manager(std::move(kinds), ui);

        QCOMPARE(manager.selectAcquireSource(), AcquisitionManager::SourceChoice::NoDevices);
        QCOMPARE(ui.sourceDialogs, 0);
        QVERIFY(!manager.chosenSource());

        const AcquireOutcome outcome = manager.acquire([](AcquiredPage &&) { QFAIL("no page expected"); });
        QCOMPARE(outcome.status, AcquireOutcome::Failed);
        QVERIFY(!outcome.message.isEmpty());
        QCOMPARE(ui.settingsDialogs, 0);
    }
};

QTEST_MAIN(TestScanNoDevices)
#include "test_scan_nodevices.moc"

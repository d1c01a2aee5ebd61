// The scanning commands of the main window against the SANE "test" backend.
#include "app/MainWindow.h"
#include "core/document/PageList.h"
#include "core/scan/AcquisitionManager.h"
#include "core/scan/CameraCardSource.h"
#include "core/scan/SaneSource.h"
#include "support/FakePrompts.h"
#include "support/ScanScriptedUi.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

using namespace dz;
using dz::test::FakePrompts;
using dz::test::ScanScriptedUi;

namespace
{

const char *const Feeder = "Automatic Document Feeder";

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
        kinds.push_back(std::make_unique<CameraCardSourceKind>([] { return QList<RemovableVolume>{}; }));
        w->setAcquisition(std::make_unique<AcquisitionManager>(std::move(kinds), ui));
        return w;
    }

  private slots:
    void initTestCase() { qputenv("SANE_CONFIG_DIR", QByteArray(DZ_SOURCE_DIR "/tests/sane")); }

    void feederRunAppendsEveryPage()
    {
        QTemporaryDir dir;
        ScanScriptedUi ui;
        ui.scanChanges = settings({{"source", Feeder}, {"mode", "Color"}});
        FakePrompts prompts;
        auto w = window(dir, ui);
        w->actScan->Execute();
        PageList &pages = w->pageList();
        QCOMPARE(pages.ImageCount(), 10);
        for (int i = 0; i < 10; ++i) {
            QCOMPARE(pages.ImageBottomText(i), QStringLiteral("图像%1").arg(i + 1));
            QCOMPARE(pages.ImageInfoText(i),
                     QStringLiteral("%1 x %2").arg(pages.ImageWidth(i)).arg(pages.ImageHeight(i)));
            QVERIFY(pages.ImageWidth(i) > 100);
            // Acquired pages carry the defaults, not the scanner's values.
            QCOMPARE(pages.params(i).SamplesPerPixel, 3);
        }
        QCOMPARE(pages.SelectedImage(), 9);
        QCOMPARE(w->viewPageUid(), pages.pageUid(9));
        QCOMPARE(w->RzStatusPane2->text(), QStringLiteral("当前共 10 页"));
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
        for (int i = 0; i < 5; ++i)
            pages.AppendImage(10 + i, 10, QImage::Format_RGB888);
        pages.setSelectedImage(1);
        const auto firstUid = pages.pageUid(1);
        w->actScan->Execute();
        QCOMPARE(pages.ImageCount(), 6);
        QCOMPARE(pages.pageUid(1), firstUid);
        QCOMPARE(pages.SelectedImage(), 5);
        QCOMPARE(pages.ImageBottomText(5), QStringLiteral("图像6"));
        QCOMPARE(pages.imageFormat(5), QImage::Format_Grayscale8);
    }

    void lineartBecomesOneBitPage()
    {
        QTemporaryDir dir;
        ScanScriptedUi ui;
        ui.scanChanges = settings({{"depth", 1}});
        FakePrompts prompts;
        auto w = window(dir, ui);
        w->actScan->Execute();
        QCOMPARE(w->pageList().ImageCount(), 1);
        QCOMPARE(w->pageList().imageFormat(0), QImage::Format_Mono);
    }

    void jamShowsTheReasonAndKeepsNoCurrentPage()
    {
        QTemporaryDir dir;
        ScanScriptedUi ui;
        ui.scanChanges = settings({{"source", Feeder}, {"read-return-value", "SANE_STATUS_JAMMED"}});
        FakePrompts prompts;
        auto w = window(dir, ui);
        w->pageList().AppendImage(20, 20, QImage::Format_RGB888);
        w->actScan->Execute();
        QCOMPARE(w->pageList().ImageCount(), 1);
        QCOMPARE(w->pageList().SelectedImage(), -1);
        QCOMPARE(prompts.boxes.size(), 1);
        QCOMPARE(prompts.boxes[0].icon, BoxIcon::Error);
        QVERIFY2(prompts.boxes[0].text.contains(QStringLiteral("卡纸")), qPrintable(prompts.boxes[0].text));
    }

    void cancelInTheDialogIsSilent()
    {
        QTemporaryDir dir;
        ScanScriptedUi ui;
        ui.scanAccept = false;
        FakePrompts prompts;
        auto w = window(dir, ui);
        w->pageList().AppendImage(20, 20, QImage::Format_RGB888);
        w->actScan->Execute();
        QCOMPARE(w->pageList().ImageCount(), 1);
        QCOMPARE(w->pageList().SelectedImage(), -1);
        QVERIFY(prompts.boxes.isEmpty());
    }
};

QTEST_MAIN(MainWindowScanTest)
#include "test_mainwindow_scan.moc"

// Choosing the acquisition source, camera cards, and the widget dialogs.
#include "core/scan/AcquisitionManager.h"
#include "core/scan/CameraCardSource.h"
#include "core/scan/SaneDevice.h"
#include "core/scan/SaneSource.h"
#include "support/SaneTestBackend.h"
#include "support/ScanScriptedUi.h"
#include "widgets/scan/AcquireDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>

using namespace dz;
using dz::test::ScanScriptedUi;

namespace
{

// Runs `inspect` on the modal dialog once it is open (bounded wait).
void whenModalOpens(std::function<void(QDialog *)> inspect)
{
    // The counter is shared so every rescheduled run of the poll sees the same count: 200 tries 10
    // ms apart bound the wait to about two seconds, after which inspect never runs and the test's
    // own checks fail.
    auto tries = std::make_shared<int>(0);
    // The lambda captures its own holder so that it can post itself again on a timer.
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [inspect, tries, poll] {
        // Polling is needed because the modal call under test blocks the caller, and these timers
        // fire from inside the dialog's own event loop.
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            inspect(dialog);
            return;
        }
        if (++*tries < 200)
            QTimer::singleShot(10, *poll);
    };
    // The first poll is posted at 0 ms, so it runs only once control reaches an event loop, which
    // is after the caller has entered the modal call.
    QTimer::singleShot(0, *poll);
}

// Searches all descendants and returns the first match in findChildren order, or nullptr; callers
// dereference the result unchecked, so a missing button crashes the test.
QPushButton *buttonWithText(QWidget *w, const QString &text)
{
    for (QPushButton *b : w->findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// A dpiX of 0 leaves the density Qt writes by default; otherwise both axes are set, e.g. 300 and
// 600 dpi.
void writeImage(const QString &path, QSize size, QColor colour, int dpiX = 0, int dpiY = 0)
{
    QImage img(size, QImage::Format_RGB888);
    img.fill(colour);
    if (dpiX > 0) {
        // Qt stores density per metre: 300 dpi / 0.0254 gives 11811.
        img.setDotsPerMeterX(qRound(dpiX / 0.0254));
        // 600 dpi / 0.0254 gives 23622.
        img.setDotsPerMeterY(qRound(dpiY / 0.0254));
    }
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QVERIFY(img.save(path));
    // Only an uppercase .JPG without an explicit dpi is patched.
    if (dpiX == 0 && path.endsWith(".JPG")) {
        // Qt writes a density into every JPEG; camera files may state none (unit 0).
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        // In a JFIF file the identifier follows SOI (2 bytes), the APP0 marker (2) and the length
        // (2), so it sits at bytes 6 to 10; after the 2 version bytes, byte 13 holds the density
        // units.
        QVERIFY(bytes.mid(6, 5) == QByteArray("JFIF\0", 5));
        bytes[13] = 0;
        QVERIFY(f.seek(0));
        // The byte count is unchanged, so overwriting from offset 0 needs no truncation.
        f.write(bytes);
    }
}

} // namespace

class TestScanSources : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_card;  // a folder presented as a mounted camera card
    QString m_stick; // a removable volume without photos
    // The volumes that the camera card kind sees; init resets them before each test, and some
    // tests replace them.
    QList<RemovableVolume> m_volumes;

    // SANE comes first, so scanner entries precede cards in the combined list that source indices
    // refer to; with the one test scanner, index 1 is the card.
    std::unique_ptr<AcquisitionManager> makeManager(ScanScriptedUi &ui)
    {
        std::vector<std::unique_ptr<AcquireSourceKind>> kinds;
        kinds.push_back(std::make_unique<SaneSourceKind>());
        // The lambda reads m_volumes on each call, so later changes such as the clear in
        // removedCardFails reach the manager.
        kinds.push_back(std::make_unique<CameraCardSourceKind>([this] { return m_volumes; }));
        return std::make_unique<AcquisitionManager>(std::move(kinds), ui);
    }

    // The label expected for the card entry, e.g. "Device on /tmp/x/card:\".
    QString cardEntry() const { return QStringLiteral("Device on %1:\\").arg(m_card); }

  private slots:
    void initTestCase()
    {
        // Selected before any SANE use, so the scanner list holds the test backend's device.
        dz::test::useSaneTestBackend();
        QVERIFY(m_dir.isValid());
        m_card = m_dir.filePath(QStringLiteral("card"));
        m_stick = m_dir.filePath(QStringLiteral("stick"));
        // Uppercase .JPG with no dpi: writeImage zeroes its density units.
        writeImage(m_card + "/DCIM/100CANON/IMG_0001.JPG", {60, 40}, Qt::red);
        // 300 dpi across and 600 down: widened to 60 x 50 at 600 dpi when acquired.
        writeImage(m_card + "/DCIM/100CANON/IMG_0002.png", {30, 50}, Qt::blue, 300, 600);
        // A second subfolder, so the listing must cross folders.
        writeImage(m_card + "/DCIM/200NIKON/DSC_0003.tif", {20, 20}, Qt::green);
        // An empty non-image file; the expected image lists leave it out.
        QFile notes(m_card + "/DCIM/notes.txt");
        QVERIFY(notes.open(QIODevice::WriteOnly));
        // The stick has no DCIM folder, so it gets no entry although it is listed as a volume.
        QVERIFY(QDir().mkpath(m_stick + "/documents"));
    }

    // The stick comes first in the volume list yet yields no entry, so the card stays at index 1.
    void init() { m_volumes = {{m_stick}, {m_card}}; }

    void listsScannersAndCards()
    {
        ScanScriptedUi ui;
        // Picks the second entry, the card.
        ui.sourceAnswer = 1;
        auto manager = makeManager(ui);
        manager->selectAcquireSource();
        QCOMPARE(ui.shownEntries, (QStringList{"Noname frontend-tester", cardEntry()}));
        QCOMPARE(ui.shownCurrent, 0); // the first scanner until the operator chooses
        QCOMPARE(manager->chosenSource()->kind, CameraCardSourceKind::kindId());
        QCOMPARE(manager->chosenSource()->device, m_card);

        // The choice is highlighted next time; Cancel keeps it.
        ui.sourceAnswer.reset();
        manager->selectAcquireSource();
        QCOMPARE(ui.shownCurrent, 1);
        QCOMPARE(manager->chosenSource()->device, m_card);

        // Index 0 is the scanner, whose device name comes from the test backend.
        ui.sourceAnswer = 0;
        manager->selectAcquireSource();
        QCOMPARE(manager->chosenSource()->kind, SaneSourceKind::kindId());
        QCOMPARE(manager->chosenSource()->device, QStringLiteral("test:0"));
    }

    void cardImagesAreAcquired()
    {
        ScanScriptedUi ui;
        ui.sourceAnswer = 1;
        // The indices follow the listing order checked below: IMG_0001.JPG and IMG_0002.png, not
        // the .tif.
        ui.cardPick = QList<int>{0, 1};
        auto manager = makeManager(ui);
        manager->selectAcquireSource();
        QList<AcquiredPage> pages;
        const AcquireOutcome outcome =
            manager->acquire([&](AcquiredPage &&p) { pages.append(std::move(p)); });
        QCOMPARE(outcome.status, AcquireOutcome::Delivered);
        QCOMPARE(outcome.pages, 2);
        // All three images are offered, ordered by path across subfolders.
        QCOMPARE(ui.shownImages,
                 (QStringList{m_card + "/DCIM/100CANON/IMG_0001.JPG", m_card + "/DCIM/100CANON/IMG_0002.png",
                              m_card + "/DCIM/200NIKON/DSC_0003.tif"}));
        QCOMPARE(pages.size(), 2);
        QCOMPARE(pages[0].image.size(), QSize(60, 40));
        QCOMPARE(pages[0].image.format(), QImage::Format_RGB888);
        QCOMPARE(pages[0].dpiX, 300.0); // the JPEG states no density: the default resolution
        // 30 x 50 at 300 x 600 dpi: the width is scaled by 600/300 to 60 and the height stays 50,
        // so the centre (30, 25) is still blue.
        QCOMPARE(pages[1].image.size(), QSize(60, 50));
        QCOMPARE(pages[1].dpiX, 600.0);
        QCOMPARE(pages[1].dpiY, 600.0);
        QCOMPARE(QColor(pages[1].image.pixel(30, 25)), QColor(Qt::blue));
    }

    // With no cardPick, all three images are taken. A cancelAtPage of -1 means no cancel during
    // the run; cancelling at image 2 keeps the one page before it.
    void cardRunEnds_data()
    {
        QTest::addColumn<bool>("dialogCancel");
        QTest::addColumn<int>("cancelAtPage");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("pages");
        QTest::newRow("cancel in the dialog") << true << -1 << int(AcquireOutcome::Cancelled) << 0;
        QTest::newRow("cancel at the second image") << false << 2 << int(AcquireOutcome::Cancelled) << 1;
        QTest::newRow("all images") << false << -1 << int(AcquireOutcome::Delivered) << 3;
    }

    void cardRunEnds()
    {
        QFETCH(bool, dialogCancel);
        QFETCH(int, cancelAtPage);
        QFETCH(int, status);
        QFETCH(int, pages);
        ScanScriptedUi ui;
        ui.sourceAnswer = 1;
        ui.cardCancel = dialogCancel;
        ui.cancelAtPage = cancelAtPage;
        auto manager = makeManager(ui);
        manager->selectAcquireSource();
        int delivered = 0;
        const AcquireOutcome outcome = manager->acquire([&](AcquiredPage &&) { ++delivered; });
        QCOMPARE(int(outcome.status), status);
        QCOMPARE(outcome.pages, pages);
        QCOMPARE(delivered, pages);
        // Neither a cancel nor a full run carries a message.
        QVERIFY(outcome.message.isEmpty());
    }

    void unreadableImageKeepsEarlierPages()
    {
        QTemporaryDir dir;
        // a.jpg sorts before b.jpg, so exactly one page arrives before the failure; the lowercase
        // extension skips the density patch.
        writeImage(dir.filePath("DCIM/a.jpg"), {10, 10}, Qt::black);
        QFile broken(dir.filePath("DCIM/b.jpg"));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("not a picture");
        broken.close();
        // A card with only these two files; init restores the usual volumes afterwards.
        m_volumes = {{dir.path()}};
        ScanScriptedUi ui;
        ui.sourceAnswer = 1;
        auto manager = makeManager(ui);
        manager->selectAcquireSource();
        int delivered = 0;
        const AcquireOutcome outcome = manager->acquire([&](AcquiredPage &&) { ++delivered; });
        QCOMPARE(outcome.status, AcquireOutcome::Failed);
        QCOMPARE(delivered, 1);
        QCOMPARE(outcome.pages, 1);
        QVERIFY2(outcome.message.contains("b.jpg"), qPrintable(outcome.message));
    }

    void removedCardFails()
    {
        ScanScriptedUi ui;
        ui.sourceAnswer = 1;
        auto manager = makeManager(ui);
        manager->selectAcquireSource();
        // The card disappears between choosing and acquiring, so no page may be delivered.
        m_volumes.clear();
        const AcquireOutcome outcome = manager->acquire([](AcquiredPage &&) { QFAIL("no page expected"); });
        QCOMPARE(outcome.status, AcquireOutcome::Failed);
        QCOMPARE(outcome.message, QStringLiteral("所选的图像获取设备已不可用"));
    }

    void dcimFolderAnyCase()
    {
        QTemporaryDir dir;
        // A lowercase dcim still counts, and the path comes back in its on-disk case; a volume
        // without one gives an empty string.
        QVERIFY(QDir(dir.path()).mkpath("dcim/100"));
        QCOMPARE(dcimFolder(dir.path()), dir.filePath("dcim"));
        QCOMPARE(dcimFolder(m_stick), QString());
    }

    // ---------------------------------------------------------------- widget dialogs

    void sourceDialogWidget()
    {
        QString title, label;
        bool okEnabledAtStart = true;
        whenModalOpens([&](QDialog *d) {
            title = d->windowTitle();
            label = d->findChild<QLabel *>()->text();
            auto *list = d->findChild<QListWidget *>();
            // With current -1, OK starts disabled.
            okEnabledAtStart = buttonWithText(d, "OK")->isEnabled();
            list->setCurrentRow(1);
            buttonWithText(d, "OK")->click();
        });
        const std::optional<int> chosen = WidgetAcquireUi().chooseSource({"Scanner A", "Scanner B"}, -1);
        QCOMPARE(title, QStringLiteral("Select Acquire Device"));
        QCOMPARE(label, QStringLiteral("Select an acquisition device:"));
        QVERIFY(!okEnabledAtStart); // nothing highlighted yet
        QCOMPARE(chosen, std::optional<int>(1));

        // Second round: current 0 enables OK at once, and Cancel yields an empty optional.
        whenModalOpens([&](QDialog *d) {
            okEnabledAtStart = buttonWithText(d, "OK")->isEnabled();
            buttonWithText(d, "Cancel")->click();
        });
        QCOMPARE(WidgetAcquireUi().chooseSource({"Scanner A"}, 0), std::optional<int>());
        QVERIFY(okEnabledAtStart);
    }

    void scannerDialogWidget()
    {
        // Gray is set first, so the three-pass checkbox starts disabled.
        SaneDevice device(QStringLiteral("test:0"));
        device.setOption("mode", QStringLiteral("Gray"));
        bool hasCancel = false;
        bool threePassBefore = true, threePassAfter = false;
        whenModalOpens([&](QDialog *d) {
            hasCancel = buttonWithText(d, QStringLiteral("取消")) != nullptr;
            QCheckBox *threePass = nullptr;
            for (QCheckBox *box : d->findChildren<QCheckBox *>())
                if (box->toolTip().startsWith("Simulate a three-pass"))
                    threePass = box;
            QVERIFY(threePass);
            threePassBefore = threePass->isEnabled();
            // Each combo that offers a text is set to it, whichever option the combo edits.
            for (QComboBox *combo : d->findChildren<QComboBox *>()) {
                const int a4 = combo->findText(QStringLiteral("A4 (210 × 297 毫米)"));
                if (a4 >= 0)
                    combo->setCurrentIndex(a4);
                const int colour = combo->findText(QStringLiteral("Color"));
                if (colour >= 0)
                    combo->setCurrentIndex(colour);
            }
            // Colour mode switches the three-pass option on at the device.
            threePassAfter = threePass->isEnabled();
            buttonWithText(d, QStringLiteral("扫描"))->click();
        });
        ScanSettings settings;
        // The probe applies trial settings to the device and returns its options, letting the
        // dialog refresh what is enabled as choices change; this is how the three-pass box becomes
        // enabled.
        const AcquireUi::OptionsProbe probe = [&device](const ScanSettings &trial) {
            applyScanSettings(device, trial);
            return device.options();
        };
        QVERIFY(
            WidgetAcquireUi().editScanSettings("Noname frontend-tester", device.options(), probe, settings));
        QVERIFY(hasCancel);
        QVERIFY(!threePassBefore);
        QVERIFY(threePassAfter);
        // Returns the first setting with that name, or an invalid QVariant.
        const auto value = [&](const QByteArray &name) {
            for (const ScanSetting &s : settings)
                if (s.name == name)
                    return s.value;
            return QVariant();
        };
        QCOMPARE(value("mode").toString(), QStringLiteral("Color"));
        QCOMPARE(value("br-x").toDouble(), 210.0);
        QCOMPARE(value("br-y").toDouble(), 297.0);
        // The resolution the device reports before it is set lies outside its range.
        QCOMPARE(value("resolution").toDouble(), 300.0);
        // Mode and source come before the scan area they decide about.
        QVERIFY(settings.indexOf(ScanSetting{"mode", value("mode")}) <
                settings.indexOf(ScanSetting{"br-x", value("br-x")}));
        // Applying in list order sets mode before the area, so br-y keeps 297.
        applyScanSettings(device, settings);
        QCOMPARE(device.option("br-y")->value.toDouble(), 297.0);
    }

    void progressWidgetCancels()
    {
        int cancels = 0;
        // The returned handle owns a modal progress dialog that is already open.
        auto progress = WidgetAcquireUi().beginProgress("Noname frontend-tester", [&] { ++cancels; });
        // The first argument appears in the label and the second becomes the bar's value.
        progress->setStatus(2, 40);
        auto *dialog = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        QCOMPARE(dialog->value(), 40);
        QVERIFY(dialog->labelText().contains('2'));
        // One click runs the cancel callback exactly once.
        buttonWithText(dialog, QStringLiteral("取消"))->click();
        QCOMPARE(cancels, 1);
        // Destroying the handle closes the dialog, leaving no modal widget.
        progress.reset();
        QVERIFY(!QApplication::activeModalWidget());
    }

    void cardDialogWidget()
    {
        int checked = 0;
        whenModalOpens([&](QDialog *d) {
            auto *list = d->findChild<QListWidget *>();
            // Counts the items checked when the dialog opens.
            for (int i = 0; i < list->count(); ++i)
                checked += list->item(i)->checkState() == Qt::Checked;
            // Unchecking the first image should drop it from the result.
            list->item(0)->setCheckState(Qt::Unchecked);
            buttonWithText(d, QStringLiteral("确定"))->click();
        });
        // The same helpers as the source use, so the expected list matches the dialog's order.
        const QStringList images = cardImages(dcimFolder(m_card));
        const std::optional<QStringList> chosen = WidgetAcquireUi().chooseCardImages(cardEntry(), images);
        QCOMPARE(checked, 3); // all selected at first
        QCOMPARE(chosen, std::optional<QStringList>(images.mid(1)));
    }
};

// QTEST_MAIN creates the application and runs each slot; the moc include is needed because the
// Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestScanSources)
#include "test_scan_sources.moc"

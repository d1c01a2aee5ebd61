// The after-scan clean-up: a feeder run of the SANE "test" backend with each choice (blank
// pages marked, or left out with their count in the hint pane; straightened pages of
// unchanged size), the choice remembered with the device's settings, and the scan settings
// dialog's "扫描后处理" group.
#include "app/CleanupCommands.h"
#include "app/MainWindow.h"
#include "app/SaveCommands.h"
#include "app/ScanCommands.h"
#include "core/document/PageList.h"
#include "core/imageops/Deskew.h"
#include "core/scan/AcquireSource.h"
#include "core/scan/AcquisitionManager.h"
#include "core/scan/CameraCardSource.h"
#include "core/scan/SaneSource.h"
#include "support/CleanupPages.h"
#include "support/FakePrompts.h"
#include "support/SaneTestBackend.h"
#include "support/ScanScriptedUi.h"
#include "support/WindowProbe.h"
#include "widgets/scan/AcquireDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace dz;
using namespace dz::test;

namespace
{

// Builds the settings the scripted scan dialog hands back: the test backend's feeder in 8-bit
// colour at 75 dpi with the given picture. Read delays and error returns are off, so the run is
// quick and succeeds. putAfterScan stores the clean-up choice inside these same settings, which is
// how it travels with the device.
ScanSettings feederRun(const char *picture, const AfterScan &after)
{
    ScanSettings s{{"source", "Automatic Document Feeder"},
                   {"mode", "Color"},
                   {"depth", 8},
                   {"resolution", 75.0},
                   {"test-picture", picture},
                   {"read-return-value", "Default"},
                   {"read-delay", false},
                   {"hand-scanner", false},
                   {"three-pass", false}};
    putAfterScan(s, after);
    return s;
}

// Shorthand for an AfterScan value. Fields not set here keep their default-constructed values, so
// equal arguments give equal choices.
AfterScan choice(bool straighten, bool border, AfterScan::Blank blank)
{
    AfterScan a;
    a.straighten = straighten;
    a.removeBorder = border;
    a.blank = blank;
    return a;
}

// A feeder that delivers prepared sheets: skewed pages with blank backs between them.
class SheetFeeder : public AcquireSource, public AcquireSourceKind
{
  public:
    // Handed out in order on every acquire call; the list is not consumed.
    QList<QImage> sheets;
    // Attached to every delivered page in place of a choice taken from a settings dialog.
    AfterScan after;
    QString kind() const override { return QStringLiteral("sheets"); }
    QString device() const override { return QStringLiteral("feeder"); }
    QString label() const override { return QStringLiteral("sheet feeder"); }
    // Delivers each sheet through deliver before returning and ignores the UI and the cancel flag.
    // It reports the sheet count as the page count.
    AcquireOutcome acquire(AcquireUi &, const DeliverFn &deliver, CancelFlag &) override
    {
        for (const QImage &sheet : std::as_const(sheets)) {
            AcquiredPage page;
            page.image = sheet;
            page.after = after;
            deliver(std::move(page));
        }
        AcquireOutcome outcome;
        outcome.status = AcquireOutcome::Delivered;
        outcome.pages = int(sheets.size());
        return outcome;
    }
    // The single source is this object itself, wrapped with a deleter that does nothing. The kind
    // list given to AcquisitionManager already owns the feeder through a unique_ptr, and a real
    // deleter here would free it a second time.
    QList<std::shared_ptr<AcquireSource>> sources() override
    {
        return {std::shared_ptr<AcquireSource>(this, [](AcquireSource *) {})};
    }
};

// w is declared last, so it is destroyed first, before the scripted ui and the fake prompts that
// its AcquisitionManager was built with.
struct Window {
    QTemporaryDir dir;
    FakePrompts prompts;
    ScanScriptedUi ui;
    std::unique_ptr<MainWindow> w;
    Window()
    {
        w = std::make_unique<MainWindow>(dir.path());
        std::vector<std::unique_ptr<AcquireSourceKind>> kinds;
        kinds.push_back(std::make_unique<SaneSourceKind>());
        // The camera-card kind gets a lister with no volumes, so no camera card is offered.
        kinds.push_back(std::make_unique<CameraCardSourceKind>([] { return QList<RemovableVolume>{}; }));
        w->scanCommands().setAcquisition(std::make_unique<AcquisitionManager>(std::move(kinds), ui));
    }
    PageList &pages() const { return w->pageList(); }
    // The scripted UI answers the scan settings dialog with these settings, and triggering actScan
    // runs the whole scan through the window.
    void scan(const char *picture, const AfterScan &after)
    {
        ui.scanChanges = feederRun(picture, after);
        act(*w, "actScan")->trigger();
    }
    // RzStatusPane1 is the pane whose text reports skipped blank pages.
    QString hint() const { return pane(*w, "RzStatusPane1")->text(); }
};

} // namespace

class ScanCleanupTest : public QObject
{
    Q_OBJECT
  private slots:
    // Points SANE at the test backend before any window scans.
    void initTestCase() { useSaneTestBackend(); }

    // Solid white gives ten blank feeder sheets. Marking keeps all ten, numbered from 图像1, and the
    // hint must not speak of skipped pages.
    void blankPagesMarked()
    {
        Window w;
        w.scan("Solid white", choice(false, false, AfterScan::Blank::Mark));
        QCOMPARE(w.pages().count(), 10);
        QCOMPARE(w.pages().blankMarkCount(), 10);
        for (int i = 0; i < 10; ++i)
            QCOMPARE(w.pages().bottomText(i), QStringLiteral("图像%1").arg(i + 1));
        QVERIFY(!w.hint().contains(QStringLiteral("跳过")));
    }

    // With Delete, none of the ten white sheets reaches the page list, and their count goes to the
    // hint pane instead of a message box. The second scan shows the same choice keeps every page
    // that has content, leaving the last one, index 9, current.
    void blankPagesLeftOutAndCounted()
    {
        Window w;
        w.scan("Solid white", choice(false, false, AfterScan::Blank::Delete));
        QCOMPARE(w.pages().count(), 0);
        QCOMPARE(w.hint(), QStringLiteral("已跳过 10 张空白页"));
        QVERIFY(w.prompts.boxes.isEmpty());
        // Pages with something on them are all kept, unmarked.
        w.scan("Color pattern", choice(false, false, AfterScan::Blank::Delete));
        QCOMPARE(w.pages().count(), 10);
        QCOMPARE(w.pages().blankMarkCount(), 0);
        QCOMPARE(w.pages().currentIndex(), 9);
    }

    // Only the second batch, pages 10 to 19, is straightened. Each must match the plain scan's
    // width and height, and numbering runs on across both batches, from 图像11 to 图像20.
    void straightenedPagesKeepTheirSize()
    {
        Window w;
        w.scan("Color pattern", choice(false, false, AfterScan::Blank::Keep));
        QCOMPARE(w.pages().count(), 10);
        const QSize plain(w.pages().imageWidth(0), w.pages().imageHeight(0));
        const QImage first = w.pages().image(0);
        w.scan("Color pattern", choice(true, false, AfterScan::Blank::Keep));
        QCOMPARE(w.pages().count(), 20);
        for (int i = 10; i < 20; ++i) {
            QCOMPARE(QSize(w.pages().imageWidth(i), w.pages().imageHeight(i)), plain);
            QCOMPARE(w.pages().bottomText(i), QStringLiteral("图像%1").arg(i + 1));
        }
        // A level pattern is left as it came, not turned by the measurement's scatter.
        QCOMPARE(w.pages().image(10), first);
    }

    // An empty scanChanges makes the scripted dialog accept what it is shown, so the second run
    // reuses the stored choice. That run marks its ten white pages as well, giving 20 marks in
    // all.
    void choiceRememberedPerDevice()
    {
        Window w;
        const AfterScan after = choice(true, true, AfterScan::Blank::Mark);
        w.scan("Solid white", after);
        // The next scan's dialog starts from the choice made, as from the device's settings.
        w.ui.scanChanges = {};
        act(*w.w, "actScan")->trigger();
        QCOMPARE(w.ui.settingsDialogs, 2);
        QCOMPARE(afterScanOf(w.ui.shownSettings), after);
        QCOMPARE(w.pages().blankMarkCount(), 20);
        // Off by default.
        QCOMPARE(afterScanOf({}), AfterScan{});
    }

    // Skewed sheets with blank backs, straightened, cut out of their border and the backs
    // marked as they arrive; the marked backs deleted; the saved PDF holds the straight pages.
    void feederWithSkewedSheetsAndBlankBacks()
    {
        // The kind list takes ownership of the feeder, so the reference kept here is how the
        // sheets are read back after the move.
        constexpr int dpi = 150;
        QTemporaryDir dir;
        FakePrompts prompts;
        ScanScriptedUi ui;
        auto owned = std::make_unique<SheetFeeder>();
        SheetFeeder &feeder = *owned;
        const BorderPage bordered = borderPage(BorderKind::Skewed, dpi, false, -2.0);
        // Sheets 1, 3 and 5 (noise, bleed-through, dust) must be marked blank, while sheet 4, a
        // stamp, counts as content.
        feeder.sheets = {skewedTextPage(dpi, 3.0, QColor(248, 247, 240), false),
                         markPage(MarkKind::Noise, dpi, false, 1),
                         bordered.image,
                         markPage(MarkKind::BleedThrough, dpi, false, 1),
                         markPage(MarkKind::Stamp, dpi, false, 1),
                         markPage(MarkKind::Dust, dpi, true, 1)};
        feeder.after = choice(true, true, AfterScan::Blank::Mark);
        MainWindow w(dir.path());
        std::vector<std::unique_ptr<AcquireSourceKind>> kinds;
        kinds.push_back(std::move(owned));
        w.scanCommands().setAcquisition(std::make_unique<AcquisitionManager>(std::move(kinds), ui));
        act(w, "actScan")->trigger();

        PageList &pages = w.pageList();
        QCOMPARE(pages.count(), 6);
        for (int i = 0; i < 6; ++i)
            QCOMPARE(pages.hasBlankMark(i), i % 2 == 1);
        // Straightening keeps the sheet's size, whereas the bordered page must come out narrower
        // because border removal crops it.
        QCOMPARE(QSize(pages.imageWidth(0), pages.imageHeight(0)), feeder.sheets[0].size());
        QVERIFY(std::abs(imageops::measureSkew(pages.image(0))) <= 0.2);
        QVERIFY(std::abs(imageops::measureSkew(pages.image(2))) <= 0.2);
        QVERIFY(pages.imageWidth(2) < bordered.image.width());

        // Deleting the marked backs leaves the three content pages and no marks.
        w.cleanup().deleteBlankPages();
        QCOMPARE(pages.count(), 3);
        QCOMPARE(pages.blankMarkCount(), 0);
        // The save answer gives a name without an extension and type 2. The file is then looked
        // for as straight.pdf, so this relies on the extension being added on save.
        prompts.saveAnswers = {SaveFileAnswer{dir.filePath(QStringLiteral("straight")), 2}};
        act(w, "actSaveAs")->trigger();
        QVERIFY(prompts.boxes.isEmpty());
        // Needs the qpdf tool on the PATH. --show-npages prints the page count, and the test fails
        // if qpdf has not finished within 30 seconds.
        QProcess qpdf;
        qpdf.start(QStringLiteral("qpdf"),
                   {QStringLiteral("--show-npages"), dir.filePath(QStringLiteral("straight.pdf"))});
        QVERIFY(qpdf.waitForFinished(30000));
        QCOMPARE(qpdf.readAllStandardOutput().trimmed(), QByteArray("3"));
    }

    void settingsDialogGroup()
    {
        QWidget parent;
        WidgetAcquireUi ui(&parent);
        ScanSettings settings;
        putAfterScan(settings, choice(false, true, AfterScan::Blank::Keep));
        bool seen = false;
        // The dialog is modal, so the checks run from a zero-delay timer that fires inside the
        // dialog's event loop. seen proves the lambda actually ran before the dialog closed.
        QTimer::singleShot(0, &parent, [&] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            auto *group = dialog->findChild<QGroupBox *>(QStringLiteral("afterScan"));
            QVERIFY(group);
            QCOMPARE(group->title(), QStringLiteral("扫描后处理"));
            auto *straighten = dialog->findChild<QCheckBox *>(QStringLiteral("afterScanStraighten"));
            auto *border = dialog->findChild<QCheckBox *>(QStringLiteral("afterScanBorder"));
            auto *blank = dialog->findChild<QComboBox *>(QStringLiteral("afterScanBlank"));
            QCOMPARE(straighten->text(), QStringLiteral("自动纠偏"));
            QCOMPARE(border->text(), QStringLiteral("去除黑边"));
            QCOMPARE(blank->count(), 3);
            QCOMPARE(blank->itemText(0), QStringLiteral("不处理"));
            QCOMPARE(blank->itemText(1), QStringLiteral("标记"));
            QCOMPARE(blank->itemText(2), QStringLiteral("删除"));
            // It opens with the remembered choice.
            QVERIFY(!straighten->isChecked());
            QVERIFY(border->isChecked());
            // Keep shows as index 0 and Delete as index 2, so the combo follows the order Keep,
            // Mark, Delete.
            QCOMPARE(blank->currentIndex(), 0);
            straighten->setChecked(true);
            blank->setCurrentIndex(2);
            seen = true;
            dialog->accept();
        });
        QVERIFY(ui.editScanSettings(QStringLiteral("test"), {}, {}, settings));
        QVERIFY(seen);
        // Accepting writes the widgets back into settings: straighten now on, border still on, and
        // blank pages set to Delete.
        QCOMPARE(afterScanOf(settings), choice(true, true, AfterScan::Blank::Delete));
    }
};

QTEST_MAIN(ScanCleanupTest)
#include "test_scan_cleanup.moc"

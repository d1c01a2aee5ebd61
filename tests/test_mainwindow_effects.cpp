// The effect commands of the window, with the effect dialog answered by a fake: which
// dialog opens, what an accepted effect does to the page, the undo copy, the contrast
// dialog's settings and the lock-preview state.
#include "app/CorrectionCommands.h"
#include "app/MainWindow.h"
#include "core/document/PageList.h"
#include "core/imageops/ImageOps.h"
#include "core/page/PageImage.h"
#include "core/settings/IniFile.h"
#include "support/FakePreviewDialogRunner.h"
#include "support/FakePrompts.h"
#include "support/ShownWindow.h"
#include "support/WindowProbe.h"
#include "support/WriterPages.h"

#include <QTemporaryDir>
#include <QTest>

using namespace dz::test;
using dz::MainWindow;
using dz::PreviewResult;
using dz::imageops::ContrastParams;
using dz::imageops::PreviewEffect;

namespace
{

PreviewResult accepted(const dz::PreviewSettings &settings, bool lockPreview = true)
{
    PreviewResult r;
    r.accepted = true;
    r.settings = settings;
    r.lockPreview = lockPreview;
    r.logLine = dz::logLine(settings);
    return r;
}

PreviewResult contrast(int c, int b)
{
    ContrastParams p;
    p.contrast = c;
    p.brightness = b;
    return accepted(dz::imageops::EffectParams(p));
}

struct Window : PromptedWindow {
    FakePreviewDialogRunner dialogs;
    explicit Window(const QList<QImage> &pages = {colourFixture(80, 60, 1)}) { load(pages); }
};

} // namespace

class MainWindowEffectsTest : public QObject
{
    Q_OBJECT
  private slots:
    // Each effect action opens the dialog of its effect alone; "全部特效" every page.
    void actionsOpenTheirDialog_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("effect");
        QTest::addColumn<bool>("resizable");
        const std::tuple<const char *, PreviewEffect, bool> rows[] = {
            {"actConst", dz::imageops::peContrast, false},    {"actHSV", dz::imageops::peHSV, false},
            {"actHSL", dz::imageops::peHSL, false},           {"actRGB", dz::imageops::peRGB, false},
            {"actFilter", dz::imageops::peUserFilt, false},   {"actBalance", dz::imageops::peEqualize, false},
            {"actCollision", dz::imageops::peBumpMap, false}, {"actCamer", dz::imageops::peLens, false},
            {"actWave", dz::imageops::peWave, false},         {"actMorph", dz::imageops::peMorph, false},
            {"actRotate", dz::imageops::peRotate, false},     {"actGamma", dz::imageops::peGamma, false},
            {"actSharpen", dz::imageops::peSharpen, false},   {"actAllProc", dz::imageops::peAll, true},
        };
        for (const auto &[action, effect, resizable] : rows)
            QTest::newRow(action) << QString::fromLatin1(action) << int(effect) << resizable;
    }
    void actionsOpenTheirDialog()
    {
        QFETCH(QString, action);
        QFETCH(int, effect);
        QFETCH(bool, resizable);
        Window w;
        w.run(qPrintable(action));
        QCOMPARE(w.dialogs.requests.size(), 1);
        const dz::PreviewRequest &r = w.dialogs.requests[0];
        QCOMPARE(r.effects.size(), size_t(1));
        QCOMPARE(int(r.effects[0]), effect);
        QCOMPARE(r.resizable, resizable);
        QCOMPARE(r.image, w.view());
        QVERIFY(r.selection.isEmpty());
        QVERIFY(r.lockPreview);
    }

    // A cleared view opens no dialog; Cancel changes nothing and leaves the log empty.
    void nothingHappens()
    {
        Window w;
        const QImage page = w.view();
        const auto id = w.w->pageList().imageId(0);
        w.run("actConst"); // cancelled
        QCOMPARE(w.dialogs.requests.size(), 1);
        QCOMPARE(w.view(), page);
        QCOMPARE(w.w->pageList().imageId(0), id);
        QVERIFY(w.w->corrections().previewsLog().isEmpty());
        QCOMPARE(w.w->corrections().autoContrast(), 20);
        w.run("actClear");
        const auto cleared = w.w->pageList().imageId(0);
        w.run("actConst");
        w.run("actAllProc");
        QCOMPARE(w.dialogs.requests.size(), 1);
        QCOMPARE(w.w->pageList().imageId(0), cleared);
        QVERIFY(w.prompts.boxes.isEmpty());
    }

    // Accepted: the effect is applied to the page and stored, the log holds its line, and
    // "撤消(&Z)" takes it back.
    void acceptedEffectIsAppliedAndUndone()
    {
        Window w;
        const QImage page = w.view();
        w.dialogs.answers = {contrast(30, 10)};
        w.run("actHSV"); // the command does not care which page the operator accepted on
        const QImage expected = dz::imageops::adjustBrightnessContrastSaturation(page, 10, 30, 0);
        QCOMPARE(w.view(), expected);
        QCOMPARE(w.stored(0), expected);
        QCOMPARE(w.w->corrections().previewsLog(), QStringList{"Contrast 30 Brightness 10"});
        QCOMPARE(w.w->corrections().autoContrast(), 20); // only the contrast action learns
        w.run("actUndo");
        QCOMPARE(w.view(), page);
        QCOMPARE(w.stored(0), page);
    }

    // With a rectangle selected, an accepted effect changes only the selected pixels; the
    // dialog is shown the selection.
    void selectionOnly()
    {
        Window w({monoFixture(96, 64, 2)});
        pageView(*w)->select(10, 8, 50, 40);
        dz::RotateSettings turn;
        turn.angle = 90;
        w.dialogs.answers = {accepted(turn)};
        const QImage before = w.view();
        w.run("actRotate");
        QCOMPARE(w.dialogs.requests[0].selection, QRect(10, 8, 40, 32));
        const QImage after = w.view();
        QCOMPARE(after.format(), QImage::Format_Mono); // the rotation keeps a 1-bit page 1-bit
        QCOMPARE(after.size(), before.size());
        int changedOutside = 0;
        for (int y = 0; y < after.height(); ++y)
            for (int x = 0; x < after.width(); ++x)
                if (!QRect(10, 8, 40, 32).contains(x, y) && after.pixel(x, y) != before.pixel(x, y))
                    ++changedOutside;
        QCOMPARE(changedOutside, 0);
        QVERIFY(after.copy(10, 8, 40, 32) != before.copy(10, 8, 40, 32));
    }

    // The contrast dialog's accepted values become the quick-contrast settings: the next
    // "快速对比度" uses them and the settings file holds them after close. The same page
    // accepted inside "全部特效" teaches nothing.
    void contrastDialogTeachesQuickContrast()
    {
        Window w;
        w.dialogs.answers = {contrast(25, -10)};
        w.run("actConst");
        QCOMPARE(w.w->corrections().autoContrast(), 25);
        QCOMPARE(w.w->corrections().autoBright(), -10);
        const QImage before = w.view();
        w.run("actFastConst");
        QCOMPARE(w.view(), dz::imageops::adjustBrightnessContrastSaturation(before, -10, 25, 0));

        w.dialogs.answers = {contrast(70, 70)};
        w.run("actAllProc");
        QCOMPARE(w.w->corrections().autoContrast(), 25);
        QCOMPARE(w.w->corrections().autoBright(), -10);

        const QString ini = w.w->settingsPath();
        w.w->close();
        QCOMPARE(dz::IniFile(ini).readInteger("OPTION", "CONTRAST", 0), 25);
        QCOMPARE(dz::IniFile(ini).readInteger("OPTION", "BRIGHT", 0), -10);
    }

    // A log the contrast command cannot read raises its error after the page is stored; a
    // value read before the failure stays learnt.
    void unreadableLogAfterTheWriteBack()
    {
        Window w;
        PreviewResult r = contrast(40, 5);
        r.logLine = QStringLiteral("Contrast 40 Brightness");
        w.dialogs.answers = {r};
        const QImage before = w.view();
        w.run("actConst");
        QCOMPARE(w.prompts.boxes.size(), 1);
        QCOMPARE(w.prompts.boxes[0].icon, dz::BoxIcon::Error);
        QCOMPARE(w.prompts.boxes[0].text, QStringLiteral("List index out of bounds (3)"));
        QCOMPARE(w.stored(0), dz::imageops::adjustBrightnessContrastSaturation(before, 5, 40, 0));
        QCOMPARE(w.w->corrections().autoContrast(), 40);
        QCOMPARE(w.w->corrections().autoBright(), 40);
    }

    // "Lock Preview" opens the next dialog as the last accepted one left it; a cancelled
    // dialog does not change it.
    void lockPreviewFollowsAcceptedDialogs()
    {
        Window w;
        w.dialogs.answers = {contrast(0, 0), PreviewResult{}};
        w.dialogs.answers[0].lockPreview = false;
        w.dialogs.answers[1].lockPreview = true; // a cancelled dialog's box state is ignored
        w.run("actConst");
        w.run("actGamma");
        w.run("actWave");
        QCOMPARE(w.dialogs.requests.size(), 3);
        QVERIFY(w.dialogs.requests[0].lockPreview);
        QVERIFY(!w.dialogs.requests[1].lockPreview);
        QVERIFY(!w.dialogs.requests[2].lockPreview);
        QVERIFY(!w.w->corrections().lockPreview());
    }
};

QTEST_MAIN(MainWindowEffectsTest)
#include "test_mainwindow_effects.moc"

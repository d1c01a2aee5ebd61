/*
 * Qt Test suite for the main window: most tests build a MainWindow over a fresh temporary folder,
 * poke its buttons, actions, keys or settings file, and check the outcome. recordTriggers swaps
 * each action's dispatcher for a recorder, so a click shows which action a control runs without
 * running its command. Message boxes raised while a FakePrompts object lives are recorded in it
 * and answered from its queue, so no real dialog blocks a test. The last tests drive the start-up
 * path through startProgram with parsed arguments, and the progress gauge on its own.
 */
#include "app/Application.h"
#include "app/CorrectionCommands.h"
#include "app/MainWindow.h"
#include "app/SaveCommands.h"
#include "core/common/Error.h"
#include "core/session/CommandLine.h"
#include "core/settings/IniFile.h"
#include "support/FakePrompts.h"
#include "support/WindowProbe.h"
#include "widgets/controls/ActionButtons.h"
#include "widgets/controls/Icons.h"
#include "widgets/controls/ProgressGauge.h"
#include "widgets/dialogs/Messages.h"
#include "widgets/strip/ThumbnailStrip.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace dz::test;

using dz::Action;
using dz::MainWindow;

namespace
{

// Replaces the dispatcher of every action of the window, so a test sees which action a
// control runs without running its command.
QStringList *recordTriggers(MainWindow &w)
{
    // Heap-allocated because the dispatcher lambdas hold the pointer after this function returns;
    // it is freed when the window's destroyed signal fires.
    auto *fired = new QStringList;
    // Only actions that are children of the window at this moment get the recorder; an action
    // created later keeps its own dispatcher.
    for (Action *a : w.findChildren<Action *>())
        a->setDispatcher([fired](Action *sender) { fired->append(sender->name()); });
    QObject::connect(&w, &QObject::destroyed, [fired] { delete fired; });
    return fired;
}

void sendEnter(QWidget *w)
{
    // QEnterEvent wants the local, window and global positions; the same point (1,1) of the widget
    // is mapped into each, so no real pointer move is needed.
    QEnterEvent enter(QPointF(1, 1), w->mapTo(w->window(), QPointF(1, 1)), w->mapToGlobal(QPointF(1, 1)));
    QApplication::sendEvent(w, &enter);
}

void sendLeave(QWidget *w)
{
    // A plain Leave event carries no position.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(w, &leave);
}

} // namespace

// Each private slot is one test; a slot ending in _data supplies the rows for the slot of the same
// name.
class MainWindowTest : public QObject
{
    Q_OBJECT
  private slots:
    void buttonsRunTheirCommands_data();
    void buttonsRunTheirCommands();
    void checkGroups();
    void toolButtonsFollowActions();
    void hintPane();
    void layout();
    void showMessageBox();
    void settingsReadAndWritten();
    void settingsWriteFailureStillCloses();
    void accelerators_data();
    void accelerators();
    void exitKeyCloses();
    void actionSet();
    void refusedStart_data();
    void refusedStart();
    void normalStart();
    void gauge();
};

// Every button the operator can reach runs its command, and a push button shows the
// command's caption; the effects bar is built but hidden.
void MainWindowTest::buttonsRunTheirCommands_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("caption"); // shown on side-panel buttons
    // Each row pins a button's object name to the action it must run, which need not match the
    // name (btnZoomIn runs acRotateLeft90). A caption's & marks its mnemonic letter. An empty
    // caption skips the text check.
    const std::tuple<const char *, const char *, const char *> rows[] = {
        {"btnOpenTif", "actOpenTif", "打开TIF(&O)"},
        {"btnInsertTif", "actInsertTif", "插入图象(&T)"},
        {"btnDeletePage", "actDeletePage", "删除页"},
        {"btnAutoProcess", "actRotate", "纠偏+镜像"},
        {"btnEaseBlack", "actEaseBlack", "删除黑边(&B)"},
        {"btnSharpen", "actFastConst", "快速对比度"},
        {"btnCutPicture", "actCutPicture", "裁剪(&C)"},
        {"btnUndo", "actUndo", "撤消(&Z)"},
        {"btnZoomIn", "acRotateLeft90", "左转90度"},
        {"btnZoomOut", "acRotateRight90", "右转90度"},
        {"btnScan", "actScanSetup", "选择扫描仪"},
        {"Button1", "actScan", "扫描"},
        {"btnOK", "actOK", "保存(&S)"},
        {"btnUpload", "actUpload", "上传"},
        {"btnCancel", "actCancel", "退出(&Q)"},
        {"btnOK1", "actOK", ""},
        {"btnOpenTif1", "actOpenTif", ""},
        {"btnInsertTif1", "actInsertTif", ""},
        {"btnClear1", "actClear", ""},
        {"btnInsertPage1", "actInsertPage", ""},
        {"btnDeletePage1", "actDeletePage", ""},
        {"btnScanSetup", "actScanSetup", ""},
        {"btnScan1", "actScan", ""},
        {"btnCancel1", "actCancel", ""},
        {"btnFit", "actFit", ""},
        {"btnFitWidth", "actFitWidth", ""},
        {"btnFitHeight", "actFitHeight", ""},
        {"btnZoom100", "actZoom100", ""},
        {"btnMove", "actMove", ""},
        {"btnSelect", "actSelect", ""},
        {"btnZoomCustom", "actZoomCustom", ""},
    };
    // The button name doubles as the row name; captions are decoded as UTF-8 because they are not
    // Latin-1.
    for (const auto &[button, action, caption] : rows)
        QTest::newRow(button) << QString::fromLatin1(button) << QString::fromLatin1(action)
                              << QString::fromUtf8(caption);
}

void MainWindowTest::buttonsRunTheirCommands()
{
    QFETCH(QString, button);
    QFETCH(QString, action);
    QFETCH(QString, caption);
    QTemporaryDir dir;
    MainWindow w(dir.path());
    w.show();
    // isVisible below is only true once the window itself is shown.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QStringList *fired = recordTriggers(w);
    auto *b = w.findChild<QAbstractButton *>(button);
    QVERIFY(b);
    QVERIFY(b->isVisible());
    b->click();
    // Comparing the whole list also proves that the click fired no second action.
    QCOMPARE(*fired, QStringList{action});
    if (!caption.isEmpty())
        QCOMPARE(b->text(), caption);
    QVERIFY(w.findChild<QWidget *>("ToolBar2")->isHidden());
    QVERIFY(!w.findChild<QWidget *>("btnConst")->isVisible());
}

void MainWindowTest::checkGroups()
{
    QTemporaryDir dir;
    MainWindow w(dir.path());
    // Checking actFit and then actFitWidth leaves only the second checked, since they share an
    // exclusive group.
    act(w, "actFit")->setChecked(true);
    act(w, "actFitWidth")->setChecked(true);
    QVERIFY(!act(w, "actFit")->isChecked());
    QVERIFY(act(w, "actFitWidth")->isChecked());
    // actMove starts checked and belongs to another group, so the fit changes leave it alone.
    QVERIFY(act(w, "actMove")->isChecked()); // other groups untouched
    // Unchecking the checked member leaves the whole fit group empty; no member is forced back on.
    act(w, "actFitWidth")->setChecked(false);
    QVERIFY(!act(w, "actFit")->isChecked() && !act(w, "actFitWidth")->isChecked() &&
            !act(w, "actFitHeight")->isChecked());
    act(w, "actSelect")->setChecked(true);
    QVERIFY(!act(w, "actMove")->isChecked());
    // Unchecking actSelect does not restore actMove; that group may be empty too.
    act(w, "actSelect")->setChecked(false);
    QVERIFY(!act(w, "actMove")->isChecked() && !act(w, "actSelect")->isChecked());
    act(w, "actZoomCustom")->setChecked(true);
    // actZoomCustom stays checked, so it is in neither of the groups above.
    act(w, "actMove")->setChecked(true);
    QVERIFY(act(w, "actZoomCustom")->isChecked());
}

void MainWindowTest::toolButtonsFollowActions()
{
    QTemporaryDir dir;
    MainWindow w(dir.path());
    auto *btnMove = w.findChild<dz::ActionToolButton *>("btnMove");
    auto *btnSelect = w.findChild<dz::ActionToolButton *>("btnSelect");
    QVERIFY(btnMove && btnSelect);
    // btnMove starts checked because it mirrors actMove's state.
    QVERIFY(btnMove->isChecked());
    QVERIFY(!btnSelect->isChecked());
    act(w, "actSelect")->setChecked(true);
    QVERIFY(!btnMove->isChecked());
    QVERIFY(btnSelect->isChecked());
    // A click runs the handler but never toggles the action by itself.
    QVERIFY(!toolButton(w, "btnFit")->isChecked());
    toolButton(w, "btnFit")->click();
    QVERIFY(!toolButton(w, "btnFit")->isChecked());
    QVERIFY(!act(w, "actFit")->isChecked());
}

void MainWindowTest::hintPane()
{
    QTemporaryDir dir;
    MainWindow w(dir.path());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // btnOK and btnOK1 both run actOK and are expected to show this same hint.
    const QString saveHint = QStringLiteral("保存当前图像成文件");
    for (const char *name : {"btnOK", "btnOK1"}) {
        auto *button = w.findChild<QWidget *>(name);
        QVERIFY(button);
        sendEnter(button);
        QCOMPARE(pane(w, "RzStatusPane1")->text(), saveHint);
        // The hint goes to the status pane, not to a tooltip.
        QVERIFY(button->toolTip().isEmpty());
        sendLeave(button);
        QCOMPARE(pane(w, "RzStatusPane1")->text(), QString());
    }
    auto *upload = w.findChild<QWidget *>("btnUpload");
    sendEnter(upload);
    // btnUpload has no hint, so entering it leaves the pane empty.
    QCOMPARE(pane(w, "RzStatusPane1")->text(), QString());
    // No leave is sent for btnUpload; entering another widget sets the pane by itself.
    sendEnter(w.findChild<QWidget *>("btnCancel1"));
    QCOMPARE(pane(w, "RzStatusPane1")->text(), QStringLiteral("关闭数字化处理"));
    sendEnter(strip(w));
    // The strip has no hint, so entering it clears the cancel hint.
    QCOMPARE(pane(w, "RzStatusPane1")->text(), QString());
    // A widget without a hint inside one with a hint takes the enclosing one's.
    auto *button = w.findChild<QWidget *>("btnOpenTif");
    // inner is parented to the button, so the window deletes it.
    auto *inner = new QWidget(button);
    sendEnter(inner);
    QCOMPARE(pane(w, "RzStatusPane1")->text(), QStringLiteral("打开一个TIF作为新文件"));
}

void MainWindowTest::layout()
{
    QTemporaryDir dir;
    MainWindow w(dir.path());
    QCOMPARE(w.windowTitle(), QStringLiteral("数字化处理中心"));
    // QIcon has no equality, so both icons are rendered at 48 pixels and compared as images.
    QCOMPARE(w.windowIcon().pixmap(48).toImage(), dz::drawnWindowIcon().pixmap(48).toImage());
    QCOMPARE(w.minimumSize(), QSize(878, 673));
    QVERIFY(w.findChild<QWidget *>("ToolBar2")->isHidden());
    QCOMPARE(w.findChild<QWidget *>("Panel1")->width(), 105);
    QCOMPARE(strip(w)->minimumWidth(), 129);
    QCOMPARE(w.findChild<QWidget *>("RzStatusBar1")->height(), 19);
    // Every side-panel button sits at x 16 and is 75x25. Within a group each y is 32 below the
    // last (8, 40, 72); gaps between groups are larger, e.g. 72 to 116 (44) and 244 to 292 (48).
    const std::pair<const char *, int> buttons[] = {
        {"btnOpenTif", 8},     {"btnInsertTif", 40}, {"btnDeletePage", 72},  {"btnAutoProcess", 116},
        {"btnEaseBlack", 148}, {"btnSharpen", 180},  {"btnCutPicture", 212}, {"btnUndo", 244},
        {"btnZoomIn", 292},    {"btnZoomOut", 324},  {"btnScan", 376},       {"Button1", 408},
        {"btnOK", 456},        {"btnUpload", 488},   {"btnCancel", 520},
    };
    for (const auto &[name, y] : buttons) {
        // Searched inside Panel1 only, so toolbar buttons with similar names cannot match.
        auto *b = w.findChild<QWidget *>("Panel1")->findChild<QPushButton *>(name);
        QVERIFY2(b, name);
        QCOMPARE(b->geometry(), QRect(16, y, 75, 25));
    }
    QCOMPARE(w.findChild<QWidget *>("btnFit")->geometry(), QRect(465, 0, 24, 24));
    // The track bar spans x 248 to 457, leaving 8 pixels before btnFit at 465.
    QCOMPARE(w.findChild<QWidget *>("TrackBar1")->geometry(), QRect(248, 0, 209, 24));
    QCOMPARE(w.findChild<QWidget *>("btnZoomCustom")->geometry(), QRect(48, 0, 24, 24));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // A resize below the minimum size is refused by the window.
    w.resize(500, 400);
    QVERIFY(w.width() >= 878 && w.height() >= 673);
}

void MainWindowTest::showMessageBox()
{
    QTemporaryDir dir;
    MainWindow w(dir.path());
    dz::test::FakePrompts prompts;
    // Answers are used in order: the first box gets IdNo, the second IdYes.
    prompts.boxAnswers = {dz::IdNo, dz::IdYes};
    // Flag 4 must give a Yes/No box with no icon; IdNo comes back as 7 and IdYes as 6.
    QCOMPARE(dz::showMessageBox(&w, QStringLiteral("确定要保存一个空白图像吗？"), w.windowTitle(), 4), 7);
    QCOMPARE(dz::showMessageBox(&w, QStringLiteral("确定要保存一个空白图像吗？"), w.windowTitle(), 4), 6);
    QCOMPARE(prompts.boxes.size(), 2);
    QCOMPARE(prompts.boxes[0].buttons, dz::BoxButtons::YesNo);
    QCOMPARE(prompts.boxes[0].icon, dz::BoxIcon::None);
    QCOMPARE(prompts.boxes[0].caption, QStringLiteral("数字化处理中心"));
}

void MainWindowTest::settingsReadAndWritten()
{
    QTemporaryDir dir;
    const QString ini = dir.filePath("OPTION.INI");
    {
        MainWindow w(dir.path());
        // With no OPTION.INI present the defaults are 40 and 20.
        QCOMPARE(w.corrections().autoBright(), 40);
        QCOMPARE(w.corrections().autoContrast(), 20);
        QVERIFY(w.saveCommands().saveFileName().isEmpty());
        w.show();
        act(w, "actCancel")->trigger(); // the exit command closes like the title bar button
        QVERIFY(!w.isVisible());
    }
    // The values are written to OPTION.INI when the window closes.
    QCOMPARE(dz::IniFile(ini).readInteger("OPTION", "BRIGHT", 0), 40);
    QCOMPARE(dz::IniFile(ini).readInteger("OPTION", "CONTRAST", 0), 20);
    {
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The section and keys are lower case and contrast is $1e; it reads back as 30 (0x1e), so
        // names match regardless of case, a $ prefix means hex, and negative values are accepted.
        f.write("[Other]\nkeep=1\n[option]\nbright=-5\ncontrast=$1e\n");
    }
    {
        MainWindow w(dir.path());
        QCOMPARE(w.corrections().autoBright(), -5);
        QCOMPARE(w.corrections().autoContrast(), 30);
        // After this call the file holds BRIGHT=25, so the first argument becomes the bright
        // value.
        w.corrections().setQuickContrast(25, w.corrections().autoContrast());
        w.show();
        w.close();
    }
    QFile f(ini);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The whole file is compared: the other section is kept, the section name keeps its case, keys
    // are written upper case with decimal values, and OCR=0 is added.
    QCOMPARE(f.readAll(), QByteArray("[Other]\nkeep=1\n[option]\nBRIGHT=25\nCONTRAST=30\nOCR=0\n"));
}

void MainWindowTest::settingsWriteFailureStillCloses()
{
    QTemporaryDir dir;
    // A directory at the INI path makes writing the settings fail.
    QVERIFY(QDir(dir.path()).mkdir("OPTION.INI"));
    dz::test::FakePrompts prompts;
    MainWindow w(dir.path());
    w.show();
    // Closing still succeeds; the failure only produces one error box naming the file.
    QVERIFY(w.close());
    QVERIFY(!w.isVisible());
    QCOMPARE(prompts.boxes.size(), 1);
    QCOMPARE(prompts.boxes[0].icon, dz::BoxIcon::Error);
    QVERIFY(prompts.boxes[0].text.contains("OPTION.INI"));
}

// The side panel's captions carry the window's only keyboard shortcuts.
void MainWindowTest::accelerators_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("action");
    QTest::newRow("Alt+O") << int(Qt::Key_O) << "actOpenTif";
    QTest::newRow("Alt+T") << int(Qt::Key_T) << "actInsertTif";
    QTest::newRow("Alt+B") << int(Qt::Key_B) << "actEaseBlack";
    QTest::newRow("Alt+C") << int(Qt::Key_C) << "actCutPicture";
    QTest::newRow("Alt+Z") << int(Qt::Key_Z) << "actUndo";
    QTest::newRow("Alt+S") << int(Qt::Key_S) << "actOK";
    QTest::newRow("Alt+Q") << int(Qt::Key_Q) << "actCancel";
    // No caption marks I, so this row expects nothing to fire.
    QTest::newRow("Alt+I: no control") << int(Qt::Key_I) << "";
}

void MainWindowTest::accelerators()
{
    QFETCH(int, key);
    QFETCH(QString, action);
    QTemporaryDir dir;
    MainWindow w(dir.path());
    w.show();
    w.activateWindow();
    // Mnemonics only reach a window that is active.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QStringList *fired = recordTriggers(w);
    QTest::keyClick(&w, Qt::Key(key), Qt::AltModifier);
    // A mnemonic clicks its button after the button's short press animation.
    if (action.isEmpty()) {
        // A mnemonic pressed after it clicks its button after the same animation: once that
        // one has fired, a button of the first would have fired before it.
        QTest::keyClick(&w, Qt::Key_Z, Qt::AltModifier);
        QTRY_VERIFY_WITH_TIMEOUT(!fired->isEmpty(), 2000);
        QCOMPARE(*fired, QStringList{QStringLiteral("actUndo")});
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(*fired, QStringList{action}, 2000);
    }
}

void MainWindowTest::exitKeyCloses()
{
    QTemporaryDir dir;
    MainWindow w(dir.path());
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    // No recorder here, so Alt+Q (the &Q of btnCancel) runs the real exit command.
    QTest::keyClick(&w, Qt::Key_Q, Qt::AltModifier);
    QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 2000);
}

// The window's command set: the 41 actions by name, with the hints the status bar shows.
void MainWindowTest::actionSet()
{
    QTemporaryDir dir;
    MainWindow w(dir.path());
    QStringList names;
    for (Action *a : w.findChildren<Action *>())
        names << a->name();
    // Both lists are sorted, so the order of creation does not matter.
    names.sort();
    QStringList expected{
        "actInsertPage",   "actDeletePage", "actRotate",  "actEaseBlack", "actSharpen",    "actCutPicture",
        "actZoomIn",       "actZoomOut",    "actOK",      "actCancel",    "actOpenTif",    "actClear",
        "actScan",         "actScanSetup",  "actFit",     "actFitWidth",  "actFitHeight",  "actInsertTif",
        "actAllProc",      "actUndo",       "actZoom100", "actConst",     "actHSV",        "actHSL",
        "actRGB",          "actFilter",     "actBalance", "actCollision", "actCamer",      "actWave",
        "actMorph",        "actGamma",      "actMove",    "actSelect",    "actZoomCustom", "acRotateLeft90",
        "acRotateRight90", "actFastConst",  "actUpload",  "actSaveAs",    "actOcr"};
    expected.sort();
    QCOMPARE(names, expected);
    // Effect tags select the effect dialog; tag 11 is never given.
    const std::pair<const char *, int> tags[] = {
        {"actConst", 0},   {"actHSV", 1},       {"actHSL", 2},     {"actRGB", 3},  {"actFilter", 4},
        {"actBalance", 5}, {"actCollision", 6}, {"actCamer", 7},   {"actWave", 8}, {"actMorph", 9},
        {"actRotate", 10}, {"actGamma", 12},    {"actSharpen", 13}};
    for (const auto &[name, tag] : tags)
        QCOMPARE(act(w, name)->tag(), tag);
    // actMove is checked from construction.
    QVERIFY(act(w, "actMove")->isChecked());
}

void MainWindowTest::refusedStart_data()
{
    QTest::addColumn<QStringList>("args");
    // Rows: no arguments, -host with nothing after it, -host followed by another switch, and
    // /HOST: with an empty appended value.
    QTest::newRow("no arguments") << QStringList{};
    QTest::newRow("host last") << QStringList{"-docId", "1", "-host"};
    QTest::newRow("host before switch") << QStringList{"-host", "-docId", "1"};
    QTest::newRow("empty appended") << QStringList{"/HOST:"};
}

void MainWindowTest::refusedStart()
{
    QFETCH(QStringList, args);
    QTemporaryDir dir;
    dz::test::FakePrompts prompts;
    dz::StartOptions options;
    options.exeFolder = dir.path();
    bool shown = false;
    options.onShown = [&shown](MainWindow &) { shown = true; };
    // startProgram returns 0 even when it refuses to start.
    QCOMPARE(dz::startProgram(args, options), 0);
    // The window is never shown on a refused start.
    QVERIFY(!shown);
    QCOMPARE(prompts.boxes.size(), 1);
    QCOMPARE(prompts.boxes[0].text, QStringLiteral("缺少参数"));
    QCOMPARE(prompts.boxes[0].caption, QStringLiteral("Error"));
    QCOMPARE(prompts.boxes[0].icon, dz::BoxIcon::Error);
    QCOMPARE(prompts.boxes[0].buttons, dz::BoxButtons::Ok);
    // A refused start leaves no OPTION.INI behind.
    QVERIFY(!QFile::exists(dir.filePath("OPTION.INI")));
}

void MainWindowTest::normalStart()
{
    QTemporaryDir dir;
    dz::test::FakePrompts prompts;
    dz::StartOptions options;
    options.exeFolder = dir.path();
    QString seenHost, seenDoc, seenSession;
    // The globals are read while the window is up, and the window is closed so that startProgram
    // can return.
    options.onShown = [&](MainWindow &w) {
        seenHost = dz::ParamHost;
        seenDoc = dz::ParamDocId;
        seenSession = dz::ParamSessionId;
        QVERIFY(w.isVisible());
        w.close();
    };
    // The host is appended after /Host: with a different case, the document id follows -docid as a
    // separate argument, and the session id is appended to -id: -idXYZ gives XYZ.
    QCOMPARE(dz::startProgram({"/Host:http://127.0.0.1:1/", "-docid", "D7", "-idXYZ"}, options), 0);
    QCOMPARE(seenHost, QStringLiteral("http://127.0.0.1:1/"));
    QCOMPARE(seenDoc, QStringLiteral("D7"));
    QCOMPARE(seenSession, QStringLiteral("XYZ"));
    // After startProgram returns, the three globals are empty again.
    QVERIFY(dz::ParamHost.isEmpty() && dz::ParamDocId.isEmpty() && dz::ParamSessionId.isEmpty());
    QVERIFY(prompts.boxes.isEmpty());
    // Closing the window during the start writes the settings file.
    QVERIFY(QFile::exists(dir.filePath("OPTION.INI")));
    // The drawn icon is the application's and so every window's.
    const QImage drawn = dz::drawnWindowIcon().pixmap(48).toImage();
    QVERIFY(!drawn.isNull());
    QCOMPARE(QApplication::windowIcon().pixmap(48).toImage(), drawn);
}

void MainWindowTest::gauge()
{
    dz::ProgressGauge gauge;
    gauge.resize(160, 18);
    // At 50% of a 160-pixel width, x 10 lies in the filled bar and x 150 lies beyond it.
    gauge.setPercent(50);
    const QImage img = gauge.grab().toImage();
    QCOMPARE(QColor(img.pixel(10, 2)), dz::ProgressGauge::barColor());
    QVERIFY(QColor(img.pixel(150, 2)) != dz::ProgressGauge::barColor());
    // 65536 and -1 both throw dz::Error.
    QVERIFY_THROWS_EXCEPTION(dz::Error, gauge.setPercent(65536));
    QVERIFY_THROWS_EXCEPTION(dz::Error, gauge.setPercent(-1));
    // The failed calls leave the earlier 50 in place.
    QCOMPARE(gauge.percent(), 50);
}

// QTEST_MAIN creates the QApplication and runs every slot; the .moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(MainWindowTest)
#include "test_mainwindow.moc"

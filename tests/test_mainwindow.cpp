#include "app/Application.h"
#include "app/MainWindow.h"
#include "core/common/Error.h"
#include "core/session/CommandLine.h"
#include "core/settings/IniFile.h"
#include "support/FakePrompts.h"
#include "widgets/controls/ActionButtons.h"
#include "widgets/controls/ProgressGauge.h"
#include "widgets/strip/ThumbnailStrip.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using dz::Action;
using dz::MainWindow;

namespace
{

QStringList controlsOf(MainWindow &w, Action *action)
{
    QStringList names;
    for (QWidget *control : w.actionControls()) {
        if (auto *b = qobject_cast<dz::ActionToolButton *>(control); b && b->action() == action)
            names << b->objectName();
        if (auto *b = qobject_cast<dz::ActionPushButton *>(control); b && b->action() == action)
            names << b->objectName();
    }
    names.sort();
    return names;
}

void sendEnter(QWidget *w)
{
    QEnterEvent enter(QPointF(1, 1), w->mapTo(w->window(), QPointF(1, 1)), w->mapToGlobal(QPointF(1, 1)));
    QApplication::sendEvent(w, &enter);
}

void sendLeave(QWidget *w)
{
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(w, &leave);
}

} // namespace

class MainWindowTest : public QObject
{
    Q_OBJECT
  private slots:
    void actionTable_data();
    void actionTable();
    void checkGroups();
    void toolButtonsFollowActions();
    void hintPane();
    void layout();
    void showMessageBox();
    void settingsReadAndWritten();
    void settingsWriteFailureStillCloses();
    void accelerators();
    void refusedStart_data();
    void refusedStart();
    void normalStart();
    void gauge();
};

void MainWindowTest::actionTable_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QString>("category");
    QTest::addColumn<int>("tag");
    QTest::addColumn<int>("image");
    QTest::addColumn<int>("group");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QStringList>("controls");

    const QString fx = QStringLiteral("特效");
    const QString mode = QStringLiteral("操作方式");
    auto row = [](const char *name, const QString &caption, const QString &hint, const QString &category,
                  int tag, int image, int group, bool checked, QStringList controls) {
        controls.sort();
        QTest::newRow(name) << QString::fromLatin1(name) << caption << hint << category << tag << image
                            << group << checked << controls;
    };
    row("actInsertPage", "插入页(&I)", "插入一个新的页面", "", 0, 3, 0, false, {"btnInsertPage1"});
    row("actDeletePage", "删除页", "删除当前页", "", 0, 4, 0, false, {"btnDeletePage", "btnDeletePage1"});
    row("actRotate", "纠偏+镜像", "", fx, 10, -1, 0, false, {"btnAutoProcess", "btnRotate"});
    row("actEaseBlack", "删除黑边(&B)", "", fx, 0, -1, 0, false, {"btnEaseBlack"});
    row("actSharpen", "锐化效果", "", fx, 13, -1, 0, false, {"btnSharpen1"});
    row("actCutPicture", "裁剪(&C)", "", fx, 0, -1, 0, false, {"btnCutPicture"});
    row("actZoomIn", "放大", "放大当前图像", mode, 0, 5, 0, false, {});
    row("actZoomOut", "缩小", "缩小当前图像", mode, 0, 6, 0, false, {});
    row("actOK", "保存(&S)", "保存当前图像成文件", "", 0, 9, 0, false, {"btnOK", "btnOK1"});
    row("actCancel", "退出(&Q)", "关闭数字化处理", "", 0, 10, 0, false, {"btnCancel", "btnCancel1"});
    row("actOpenTif", "打开TIF(&O)", "打开一个TIF作为新文件", "", 0, 0, 0, false,
        {"btnOpenTif", "btnOpenTif1"});
    row("actClear", "清空当前页", "清空当前页", "", 0, 2, 0, false, {"btnClear1"});
    row("actScan", "扫描", "从扫描仪中获取图像", "", 0, 8, 0, false, {"Button1", "btnScan1"});
    row("actScanSetup", "选择扫描仪", "选择扫描仪", "", 0, 7, 0, false, {"btnScan", "btnScanSetup"});
    row("actFit", "actFit", "按屏幕大小自适应", mode, 0, 12, 1, false, {"btnFit"});
    row("actFitWidth", "actFitWidth", "按图像宽度自适应", mode, 0, 13, 1, false, {"btnFitWidth"});
    row("actFitHeight", "actFitHeight", "按图像高度自适应", mode, 0, 14, 1, false, {"btnFitHeight"});
    row("actInsertTif", "插入图象(&T)", "导入一个图像至当前页", "", 0, 1, 0, false,
        {"btnInsertTif", "btnInsertTif1"});
    row("actAllProc", "全部特效", "", fx, 0, -1, 0, false, {});
    row("actUndo", "撤消(&Z)", "", fx, 0, -1, 0, false, {"btnUndo", "btnUndo1"});
    row("actZoom100", "actZoom100", "按图像的原始大小浏览", mode, 0, 15, 0, false, {"btnZoom100"});
    row("actConst", "对比度", "", fx, 0, -1, 0, false, {"btnConst"});
    row("actHSV", "HSV", "", fx, 1, -1, 0, false, {"btnHSV"});
    row("actHSL", "HSL", "", fx, 2, -1, 0, false, {"btnHSL"});
    row("actRGB", "RGB调色", "", fx, 3, -1, 0, false, {"btnRGB"});
    row("actFilter", "过滤", "", fx, 4, -1, 0, false, {"btnFilter"});
    row("actBalance", "均衡化", "", fx, 5, -1, 0, false, {"btnBalance"});
    row("actCollision", "碰撞效果", "", fx, 6, -1, 0, false, {"btnCollision"});
    row("actCamer", "镜头效果", "", fx, 7, -1, 0, false, {"btnCamer"});
    row("actWave", "波浪效果", "", fx, 8, -1, 0, false, {"btnWave"});
    row("actMorph", "形态效果", "", fx, 9, -1, 0, false, {"btnMorph"});
    row("actGamma", "伽玛校正", "", fx, 12, -1, 0, false, {"btnGamma"});
    row("actMove", "移动", "是否能够平移图像", mode, 0, 11, 2, true, {"btnMove"});
    row("actSelect", "选择", "是否能选择某个区域", mode, 0, 17, 2, false, {"btnSelect"});
    row("actZoomCustom", "缩放", "使用鼠标按键进行缩放", mode, 0, 16, 0, false, {"btnZoomCustom"});
    row("acRotateLeft90", "左转90度", "", fx, 0, -1, 0, false, {"btnZoomIn"});
    row("acRotateRight90", "右转90度", "", fx, 0, -1, 0, false, {"btnZoomOut"});
    row("actFastConst", "快速对比度", "", fx, 0, -1, 0, false, {"btnSharpen"});
    row("actUpload", "上传", "", "", 0, -1, 0, false, {"btnUpload"});
    row("actSaveAs", "另存为", "", "", 0, 9, 0, false, {});
}

void MainWindowTest::actionTable()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    MainWindow w(dir.path());
    QCOMPARE(w.actions().size(), 40);
    Action *a = w.actionByName(name);
    QVERIFY(a);
    QTEST(a->Caption, "caption");
    QTEST(a->Hint, "hint");
    QTEST(a->Category, "category");
    QTEST(a->Tag, "tag");
    QTEST(a->ImageIndex, "image");
    QTEST(a->GroupIndex, "group");
    QTEST(a->Checked(), "checked");
    QTEST(controlsOf(w, a), "controls");
    for (QWidget *control : w.actionControls()) {
        auto *push = qobject_cast<dz::ActionPushButton *>(control);
        if (push && push->action() == a)
            QCOMPARE(push->text(), a->Caption);
    }
}

void MainWindowTest::checkGroups()
{
    QTemporaryDir dir;
    MainWindow w(dir.path());
    w.actFit->setChecked(true);
    w.actFitWidth->setChecked(true);
    QVERIFY(!w.actFit->Checked());
    QVERIFY(w.actFitWidth->Checked());
    QVERIFY(w.actMove->Checked()); // other groups untouched
    w.actFitWidth->setChecked(false);
    QVERIFY(!w.actFit->Checked() && !w.actFitWidth->Checked() && !w.actFitHeight->Checked());
    w.actSelect->setChecked(true);
    QVERIFY(!w.actMove->Checked());
    w.actSelect->setChecked(false);
    QVERIFY(!w.actMove->Checked() && !w.actSelect->Checked());
    w.actZoomCustom->setChecked(true);
    w.actMove->setChecked(true);
    QVERIFY(w.actZoomCustom->Checked());
}

void MainWindowTest::toolButtonsFollowActions()
{
    QTemporaryDir dir;
    MainWindow w(dir.path());
    auto *btnMove = w.findChild<dz::ActionToolButton *>("btnMove");
    auto *btnSelect = w.findChild<dz::ActionToolButton *>("btnSelect");
    QVERIFY(btnMove && btnSelect);
    QVERIFY(btnMove->isChecked());
    QVERIFY(!btnSelect->isChecked());
    w.actSelect->setChecked(true);
    QVERIFY(!btnMove->isChecked());
    QVERIFY(btnSelect->isChecked());
    // A click runs the handler but never toggles the action by itself.
    QVERIFY(!w.btnFit->isChecked());
    w.btnFit->click();
    QVERIFY(!w.btnFit->isChecked());
    QVERIFY(!w.actFit->Checked());
}

void MainWindowTest::hintPane()
{
    QTemporaryDir dir;
    MainWindow w(dir.path());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QString saveHint = QStringLiteral("保存当前图像成文件");
    for (const char *name : {"btnOK", "btnOK1"}) {
        auto *button = w.findChild<QWidget *>(name);
        QVERIFY(button);
        sendEnter(button);
        QCOMPARE(w.RzStatusPane1->text(), saveHint);
        QVERIFY(button->toolTip().isEmpty());
        sendLeave(button);
        QCOMPARE(w.RzStatusPane1->text(), QString());
    }
    auto *upload = w.findChild<QWidget *>("btnUpload");
    sendEnter(upload);
    QCOMPARE(w.RzStatusPane1->text(), QString());
    sendEnter(w.findChild<QWidget *>("btnCancel1"));
    QCOMPARE(w.RzStatusPane1->text(), QStringLiteral("关闭数字化处理"));
    sendEnter(w.ImageEnViewList);
    QCOMPARE(w.RzStatusPane1->text(), QString());
    // A widget without a hint inside one with a hint takes the enclosing one's.
    auto *button = w.findChild<QWidget *>("btnOpenTif");
    auto *inner = new QWidget(button);
    sendEnter(inner);
    QCOMPARE(w.RzStatusPane1->text(), QStringLiteral("打开一个TIF作为新文件"));
}

void MainWindowTest::layout()
{
    QTemporaryDir dir;
    MainWindow w(dir.path());
    QCOMPARE(w.windowTitle(), QStringLiteral("数字化处理中心"));
    QCOMPARE(w.minimumSize(), QSize(878, 673));
    QVERIFY(w.ToolBar2->isHidden());
    QCOMPARE(w.Panel1->width(), 105);
    QCOMPARE(w.ImageEnViewList->minimumWidth(), 129);
    QCOMPARE(w.RzStatusBar1->height(), 19);
    const std::pair<const char *, int> buttons[] = {
        {"btnOpenTif", 8},     {"btnInsertTif", 40}, {"btnDeletePage", 72},  {"btnAutoProcess", 116},
        {"btnEaseBlack", 148}, {"btnSharpen", 180},  {"btnCutPicture", 212}, {"btnUndo", 244},
        {"btnZoomIn", 292},    {"btnZoomOut", 324},  {"btnScan", 376},       {"Button1", 408},
        {"btnOK", 456},        {"btnUpload", 488},   {"btnCancel", 520},
    };
    for (const auto &[name, y] : buttons) {
        auto *b = w.Panel1->findChild<QPushButton *>(name);
        QVERIFY2(b, name);
        QCOMPARE(b->geometry(), QRect(16, y, 75, 25));
    }
    QCOMPARE(w.findChild<QWidget *>("btnFit")->geometry(), QRect(465, 0, 24, 24));
    QCOMPARE(w.findChild<QWidget *>("TrackBar1")->geometry(), QRect(248, 0, 209, 24));
    QCOMPARE(w.findChild<QWidget *>("btnZoomCustom")->geometry(), QRect(48, 0, 24, 24));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.resize(500, 400);
    QVERIFY(w.width() >= 878 && w.height() >= 673);
}

void MainWindowTest::showMessageBox()
{
    QTemporaryDir dir;
    MainWindow w(dir.path());
    dz::test::FakePrompts prompts;
    prompts.boxAnswers = {dz::IdNo, dz::IdYes};
    QCOMPARE(w.ShowMessageBox(QStringLiteral("确定要保存一个空白图像吗？"), w.windowTitle(), 4), 7);
    QCOMPARE(w.ShowMessageBox(QStringLiteral("确定要保存一个空白图像吗？"), w.windowTitle(), 4), 6);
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
        QCOMPARE(w.AutoBright, 40);
        QCOMPARE(w.AutoContrast, 20);
        QVERIFY(w.SaveFileName.isEmpty());
        w.show();
        w.actCancel->Execute(); // the exit command closes like the title bar button
        QVERIFY(!w.isVisible());
    }
    QCOMPARE(dz::IniFile(ini).readInteger("OPTION", "BRIGHT", 0), 40);
    QCOMPARE(dz::IniFile(ini).readInteger("OPTION", "CONTRAST", 0), 20);
    {
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Other]\nkeep=1\n[option]\nbright=-5\ncontrast=$1e\n");
    }
    {
        MainWindow w(dir.path());
        QCOMPARE(w.AutoBright, -5);
        QCOMPARE(w.AutoContrast, 30);
        w.AutoBright = 25;
        w.show();
        w.close();
    }
    QFile f(ini);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("[Other]\nkeep=1\n[option]\nBRIGHT=25\nCONTRAST=30\n"));
}

void MainWindowTest::settingsWriteFailureStillCloses()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("OPTION.INI"));
    dz::test::FakePrompts prompts;
    MainWindow w(dir.path());
    w.show();
    QVERIFY(w.close());
    QVERIFY(!w.isVisible());
    QCOMPARE(prompts.boxes.size(), 1);
    QCOMPARE(prompts.boxes[0].icon, dz::BoxIcon::Error);
    QVERIFY(prompts.boxes[0].text.contains("OPTION.INI"));
}

void MainWindowTest::accelerators()
{
    QTemporaryDir dir;
    MainWindow w(dir.path());
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QTest::keyClick(&w, Qt::Key_Q, Qt::AltModifier);
    QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 2000);
}

void MainWindowTest::refusedStart_data()
{
    QTest::addColumn<QStringList>("args");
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
    QCOMPARE(dz::startProgram(args, options), 0);
    QVERIFY(!shown);
    QCOMPARE(prompts.boxes.size(), 1);
    QCOMPARE(prompts.boxes[0].text, QStringLiteral("缺少参数"));
    QCOMPARE(prompts.boxes[0].caption, QStringLiteral("Error"));
    QCOMPARE(prompts.boxes[0].icon, dz::BoxIcon::Error);
    QCOMPARE(prompts.boxes[0].buttons, dz::BoxButtons::Ok);
    QVERIFY(!QFile::exists(dir.filePath("OPTION.INI")));
}

void MainWindowTest::normalStart()
{
    QTemporaryDir dir;
    dz::test::FakePrompts prompts;
    dz::StartOptions options;
    options.exeFolder = dir.path();
    QString seenHost, seenDoc, seenSession;
    options.onShown = [&](MainWindow &w) {
        seenHost = dz::ParamHost;
        seenDoc = dz::ParamDocId;
        seenSession = dz::ParamSessionId;
        QVERIFY(w.isVisible());
        w.close();
    };
    QCOMPARE(dz::startProgram({"/Host:http://127.0.0.1:1/", "-docid", "D7", "-idXYZ"}, options), 0);
    QCOMPARE(seenHost, QStringLiteral("http://127.0.0.1:1/"));
    QCOMPARE(seenDoc, QStringLiteral("D7"));
    QCOMPARE(seenSession, QStringLiteral("XYZ"));
    QVERIFY(dz::ParamHost.isEmpty() && dz::ParamDocId.isEmpty() && dz::ParamSessionId.isEmpty());
    QVERIFY(prompts.boxes.isEmpty());
    QVERIFY(QFile::exists(dir.filePath("OPTION.INI")));
}

void MainWindowTest::gauge()
{
    dz::ProgressGauge gauge;
    gauge.resize(160, 18);
    gauge.setPercent(50);
    const QImage img = gauge.grab().toImage();
    QCOMPARE(QColor(img.pixel(10, 2)), dz::ProgressGauge::barColor());
    QVERIFY(QColor(img.pixel(150, 2)) != dz::ProgressGauge::barColor());
    QVERIFY_THROWS_EXCEPTION(dz::Error, gauge.setPercent(65536));
    QVERIFY_THROWS_EXCEPTION(dz::Error, gauge.setPercent(-1));
    QCOMPARE(gauge.Percent(), 50);
}

QTEST_MAIN(MainWindowTest)
#include "test_mainwindow.moc"

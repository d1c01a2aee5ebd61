/*
 * Builds the program's main window and routes every command through it. The constructor makes the
 * page store, page list and operation runner, then the action table, then the widgets, then the
 * command objects. That order matters: the bars look actions up by name, and the command objects
 * take references to the view, slider, strip, gauge and panes. Each action calls dispatch, which
 * refuses commands during a long operation unless they are marked as allowed. It then runs the
 * handler through runGuarded, which sends exceptions to the error display, and flushes the
 * recovery manifest. An application-wide event filter moves widget hints into the status bar's
 * hint pane, where an operation's text outranks a hint and a hint outranks the background status.
 */
#include "app/MainWindow.h"

#include "app/CleanupCommands.h"
#include "app/CorrectionCommands.h"
#include "app/CurrentPage.h"
#include "app/FileCommands.h"
#include "app/OcrCommands.h"
#include "app/PageCommands.h"
#include "app/RecoveryCommands.h"
#include "app/SaveCommands.h"
#include "app/ScanCommands.h"
#include "app/UploadCommands.h"
#include "app/ViewCommands.h"
#include "core/common/Error.h"
#include "core/common/OperationRunner.h"
#include "core/document/DocumentRules.h"
#include "core/document/PageList.h"
#include "core/settings/IniFile.h"
#include "core/store/PageStore.h"
#include "widgets/controls/Action.h"
#include "widgets/controls/ActionButtons.h"
#include "widgets/controls/Icons.h"
#include "widgets/controls/ProgressGauge.h"
#include "widgets/controls/ZoomSlider.h"
#include "widgets/dialogs/Messages.h"
#include "widgets/dialogs/Prompts.h"
#include "widgets/strip/ThumbnailStrip.h"
#include "widgets/view/PageView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QSizeGrip>
#include <QTimer>
#include <QVBoxLayout>

namespace dz
{

namespace
{

// The size is used both as the start size and as the minimum size, so the tool bars and panes,
// which are placed at fixed pixel positions, never get less room than this.
constexpr int kClientWidth = 878;
constexpr int kClientHeight = 673;

// Draws a sunken horizontal rule as wide as the side panel (105 pixels, the same as its fixed
// width) at height y, as a separator between button groups.
QFrame *hLine(QWidget *parent, int y)
{
    auto *bevel = new QFrame(parent);
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    bevel->setGeometry(0, y, 105, 2);
    return bevel;
}

} // namespace

// m_places is built from m_exeFolder, not from the argument. Members are initialised in
// declaration order and m_exeFolder is declared first, so programPlaces already sees the resolved
// folder, including the fallback to the executable's folder when the argument is empty.
MainWindow::MainWindow(const QString &exeFolder, const DocumentOrigin &origin, QWidget *parent)
    : QMainWindow(parent),
      m_exeFolder(exeFolder.isEmpty() ? QCoreApplication::applicationDirPath() : exeFolder),
      m_places(programPlaces(m_exeFolder)), m_origin(origin)
{
    setObjectName(QStringLiteral("fmMain"));
    setWindowTitle(QStringLiteral("数字化处理中心"));
    setWindowIcon(drawnWindowIcon());

    // m_storeWarning gets a text only when the store had to fall back to a private temporary
    // folder; firstShown shows that text once the window is up.
    m_store = PageStore::openForRun(QString(), m_origin, &m_storeWarning);
    m_pages = new PageList(*m_store, this);
    m_runner = new OperationRunner(this);

    // Must come before the bars are built: toolButton and the side panel look each action up by
    // object name, and action() finds nothing before this runs.
    createActions();
    auto *root = new QWidget(this);
    auto *rootLayout = new QVBoxLayout(root);
    rootLayout->setContentsMargins(0, 0, 0, 0);
    rootLayout->setSpacing(0);
    // The four builders only create widgets; their pointers are read below and by createCommands,
    // which dereferences m_view, m_slider, m_strip, m_gauge and m_countPane.
    createControlBar();
    createSidePanel();
    createCentre();
    createStatusBar();
    auto *middle = new QHBoxLayout;
    middle->setContentsMargins(0, 0, 0, 0);
    middle->setSpacing(0);
    // Only the centre stretches; the side panel keeps its fixed 105-pixel width on the right.
    middle->addWidget(m_centre, 1);
    middle->addWidget(m_sidePanel);
    rootLayout->addWidget(m_controlBar);
    rootLayout->addLayout(middle, 1);
    rootLayout->addWidget(m_statusBar);
    setCentralWidget(root);
    // Runs last because every command object is handed widgets made above.
    createCommands();

    resize(kClientWidth, kClientHeight);
    setMinimumSize(kClientWidth, kClientHeight);
    // Centres the window in the available area. For example, an area of 1920×1040 has its centre
    // at (960, 520); subtracting (439, 336) puts the top-left corner at (521, 184).
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(kClientWidth / 2, kClientHeight / 2));
    }

    // While an operation runs, the strip stops taking clicks, so the pages cannot be reordered or
    // selected under the operation.
    connect(m_runner, &OperationRunner::busyChanged, this,
            [this](bool busy) { m_strip->setInteractive(!busy); });
    connect(m_runner, &OperationRunner::progressChanged, m_gauge, &ProgressGauge::setPercent);
    // closeEvent ignored the close and set m_closePending. When the runner goes idle, the zero
    // timer runs close again after this signal's handlers return; by then the runner is no longer
    // busy, so closeEvent accepts.
    connect(m_runner, &OperationRunner::idle, this, [this] {
        if (m_closePending)
            QTimer::singleShot(0, this, &QWidget::close);
    });

    // Reading settings needs m_corrections and m_ocr, so this has to come after createCommands.
    readSettings();
    // An application-level filter sees events for every widget, including those of dialogs;
    // eventFilter sorts out the ones that belong to this window.
    qApp->installEventFilter(this);
}

MainWindow::~MainWindow()
{
    // qApp is null once the application object has been destroyed; the filter only needs removing
    // while that object still exists.
    if (qApp)
        qApp->removeEventFilter(this);
    // Its workers read the page list's images.
    m_ocr.reset();
    // A page still being decoded for the view reads from the store, which goes below.
    m_view->cancelLoading();
    // The strip shows the page list and the page list keeps its images in the store: take
    // them down in that order, before the store goes with the members.
    delete m_strip;
    m_strip = nullptr;
    // Deleting a child QObject takes it off this window's child list, so the QObject teardown that
    // follows does not delete the page list a second time.
    delete m_pages;
    m_pages = nullptr;
}

// The window's command set, one row per action: name, caption, hint, category, tag, image
// index, check group, checked at start, may run during a long operation; and the command
// object's function that handles it.
void MainWindow::createActions()
{
    // A plain QObject that holds the actions as its direct children; action() finds them there by
    // object name.
    m_actionList = new QObject(this);
    m_actionList->setObjectName(QStringLiteral("ActionList1"));
    const QString fx = QStringLiteral("特效");
    const QString modes = QStringLiteral("操作方式");
    // Pairs an action's definition with the command it runs; the handler gets the action that
    // fired it.
    struct Row {
        ActionDefinition definition;
        std::function<void(Action *)> handler;
    };
    // Makes a handler that applies one preview effect through the correction commands, so each
    // effect row needs only the effect's constant.
    auto effect = [this](imageops::PreviewEffect e) {
        return [this, e](Action *) { m_corrections->effect(e); };
    };
    // Fields follow the order given above. For example, actFit has tag 0, image 12, check group 1
    // (shared with actFitWidth and actFitHeight), starts unchecked and may run while busy. actMove
    // is in group 2 with actSelect and starts checked.
    const Row rows[] = {
        {{"actInsertPage", "插入页(&I)", "插入一个新的页面", "", 0, 3},
         [this](Action *) { m_pageCommands->insertPage(); }},
        {{"actDeletePage", "删除页", "删除当前页", "", 0, 4},
         [this](Action *) { m_pageCommands->deletePage(); }},
        {{"actRotate", "纠偏+镜像", "", fx, 10}, effect(imageops::peRotate)},
        {{"actEaseBlack", "删除黑边(&B)", "", fx}, [this](Action *) { m_corrections->whitenSelection(); }},
        {{"actSharpen", "锐化效果", "", fx, 13}, effect(imageops::peSharpen)},
        {{"actCutPicture", "裁剪(&C)", "", fx}, [this](Action *) { m_corrections->crop(); }},
        {{"actZoomIn", "放大", "放大当前图像", modes, 0, 5, 0, false, true},
         [this](Action *) { m_viewCommands->zoomIn(); }},
        {{"actZoomOut", "缩小", "缩小当前图像", modes, 0, 6, 0, false, true},
         [this](Action *) { m_viewCommands->zoomOut(); }},
        {{"actOK", "保存(&S)", "保存当前图像成文件", "", 0, 9}, [this](Action *) { m_saveCommands->save(); }},
        {{"actCancel", "退出(&Q)", "关闭数字化处理", "", 0, 10, 0, false, true},
         [this](Action *) { close(); }},
        {{"actOpenTif", "打开TIF(&O)", "打开一个TIF作为新文件", "", 0, 0},
         [this](Action *) { m_fileCommands->openTiff(); }},
        {{"actClear", "清空当前页", "清空当前页", "", 0, 2},
         [this](Action *) { m_pageCommands->clearPage(); }},
        {{"actScan", "扫描", "从扫描仪中获取图像", "", 0, 8}, [this](Action *) { m_scanCommands->scan(); }},
        {{"actScanSetup", "选择扫描仪", "选择扫描仪", "", 0, 7},
         [this](Action *) { m_scanCommands->selectSource(); }},
        {{"actFit", "actFit", "按屏幕大小自适应", modes, 0, 12, 1, false, true},
         [this](Action *) { m_viewCommands->fitPage(); }},
        {{"actFitWidth", "actFitWidth", "按图像宽度自适应", modes, 0, 13, 1, false, true},
         [this](Action *) { m_viewCommands->fitWidth(); }},
        {{"actFitHeight", "actFitHeight", "按图像高度自适应", modes, 0, 14, 1, false, true},
         [this](Action *) { m_viewCommands->fitHeight(); }},
        {{"actInsertTif", "插入图象(&T)", "导入一个图像至当前页", "", 0, 1},
         [this](Action *) { m_fileCommands->insertImage(); }},
        {{"actAllProc", "全部特效", "", fx}, [this](Action *) { m_corrections->allEffects(); }},
        {{"actUndo", "撤消(&Z)", "", fx}, [this](Action *) { m_corrections->undo(); }},
        {{"actZoom100", "actZoom100", "按图像的原始大小浏览", modes, 0, 15, 0, false, true},
         [this](Action *) { m_viewCommands->zoom100(); }},
        {{"actConst", "对比度", "", fx, 0}, effect(imageops::peContrast)},
        {{"actHSV", "HSV", "", fx, 1}, effect(imageops::peHSV)},
        {{"actHSL", "HSL", "", fx, 2}, effect(imageops::peHSL)},
        {{"actRGB", "RGB调色", "", fx, 3}, effect(imageops::peRGB)},
        {{"actFilter", "过滤", "", fx, 4}, effect(imageops::peUserFilt)},
        {{"actBalance", "均衡化", "", fx, 5}, effect(imageops::peEqualize)},
        {{"actCollision", "碰撞效果", "", fx, 6}, effect(imageops::peBumpMap)},
        {{"actCamer", "镜头效果", "", fx, 7}, effect(imageops::peLens)},
        {{"actWave", "波浪效果", "", fx, 8}, effect(imageops::peWave)},
        {{"actMorph", "形态效果", "", fx, 9}, effect(imageops::peMorph)},
        {{"actGamma", "伽玛校正", "", fx, 12}, effect(imageops::peGamma)},
        {{"actMove", "移动", "是否能够平移图像", modes, 0, 11, 2, true, true},
         [this](Action *) { m_viewCommands->toggleMove(); }},
        {{"actSelect", "选择", "是否能选择某个区域", modes, 0, 17, 2, false, true},
         [this](Action *) { m_viewCommands->toggleSelect(); }},
        {{"actZoomCustom", "缩放", "使用鼠标按键进行缩放", modes, 0, 16, 0, false, true},
         [this](Action *) { m_viewCommands->toggleZoomCustom(); }},
        {{"acRotateLeft90", "左转90度", "", fx}, [this](Action *) { m_corrections->rotateLeft(); }},
        {{"acRotateRight90", "右转90度", "", fx}, [this](Action *) { m_corrections->rotateRight(); }},
        {{"actFastConst", "快速对比度", "", fx}, [this](Action *) { m_corrections->quickContrast(); }},
        {{"actUpload", "上传", "", ""}, [this](Action *) { m_uploadCommands->upload(); }},
        {{"actSaveAs", "另存为", "", "", 0, 9}, [this](Action *) { m_saveCommands->saveAs(); }},
        {{"actOcr", "文字识别", "保存和上传的 PDF 带可搜索的文字层", ""},
         [this](Action *) { m_ocr->toggle(); }},
    };
    // Every action sends its triggers to dispatch; the handler is stored under the action's
    // pointer, which is how dispatch finds it again.
    for (const Row &row : rows) {
        auto *a = new Action(row.definition, m_actionList);
        a->setDispatcher([this](Action *sender) { dispatch(sender); });
        // The handler is copied into the stored lambda because rows is a local array that is gone
        // once createActions returns.
        const auto handler = row.handler;
        m_handlers.insert(a, [handler, a] { handler(a); });
    }
}

Action *MainWindow::action(const char *name) const
{
    // Only direct children of the action list are searched. An unknown name gives a null pointer,
    // which every caller here passes on without checking.
    return m_actionList->findChild<Action *>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
}

void MainWindow::dispatch(Action *action)
{
    // An action with no stored handler is ignored.
    const auto handler = m_handlers.constFind(action);
    if (handler == m_handlers.constEnd())
        return;
    // Actions whose last definition field is true (zooming, the fit modes, the mouse modes,
    // quitting) still run during a long operation. Any other action only beeps; actOK, for
    // example, saves nothing while a scan is running.
    if (m_runner->isBusy() && !action->allowedWhileBusy()) {
        QApplication::beep();
        return;
    }
    runGuarded(*handler);
    // What a command changed (a load, a scan, a correction, also one that failed halfway)
    // is recorded for recovery at once; other changes, such as a click on another page,
    // reach the manifest with the next half-second snapshot.
    m_pages->flushManifest();
}

void MainWindow::runGuarded(const std::function<void()> &handler)
{
    try {
        handler();
    } catch (const std::exception &e) {
        // An operation that a close cancelled ends in silence: the window is going, and its
        // pages are kept for the next start as after any close with unsaved pages.
        const auto *own = dynamic_cast<const Error *>(&e);
        // While a close is pending, only this program's Error exceptions marked shownAtClose are
        // shown; any other exception is dropped. With no close pending, every exception reaches
        // the error display.
        if (!m_closePending || (own && own->shownAtClose()))
            showApplicationError(e);
    }
}

void MainWindow::createControlBar()
{
    m_controlBar = new QWidget(this);
    m_controlBar->setObjectName(QStringLiteral("ControlBar1"));
    // The control bar has a fixed 28-pixel height; the tool bars inside it are placed at y = 2,
    // with 24-pixel-high buttons.
    m_controlBar->setFixedHeight(28);

    // The tool bars' buttons keep their designed positions exactly, so the bars
    // place their children themselves.
    auto toolButton = [this](const char *action, QWidget *bar, int x, const char *name) {
        auto *button = new ActionToolButton(this->action(action), bar);
        button->setObjectName(QString::fromLatin1(name));
        button->setGeometry(x, 0, 24, 24);
        return button;
    };
    // A separator takes an 8-pixel slot: a 2-pixel line at x+3. For example, the one at 24 fills
    // 24–31, so the next button starts at 32.
    auto separator = [](QWidget *bar, int x) {
        auto *line = new QFrame(bar);
        line->setFrameShape(QFrame::VLine);
        line->setFrameShadow(QFrame::Sunken);
        line->setGeometry(x + 3, 2, 2, 20);
    };

    auto *bar1 = new QWidget(m_controlBar);
    bar1->setObjectName(QStringLiteral("ToolBar1"));
    // The width 561 ends exactly at the last button: actZoom100 at 537 plus 24.
    bar1->setGeometry(11, 2, 561, 24);
    toolButton("actOK", bar1, 0, "btnOK1");
    separator(bar1, 24);
    toolButton("actOpenTif", bar1, 32, "btnOpenTif1");
    toolButton("actInsertTif", bar1, 56, "btnInsertTif1");
    toolButton("actClear", bar1, 80, "btnClear1");
    toolButton("actInsertPage", bar1, 104, "btnInsertPage1");
    toolButton("actDeletePage", bar1, 128, "btnDeletePage1");
    separator(bar1, 152);
    toolButton("actScanSetup", bar1, 160, "btnScanSetup");
    toolButton("actScan", bar1, 184, "btnScan1");
    separator(bar1, 208);
    toolButton("actCancel", bar1, 216, "btnCancel1");
    separator(bar1, 240);
    m_slider = new ZoomSlider(bar1);
    m_slider->setObjectName(QStringLiteral("TrackBar1"));
    m_slider->setGeometry(248, 0, 209, 24);
    m_slider->setFocusPolicy(Qt::StrongFocus);
    separator(bar1, 457);
    toolButton("actFit", bar1, 465, "btnFit");
    toolButton("actFitWidth", bar1, 489, "btnFitWidth");
    toolButton("actFitHeight", bar1, 513, "btnFitHeight");
    toolButton("actZoom100", bar1, 537, "btnZoom100");

    // Both slider signals run the same handler through runGuarded, so an exception from a zoom
    // change reaches the error display instead of escaping from a signal.
    auto sliderChanged = [this] { runGuarded([this] { m_viewCommands->sliderChanged(); }); };
    connect(m_slider, &QSlider::valueChanged, this, sliderChanged);
    connect(m_slider, &ZoomSlider::movementEnded, this, sliderChanged);

    auto *bar3 = new QWidget(m_controlBar);
    bar3->setObjectName(QStringLiteral("ToolBar3"));
    bar3->setGeometry(585, 2, 74, 24);
    toolButton("actMove", bar3, 0, "btnMove");
    toolButton("actSelect", bar3, 24, "btnSelect");
    toolButton("actZoomCustom", bar3, 48, "btnZoomCustom");
    auto *ocr = new ActionToolButton(action("actOcr"), m_controlBar, true);
    ocr->setObjectName(QStringLiteral("btnOcr"));
    ocr->setGeometry(667, 2, 72, 24);

    // The effects bar exists but is never shown.
    auto *bar2 = new QWidget(m_controlBar);
    bar2->setObjectName(QStringLiteral("ToolBar2"));
    bar2->setGeometry(13, 30, 863, 20);
    // An entry with a null action is an 8-pixel gap with no button, so its name is never used.
    // With 61-pixel buttons, btnUndo1 sits at 0, the gap moves x from 61 to 69, and btnConst
    // starts at 69.
    const std::pair<const char *, const char *> effects[] = {
        {"actUndo", "btnUndo1"},    {nullptr, "ToolButton3"},     {"actConst", "btnConst"},
        {"actHSV", "btnHSV"},       {"actHSL", "btnHSL"},         {"actRGB", "btnRGB"},
        {"actFilter", "btnFilter"}, {"actBalance", "btnBalance"}, {"actCollision", "btnCollision"},
        {"actCamer", "btnCamer"},   {"actWave", "btnWave"},       {"actMorph", "btnMorph"},
        {"actRotate", "btnRotate"}, {"actGamma", "btnGamma"},     {"actSharpen", "btnSharpen1"},
    };
    int x = 0;
    for (const auto &[actionName, name] : effects) {
        if (!actionName) {
            x += 8;
            continue;
        }
        auto *button = new ActionToolButton(action(actionName), bar2, true);
        button->setObjectName(QString::fromLatin1(name));
        button->setGeometry(x, 0, 61, 20);
        x += 61;
    }
    // The effect actions stay reachable through dispatch even though this bar is hidden; the side
    // panel shows some of them.
    bar2->hide();
}

void MainWindow::createSidePanel()
{
    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFixedWidth(105);
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Raised);
    m_sidePanel = panel;

    // One side-panel button: its top edge y, its object name, and the action it shows.
    struct Row {
        int y;
        const char *name;
        const char *action;
    };
    // Member names would mislead here ("btnZoomIn" turns the page): the buttons are known
    // by their object names only.
    const Row rows[] = {
        {8, "btnOpenTif", "actOpenTif"},
        {40, "btnInsertTif", "actInsertTif"},
        {72, "btnDeletePage", "actDeletePage"},
        {116, "btnAutoProcess", "actRotate"},
        {148, "btnEaseBlack", "actEaseBlack"},
        {180, "btnSharpen", "actFastConst"},
        {212, "btnCutPicture", "actCutPicture"},
        {244, "btnUndo", "actUndo"},
        {292, "btnZoomIn", "acRotateLeft90"},
        {324, "btnZoomOut", "acRotateRight90"},
        {376, "btnScan", "actScanSetup"},
        {408, "Button1", "actScan"},
        {456, "btnOK", "actOK"},
        {488, "btnUpload", "actUpload"},
        {520, "btnCancel", "actCancel"},
    };
    // Maps object names to buttons for the tab-order chain below; every name in tabOrder appears
    // in rows.
    QHash<QString, QWidget *> byName;
    for (const Row &row : rows) {
        auto *button = new ActionPushButton(action(row.action), panel);
        button->setObjectName(QString::fromLatin1(row.name));
        // Every side-panel button is 75×25 at x 16; only y differs between rows.
        button->setGeometry(16, row.y, 75, 25);
        byName.insert(button->objectName(), button);
    }
    // The four rules become Bevel1 to Bevel4. Each falls in a gap between groups; for example, 105
    // lies below btnDeletePage (72 + 25 = 97) and above btnAutoProcess at 116.
    int bevel = 1;
    for (int y : {105, 282, 362, 446})
        hLine(panel, y)->setObjectName(QStringLiteral("Bevel%1").arg(bevel++));

    // The tab order is not the top-to-bottom order: btnCancel comes before Button1 and btnUpload,
    // although those two sit higher in the panel.
    const char *tabOrder[] = {"btnOpenTif",   "btnInsertTif", "btnDeletePage", "btnAutoProcess",
                              "btnEaseBlack", "btnSharpen",   "btnCutPicture", "btnUndo",
                              "btnZoomIn",    "btnZoomOut",   "btnScan",       "btnOK",
                              "btnCancel",    "Button1",      "btnUpload"};
    // Links each name to the next; the first pass links btnOpenTif to btnInsertTif, and the
    // fifteen names give fourteen links.
    for (size_t i = 1; i < std::size(tabOrder); ++i)
        QWidget::setTabOrder(byName.value(QString::fromLatin1(tabOrder[i - 1])),
                             byName.value(QString::fromLatin1(tabOrder[i])));
}

void MainWindow::createCentre()
{
    m_centre = new QWidget(this);
    m_centre->setObjectName(QStringLiteral("Panel2"));
    auto *layout = new QHBoxLayout(m_centre);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The thumbnail strip is 129 pixels wide on the left; the page view takes all the remaining
    // width.
    m_strip = new ThumbnailStrip(*m_pages, m_centre);
    m_strip->setObjectName(QStringLiteral("ImageEnViewList"));
    m_strip->setFixedWidth(129);
    m_view = new PageView(m_centre);
    m_view->setObjectName(QStringLiteral("ImageEn1"));
    layout->addWidget(m_strip);
    layout->addWidget(m_view, 1);
}

void MainWindow::createStatusBar()
{
    m_statusBar = new QWidget(this);
    m_statusBar->setObjectName(QStringLiteral("RzStatusBar1"));
    m_statusBar->setFixedHeight(19);
    m_gauge = new ProgressGauge(m_statusBar);
    m_gauge->setObjectName(QStringLiteral("RzProgressStatus1"));
    m_countPane = new QLabel(m_statusBar);
    m_countPane->setObjectName(QStringLiteral("RzStatusPane2"));
    m_hintPane = new QLabel(m_statusBar);
    m_hintPane->setObjectName(QStringLiteral("RzStatusPane1"));
    for (QLabel *pane : {m_countPane, m_hintPane}) {
        pane->setTextFormat(Qt::PlainText);
        pane->setIndent(2);
    }
    auto *grip = new QSizeGrip(m_statusBar);
    grip->setObjectName(QStringLiteral("SizeGrip"));
    // The status bar's Resize events go through eventFilter, which places the panes again.
    m_statusBar->installEventFilter(this);
    // Lays the panes out once at creation; later changes come from Resize events.
    layoutStatusBar();
}

// The panes keep their given positions (the gauge and the count pane overlap by one pixel
// as designed), which a box layout cannot express; only the hint pane stretches.
void MainWindow::layoutStatusBar()
{
    const int w = m_statusBar->width();
    m_gauge->setGeometry(1, 0, 160, 18);
    m_countPane->setGeometry(160, 0, 242, 19);
    const int gripWidth = 16;
    // For example, at a bar width of 878 the hint pane is 878 − 400 − 16 = 462 wide, and the grip
    // sits at x 862, y 3. The max keeps the width at zero when the bar is narrower than 416.
    m_hintPane->setGeometry(400, 0, std::max(0, w - 400 - gripWidth), 19);
    if (auto *grip = m_statusBar->findChild<QSizeGrip *>())
        grip->setGeometry(w - gripWidth, 19 - gripWidth, gripWidth, gripWidth);
}

void MainWindow::createCommands()
{
    // ViewCommands is made first because the callback CurrentPage receives calls reapplyFit on it.
    m_viewCommands = std::make_unique<ViewCommands>(
        *m_view, *m_slider,
        ViewCommands::Actions{action("actFit"), action("actFitWidth"), action("actFitHeight"),
                              action("actMove"), action("actSelect"), action("actZoomCustom")});
    m_currentPage = std::make_unique<CurrentPage>(*m_pages, *m_view, *m_countPane,
                                                  [this] { m_viewCommands->reapplyFit(); });
    m_pageCommands = std::make_unique<PageCommands>(*m_pages, *m_currentPage);
    // The window itself is the parent of FileCommands' file dialogs.
    m_fileCommands = std::make_unique<FileCommands>(*this, *m_pages, *m_currentPage, *m_runner, *m_gauge);
    m_corrections = std::make_unique<CorrectionCommands>(*this, *m_pages, *m_view, *m_currentPage);
    const auto showStatus = [this](const QString &text) { setOperationStatus(text); };
    m_scanCommands =
        std::make_unique<ScanCommands>(*this, *m_pages, *m_currentPage, *m_strip, *m_runner, showStatus);
    m_scanCommands->setHintDisplay([this](const QString &text) { setHint(text); });
    m_saveCommands = std::make_unique<SaveCommands>(*this, *m_pages, *m_runner, *m_gauge);
    m_uploadCommands = std::make_unique<UploadCommands>(*this, m_places.tempFolder, *m_pages, *m_saveCommands,
                                                        *m_runner, *m_gauge, showStatus);
    m_recovery = std::make_unique<RecoveryCommands>(*this, *m_pages, *m_currentPage, *m_runner, m_origin);
    m_ocr = std::make_unique<OcrCommands>(
        *this, *m_pages, *m_runner, *m_gauge, *action("actOcr"),
        *m_controlBar->findChild<ActionToolButton *>(QStringLiteral("btnOcr")),
        [this](const QString &text) { setBackgroundStatus(text); }, showStatus);
    // Saving gets the text-recognition object, so saved files can carry the text layer the actOcr
    // hint speaks of.
    m_saveCommands->setTextLayer(m_ocr.get());

    // Showing a selected page can throw, so it runs through runGuarded like the action handlers
    // do.
    connect(m_pages, &PageList::pageSelected, this,
            [this](int index) { runGuarded([this, index] { m_currentPage->show(index); }); });
    connect(m_strip, &ThumbnailStrip::viewChanged, this, [this] { m_currentPage->showPageCount(); });
    connect(m_strip, &ThumbnailStrip::moveSelectedRequested, this,
            [this](int insertAt) { m_pageCommands->moveSelectedPages(insertAt); });

    // Cleanup's menu commands are not actions, so this wrapper does dispatch's work for them: it
    // refuses with a beep while busy, runs the command guarded, and flushes the manifest.
    m_cleanup =
        std::make_unique<CleanupCommands>(*this, *m_pages, *m_currentPage, m_corrections->undoStore(),
                                          *m_runner, *m_gauge, [this](const std::function<void()> &command) {
                                              if (m_runner->isBusy()) {
                                                  QApplication::beep();
                                                  return;
                                              }
                                              runGuarded(command);
                                              m_pages->flushManifest();
                                          });
    connect(m_strip, &ThumbnailStrip::pageMenuRequested, this,
            [this](const QPoint &globalPos) { m_cleanup->showMenu(globalPos); });
    // Over a page called blank the hint pane says so.
    connect(m_strip, &ThumbnailStrip::mouseMoved, this,
            [this](Qt::MouseButtons, Qt::KeyboardModifiers, const QPoint &pos) {
                const int index = m_strip->indexAt(pos);
                setHint(index >= 0 && m_pages->hasBlankMark(index) ? QStringLiteral("空白页") : m_hint);
            });
}

void MainWindow::setUploadClient(UploadClient *client)
{
    // The commands pass uploads to this client; the window only forwards it.
    m_uploadCommands->setClient(client);
}

QString MainWindow::settingsPath() const
{
    return m_places.settingsFile;
}

void MainWindow::readSettings()
{
    const IniFile ini(settingsPath());
    // Missing keys give brightness 40 and contrast 20 for the quick contrast command.
    m_corrections->setQuickContrast(
        ini.readInteger(QStringLiteral("OPTION"), QStringLiteral("BRIGHT"), 40),
        ini.readInteger(QStringLiteral("OPTION"), QStringLiteral("CONTRAST"), 20));
    m_ocr->readSettings(ini);
}

void MainWindow::writeSettings()
{
    // Both values are written back from the correction commands, so a change made during the run
    // is kept for the next start.
    IniFile ini(settingsPath());
    ini.writeInteger(QStringLiteral("OPTION"), QStringLiteral("BRIGHT"), m_corrections->autoBright());
    ini.writeInteger(QStringLiteral("OPTION"), QStringLiteral("CONTRAST"), m_corrections->autoContrast());
    m_ocr->writeSettings(ini);
}

void MainWindow::firstShown()
{
    // The program is started by another application; bring the window to the front.
    raise();
    activateWindow();
    // The view starts blank, whatever the page list holds, until a page is shown.
    m_currentPage->blankView();
    if (!m_storeWarning.isEmpty()) {
        // the documents folder could not be made: said once, before anything else is asked
        QTimer::singleShot(0, this, [this] {
            prompts().messageBox(this, m_storeWarning, applicationTitle(), BoxIcon::Warning, BoxButtons::Ok);
        });
    }
    // Pages an earlier run left behind are offered back once the window is on the screen.
    QTimer::singleShot(0, this, [this] { runGuarded([this] { m_recovery->offerLeftDocuments(); }); });
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // showEvent comes on every show, for example after the window is restored from minimised; the
    // flag limits firstShown to the first one.
    if (!m_shown) {
        m_shown = true;
        firstShown();
    }
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (m_runner->isBusy()) {
        // Closing during a long operation cancels it; the window closes once it has ended.
        m_closePending = true;
        m_runner->cancelRunning();
        event->ignore();
        return;
    }
    // Cleared before writeSettings so that an error while writing the settings is shown, not
    // dropped as a cancelled operation's error would be.
    m_closePending = false;
    runGuarded([this] { writeSettings(); });
    // Pages changed since the last save or upload stay for the next start; closing asks
    // nothing.
    m_store->setKeepOnClose(keepDocumentOnClose(*m_pages));
    event->accept();
}

void MainWindow::setHint(const QString &hint)
{
    // Order of precedence: an operation's text, then the hint, then the background status. With no
    // operation text and an empty hint, the background status is shown.
    m_hintPane->setText(m_operationStatus.isEmpty() ? (hint.isEmpty() ? m_backgroundStatus : hint)
                                                    : m_operationStatus);
}

void MainWindow::setBackgroundStatus(const QString &text)
{
    m_backgroundStatus = text;
    setHint(m_hint);
}

void MainWindow::setOperationStatus(const QString &text)
{
    m_operationStatus = text;
    // Falls back to the stored m_hint, the hint for the widget under the pointer, when the
    // operation's text is cleared.
    m_hintPane->setText(text.isEmpty() ? (m_hint.isEmpty() ? m_backgroundStatus : m_hint) : text);
    // repaint paints at once rather than waiting for the event loop, so the text appears even when
    // the caller keeps the thread busy before returning.
    m_hintPane->repaint();
}

QString MainWindow::hintFor(QWidget *widget) const
{
    // Walks up from the widget to the nearest ancestor that has a non-empty dzHint property. The
    // walk stops at the window itself, so an ancestor outside the window gives no hint.
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        const QString hint = w->property("dzHint").toString();
        if (!hint.isEmpty())
            return hint;
        if (w == this)
            break;
    }
    return QString();
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Installed on the application, so it sees every event: look at the type first and
    // leave everything but the few events that concern hints untouched.
    const QEvent::Type type = event->type();
    // Handled before the type check below, because Resize is not one of the hint events.
    if (type == QEvent::Resize && watched == m_statusBar)
        layoutStatusBar();
    if (type != QEvent::ToolTip && type != QEvent::Enter && type != QEvent::Leave)
        return QMainWindow::eventFilter(watched, event);
    auto *widget = qobject_cast<QWidget *>(watched);
    // Widgets that are not this window or inside it, such as those of dialogs, get no hints here.
    if (!widget || (widget != this && !isAncestorOf(widget)))
        return QMainWindow::eventFilter(watched, event);
    if (type == QEvent::ToolTip)
        return true; // hints go to the status bar only
    // Entering a widget takes its own hint. Leaving one takes the parent's hint, because the
    // pointer is back over the parent. Leaving the window itself clears the hint.
    const QString hint = type == QEvent::Enter
                             ? hintFor(widget)
                             : (widget == this ? QString() : hintFor(widget->parentWidget()));
    // The pane is updated only when the hint actually changes, so a stream of enter and leave
    // events for the same hint does not set the text again.
    if (hint != m_hint) {
        m_hint = hint;
        setHint(hint);
    }
    return QMainWindow::eventFilter(watched, event);
}

} // namespace dz

#include "app/MainWindow.h"

#include "core/common/Error.h"
#include "core/common/LongOperation.h"
#include "core/document/PageList.h"
#include "core/document/PageStore.h"
#include "core/scan/AcquisitionManager.h"
#include "core/settings/IniFile.h"
#include "core/upload/UploadClient.h"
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
#include <QScopeGuard>
#include <QScreen>
#include <QSizeGrip>
#include <QTimer>
#include <QVBoxLayout>

namespace dz
{

namespace
{

using Handler = void (MainWindow::*)(Action *);

// The window's command set, defined once. Columns: name, caption, hint, category, tag,
// image index, group index, checked at start, handler, field, may run during a long
// operation.
struct ActionDef {
    const char *name;
    const char *caption;
    const char *hint;
    const char *category;
    int tag;
    int image;
    int group;
    bool checked;
    Handler handler;
    Action *MainWindow::*field;
    bool allowedWhileBusy;
};

const char kEffects[] = "特效";
const char kModes[] = "操作方式";

const ActionDef kActions[] = {
    {"actInsertPage", "插入页(&I)", "插入一个新的页面", "", 0, 3, 0, false, &MainWindow::actInsertPageExecute,
     &MainWindow::actInsertPage, false},
    {"actDeletePage", "删除页", "删除当前页", "", 0, 4, 0, false, &MainWindow::actDeletePageExecute,
     &MainWindow::actDeletePage, false},
    {"actRotate", "纠偏+镜像", "", kEffects, 10, -1, 0, false, &MainWindow::actRotateExecute,
     &MainWindow::actRotate, false},
    {"actEaseBlack", "删除黑边(&B)", "", kEffects, 0, -1, 0, false, &MainWindow::actEaseBlackExecute,
     &MainWindow::actEaseBlack, false},
    {"actSharpen", "锐化效果", "", kEffects, 13, -1, 0, false, &MainWindow::actRotateExecute,
     &MainWindow::actSharpen, false},
    {"actCutPicture", "裁剪(&C)", "", kEffects, 0, -1, 0, false, &MainWindow::actCutPictureExecute,
     &MainWindow::actCutPicture, false},
    {"actZoomIn", "放大", "放大当前图像", kModes, 0, 5, 0, false, &MainWindow::actZoomInExecute,
     &MainWindow::actZoomIn, true},
    {"actZoomOut", "缩小", "缩小当前图像", kModes, 0, 6, 0, false, &MainWindow::actZoomOutExecute,
     &MainWindow::actZoomOut, true},
    {"actOK", "保存(&S)", "保存当前图像成文件", "", 0, 9, 0, false, &MainWindow::actOKExecute,
     &MainWindow::actOK, false},
    {"actCancel", "退出(&Q)", "关闭数字化处理", "", 0, 10, 0, false, &MainWindow::actCancelExecute,
     &MainWindow::actCancel, true},
    {"actOpenTif", "打开TIF(&O)", "打开一个TIF作为新文件", "", 0, 0, 0, false, &MainWindow::actOpenTifExecute,
     &MainWindow::actOpenTif, false},
    {"actClear", "清空当前页", "清空当前页", "", 0, 2, 0, false, &MainWindow::actClearExecute,
     &MainWindow::actClear, false},
    {"actScan", "扫描", "从扫描仪中获取图像", "", 0, 8, 0, false, &MainWindow::actScanExecute,
     &MainWindow::actScan, false},
    {"actScanSetup", "选择扫描仪", "选择扫描仪", "", 0, 7, 0, false, &MainWindow::actScanSetupExecute,
     &MainWindow::actScanSetup, false},
    {"actFit", "actFit", "按屏幕大小自适应", kModes, 0, 12, 1, false, &MainWindow::actFitExecute,
     &MainWindow::actFit, true},
    {"actFitWidth", "actFitWidth", "按图像宽度自适应", kModes, 0, 13, 1, false,
     &MainWindow::actFitWidthExecute, &MainWindow::actFitWidth, true},
    {"actFitHeight", "actFitHeight", "按图像高度自适应", kModes, 0, 14, 1, false,
     &MainWindow::actFitHeightExecute, &MainWindow::actFitHeight, true},
    {"actInsertTif", "插入图象(&T)", "导入一个图像至当前页", "", 0, 1, 0, false,
     &MainWindow::actInsertTifExecute, &MainWindow::actInsertTif, false},
    {"actAllProc", "全部特效", "", kEffects, 0, -1, 0, false, &MainWindow::actAllProcExecute,
     &MainWindow::actAllProc, false},
    {"actUndo", "撤消(&Z)", "", kEffects, 0, -1, 0, false, &MainWindow::actUndoExecute, &MainWindow::actUndo,
     false},
    {"actZoom100", "actZoom100", "按图像的原始大小浏览", kModes, 0, 15, 0, false,
     &MainWindow::actZoom100Execute, &MainWindow::actZoom100, true},
    {"actConst", "对比度", "", kEffects, 0, -1, 0, false, &MainWindow::actRotateExecute,
     &MainWindow::actConst, false},
    {"actHSV", "HSV", "", kEffects, 1, -1, 0, false, &MainWindow::actRotateExecute, &MainWindow::actHSV,
     false},
    {"actHSL", "HSL", "", kEffects, 2, -1, 0, false, &MainWindow::actRotateExecute, &MainWindow::actHSL,
     false},
    {"actRGB", "RGB调色", "", kEffects, 3, -1, 0, false, &MainWindow::actRotateExecute, &MainWindow::actRGB,
     false},
    {"actFilter", "过滤", "", kEffects, 4, -1, 0, false, &MainWindow::actRotateExecute,
     &MainWindow::actFilter, false},
    {"actBalance", "均衡化", "", kEffects, 5, -1, 0, false, &MainWindow::actRotateExecute,
     &MainWindow::actBalance, false},
    {"actCollision", "碰撞效果", "", kEffects, 6, -1, 0, false, &MainWindow::actRotateExecute,
     &MainWindow::actCollision, false},
    {"actCamer", "镜头效果", "", kEffects, 7, -1, 0, false, &MainWindow::actRotateExecute,
     &MainWindow::actCamer, false},
    {"actWave", "波浪效果", "", kEffects, 8, -1, 0, false, &MainWindow::actRotateExecute,
     &MainWindow::actWave, false},
    {"actMorph", "形态效果", "", kEffects, 9, -1, 0, false, &MainWindow::actRotateExecute,
     &MainWindow::actMorph, false},
    {"actGamma", "伽玛校正", "", kEffects, 12, -1, 0, false, &MainWindow::actRotateExecute,
     &MainWindow::actGamma, false},
    {"actMove", "移动", "是否能够平移图像", kModes, 0, 11, 2, true, &MainWindow::actMoveExecute,
     &MainWindow::actMove, true},
    {"actSelect", "选择", "是否能选择某个区域", kModes, 0, 17, 2, false, &MainWindow::actSelectExecute,
     &MainWindow::actSelect, true},
    {"actZoomCustom", "缩放", "使用鼠标按键进行缩放", kModes, 0, 16, 0, false,
     &MainWindow::actZoomCustomExecute, &MainWindow::actZoomCustom, true},
    {"acRotateLeft90", "左转90度", "", kEffects, 0, -1, 0, false, &MainWindow::acRotateLeft90Execute,
     &MainWindow::acRotateLeft90, false},
    {"acRotateRight90", "右转90度", "", kEffects, 0, -1, 0, false, &MainWindow::acRotateRight90Execute,
     &MainWindow::acRotateRight90, false},
    {"actFastConst", "快速对比度", "", kEffects, 0, -1, 0, false, &MainWindow::actFastConstExecute,
     &MainWindow::actFastConst, false},
    {"actUpload", "上传", "", "", 0, -1, 0, false, &MainWindow::actUploadExecute, &MainWindow::actUpload,
     false},
    {"actSaveAs", "另存为", "", "", 0, 9, 0, false, &MainWindow::actSaveAsExecute, &MainWindow::actSaveAs,
     false},
};

constexpr int kClientWidth = 878;
constexpr int kClientHeight = 673;

QFrame *hLine(QWidget *parent, int y)
{
    auto *bevel = new QFrame(parent);
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    bevel->setGeometry(0, y, 105, 2);
    return bevel;
}

} // namespace

MainWindow::MainWindow(const QString &exeFolder, QWidget *parent)
    : QMainWindow(parent),
      m_exeFolder(exeFolder.isEmpty() ? QCoreApplication::applicationDirPath() : exeFolder)
{
    setObjectName(QStringLiteral("fmMain"));
    setWindowTitle(QStringLiteral("数字化处理中心"));
    setWindowIcon(windowIcon());

    m_store = std::make_unique<PageStore>();
    m_pages = new PageList(*m_store, this);

    createActions();
    auto *root = new QWidget(this);
    auto *rootLayout = new QVBoxLayout(root);
    rootLayout->setContentsMargins(0, 0, 0, 0);
    rootLayout->setSpacing(0);
    createControlBar();
    createSidePanel();
    createCentre();
    createStatusBar();
    auto *middle = new QHBoxLayout;
    middle->setContentsMargins(0, 0, 0, 0);
    middle->setSpacing(0);
    middle->addWidget(Panel2, 1);
    middle->addWidget(Panel1);
    rootLayout->addWidget(ControlBar1);
    rootLayout->addLayout(middle, 1);
    rootLayout->addWidget(RzStatusBar1);
    setCentralWidget(root);

    resize(kClientWidth, kClientHeight);
    setMinimumSize(kClientWidth, kClientHeight);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(kClientWidth / 2, kClientHeight / 2));
    }

    connect(m_pages, &PageList::OnImageSelect, this, [this](int idx) {
        try {
            ImageEnViewListImageSelect(idx);
        } catch (const std::exception &e) {
            showApplicationError(e);
        }
    });
    connect(m_pages, &PageList::OnViewChange, this, &MainWindow::ImageEnViewListViewChange);
    connect(ImageEnViewList, &ThumbnailStrip::OnMouseMove, this, &MainWindow::ImageEnViewListMouseMove);
    connect(ImageEnViewList, &ThumbnailStrip::OnDragOver, this, &MainWindow::ImageEnViewListDragOver);
    connect(ImageEnViewList, &ThumbnailStrip::OnDragDrop, this, &MainWindow::ImageEnViewListDragDrop);
    connect(ImageEnViewList, &ThumbnailStrip::OnEndDrag, this, &MainWindow::ImageEnViewListEndDrag);
    connect(m_pages, &PageList::OnProgress, this, &MainWindow::ImageEnViewListProgress);
    connect(m_pages, &PageList::OnFinishWork, this, &MainWindow::ImageEnViewListFinishWork);

    FormCreate();
}

MainWindow::~MainWindow()
{
    FormDestroy();
    // The strip shows the page list and the page list keeps its images in the store:
    // take them down in that order, before the store goes with the members.
    delete ImageEnViewList;
    ImageEnViewList = nullptr;
    delete m_pages;
    m_pages = nullptr;
}

QList<Action *> MainWindow::actions() const
{
    return ActionList1->findChildren<Action *>(QString(), Qt::FindDirectChildrenOnly);
}

Action *MainWindow::actionByName(const QString &name) const
{
    return ActionList1->findChild<Action *>(name, Qt::FindDirectChildrenOnly);
}

void MainWindow::createActions()
{
    ActionList1 = new QObject(this);
    ActionList1->setObjectName(QStringLiteral("ActionList1"));
    for (const ActionDef &def : kActions) {
        auto *action = new Action(QString::fromUtf8(def.name), ActionList1);
        action->Caption = QString::fromUtf8(def.caption);
        action->Hint = QString::fromUtf8(def.hint);
        action->Category = QString::fromUtf8(def.category);
        action->Tag = def.tag;
        action->ImageIndex = def.image;
        action->GroupIndex = def.group;
        action->allowedWhileBusy = def.allowedWhileBusy;
        action->setChecked(def.checked);
        action->onExecute = [this](Action *sender) { dispatch(sender); };
        this->*def.field = action;
    }
}

void MainWindow::dispatch(Action *action)
{
    const ActionDef *found = nullptr;
    for (const ActionDef &s : kActions) {
        if (this->*s.field == action) {
            found = &s;
            break;
        }
    }
    if (!found)
        return;
    if (isBusy() && !action->allowedWhileBusy) {
        QApplication::beep();
        return;
    }
    try {
        (this->*found->handler)(action);
    } catch (const std::exception &e) {
        showApplicationError(e);
    }
}

void MainWindow::createControlBar()
{
    ControlBar1 = new QWidget(this);
    ControlBar1->setObjectName(QStringLiteral("ControlBar1"));
    ControlBar1->setFixedHeight(28);

    auto toolButton = [this](Action *action, QWidget *bar, int x, const char *name) {
        auto *button = new ActionToolButton(action, bar);
        button->setObjectName(QString::fromLatin1(name));
        button->setGeometry(x, 0, 24, 24);
        m_actionControls.append(button);
        return button;
    };
    auto separator = [](QWidget *bar, int x) {
        auto *line = new QFrame(bar);
        line->setFrameShape(QFrame::VLine);
        line->setFrameShadow(QFrame::Sunken);
        line->setGeometry(x + 3, 2, 2, 20);
    };

    ToolBar1 = new QWidget(ControlBar1);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setGeometry(11, 2, 561, 24);
    toolButton(actOK, ToolBar1, 0, "btnOK1");
    separator(ToolBar1, 24);
    toolButton(actOpenTif, ToolBar1, 32, "btnOpenTif1");
    toolButton(actInsertTif, ToolBar1, 56, "btnInsertTif1");
    toolButton(actClear, ToolBar1, 80, "btnClear1");
    toolButton(actInsertPage, ToolBar1, 104, "btnInsertPage1");
    toolButton(actDeletePage, ToolBar1, 128, "btnDeletePage1");
    separator(ToolBar1, 152);
    toolButton(actScanSetup, ToolBar1, 160, "btnScanSetup");
    toolButton(actScan, ToolBar1, 184, "btnScan1");
    separator(ToolBar1, 208);
    toolButton(actCancel, ToolBar1, 216, "btnCancel1");
    separator(ToolBar1, 240);
    TrackBar1 = new ZoomSlider(ToolBar1);
    TrackBar1->setObjectName(QStringLiteral("TrackBar1"));
    TrackBar1->setGeometry(248, 0, 209, 24);
    TrackBar1->setFocusPolicy(Qt::StrongFocus);
    separator(ToolBar1, 457);
    btnFit = toolButton(actFit, ToolBar1, 465, "btnFit");
    btnFitWidth = toolButton(actFitWidth, ToolBar1, 489, "btnFitWidth");
    btnFitHeight = toolButton(actFitHeight, ToolBar1, 513, "btnFitHeight");
    toolButton(actZoom100, ToolBar1, 537, "btnZoom100");

    auto runChange = [this] {
        try {
            TrackBar1Change();
        } catch (const std::exception &e) {
            showApplicationError(e);
        }
    };
    connect(TrackBar1, &QSlider::valueChanged, this, runChange);
    connect(TrackBar1, &ZoomSlider::movementEnded, this, runChange);

    ToolBar3 = new QWidget(ControlBar1);
    ToolBar3->setObjectName(QStringLiteral("ToolBar3"));
    ToolBar3->setGeometry(585, 2, 74, 24);
    toolButton(actMove, ToolBar3, 0, "btnMove");
    toolButton(actSelect, ToolBar3, 24, "btnSelect");
    toolButton(actZoomCustom, ToolBar3, 48, "btnZoomCustom");

    // The effects bar exists but is never shown.
    ToolBar2 = new QWidget(ControlBar1);
    ToolBar2->setObjectName(QStringLiteral("ToolBar2"));
    ToolBar2->setGeometry(13, 30, 863, 20);
    const std::pair<Action *, const char *> effects[] = {
        {actUndo, "btnUndo1"},    {nullptr, "ToolButton3"},   {actConst, "btnConst"},
        {actHSV, "btnHSV"},       {actHSL, "btnHSL"},         {actRGB, "btnRGB"},
        {actFilter, "btnFilter"}, {actBalance, "btnBalance"}, {actCollision, "btnCollision"},
        {actCamer, "btnCamer"},   {actWave, "btnWave"},       {actMorph, "btnMorph"},
        {actRotate, "btnRotate"}, {actGamma, "btnGamma"},     {actSharpen, "btnSharpen1"},
    };
    int x = 0;
    for (const auto &[action, name] : effects) {
        if (!action) {
            x += 8;
            continue;
        }
        auto *button = new ActionToolButton(action, ToolBar2, true);
        button->setObjectName(QString::fromLatin1(name));
        button->setGeometry(x, 0, 61, 20);
        m_actionControls.append(button);
        x += 61;
    }
    ToolBar2->hide();
}

void MainWindow::createSidePanel()
{
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedWidth(105);
    Panel1->setFrameShape(QFrame::Panel);
    Panel1->setFrameShadow(QFrame::Raised);

    struct Row {
        int y;
        const char *name;
        Action *action;
    };
    const Row rows[] = {
        {8, "btnOpenTif", actOpenTif},
        {40, "btnInsertTif", actInsertTif},
        {72, "btnDeletePage", actDeletePage},
        {116, "btnAutoProcess", actRotate},
        {148, "btnEaseBlack", actEaseBlack},
        {180, "btnSharpen", actFastConst},
        {212, "btnCutPicture", actCutPicture},
        {244, "btnUndo", actUndo},
        {292, "btnZoomIn", acRotateLeft90},
        {324, "btnZoomOut", acRotateRight90},
        {376, "btnScan", actScanSetup},
        {408, "Button1", actScan},
        {456, "btnOK", actOK},
        {488, "btnUpload", actUpload},
        {520, "btnCancel", actCancel},
    };
    QHash<QString, QWidget *> byName;
    for (const Row &row : rows) {
        auto *button = new ActionPushButton(row.action, Panel1);
        button->setObjectName(QString::fromLatin1(row.name));
        button->setGeometry(16, row.y, 75, 25);
        m_actionControls.append(button);
        byName.insert(button->objectName(), button);
    }
    int bevel = 1;
    for (int y : {105, 282, 362, 446})
        hLine(Panel1, y)->setObjectName(QStringLiteral("Bevel%1").arg(bevel++));

    const char *tabOrder[] = {"btnOpenTif",   "btnInsertTif", "btnDeletePage", "btnAutoProcess",
                              "btnEaseBlack", "btnSharpen",   "btnCutPicture", "btnUndo",
                              "btnZoomIn",    "btnZoomOut",   "btnScan",       "btnOK",
                              "btnCancel",    "Button1",      "btnUpload"};
    for (size_t i = 1; i < std::size(tabOrder); ++i)
        QWidget::setTabOrder(byName.value(QString::fromLatin1(tabOrder[i - 1])),
                             byName.value(QString::fromLatin1(tabOrder[i])));
}

void MainWindow::createCentre()
{
    Panel2 = new QWidget(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    auto *layout = new QHBoxLayout(Panel2);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    ImageEnViewList = new ThumbnailStrip(*m_pages, Panel2);
    ImageEnViewList->setObjectName(QStringLiteral("ImageEnViewList"));
    ImageEnViewList->setFixedWidth(129);
    ImageEn1 = new PageView(Panel2);
    ImageEn1->setObjectName(QStringLiteral("ImageEn1"));
    layout->addWidget(ImageEnViewList);
    layout->addWidget(ImageEn1, 1);
}

void MainWindow::createStatusBar()
{
    RzStatusBar1 = new QWidget(this);
    RzStatusBar1->setObjectName(QStringLiteral("RzStatusBar1"));
    RzStatusBar1->setFixedHeight(19);
    RzProgressStatus1 = new ProgressGauge(RzStatusBar1);
    RzProgressStatus1->setObjectName(QStringLiteral("RzProgressStatus1"));
    RzStatusPane2 = new QLabel(RzStatusBar1);
    RzStatusPane2->setObjectName(QStringLiteral("RzStatusPane2"));
    RzStatusPane1 = new QLabel(RzStatusBar1);
    RzStatusPane1->setObjectName(QStringLiteral("RzStatusPane1"));
    for (QLabel *pane : {RzStatusPane2, RzStatusPane1}) {
        pane->setTextFormat(Qt::PlainText);
        pane->setIndent(2);
    }
    auto *grip = new QSizeGrip(RzStatusBar1);
    grip->setObjectName(QStringLiteral("SizeGrip"));
    RzStatusBar1->installEventFilter(this);
    layoutStatusBar();
}

void MainWindow::layoutStatusBar()
{
    const int w = RzStatusBar1->width();
    RzProgressStatus1->setGeometry(1, 0, 160, 18);
    RzStatusPane2->setGeometry(160, 0, 242, 19);
    const int gripWidth = 16;
    RzStatusPane1->setGeometry(400, 0, std::max(0, w - 400 - gripWidth), 19);
    if (auto *grip = RzStatusBar1->findChild<QSizeGrip *>())
        grip->setGeometry(w - gripWidth, 19 - gripWidth, gripWidth, gripWidth);
}

QString MainWindow::settingsPath() const
{
    return QDir(m_exeFolder).filePath(QStringLiteral("OPTION.INI"));
}

void MainWindow::FormCreate()
{
    {
        const IniFile ini(settingsPath());
        AutoBright = ini.readInteger(QStringLiteral("OPTION"), QStringLiteral("BRIGHT"), 40);
        AutoContrast = ini.readInteger(QStringLiteral("OPTION"), QStringLiteral("CONTRAST"), 20);
    }
    SaveFileName.clear();
    qApp->installEventFilter(this);
}

void MainWindow::FormShow()
{
    // The program is started by another application; bring the window to the front.
    raise();
    activateWindow();
    ImageEn1->Blank();
    m_viewPage = 0;
    if (m_uploadClient)
        m_uploadClient->setSendProgressHandler([this](int per) { SendProgress(per); });
}

void MainWindow::FormClose()
{
    IniFile ini(settingsPath());
    ini.writeInteger(QStringLiteral("OPTION"), QStringLiteral("BRIGHT"), AutoBright);
    ini.writeInteger(QStringLiteral("OPTION"), QStringLiteral("CONTRAST"), AutoContrast);
}

void MainWindow::FormDestroy()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

void MainWindow::ApplicationHint(const QString &hint)
{
    RzStatusPane1->setText(hint);
}

void MainWindow::ImageEnViewListProgress(int per)
{
    RzProgressStatus1->setPercent(per);
}

void MainWindow::ImageEnViewListFinishWork()
{
    RzProgressStatus1->setPercent(0);
}

int MainWindow::ShowMessageBox(const QString &text, const QString &caption, int flags)
{
    QApplication::beep();
    BoxButtons buttons = (flags & 0x0F) == 4 ? BoxButtons::YesNo : BoxButtons::Ok;
    BoxIcon icon = BoxIcon::None;
    switch (flags & 0xF0) {
    case 0x10:
        icon = BoxIcon::Error;
        break;
    case 0x20:
        icon = BoxIcon::Question;
        break;
    case 0x30:
        icon = BoxIcon::Warning;
        break;
    case 0x40:
        icon = BoxIcon::Information;
        break;
    default:
        break;
    }
    return prompts().messageBox(QApplication::activeWindow() ? QApplication::activeWindow() : this, text,
                                caption, icon, buttons);
}

void MainWindow::actCancelExecute(Action *)
{
    close();
}

bool MainWindow::isBusy() const
{
    return m_busyDepth > 0;
}

void MainWindow::setBusy(bool busy)
{
    m_busyDepth += busy ? 1 : -1;
    ImageEnViewList->setInteractive(m_busyDepth == 0);
}

void MainWindow::runBusy(const std::function<void()> &body, const std::function<void()> &cancel)
{
    std::function<void()> previous = std::exchange(m_cancelRunning, cancel);
    setBusy(true);
    const auto restore = qScopeGuard([&] {
        setBusy(false);
        m_cancelRunning = std::move(previous);
        if (m_closePending && !isBusy())
            QTimer::singleShot(0, this, &QWidget::close);
    });
    body();
}

void MainWindow::runOperation(const std::function<void(const ProgressFn &, const CancelFlag &)> &work)
{
    CancelFlag cancel;
    QPointer<MainWindow> self(this);
    const ProgressFn progress = queuedProgress([self](int percent) {
        if (self)
            self->ImageEnViewListProgress(percent);
    });
    runBusy([&] { runWhilePumping([&] { work(progress, cancel); }); }, [&cancel] { cancel.cancel(); });
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (isBusy()) {
        // Closing during a long operation cancels it; the window closes once it has ended.
        m_closePending = true;
        if (m_cancelRunning)
            m_cancelRunning();
        event->ignore();
        return;
    }
    m_closePending = false;
    try {
        FormClose();
    } catch (const std::exception &e) {
        showApplicationError(e);
    }
    event->accept();
}

QString MainWindow::hintFor(QWidget *widget) const
{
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
    if (type == QEvent::Resize && watched == RzStatusBar1)
        layoutStatusBar();
    if (type != QEvent::ToolTip && type != QEvent::Enter && type != QEvent::Leave)
        return QMainWindow::eventFilter(watched, event);
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || (widget != this && !isAncestorOf(widget)))
        return QMainWindow::eventFilter(watched, event);
    if (type == QEvent::ToolTip)
        return true; // hints go to the status bar only
    const QString hint = type == QEvent::Enter
                             ? hintFor(widget)
                             : (widget == this ? QString() : hintFor(widget->parentWidget()));
    if (hint != m_hint) {
        m_hint = hint;
        ApplicationHint(hint);
    }
    return QMainWindow::eventFilter(watched, event);
}

} // namespace dz

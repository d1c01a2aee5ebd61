#pragma once
// The program's one window: tool bars, side panel, thumbnail strip, page view and status
// bar, and every command of the program as an Action with its handler. The handlers are
// split by subsystem over the src/<subsystem>/MainWindow*.cpp files.
//
// Thread rule: user-interface thread only. Long operations run through runOperation(),
// which keeps the window painting and refuses page-list commands meanwhile.
#include "core/common/Progress.h"
#include "widgets/controls/Action.h"

#include <QList>
#include <QMainWindow>
#include <QString>
#include <functional>
#include <memory>

class QDragMoveEvent;
class QDropEvent;
class QFrame;
class QLabel;
class QSlider;
class QPushButton;
class QToolButton;

namespace dz
{

class AcquisitionManager;
class ActionPushButton;
class ActionToolButton;
class PageList;
class PageStore;
class PageView;
class ProgressGauge;
class UploadClient;
class ThumbnailStrip;
class ZoomSlider;

class MainWindow : public QMainWindow
{
    Q_OBJECT
  public:
    // exeFolder: the folder of the executable (settings file and Temp folder live there).
    explicit MainWindow(const QString &exeFolder = QString(), QWidget *parent = nullptr);
    ~MainWindow() override;

    // --- components other parts reach by name ---
    QWidget *ControlBar1 = nullptr;
    QWidget *ToolBar1 = nullptr;
    QWidget *ToolBar2 = nullptr;
    QWidget *ToolBar3 = nullptr;
    ZoomSlider *TrackBar1 = nullptr;
    QWidget *RzStatusBar1 = nullptr;
    ProgressGauge *RzProgressStatus1 = nullptr;
    QLabel *RzStatusPane2 = nullptr;
    QLabel *RzStatusPane1 = nullptr;
    QFrame *Panel1 = nullptr;
    QWidget *Panel2 = nullptr;
    ThumbnailStrip *ImageEnViewList = nullptr;
    PageView *ImageEn1 = nullptr;
    QObject *ActionList1 = nullptr;

    // Tool buttons and push buttons by name.
    ActionToolButton *btnFit = nullptr;
    ActionToolButton *btnFitWidth = nullptr;
    ActionToolButton *btnFitHeight = nullptr;
    QList<QWidget *> actionControls() const { return m_actionControls; }

    // --- actions ---
    Action *actInsertPage = nullptr, *actDeletePage = nullptr, *actRotate = nullptr, *actEaseBlack = nullptr,
           *actSharpen = nullptr, *actCutPicture = nullptr, *actZoomIn = nullptr, *actZoomOut = nullptr,
           *actOK = nullptr, *actCancel = nullptr, *actOpenTif = nullptr, *actClear = nullptr,
           *actScan = nullptr, *actScanSetup = nullptr, *actFit = nullptr, *actFitWidth = nullptr,
           *actFitHeight = nullptr, *actInsertTif = nullptr, *actAllProc = nullptr, *actUndo = nullptr,
           *actZoom100 = nullptr, *actConst = nullptr, *actHSV = nullptr, *actHSL = nullptr,
           *actRGB = nullptr, *actFilter = nullptr, *actBalance = nullptr, *actCollision = nullptr,
           *actCamer = nullptr, *actWave = nullptr, *actMorph = nullptr, *actGamma = nullptr,
           *actMove = nullptr, *actSelect = nullptr, *actZoomCustom = nullptr, *acRotateLeft90 = nullptr,
           *acRotateRight90 = nullptr, *actFastConst = nullptr, *actUpload = nullptr, *actSaveAs = nullptr;
    QList<Action *> actions() const;
    Action *actionByName(const QString &name) const;

    // --- state ---
    int AutoBright = 40;
    int AutoContrast = 20;
    QString SaveFileName;

    PageList &pageList() const { return *m_pages; }
    PageStore &pageStore() const { return *m_store; }
    QString exeFolder() const { return m_exeFolder; }
    QString settingsPath() const;
    void setUploadClient(UploadClient *module) { m_uploadClient = module; }
    UploadClient *m_uploadClient = nullptr;

    // --- window life cycle ---
    void FormCreate();
    void FormShow();
    void FormClose();
    void FormDestroy();
    void ApplicationHint(const QString &hint);
    void ImageEnViewListProgress(int per);
    void ImageEnViewListFinishWork();
    int ShowMessageBox(const QString &text, const QString &caption, int flags);

    // Runs a command's handler: one place catches what it throws and shows it, and
    // commands that would change the page list are refused during a long operation.
    void dispatch(Action *action);
    // Runs `work` on a worker thread while the window keeps painting; page-list commands
    // are refused until it ends. `cancel` is set when the window is closed meanwhile.
    void runOperation(const std::function<void(const ProgressFn &, const CancelFlag &)> &work);
    // Runs `body` on this thread with page-list commands refused; `cancel` is called when
    // the window is closed meanwhile.
    void runBusy(const std::function<void()> &body, const std::function<void()> &cancel);
    bool isBusy() const;

    // --- handlers: main window ---
    void actCancelExecute(Action *sender);

    // --- page list (src/pages/TfmMainPages.cpp) ---
    void ImageEnViewListImageSelect(int idx);
    void ImageEnViewListViewChange(int code);
    void UpdateCurrentPage();
    void SetPageCaptions(int idx);
    void ShowPageCount();
    void DropTrailingBlankPage();
    void actInsertPageExecute(Action *sender);
    void actDeletePageExecute(Action *sender);
    void actClearExecute(Action *sender);
    void actOpenTifExecute(Action *sender);
    void actInsertTifExecute(Action *sender);
    void LoadTifFile(const QString &fileName);
    void ImageEnViewListMouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers,
                                  const QPoint &pos);
    void ImageEnViewListDragOver(QDragMoveEvent *event);
    void ImageEnViewListDragDrop(QDropEvent *event);
    void ImageEnViewListEndDrag();

    // --- view (src/view/TfmMainView.cpp) ---
    void TrackBar1Change();
    void SyncFitActions();
    void actFitExecute(Action *sender);
    void actFitWidthExecute(Action *sender);
    void actFitHeightExecute(Action *sender);
    void actZoom100Execute(Action *sender);
    void actZoomInExecute(Action *sender);
    void actZoomOutExecute(Action *sender);
    void actMoveExecute(Action *sender);
    void actSelectExecute(Action *sender);
    void actZoomCustomExecute(Action *sender);

    // --- corrections (src/corrections/TfmMainCorrections.cpp) ---
    void actRotateExecute(Action *sender);
    void actAllProcExecute(Action *sender);
    void actEaseBlackExecute(Action *sender);
    void actCutPictureExecute(Action *sender);
    void actUndoExecute(Action *sender);
    void acRotateLeft90Execute(Action *sender);
    void acRotateRight90Execute(Action *sender);
    void actFastConstExecute(Action *sender);

    // --- scanning (src/scan/TfmMainScan.cpp) ---
    void actScanSetupExecute(Action *sender);
    void actScanExecute(Action *sender);
    void ImageEnMIO1AfterAcquireBitmap(int idx);
    // The acquisition object: the chosen source for the run and the acquisition itself.
    AcquisitionManager &ImageEnMIO1();
    void setAcquisition(std::unique_ptr<AcquisitionManager> manager);

    // --- output (src/output/TfmMainOutput.cpp) ---
    bool SaveDocument(QString &fileName, int fileType);
    void actOKExecute(Action *sender);
    void actSaveAsExecute(Action *sender);

    // --- upload (src/upload/TfmMainUpload.cpp) ---
    void actUploadExecute(Action *sender);
    void SendProgress(int per);

  protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void createActions();
    void createControlBar();
    void createSidePanel();
    void createCentre();
    void createStatusBar();
    void layoutStatusBar();
    void setBusy(bool busy);
    QString hintFor(QWidget *widget) const;

    QString m_exeFolder;
    std::unique_ptr<PageStore> m_store;
    std::unique_ptr<AcquisitionManager> m_acquisition;
    PageList *m_pages = nullptr;
    QList<QWidget *> m_actionControls;
    QString m_hint;
    bool m_shown = false;
    bool m_closePending = false;
    int m_busyDepth = 0;
    std::function<void()> m_cancelRunning;
    // Identity of the page whose image the view holds; 0 when the view holds none.
    quint64 m_viewPage = 0;
    friend class MainWindowTestAccess;

  public:
    quint64 viewPageUid() const { return m_viewPage; }
};

} // namespace dz

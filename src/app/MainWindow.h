#pragma once
// The program's one window. It assembles the tool bars, the side panel, the thumbnail
// strip, the page view and the status bar, owns the actions, and hands each command to the
// command object of its subsystem; every command runs through one dispatch point, which
// shows what a command throws in the application error display.
//
// User-interface thread only. Long operations run through the window's OperationRunner:
// the window keeps painting, commands that would change the page list are refused
// meanwhile, and closing the window cancels the operation and closes once it has ended.
#include "core/settings/ProgramPlaces.h"
#include "core/store/DocumentManifest.h"

#include <QHash>
#include <QMainWindow>
#include <QString>
#include <functional>
#include <memory>

class QLabel;

namespace dz
{

class Action;
class CleanupCommands;
class CorrectionCommands;
class CurrentPage;
class FileCommands;
class OcrCommands;
class OperationRunner;
class PageCommands;
class PageList;
class RecoveryCommands;
class PageStore;
class PageView;
class ProgressGauge;
class SaveCommands;
class ScanCommands;
class ThumbnailStrip;
class UploadClient;
class UploadCommands;
class ViewCommands;
class ZoomSlider;

class MainWindow : public QMainWindow
{
    Q_OBJECT
  public:
    // exeFolder: the folder of the executable (settings file and Temp folder live there);
    // empty: the running executable's folder. origin: the document id and server address
    // the program was started with, recorded with the pages kept for recovery.
    explicit MainWindow(const QString &exeFolder = QString(), const DocumentOrigin &origin = {},
                        QWidget *parent = nullptr);
    ~MainWindow() override;

    // The upload client made at start-up, with the session values.
    void setUploadClient(UploadClient *client);

    QString exeFolder() const { return m_exeFolder; }
    // OPTION.INI beside the executable, or the operator's own when that folder is not writable.
    QString settingsPath() const;

    // The document and the objects the commands share.
    PageList &pageList() const { return *m_pages; }
    PageStore &pageStore() const { return *m_store; }
    OperationRunner &runner() const { return *m_runner; }
    CurrentPage &currentPage() const { return *m_currentPage; }

    // The command objects, one per subsystem.
    PageCommands &pageCommands() const { return *m_pageCommands; }
    FileCommands &fileCommands() const { return *m_fileCommands; }
    ViewCommands &viewCommands() const { return *m_viewCommands; }
    CorrectionCommands &corrections() const { return *m_corrections; }
    ScanCommands &scanCommands() const { return *m_scanCommands; }
    SaveCommands &saveCommands() const { return *m_saveCommands; }
    UploadCommands &uploadCommands() const { return *m_uploadCommands; }
    RecoveryCommands &recovery() const { return *m_recovery; }
    CleanupCommands &cleanup() const { return *m_cleanup; }
    OcrCommands &ocr() const { return *m_ocr; }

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
    void createCommands();
    void layoutStatusBar();
    Action *action(const char *name) const;
    void dispatch(Action *action);
    void runGuarded(const std::function<void()> &handler);
    void readSettings();
    void writeSettings();
    void firstShown();
    void setHint(const QString &hint);
    // A text about the running operation that the hint pane shows instead of the hints
    // until it is cleared with an empty text.
    void setOperationStatus(const QString &text);
    // What goes on in the background (text recognition's progress): shown when neither an
    // operation's text nor a hint is (empty: nothing).
    void setBackgroundStatus(const QString &text);
    QString hintFor(QWidget *widget) const;

    QString m_exeFolder;
    ProgramPlaces m_places;
    DocumentOrigin m_origin;
    std::unique_ptr<PageStore> m_store;
    QString m_storeWarning; // why the pages live in a private temporary folder, if they do
    PageList *m_pages = nullptr;
    OperationRunner *m_runner = nullptr;
    QObject *m_actionList = nullptr;
    QHash<Action *, std::function<void()>> m_handlers;

    QWidget *m_controlBar = nullptr;
    ZoomSlider *m_slider = nullptr;
    QWidget *m_sidePanel = nullptr;
    QWidget *m_centre = nullptr;
    ThumbnailStrip *m_strip = nullptr;
    PageView *m_view = nullptr;
    QWidget *m_statusBar = nullptr;
    ProgressGauge *m_gauge = nullptr;
    QLabel *m_countPane = nullptr;
    QLabel *m_hintPane = nullptr;

    std::unique_ptr<CurrentPage> m_currentPage;
    std::unique_ptr<ViewCommands> m_viewCommands;
    std::unique_ptr<PageCommands> m_pageCommands;
    std::unique_ptr<FileCommands> m_fileCommands;
    std::unique_ptr<CorrectionCommands> m_corrections;
    std::unique_ptr<ScanCommands> m_scanCommands;
    std::unique_ptr<SaveCommands> m_saveCommands;
    std::unique_ptr<UploadCommands> m_uploadCommands;
    std::unique_ptr<RecoveryCommands> m_recovery;
    std::unique_ptr<CleanupCommands> m_cleanup;
    std::unique_ptr<OcrCommands> m_ocr;

    QString m_hint;
    QString m_operationStatus;
    QString m_backgroundStatus;
    bool m_shown = false;
    bool m_closePending = false;
};

} // namespace dz

#pragma once
// The scanning commands: "选择扫描仪" chooses the acquisition source for the run, "扫描"
// acquires pages from it and appends them to the document as they arrive. Both run as
// long operations: the window keeps painting, other commands that change the document
// wait, and closing the window cancels a scan. User-interface thread only.
#include <QString>
#include <functional>
#include <memory>

class QWidget;

namespace dz
{

class AcquisitionManager;
class CurrentPage;
class OperationRunner;
class PageList;
class ThumbnailStrip;
class WidgetAcquireUi;

class ScanCommands
{
  public:
    // `showStatus` puts a text into the status bar's hint pane while devices are looked for
    // (an empty text gives the pane back to the hints).
    ScanCommands(QWidget &window, PageList &pages, CurrentPage &current, ThumbnailStrip &strip,
                 OperationRunner &runner, std::function<void(const QString &)> showStatus);
    ~ScanCommands();

    // "选择扫描仪": the source dialog, or the message that no device could be located.
    void selectSource();
    // "扫描": every page delivered goes to the end of the document at once (at most one page
    // in memory); then the last page is current, shown and centred in the strip. A failure
    // keeps the pages delivered before it and then throws why.
    void scan();

    // Where the hint pane's text after a scan goes ("已跳过 3 张空白页").
    void setHintDisplay(std::function<void(const QString &)> showHint) { m_showHint = std::move(showHint); }

    // The acquisition manager; created with the SANE and camera-card sources and the widget
    // dialogs on first use unless one was set.
    AcquisitionManager &acquisition();
    void setAcquisition(std::unique_ptr<AcquisitionManager> manager);

  private:
    QWidget &m_window;
    PageList &m_pages;
    CurrentPage &m_current;
    ThumbnailStrip &m_strip;
    OperationRunner &m_runner;
    std::function<void(const QString &)> m_showStatus;
    std::function<void(const QString &)> m_showHint;
    std::unique_ptr<WidgetAcquireUi> m_ui;
    std::unique_ptr<AcquisitionManager> m_acquisition;
};

} // namespace dz

#pragma once
// The upload command, "上传": writes the document as a PDF into the Temp folder beside the
// executable and sends it to the server through the upload client; the gauge shows the
// percentage sent. User-interface thread only.
#include <QString>
#include <functional>

class QWidget;

namespace dz
{

class OperationRunner;
class PageList;
class ProgressGauge;
class SaveCommands;
class UploadClient;

class UploadCommands
{
  public:
    // `showStatus` puts a text into the status bar's hint pane while the upload runs (an
    // empty text gives the pane back to the hints); Esc in `window` cancels the upload.
    UploadCommands(QWidget &window, const QString &tempFolder, PageList &pages, SaveCommands &saving,
                   OperationRunner &runner, ProgressGauge &gauge,
                   std::function<void(const QString &)> showStatus);

    // The client created at start-up; its progress goes to the gauge from then on.
    void setClient(UploadClient *client);

    // "上传". Throws when nothing can be written, when the document cannot be written, or
    // when the upload fails; the server's answer is shown as an information message.
    void upload();

    // The upload client's progress handler: the gauge shows `percent`.
    void showSendProgress(int percent);

  private:
    QWidget &m_window;
    std::function<void(const QString &)> m_showStatus;
    QString m_tempFolder;
    PageList &m_pages;
    SaveCommands &m_saving;
    OperationRunner &m_runner;
    ProgressGauge &m_gauge;
    UploadClient *m_client = nullptr;
};

} // namespace dz

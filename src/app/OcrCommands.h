#pragma once
// The switch "文字识别" and what it drives: recognition of every page in the background
// (TextRecognition), its progress in the hint pane, the settings keys OCR and OCRLANG, and
// the text layer of the PDF files that saving and uploading write: such a write first
// waits, as a long operation, for the pages still being read, and afterwards tells the
// operator once which pages could not be read.
//
// User-interface thread only.
#include "app/SaveCommands.h"

#include <QString>
#include <functional>
#include <memory>

class QAbstractButton;
class QWidget;

namespace dz
{

class Action;
class IniFile;
class OperationRunner;
class PageList;
class ProgressGauge;
class TextRecognition;

class OcrCommands : public PdfTextLayer
{
  public:
    // `progressDisplay` shows the recognition's progress while it runs (empty: done) where
    // the hint pane shows it when nothing else is under way; `showStatus` takes the pane
    // for the text of a running operation (empty: gives it back). Esc in `window` cancels
    // the wait.
    OcrCommands(QWidget &window, PageList &pages, OperationRunner &runner, ProgressGauge &gauge,
                Action &action, QAbstractButton &button, std::function<void(const QString &)> progressDisplay,
                std::function<void(const QString &)> showStatus);
    ~OcrCommands() override;

    // OPTION.INI: OCR (0 or 1, default 0; read and written) and OCRLANG (default
    // "chi_sim+eng"; only read). Without the languages' data the button is disabled and its
    // hint names what is missing.
    void readSettings(const IniFile &ini);
    void writeSettings(IniFile &ini) const;

    // "文字识别": turns recognition on or off.
    void toggle();
    void setEnabled(bool enabled);
    bool isEnabled() const;

    TextRecognition &recognition() const { return *m_recognition; }

    bool prepare() override;
    void written() override;

  private:
    void showProgress(int finished, int total);

    QWidget &m_window;
    OperationRunner &m_runner;
    ProgressGauge &m_gauge;
    Action &m_action;
    QAbstractButton &m_button;
    std::function<void(const QString &)> m_showProgress;
    std::function<void(const QString &)> m_showStatus;
    std::unique_ptr<TextRecognition> m_recognition;
    bool m_wanted = false; // the operator's choice, kept while the data is missing
};

} // namespace dz

/*
 * Ties the OCR switch to a TextRecognition over the page list. Settings set its languages and
 * whether it is on, and each progress change refreshes the hint display. Before a PDF write,
 * prepare() waits for the pages still being read in a nested event loop that Esc can stop;
 * written() then reports the pages that failed. The action's check mark follows what the
 * recognition reports, while m_wanted keeps the choice that toggle() flips and writeSettings()
 * saves.
 */
#include "app/OcrCommands.h"

#include "app/EscapeCancel.h"

#include "core/common/Error.h"
#include "core/common/OperationRunner.h"
#include "core/ocr/TextRecognition.h"
#include "core/ocr/TextRecognizer.h"
#include "core/settings/IniFile.h"
#include "widgets/controls/Action.h"
#include "widgets/controls/ProgressGauge.h"
#include "widgets/dialogs/Messages.h"

#include <QAbstractButton>
#include <QEventLoop>
#include <QScopeGuard>
#include <QWidget>

namespace dz
{

namespace
{

const QString kSection = QStringLiteral("OPTION");

// For 3 of 10 pages done this gives "文字识别：3/10 页".
QString progressText(int finished, int total)
{
    return QStringLiteral("文字识别：%1/%2 页").arg(finished).arg(total);
}

} // namespace

OcrCommands::OcrCommands(QWidget &window, PageList &pages, OperationRunner &runner, ProgressGauge &gauge,
                         Action &action, QAbstractButton &button,
                         std::function<void(const QString &)> progressDisplay,
                         std::function<void(const QString &)> showStatus)
    : m_window(window), m_runner(runner), m_gauge(gauge), m_action(action), m_button(button),
      m_showProgress(std::move(progressDisplay)), m_showStatus(std::move(showStatus)),
      m_recognition(std::make_unique<TextRecognition>(pages))
{
    // Every progress change refreshes the hint display; the window is the connection's context, so
    // the connection ends with the window.
    QObject::connect(m_recognition.get(), &TextRecognition::progressChanged, &m_window,
                     [this](int finished, int total) { showProgress(finished, total); });
}

OcrCommands::~OcrCommands() = default;

void OcrCommands::readSettings(const IniFile &ini)
{
    // A missing OCRLANG key and an empty value both fall back to the default languages.
    const QString languages =
        ini.readString(kSection, QStringLiteral("OCRLANG")).value_or(TextRecognizer::defaultLanguages());
    m_recognition->setLanguages(languages.isEmpty() ? TextRecognizer::defaultLanguages() : languages);
    const QStringList missing = m_recognition->missingLanguages();
    // Missing languages are listed in the button's hint, joined by "、", and the button is
    // disabled.
    if (!missing.isEmpty()) {
        m_button.setEnabled(false);
        m_button.setProperty(
            "dzHint", QStringLiteral("未安装文字识别语言包：%1").arg(missing.join(QStringLiteral("、"))));
    }
    // Only the value 1 turns recognition on; 0, a missing key or any other value turns it off.
    setEnabled(ini.readInteger(kSection, QStringLiteral("OCR"), 0) == 1);
}

void OcrCommands::writeSettings(IniFile &ini) const
{
    // OCRLANG is the administrator's to set: only read.
    ini.writeInteger(kSection, QStringLiteral("OCR"), m_wanted ? 1 : 0);
}

void OcrCommands::toggle()
{
    setEnabled(!m_wanted);
}

void OcrCommands::setEnabled(bool enabled)
{
    m_wanted = enabled;
    m_recognition->setEnabled(enabled);
    // The check mark shows what the recognition reports after setEnabled, which may differ from
    // m_wanted. The display refresh clears the progress text when recognition is off.
    m_action.setChecked(m_recognition->isEnabled());
    showProgress(m_recognition->finished(), m_recognition->total());
}

bool OcrCommands::isEnabled() const
{
    return m_recognition->isEnabled();
}

void OcrCommands::showProgress(int finished, int total)
{
    // An empty text means recognition is off or every page is done.
    if (m_showProgress)
        m_showProgress(isEnabled() && finished < total ? progressText(finished, total) : QString());
}

// Returns false when recognition is off, meaning no text layer is wanted. It returns true once
// every page is read, either at once after refresh or after waiting. While it waits, each progress
// change updates the gauge and the status and quits the loop when complete. Esc marks the wait
// cancelled and quits it, and the cancel error then stops the save.
bool OcrCommands::prepare()
{
    if (!isEnabled())
        return false;
    m_recognition->refresh();
    if (m_recognition->isComplete())
        return true;
    bool cancelled = false;
    QEventLoop loop;
    auto update = [&] {
        const int total = m_recognition->total();
        const int finished = m_recognition->finished();
        // A total of 0 shows 100 percent instead of dividing by zero; qint64 keeps finished * 100
        // from overflowing int.
        m_gauge.setPercent(total > 0 ? int(qint64(finished) * 100 / total) : 100);
        if (m_showStatus)
            m_showStatus(progressText(finished, total) + QStringLiteral("，按 Esc 键取消"));
        if (m_recognition->isComplete())
            loop.quit();
    };
    // The connection's context is the local loop, so it ends when prepare returns.
    QObject::connect(m_recognition.get(), &TextRecognition::progressChanged, &loop, update);
    // The gauge and status are reset on every way out, including the cancel throw.
    const auto restore = qScopeGuard([this] {
        m_gauge.setPercent(0);
        if (m_showStatus)
            m_showStatus(QString());
    });
    runBusyStoppedByEscape(
        m_runner, m_window,
        [&] {
            // The first update runs before exec. A quit() issued before exec() would not end the
            // loop, hence the completeness check.
            update();
            if (!m_recognition->isComplete())
                loop.exec();
        },
        [&] {
            cancelled = true;
            loop.quit();
        });
    if (cancelled)
        throw Error(QStringLiteral("保存已取消"));
    return true;
}

void OcrCommands::written()
{
    // Failed indexes are shown one-based and joined by "、"; for example, pages 0 and 4 give "1、5".
    // Nothing is shown when every page succeeded.
    const QList<int> failed = m_recognition->failedPages();
    if (failed.isEmpty())
        return;
    QStringList numbers;
    for (int index : failed)
        numbers.append(QString::number(index + 1));
    showInformation(QStringLiteral("第 %1 页的文字未能识别，文件中这些页没有文字层")
                        .arg(numbers.join(QStringLiteral("、"))));
}

} // namespace dz

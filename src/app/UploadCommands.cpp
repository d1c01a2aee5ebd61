#include "app/UploadCommands.h"

#include "app/EscapeCancel.h"

#include "app/SaveCommands.h"
#include "core/common/Error.h"
#include "core/common/OperationRunner.h"
#include "core/document/DocumentRules.h"
#include "core/document/PageList.h"
#include "core/upload/UploadClient.h"
#include "widgets/controls/ProgressGauge.h"
#include "widgets/dialogs/Messages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QUuid>
#include <QWidget>

namespace dz
{

UploadCommands::UploadCommands(QWidget &window, const QString &tempFolder, PageList &pages,
                               SaveCommands &saving, OperationRunner &runner, ProgressGauge &gauge,
                               std::function<void(const QString &)> showStatus)
    : m_window(window), m_showStatus(std::move(showStatus)), m_tempFolder(tempFolder), m_pages(pages),
      m_saving(saving), m_runner(runner), m_gauge(gauge)
{
}

void UploadCommands::setClient(UploadClient *client)
{
    m_client = client;
    if (m_client)
        m_client->setSendProgressHandler([this](int percent) { showSendProgress(percent); });
}

void UploadCommands::upload()
{
    requirePagesToWrite(m_pages);
    QString fileName = m_saving.saveFileName();
    if (fileName.isEmpty()) {
        const QString digits =
            QUuid::createUuid().toString(QUuid::WithoutBraces).remove(QLatin1Char('-')).toUpper();
        const QString &folder = m_tempFolder;
        if (!QFileInfo::exists(folder) && QDir().mkpath(folder)) {
            // The copies sent to the server are the user's alone.
            QFile::setPermissions(folder,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        } // a failure to create it shows when the document is written there
        fileName = folder + QLatin1Char('/') + digits;
    }
    {
        // The name is remembered with the extension the writer gives it, also when the
        // write fails.
        const auto remember = qScopeGuard([&] { m_saving.setSaveFileName(fileName); });
        m_saving.writeDocument(fileName, FileType::PDF);
    }
    if (!m_client)
        throw Error(QStringLiteral("上传模块不可用"));
    UploadClient *client = m_client;
    QString answer;
    {
        if (m_showStatus)
            m_showStatus(QStringLiteral("正在上传，按 Esc 键取消"));
        const auto restore = qScopeGuard([this] {
            if (m_showStatus)
                m_showStatus(QString());
        });
        // The operator can stop the upload at any time with Esc.
        runBusyStoppedByEscape(
            m_runner, m_window, [&] { answer = client->uploadFile(fileName); },
            [client] { client->cancel(); });
    }
    // The document counts as saved once the server has taken it; pages kept for the next
    // start are let go at close then.
    if (client->accepted())
        m_pages.markSaved();
    showInformation(answer);
}

void UploadCommands::showSendProgress(int percent)
{
    m_gauge.setPercent(percent);
}

} // namespace dz

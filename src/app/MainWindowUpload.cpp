// The upload command of the main window and its progress display.
#include "app/MainWindow.h"

#include "core/common/Error.h"
#include "core/document/PageList.h"
#include "core/upload/UploadClient.h"
#include "widgets/controls/ProgressGauge.h"
#include "widgets/dialogs/Messages.h"

#include <QDir>
#include <QUuid>

namespace dz
{

// Saves the document with type 2, then uploads that file while busy. Without a remembered name,
// the file goes into Temp under m_exeFolder, named with 32 uppercase hex digits from a new UUID.
// That path becomes SaveFileName, so later saves and uploads reuse it.
void MainWindow::actUploadExecute(Action *)
{
    const QString empty = QStringLiteral("不能保存一个空白图像");
    if (m_pages->ImageCount() == 0)
        throw Error(empty);
    DropTrailingBlankPage();
    if (m_pages->ImageCount() == 0)
        throw Error(empty);
    if (SaveFileName.isEmpty()) {
        const QString digits =
            QUuid::createUuid().toString(QUuid::WithoutBraces).remove(QLatin1Char('-')).toUpper();
        const QString folder = QDir(m_exeFolder).filePath(QStringLiteral("Temp"));
        QDir().mkpath(folder); // a failure shows when the document is written there
        SaveFileName = folder + QLatin1Char('/') + digits;
    }
    SaveDocument(SaveFileName, 2);
    // Checked only after the save, so the file is written even when no upload client is set.
    if (!m_uploadClient)
        throw Error(QStringLiteral("上传模块不可用"));
    UploadClient *module = m_uploadClient;
    QString answer;
    // The second callback is the cancel path; it asks the client to stop.
    runBusy([&] { answer = module->uploadFile(SaveFileName); }, [module] { module->cancel(); });
    showInformation(answer);
}

// Shows upload progress, in percent, on the status gauge.
void MainWindow::SendProgress(int per)
{
    RzProgressStatus1->setPercent(per);
}

} // namespace dz

// The upload command of the main window and its progress display.
#include "mainwindow/TfmMain.h"

#include "app/Error.h"
#include "mainwindow/StatusBar.h"
#include "pages/PageList.h"
#include "upload/TDataModule2.h"

#include <QDir>
#include <QUuid>

namespace dz {

void TfmMain::actUploadExecute(Action *)
{
    const QString empty = QStringLiteral("不能保存一个空白图像");
    if (m_pages->ImageCount() == 0)
        throw Error(empty);
    DropTrailingBlankPage();
    // Dropping a trailing blank page can leave nothing, so the count is checked a second time.
    if (m_pages->ImageCount() == 0)
        throw Error(empty);
    // Without a save name, a 32-character uppercase hex name from a fresh UUID is made in the Temp
    // folder under m_exeFolder and kept in SaveFileName for later uploads.
    if (SaveFileName.isEmpty()) {
        const QString digits =
            QUuid::createUuid().toString(QUuid::WithoutBraces).remove(QLatin1Char('-')).toUpper();
        const QString folder = QDir(m_exeFolder).filePath(QStringLiteral("Temp"));
        QDir().mkpath(folder); // a failure shows when the document is written there
        SaveFileName = folder + QLatin1Char('/') + digits;
    }
    SaveDocument(SaveFileName, 2);
    if (!DataModule2)
        throw Error(QStringLiteral("上传模块不可用"));
    TDataModule2 *module = DataModule2;
    // The module pointer is copied into the cancel callback, so cancelling does not read
    // DataModule2 again; cancel makes the running UploadFile throw.
    runBusy([&] { module->UploadFile(SaveFileName); }, [module] { module->cancel(); });
}

void TfmMain::SendProgress(int per)
{
    // Forwards the upload percentage straight to the status bar's progress display.
    RzProgressStatus1->setPercent(per);
}

} // namespace dz

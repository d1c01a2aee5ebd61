// The document writer of the main window and the two save commands.
#include "app/MainWindow.h"

#include "core/common/Error.h"
#include "core/document/PageList.h"
#include "core/output/DocumentWriter.h"
#include "core/output/PageListDocument.h"
#include "core/output/SaveName.h"
#include "widgets/dialogs/Prompts.h"

#include <QScopeGuard>

namespace dz
{

namespace
{

// Raised by both save commands whenever no page would be left to write.
const QString kEmptyDocument = QStringLiteral("不能保存一个空白图像");

// Builds the save dialog request that both commands share. TIF is filter 1 and PDF is filter 2,
// with a preview. filterIndex picks the filter the dialog starts on: OK passes 2, Save As passes
// 1.
SaveFileRequest saveDialogRequest(int filterIndex)
{
    SaveFileRequest request;
    request.nameFilters = {QStringLiteral("TIF图像(*.TIF) (*.tif)"), QStringLiteral("PDF (*.pdf)")};
    request.hideFilterDetails = true;
    request.filterIndex = filterIndex;
    request.preview = true;
    return request;
}

} // namespace

// Writes every page of the list to fileName through a PageListDocument over it, as a long
// operation that can be cancelled. The scope guard hands the document's params back to the list
// and finishes the strip's work even when the writer throws. A throw passes on to the caller, so
// true is returned only after a finished write.
bool MainWindow::SaveDocument(QString &fileName, int fileType)
{
    m_pages->ensureIOList();
    PageListDocument document(*m_pages);
    const auto finish = qScopeGuard([&] {
        document.applyParams(*m_pages);
        ImageEnViewListFinishWork();
    });
    runOperation([&](const ProgressFn &progress, const CancelFlag &cancel) {
        saveDocument(fileName, fileType, document, progress, &cancel);
    });
    return true;
}

void MainWindow::actOKExecute(Action *)
{
    if (m_pages->ImageCount() == 0)
        throw Error(kEmptyDocument);
    DropTrailingBlankPage();
    // Nothing is left once the placeholder is gone: no empty file, no remembered name.
    if (m_pages->ImageCount() == 0)
        throw Error(kEmptyDocument);
    // A name remembered from an earlier save is reused without a dialog, always with type 2.
    if (!SaveFileName.isEmpty()) {
        SaveDocument(SaveFileName, 2);
        return;
    }
    const auto answer = prompts().saveFile(this, saveDialogRequest(2));
    if (!answer)
        return;
    QString name = trimFileName(answer->fileName);
    // The TIF filter (index 1) gives type 1; every other index gives type 2.
    const int type = answer->filterIndex == 1 ? 1 : 2;
    SaveDocument(name, type);
    // This is set only after SaveDocument returned. A throw keeps the earlier name, or none.
    SaveFileName = name;
}

void MainWindow::actSaveAsExecute(Action *)
{
    // A yes to the question on an empty list still ends in the empty-document error below, because
    // there is nothing to write.
    if (m_pages->ImageCount() == 0) {
        if (ShowMessageBox(QStringLiteral("确定要保存一个空白图像吗？"), windowTitle(), 4) == IdNo)
            return;
    }
    DropTrailingBlankPage();
    if (m_pages->ImageCount() == 0)
        throw Error(kEmptyDocument);
    const auto answer = prompts().saveFile(this, saveDialogRequest(1));
    if (!answer)
        return;
    QString name = trimFileName(answer->fileName);
    // Unlike OK, the default here is type 1; only the PDF filter (index 2) gives type 2. The
    // chosen name is not remembered in SaveFileName.
    const int type = answer->filterIndex == 2 ? 2 : 1;
    SaveDocument(name, type);
}

} // namespace dz

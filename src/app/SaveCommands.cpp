/*
 * Implements "保存(&S)" and "另存为" on top of one writer. Each command checks the page list, asks for
 * a name through the save dialog, trims it and picks the file type from the chosen filter, then
 * calls saveDocument(). saveDocument() writes through writeDocument() on the operation runner and
 * only then marks the pages saved. writeDocument() wraps the page list in a PageListDocument for
 * the worker thread and copies its parameters back afterwards.
 */
#include "app/SaveCommands.h"

#include "core/common/Error.h"
#include "core/common/OperationRunner.h"
#include "core/document/DocumentRules.h"
#include "core/document/PageList.h"
#include "core/document/PageListDocument.h"
#include "core/output/DocumentWriter.h"
#include "core/output/SaveName.h"
#include "widgets/controls/ProgressGauge.h"
#include "widgets/dialogs/Messages.h"
#include "widgets/dialogs/Prompts.h"

#include <QScopeGuard>
#include <QWidget>

namespace dz
{

namespace
{

SaveFileRequest saveDialogRequest(int filterIndex)
{
    SaveFileRequest request;
    // Filter indices are 1-based: 1 is TIF and 2 is PDF, as save() and saveAs() read them.
    request.nameFilters = {QStringLiteral("TIF图像(*.TIF) (*.tif)"), QStringLiteral("PDF (*.pdf)")};
    request.hideFilterDetails = true;
    request.filterIndex = filterIndex;
    request.preview = true;
    return request;
}

} // namespace

SaveCommands::SaveCommands(QWidget &dialogParent, PageList &pages, OperationRunner &runner,
                           ProgressGauge &gauge)
    : m_dialogParent(dialogParent), m_pages(pages), m_runner(runner), m_gauge(gauge)
{
}

void SaveCommands::saveDocument(QString &fileName, FileType fileType)
{
    writeDocument(fileName, fileType);
    // Not reached when the write throws, so a failed write leaves the document unsaved.
    m_pages.markSaved();
}

void SaveCommands::writeDocument(QString &fileName, FileType fileType)
{
    m_pages.ensureIOList();
    fileName = replaceExtension(fileName, fileType);
    // prepare() is called only for a PDF with a text layer set; if it throws, the write is
    // abandoned before the file is touched.
    const bool withText = fileType == FileType::PDF && m_textLayer && m_textLayer->prepare();
    {
        PageListDocument document(m_pages);
        document.includeText(withText);
        // Runs on success and on a throw alike, so the page list always gets the document's
        // parameters back and the gauge always returns to 0.
        const auto finish = qScopeGuard([&] {
            document.applyParams(m_pages);
            m_gauge.setPercent(0);
        });
        m_runner.run([&](const ProgressFn &progress, const CancelFlag &cancel) {
            dz::saveDocument(fileName, fileType, document, progress, &cancel);
        });
    }
    // Skipped when the write threw.
    if (withText)
        m_textLayer->written();
}

void SaveCommands::save()
{
    requirePagesToWrite(m_pages);
    if (!m_saveFileName.isEmpty()) {
        saveDocument(m_saveFileName, FileType::PDF);
        return;
    }
    const auto answer = prompts().saveFile(&m_dialogParent, saveDialogRequest(2));
    if (!answer)
        return;
    QString name = trimFileName(answer->fileName);
    // Only blanks typed: writing would make the hidden file ".pdf" in the folder.
    if (lacksFileName(name))
        return;
    // Any index other than 1 gives PDF here, while saveAs() maps any index other than 2 to TIFF.
    const FileType type = answer->filterIndex == 1 ? FileType::TIFF : FileType::PDF;
    saveDocument(name, type);
    // Remembered only after a successful write; writeDocument() has already given it the type's
    // extension.
    m_saveFileName = name;
}

void SaveCommands::saveAs()
{
    if (m_pages.count() == 0) {
        if (showMessageBox(&m_dialogParent, QStringLiteral("确定要保存一个空白图像吗？"),
                           m_dialogParent.window()->windowTitle(), 4) == IdNo)
            return;
    }
    // An empty list, including one left empty by dropping its trailing blank page, ends in the
    // error below.
    dropTrailingBlankPage(m_pages);
    if (m_pages.count() == 0)
        throw Error(QStringLiteral("不能保存一个空白图像"));
    const auto answer = prompts().saveFile(&m_dialogParent, saveDialogRequest(1));
    if (!answer)
        return;
    QString name = trimFileName(answer->fileName);
    // Only blanks typed: writing would make the hidden file ".pdf" in the folder.
    if (lacksFileName(name))
        return;
    const FileType type = answer->filterIndex == 2 ? FileType::PDF : FileType::TIFF;
    saveDocument(name, type);
}

} // namespace dz

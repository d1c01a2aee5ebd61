/*
 * Offers documents that an earlier run left in the page store. It finds them through the runner
 * and warns about folders it could not read. For each document, offerFor picks from its origin and
 * the current time whether to offer a restore into the page list, a save elsewhere, or nothing.
 * Discard releases the document, and an unanswered question leaves its folder for a later start.
 * Restoring adopts the pages into the store, then inserts them and shows one; saving elsewhere
 * writes a TIF or PDF under a name chosen in a dialog.
 */
#include "app/RecoveryCommands.h"

#include "app/CurrentPage.h"
#include "core/common/OperationRunner.h"
#include "core/document/PageList.h"
#include "core/document/Recovery.h"
#include "core/output/SaveName.h"
#include "core/store/PageStore.h"
#include "widgets/dialogs/Messages.h"
#include "widgets/dialogs/Prompts.h"

#include <QFileInfo>

namespace dz
{

RecoveryCommands::RecoveryCommands(QWidget &dialogParent, PageList &pages, CurrentPage &current,
                                   OperationRunner &runner, DocumentOrigin origin)
    : m_dialogParent(dialogParent), m_pages(pages), m_current(current), m_runner(runner),
      m_origin(std::move(origin))
{
}

void RecoveryCommands::offerLeftDocuments()
{
    PageStore &store = m_pages.store();
    // Off this thread: a left folder on a slow or network disk must not keep the window
    // from painting.
    std::vector<LeftDocument> left;
    QStringList unreadable;
    bool closing = false;
    m_runner.run([&](const ProgressFn &, const CancelFlag &cancel) {
        left = findLeftDocuments(store.root(), &unreadable);
        // The cancel flag is read only after the search has finished; a cancel means the window is
        // closing.
        closing = cancel.isCancelled();
    });
    if (closing)
        return; // the window closed meanwhile: everything stays for the next start
    // One warning is shown per unreadable folder, before any document is offered.
    for (const QString &folder : std::as_const(unreadable))
        prompts().messageBox(&m_dialogParent,
                             QStringLiteral("有一份上次留下的文档无法读取，已保留在 %1").arg(folder),
                             applicationTitle(), BoxIcon::Warning, BoxButtons::Ok);
    const QDateTime now = QDateTime::currentDateTime();
    for (LeftDocument &doc : left) {
        // Each handler takes its document by move; the vector's element is not used again.
        switch (offerFor(doc, m_origin, now)) {
        case LeftDocumentOffer::Restore:
            offerRestore(std::move(doc));
            break;
        case LeftDocumentOffer::SaveElsewhere:
            offerSaveElsewhere(std::move(doc));
            break;
        case LeftDocumentOffer::Keep:
            break; // released here: offered when the program starts for its own document
        }
    }
}

void RecoveryCommands::offerRestore(LeftDocument &&doc)
{
    const int answer = prompts().choose(&m_dialogParent, doc.questionText(), applicationTitle(),
                                        {QStringLiteral("恢复"), QStringLiteral("丢弃")});
    // Index 1 is "丢弃" and 0 is "恢复"; any other answer is treated as not answered.
    if (answer == 1) {
        discardLeftDocument(std::move(doc));
        return;
    }
    if (answer != 0)
        return; // not answered: the folder stays for a later start
    PageStore &store = m_pages.store();
    RestoredPages restored;
    // Adopting reads the left pages into the store as a long operation. insertRestored then puts
    // them into the list and returns the page to show, negative when there is none.
    m_runner.run([&](const ProgressFn &, const CancelFlag &) { restored = adoptLeftDocument(doc, store); });
    const int unreadable = restored.unreadable;
    const int current = insertRestored(std::move(restored), std::move(doc), m_pages);
    if (current >= 0)
        m_current.show(current);
    m_pages.refresh();
    m_current.showPageCount();
    // Pages that could not be read are counted and reported after the others are inserted.
    if (unreadable > 0)
        prompts().messageBox(&m_dialogParent,
                             QStringLiteral("有 %1 页已无法读取，没有恢复。").arg(unreadable),
                             applicationTitle(), BoxIcon::Warning, BoxButtons::Ok);
}

void RecoveryCommands::offerSaveElsewhere(LeftDocument &&doc)
{
    const int answer = prompts().choose(&m_dialogParent, doc.saveElsewhereText(), applicationTitle(),
                                        {QStringLiteral("另存为…"), QStringLiteral("丢弃")});
    if (answer == 1) {
        discardLeftDocument(std::move(doc));
        return;
    }
    if (answer != 0)
        return;
    SaveFileRequest request;
    request.nameFilters = {QStringLiteral("TIF图像(*.TIF) (*.tif)"), QStringLiteral("PDF (*.pdf)")};
    request.hideFilterDetails = true;
    // The dialog starts on PDF. The TIF filter (index 1) gives a TIFF file; any other index gives
    // PDF.
    request.filterIndex = 2;
    const auto chosen = prompts().saveFile(&m_dialogParent, request);
    if (!chosen)
        return; // the folder stays for a later start
    QString name = trimFileName(chosen->fileName);
    if (QFileInfo(name).completeBaseName().isEmpty())
        return; // a name of blanks: as if cancelled
    const FileType type = chosen->filterIndex == 1 ? FileType::TIFF : FileType::PDF;
    // saveLeftDocument takes the document and writes it with the runner's progress and cancel
    // flag.
    m_runner.run([&](const ProgressFn &progress, const CancelFlag &cancel) {
        saveLeftDocument(std::move(doc), name, type, progress, &cancel);
    });
}

} // namespace dz

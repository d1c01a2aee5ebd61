#include "app/RecoveryCommands.h"

#include "app/CurrentPage.h"
#include "core/common/OperationRunner.h"
#include "core/document/PageList.h"
#include "core/document/PageStore.h"
#include "core/document/Recovery.h"
#include "widgets/dialogs/Messages.h"
#include "widgets/dialogs/Prompts.h"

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
    // Only the manifests are read here: quick enough for this thread.
    std::vector<LeftDocument> left = findLeftDocuments(store.root());
    const QStringList buttons{QStringLiteral("恢复"), QStringLiteral("丢弃")};
    for (LeftDocument &doc : left) {
        const int answer = prompts().choose(&m_dialogParent, doc.questionText(), applicationTitle(), buttons);
        if (answer == 1) {
            discardLeftDocument(std::move(doc));
            continue;
        }
        if (answer != 0)
            continue; // not answered: the folder stays for a later start
        const DocumentOrigin origin = doc.origin();
        RestoredPages restored;
        m_runner.run(
            [&](const ProgressFn &, const CancelFlag &) { restored = adoptLeftDocument(doc, store); });
        const int unreadable = restored.unreadable;
        const int current = insertRestored(std::move(restored), std::move(doc), m_pages);
        if (current >= 0)
            m_current.show(current);
        m_pages.refresh();
        m_current.showPageCount();
        if (unreadable > 0)
            prompts().messageBox(&m_dialogParent,
                                 QStringLiteral("有 %1 页已无法读取，没有恢复。").arg(unreadable),
                                 applicationTitle(), BoxIcon::Warning, BoxButtons::Ok);
        if (origin.docId != m_origin.docId)
            prompts().messageBox(&m_dialogParent,
                                 QStringLiteral("恢复的页面属于文档编号 %1，已加入当前文档（文档编号 %2）。")
                                     .arg(origin.docId, m_origin.docId),
                                 applicationTitle(), BoxIcon::Information, BoxButtons::Ok);
    }
}

} // namespace dz

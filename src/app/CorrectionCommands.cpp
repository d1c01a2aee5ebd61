/*
 * Carries out the current page's corrections through a PageCorrections bound to the working page,
 * with an undo store over the page list's store. The effect dialogs get the working copy and its
 * selection, apply the accepted settings and store the page back. The contrast dialog's log
 * supplies the quick-contrast settings.
 */
#include "app/CorrectionCommands.h"

#include "app/CurrentPage.h"
#include "core/document/PageList.h"
#include "core/editing/PageCorrections.h"
#include "core/editing/WorkingCopy.h"
#include "core/imageops/EffectLog.h"
#include "core/imageops/Effects.h"
#include "core/store/UndoStore.h"
#include "widgets/effects/PreviewDialogRunner.h"
#include "widgets/view/PageView.h"

#include <QScopeGuard>

namespace dz
{

CorrectionCommands::CorrectionCommands(QWidget &dialogParent, PageList &pages, PageView &view,
                                       CurrentPage &current)
    : m_dialogParent(dialogParent), m_pages(pages), m_view(view), m_current(current),
      m_undo(std::make_unique<UndoStore>(pages.store())),
      m_corrections(std::make_unique<PageCorrections>(current.workingPage(), *m_undo))
{
}

CorrectionCommands::~CorrectionCommands() = default;

void CorrectionCommands::rotateLeft()
{
    // 1 turns counter-clockwise and -1 clockwise.
    m_corrections->quarterTurn(1);
}

void CorrectionCommands::rotateRight()
{
    m_corrections->quarterTurn(-1);
}

void CorrectionCommands::crop()
{
    m_view.lockPaint();
    // The view does not paint while the crop changes the copy; the guard unlocks it even if the
    // crop throws.
    const auto unlock = qScopeGuard([this] { m_view.unlockPaint(); });
    m_corrections->crop();
}

void CorrectionCommands::whitenSelection()
{
    m_corrections->whitenSelection();
}

void CorrectionCommands::quickContrast()
{
    m_corrections->brightnessContrast(m_autoBright, m_autoContrast);
}

bool CorrectionCommands::runEffectDialog(const std::vector<imageops::PreviewEffect> &effects, bool resizable)
{
    m_previewsLog.clear(); // the dialog empties its log when it opens
    PreviewRequest request;
    const WorkingCopy &copy = m_current.workingPage().copy();
    request.image = copy.image();
    // An empty rectangle means the whole page.
    request.selection = copy.hasSelection() ? copy.selectedRect() : QRect();
    request.effects = effects;
    request.resizable = resizable;
    request.lockPreview = m_lockPreview;
    const PreviewResult result = previewDialogRunner().run(&m_dialogParent, request);
    if (!result.accepted)
        return false;
    m_lockPreview = result.lockPreview;
    m_corrections->applyEffect(result.settings, request.selection);
    // Only the accepted dialog's line is kept, as the contrast learning expects.
    m_previewsLog = {result.logLine};
    return true;
}

void CorrectionCommands::effect(imageops::PreviewEffect effect)
{
    if (!runEffectDialog({effect}, false))
        return;
    std::exception_ptr unreadableLog;
    if (effect == imageops::peContrast) {
        try {
            learnContrastFromLog(m_previewsLog, m_autoContrast, m_autoBright);
        } catch (...) {
            unreadableLog = std::current_exception();
        }
    }
    // The page is stored before a log error is raised, so the applied effect is kept.
    m_current.store();
    if (unreadableLog)
        std::rethrow_exception(unreadableLog);
}

void CorrectionCommands::allEffects()
{
    if (runEffectDialog({imageops::peAll}, true))
        m_current.store();
}

void CorrectionCommands::undo()
{
    m_corrections->undo();
}

} // namespace dz

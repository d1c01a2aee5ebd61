#include "app/CorrectionCommands.h"

#include "app/CurrentPage.h"
#include "core/document/PageList.h"
#include "core/imageops/EffectLog.h"
#include "core/imageops/Effects.h"
#include "core/imageops/ImageOps.h"
#include "core/store/UndoStore.h"
#include "widgets/effects/PreviewDialogRunner.h"
#include "widgets/view/PageView.h"

#include <QScopeGuard>

namespace dz
{

CorrectionCommands::CorrectionCommands(QWidget &dialogParent, PageList &pages, PageView &view,
                                       CurrentPage &current)
    : m_dialogParent(dialogParent), m_pages(pages), m_view(view), m_current(current),
      m_undo(std::make_unique<UndoStore>(pages.store()))
{
}

CorrectionCommands::~CorrectionCommands() = default;

void CorrectionCommands::takeUndoCopy()
{
    m_undo->take(m_current.viewPageUid(), m_view.image());
}

void CorrectionCommands::quarterTurn(int turns)
{
    // The view's reduced copies and the thumbnail are turned, not made again. The undo copy
    // goes to the store's worker after the turn, so that its coding does not compete with
    // the turn for the processor.
    const QImage before = m_view.image();
    const quint64 page = m_current.viewPageUid();
    const QImage thumbnail = m_current.thumbnail();
    m_view.setImageTurned(imageops::rotateQuarterTurns(before, turns), turns);
    m_current.store(thumbnail.isNull() ? QImage() : imageops::rotateQuarterTurns(thumbnail, turns));
    m_undo->take(page, before);
}

void CorrectionCommands::rotateLeft()
{
    quarterTurn(1);
}

void CorrectionCommands::rotateRight()
{
    quarterTurn(-1);
}

void CorrectionCommands::crop()
{
    m_view.lockPaint();
    const auto unlock = qScopeGuard([this] { m_view.unlockPaint(); });
    takeUndoCopy();
    if (m_view.hasSelection()) {
        const QImage cropped = imageops::crop(m_view.image(), m_view.selectedRect());
        m_view.deselect();
        m_view.setImage(cropped);
    }
    const int width = m_view.selectedRect().width();
    const int height = m_view.selectedRect().height();
    m_view.select(0, 0, width, height);
    m_current.store();
}

void CorrectionCommands::whitenSelection()
{
    takeUndoCopy();
    if (m_view.hasSelection())
        m_view.setImage(imageops::fillRect(m_view.image(), m_view.selectedRect(), PageView::background()));
    m_current.store();
}

void CorrectionCommands::quickContrast()
{
    if (m_view.isEmpty())
        return;
    takeUndoCopy();
    const QRect region = m_view.hasSelection() ? m_view.selectedRect() : QRect();
    m_view.setImage(imageops::adjustBrightnessContrastSaturation(m_view.image(), m_autoBright, m_autoContrast,
                                                                 0, region));
    m_current.store();
}

bool CorrectionCommands::runEffectDialog(const std::vector<imageops::PreviewEffect> &effects, bool resizable)
{
    m_previewsLog.clear(); // the dialog empties its log when it opens
    PreviewRequest request;
    request.image = m_view.image();
    request.selection = m_view.hasSelection() ? m_view.selectedRect() : QRect();
    request.effects = effects;
    request.resizable = resizable;
    request.lockPreview = m_lockPreview;
    const PreviewResult result = previewDialogRunner().run(&m_dialogParent, request);
    if (!result.accepted)
        return false;
    m_lockPreview = result.lockPreview;
    takeUndoCopy();
    m_view.setImage(applyEffectSettings(m_view.image(), result.settings, request.selection));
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
    if (!m_undo->stepPages().isEmpty()) {
        undoStep();
        return;
    }
    if (const std::optional<QImage> copy = m_undo->copyOf(m_current.viewPageUid()))
        m_view.setImage(*copy);
    m_current.store();
}

void CorrectionCommands::undoStep()
{
    bool currentRestored = false;
    for (const quint64 uid : m_undo->stepPages()) {
        const int index = m_pages.indexOfUid(uid);
        const std::optional<QImage> copy = m_undo->copyOf(uid);
        if (index < 0 || !copy)
            continue;
        m_pages.setImage(index, *copy);
        m_pages.updateThumbnail(index);
        currentRestored = currentRestored || index == m_pages.currentIndex();
    }
    if (currentRestored)
        m_current.show(m_pages.currentIndex());
}

} // namespace dz

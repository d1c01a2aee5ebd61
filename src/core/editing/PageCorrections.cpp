/*
 * Applies each correction to the current page's working copy after handing its former pixels to
 * the undo store, and all but applyEffect then write the copy back through the working page. Undo
 * reads the store back, either the current page's own copy or, for a step of several pages, the
 * copy of each listed page still in the list.
 */
#include "core/editing/PageCorrections.h"

#include "core/document/PageList.h"
#include "core/editing/WorkingCopy.h"
#include "core/editing/WorkingPage.h"
#include "core/imageops/ImageOps.h"
#include "core/store/UndoStore.h"

namespace dz
{

PageCorrections::PageCorrections(WorkingPage &page, UndoStore &undo) : m_page(page), m_undo(undo) {}

void PageCorrections::takeUndoCopy()
{
    m_undo.take(m_page.pageUid(), m_page.copy().image());
}

void PageCorrections::quarterTurn(int turns)
{
    // The view's reduced copies and the thumbnail are turned, not made again. The undo copy
    // goes to the store's worker after the turn, so that its coding does not compete with
    // the turn for the processor.
    WorkingCopy &copy = m_page.copy();
    const QImage before = copy.image();
    const quint64 page = m_page.pageUid();
    const QImage thumbnail = m_page.thumbnail();
    copy.setImageTurned(imageops::rotateQuarterTurns(before, turns), turns);
    m_page.store(thumbnail.isNull() ? QImage() : imageops::rotateQuarterTurns(thumbnail, turns));
    // The copy is taken from `before`, read ahead of the turn, because the working copy already
    // holds the turned pixels.
    m_undo.take(page, before);
}

void PageCorrections::crop()
{
    WorkingCopy &copy = m_page.copy();
    takeUndoCopy();
    if (copy.hasSelection()) {
        const QImage cropped = imageops::crop(copy.image(), copy.selectedRect());
        copy.deselect();
        copy.setImage(cropped);
    }
    // Without a selection selectedRect is the whole image; after a crop the selection was removed,
    // so it is the cropped image's full size, and either way everything ends up selected.
    const int width = copy.selectedRect().width();
    const int height = copy.selectedRect().height();
    copy.select(0, 0, width, height);
    m_page.store();
}

void PageCorrections::whitenSelection()
{
    WorkingCopy &copy = m_page.copy();
    takeUndoCopy();
    if (copy.hasSelection())
        copy.setImage(imageops::fillRect(copy.image(), copy.selectedRect(), WorkingCopy::background()));
    m_page.store();
}

void PageCorrections::brightnessContrast(int bright, int contrast)
{
    WorkingCopy &copy = m_page.copy();
    // Returning before takeUndoCopy keeps the previous undo copy for an empty page.
    if (copy.isEmpty())
        return;
    takeUndoCopy();
    const QRect region = copy.hasSelection() ? copy.selectedRect() : QRect();
    copy.setImage(imageops::adjustBrightnessContrastSaturation(copy.image(), bright, contrast, 0, region));
    m_page.store();
}

void PageCorrections::applyEffect(const PreviewSettings &settings, const QRect &region)
{
    WorkingCopy &copy = m_page.copy();
    takeUndoCopy();
    copy.setImage(applyEffectSettings(copy.image(), settings, region));
}

void PageCorrections::undo()
{
    // A pending step of several pages takes precedence over the current page's own copy.
    if (!m_undo.stepPages().isEmpty()) {
        undoStep();
        return;
    }
    if (const std::optional<QImage> copy = m_undo.copyOf(m_page.pageUid()))
        m_page.copy().setImage(*copy);
    m_page.store();
}

void PageCorrections::undoStep()
{
    PageList &pages = m_page.pages();
    bool currentRestored = false;
    for (const quint64 uid : m_undo.stepPages()) {
        const int index = pages.indexOfUid(uid);
        const std::optional<QImage> copy = m_undo.copyOf(uid);
        if (index < 0 || !copy)
            continue;
        pages.setImage(index, *copy);
        pages.updateThumbnail(index);
        // Only when the current page got its copy back is it shown again, so that the working copy
        // holds the restored pixels.
        currentRestored = currentRestored || index == pages.currentIndex();
    }
    if (currentRestored)
        m_page.show(pages.currentIndex());
}

} // namespace dz

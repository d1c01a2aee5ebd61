#pragma once
// The corrections of the current page on its working copy: quarter turns, crop, whitening
// the selection, brightness and contrast, an effect's accepted settings and undo, each
// with its undo copy and stored back into the page. No dialog and no view: the commands
// that ask the operator call these. User-interface thread only.
#include "core/imageops/PreviewSettings.h"

#include <QImage>
#include <QRect>

namespace dz
{

class UndoStore;
class WorkingPage;

class PageCorrections
{
  public:
    PageCorrections(WorkingPage &page, UndoStore &undo);

    // A quarter turn counter-clockwise (1) or clockwise (-1).
    void quarterTurn(int turns);
    // The page becomes the selection's bounding rectangle, then all of it is selected;
    // without a selection nothing changes but the selection of all.
    void crop();
    // The selected pixels become white; without a selection nothing changes.
    void whitenSelection();
    // Brightness and contrast, only the selection when there is one; a black-and-white page
    // becomes colour. Nothing at all on an empty copy.
    void brightnessContrast(int bright, int contrast);
    // An effect's accepted settings on `region` (the whole page when empty), with an undo
    // copy first; not stored back, so that the caller can learn from the effect first.
    void applyEffect(const PreviewSettings &settings, const QRect &region);
    // The page's image as it was before its last correction; again and again the same.
    // Nothing changes on a page that holds no copy. A step of several pages gives each page
    // still in the document its copy back.
    void undo();

  private:
    void takeUndoCopy();
    void undoStep();

    WorkingPage &m_page;
    UndoStore &m_undo;
};

} // namespace dz

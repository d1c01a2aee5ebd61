#pragma once
// The corrections of the current page: quarter turns, crop, clearing the selection, quick
// contrast, undo, and the effect dialogs; the undo copy and the quick-contrast settings.
// Each asks the operator what is needed and has PageCorrections apply it to the current
// page's working copy. User-interface thread only.
#include "core/imageops/Effects.h"

#include <QStringList>
#include <memory>
#include <vector>

class QImage;
class QWidget;

namespace dz
{

class CurrentPage;
class PageCorrections;
class PageList;
class PageView;
class UndoStore;

class CorrectionCommands
{
  public:
    CorrectionCommands(QWidget &dialogParent, PageList &pages, PageView &view, CurrentPage &current);
    ~CorrectionCommands();

    // The quick-contrast settings ("快速对比度"), read from and written to the settings file;
    // an accepted contrast dialog replaces them.
    int autoBright() const { return m_autoBright; }
    int autoContrast() const { return m_autoContrast; }
    void setQuickContrast(int bright, int contrast)
    {
        m_autoBright = bright;
        m_autoContrast = contrast;
    }

    // "左转90度" / "右转90度": a quarter turn counter-clockwise / clockwise.
    void rotateLeft();
    void rotateRight();
    // "裁剪(&C)": the page becomes the selection's bounding rectangle, then all of it is
    // selected; without a selection nothing changes but the selection of all.
    void crop();
    // "删除黑边(&B)": the selected pixels become white; without a selection nothing changes.
    void whitenSelection();
    // "快速对比度": brightness and contrast by the stored settings, only the selection when
    // there is one; a black-and-white page becomes colour. Nothing at all on an empty copy.
    void quickContrast();
    // "撤消(&Z)": the page's image as it was before its last correction; again and again
    // the same. Nothing changes on a page that holds no copy.
    void undo();
    // The dialog of one effect. Accepted, the effect is applied to the working copy (only
    // the selection when there is one) with an undo copy first, and stored back; after the
    // contrast dialog the accepted contrast and brightness become the quick-contrast
    // settings, an unreadable log raising its error after the page is stored.
    void effect(imageops::PreviewEffect effect);
    // "全部特效": every effect's page in one resizable dialog; the log is not read.
    void allEffects();

    // The log of the last effect dialog (empty after a cancelled one).
    QStringList previewsLog() const { return m_previewsLog; }
    // Whether the next effect dialog opens with "Lock Preview" ticked.
    bool lockPreview() const { return m_lockPreview; }

    // The undo store, which the clean-up of several pages fills with one step.
    UndoStore &undoStore() { return *m_undo; }

  private:
    // Runs the effect dialog for `effects`; true when the operator accepted and the effect
    // has been applied to the working copy.
    bool runEffectDialog(const std::vector<imageops::PreviewEffect> &effects, bool resizable);

    QWidget &m_dialogParent;
    PageList &m_pages;
    PageView &m_view;
    CurrentPage &m_current;
    std::unique_ptr<UndoStore> m_undo;
    std::unique_ptr<PageCorrections> m_corrections;
    int m_autoBright = 40;
    int m_autoContrast = 20;
    bool m_lockPreview = true;
    QStringList m_previewsLog;
};

} // namespace dz

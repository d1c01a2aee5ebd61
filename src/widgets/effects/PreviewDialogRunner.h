#pragma once
// The effect dialogs as the commands see them: a request (the page view's image, its
// selection, the effects to offer) and a result (accepted or not, the accepted effect's
// settings, the state of "Lock Preview" and the log line). Every effect dialog of the
// program is run through one PreviewDialogRunner object, so command tests answer it without a
// window; the default object shows the real PreviewDialog. User-interface thread only.
#include "core/imageops/PreviewSettings.h"

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <vector>

class QWidget;

namespace dz
{

struct PreviewRequest {
    QImage image;                                 // the page view's image
    QRect selection;                              // the selection's bounding rectangle; empty: none
    std::vector<imageops::PreviewEffect> effects; // one effect, or {peAll} for every page
    bool resizable = false;                       // "全部特效": sizeable, with a maximize box
    bool lockPreview = true;                      // "Lock Preview" starts ticked
};

struct PreviewResult {
    bool accepted = false;
    // The accepted page's settings; apply them with applyEffectSettings(image, settings, selection).
    PreviewSettings settings;
    // The box's state when OK was pressed; on Cancel the request's value, unchanged.
    bool lockPreview = true;
    QString logLine; // empty unless accepted
};

// True when the dialog shows nothing for `image` and returns "not accepted" at once: a null
// image or one of at most 1 × 1 pixel (width and height below 2), as a cleared view holds.
bool isEmptyPreviewImage(const QImage &image);

// The dialog's size on a screen of `logicalDpi` dots per inch: 548 × 454 at 96 dpi, scaled.
QSize previewDialogSize(double logicalDpi);

class PreviewDialogRunner
{
  public:
    virtual ~PreviewDialogRunner() = default;
    // Modal. Returns "not accepted" at once, showing nothing, for an empty image (see
    // isEmptyPreviewImage) or a request without any page to show.
    virtual PreviewResult run(QWidget *parent, const PreviewRequest &request) = 0;
};

// The program-wide object. setPreviewDialogRunner(nullptr) restores the real dialog.
PreviewDialogRunner &previewDialogRunner();
void setPreviewDialogRunner(PreviewDialogRunner *replacement);

} // namespace dz

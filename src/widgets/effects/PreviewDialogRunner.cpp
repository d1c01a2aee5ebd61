/*
 * Every effect dialog goes through one replaceable runner. previewDialogRunner() returns the
 * object set by setPreviewDialogRunner when there is one. Otherwise it returns a function-local
 * static that shows PreviewDialog modally and hands back its result.
 */
#include "widgets/effects/PreviewDialogRunner.h"
#include "widgets/effects/PreviewDialog.h"

#include <cmath>

namespace dz
{

bool isEmptyPreviewImage(const QImage &image)
{
    return image.isNull() || (image.width() < 2 && image.height() < 2);
}

QSize previewDialogSize(double logicalDpi)
{
    // A non-positive dpi falls back to factor 1. For example, 144 dpi gives factor 1.5 and a size
    // of 822 × 681.
    const double factor = logicalDpi > 0 ? logicalDpi / 96.0 : 1.0;
    return {int(std::lround(548 * factor)), int(std::lround(454 * factor))};
}

namespace
{

class WidgetPreviewDialogRunner : public PreviewDialogRunner
{
  public:
    PreviewResult run(QWidget *parent, const PreviewRequest &request) override
    {
        PreviewResult notAccepted;
        // The early return echoes the request's lock state, matching what a cancelled dialog
        // reports.
        notAccepted.lockPreview = request.lockPreview;
        if (isEmptyPreviewImage(request.image) || dialogPages(request.effects).empty())
            return notAccepted;
        PreviewDialog dialog(request, parent);
        dialog.exec();
        return dialog.previewResult();
    }
};

PreviewDialogRunner *g_replacement = nullptr;

} // namespace

PreviewDialogRunner &previewDialogRunner()
{
    static WidgetPreviewDialogRunner real;
    return g_replacement ? *g_replacement : real;
}

void setPreviewDialogRunner(PreviewDialogRunner *replacement)
{
    g_replacement = replacement;
}

} // namespace dz

#pragma once
// The two file formats of a saved document, fed with pages coded ahead by a PageQueue.
// Internal to the document writer.
#include "core/common/Progress.h"
#include "core/output/PageEncoder.h"

#include <QSize>
#include <vector>

namespace dz
{

class PageQueue;
class TargetFile;

// How one page is written, settled before the first page is coded.
struct PagePlan {
    EncodeOptions options;
    PageDepth depth = PageDepth::Rgb; // PDF: what the image is declared as
    QSize size;                       // PDF: the image size in pixels
    int dpiX = 0;
    int dpiY = 0;
    int paperWidth = 0; // PDF: points
    int paperHeight = 0;
    QByteArray textPdf; // PDF: the page's invisible text (DocumentPages::pageTextPdf)
};

// Both report progress trunc(i * 100 / n) after page i on the calling thread and stop
// with dz::Error when `cancel` is raised between pages.
void writeTiffDocument(TargetFile &file, PageQueue &queue, const std::vector<PagePlan> &plan,
                       const ProgressFn &progress, const CancelFlag *cancel);
void writePdfDocument(TargetFile &file, PageQueue &queue, const std::vector<PagePlan> &plan,
                      const ProgressFn &progress, const CancelFlag *cancel);

// Raises the error of a cancelled write.
[[noreturn]] void throwCancelled();

} // namespace dz

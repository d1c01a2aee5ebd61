/*
 * Makes an RGB888 preview of a page that fits inside a box with its aspect ratio kept. Pages that
 * already fit are only converted and never enlarged. Larger pages are area-averaged down: in one
 * grey channel when the page is black-and-white or grey, otherwise in RGB. The OpenCV matrices
 * wrap the Qt buffers, so the resize writes straight into the result.
 */
#include "pages/Thumbnail.h"

#include "pages/PageImage.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace dz {

QImage makeThumbnail(const QImage &page, QSize box)
{
    if (page.isNull() || page.width() < 1 || page.height() < 1)
        return QImage();
    // For example, a 2480×3508 page in a 200×200 box gives 141×200; expandedTo keeps very thin
    // pages at least 1×1.
    const QSize target = page.size().scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    // Small pages are returned at their own size, not scaled up.
    if (target.width() >= page.width() && target.height() >= page.height())
        return toViewFormat(page).convertToFormat(QImage::Format_RGB888);

    QImage source;
    int type = CV_8UC3;
    if (isBlackWhite(page) || page.format() == QImage::Format_Grayscale8 ||
        page.format() == QImage::Format_Grayscale16) {
        source = page.convertToFormat(QImage::Format_Grayscale8);
        type = CV_8UC1;
    } else {
        source = page.convertToFormat(QImage::Format_RGB888);
    }
    const cv::Mat in(source.height(), source.width(), type, const_cast<uchar *>(source.constBits()),
                     size_t(source.bytesPerLine()));
    QImage out(target, type == CV_8UC1 ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    cv::Mat dst(out.height(), out.width(), type, out.bits(), size_t(out.bytesPerLine()));
    cv::resize(in, dst, dst.size(), 0, 0, cv::INTER_AREA);
    return out.convertToFormat(QImage::Format_RGB888);
}

} // namespace dz

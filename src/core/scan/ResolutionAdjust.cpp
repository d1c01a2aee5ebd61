#include "core/scan/ResolutionAdjust.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

namespace dz
{

namespace
{

// Beyond this ratio of the two resolutions the stated values are not believed (a damaged
// or hostile file): resampling would distort the image or blow it up.
constexpr double kMaxResolutionRatio = 4.0;
constexpr qint64 kMaxAdjustedPixels = 512LL * 1024 * 1024;

bool needsAdjustment(QSize size, double dpiX, double dpiY)
{
    if (!(dpiX > 0 && dpiY > 0 && dpiX != dpiY && size.width() > 0 && size.height() > 0))
        return false;
    if (!std::isfinite(dpiX) || !std::isfinite(dpiY) || dpiX / dpiY > kMaxResolutionRatio ||
        dpiY / dpiX > kMaxResolutionRatio)
        return false;
    const double w = size.width() > size.height() ? size.width() : size.width() / dpiX * dpiY;
    const double h = size.width() > size.height() ? size.height() / dpiY * dpiX : size.height();
    return w * h <= double(kMaxAdjustedPixels);
}

} // namespace

QSize adjustedSize(QSize size, double dpiX, double dpiY)
{
    if (!needsAdjustment(size, dpiX, dpiY))
        return size;
    if (size.width() > size.height())
        return {size.width(), int(std::trunc(size.height() / dpiY * dpiX))};
    return {int(std::trunc(size.width() / dpiX * dpiY)), size.height()};
}

AcquiredPage adjustResolution(AcquiredPage page)
{
    const QSize from = page.image.size();
    if (page.image.isNull() || !needsAdjustment(from, page.dpiX, page.dpiY))
        return page;
    QSize to = adjustedSize(from, page.dpiX, page.dpiY);
    to = to.expandedTo(QSize(1, 1));
    if (page.image.width() > page.image.height())
        page.dpiY = page.dpiX;
    else
        page.dpiX = page.dpiY;

    QImage rgb = page.image.format() == QImage::Format_RGB888
                     ? page.image
                     : page.image.convertToFormat(QImage::Format_RGB888);
    page.image = QImage(); // release the source before the copy is made
    QImage out(to, QImage::Format_RGB888);
    const cv::Mat src(rgb.height(), rgb.width(), CV_8UC3, const_cast<uchar *>(rgb.constBits()),
                      size_t(rgb.bytesPerLine()));
    cv::Mat dst(out.height(), out.width(), CV_8UC3, out.bits(), size_t(out.bytesPerLine()));
    // Area averaging is the smoothing choice for shrinking; cubic for enlarging keeps
    // text edges sharper than linear without ringing worth speaking of.
    const bool shrinking = to.width() * qint64(to.height()) < from.width() * qint64(from.height());
    cv::resize(src, dst, dst.size(), 0, 0, shrinking ? cv::INTER_AREA : cv::INTER_CUBIC);
    out.setDotsPerMeterX(int(std::lround(page.dpiX / 0.0254)));
    out.setDotsPerMeterY(int(std::lround(page.dpiY / 0.0254)));
    page.image = std::move(out);
    return page;
}

} // namespace dz

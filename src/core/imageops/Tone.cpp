// Brightness, contrast and saturation.
#include "core/imageops/ImageOps.h"
#include "core/imageops/ImageOpsInternal.h"
#include "core/imageops/Region.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dz::imageops
{

namespace
{

// The per-channel brightness and contrast curve of the header, as a table of 256 values.
cv::Mat toneTable(int brightness, int contrast)
{
    const double b = brightness / 100.0;
    const double c = contrast / 100.0;
    // tan(π/4) is not exactly 1 in floating point; at 0 the slope must leave every value.
    const double slope = contrast == 0 ? 1.0 : std::tan((c + 1.0) * std::numbers::pi / 4.0);
    cv::Mat table(1, 256, CV_8U);
    for (int v = 0; v < 256; ++v) {
        double x = v / 255.0;
        x = b < 0 ? x * (1.0 + b) : x + (1.0 - x) * b;
        if (contrast >= 100)
            x = x >= 0.5 ? 1.0 : 0.0; // the slope is infinite: a hard threshold
        else
            x = (x - 0.5) * slope + 0.5;
        table.at<uchar>(v) = uchar(std::lround(std::clamp(x, 0.0, 1.0) * 255.0));
    }
    return table;
}

// Moves every channel away from (or towards) the pixel's luminance by 1 + saturation/100,
// in integers: luminance in thousandths, the factor in hundredths.
void scaleSaturation(QImage &rgb, int saturation)
{
    const int factor = 100 + saturation;
    for (int y = 0; y < rgb.height(); ++y) {
        uchar *p = rgb.scanLine(y);
        for (int x = 0; x < rgb.width(); ++x, p += 3) {
            const int lum = 299 * p[0] + 587 * p[1] + 114 * p[2];
            for (int k = 0; k < 3; ++k) {
                const int scaled = lum * 100 + (1000 * p[k] - lum) * factor; // value × 100000
                p[k] = scaled <= 0 ? 0 : uchar(std::min(255, (scaled + 50000) / 100000));
            }
        }
    }
}

} // namespace

QImage adjustBrightnessContrastSaturation(const QImage &image, int brightness, int contrast, int saturation,
                                          const QRect &region)
{
    if (image.isNull())
        return image;
    brightness = std::clamp(brightness, -100, 100);
    contrast = std::clamp(contrast, -100, 100);
    saturation = std::clamp(saturation, -100, 100);
    const QImage colour = toColour(image);
    if (brightness == 0 && contrast == 0 && saturation == 0)
        return colour;
    const cv::Mat table = toneTable(brightness, contrast);
    return applyInRegion(colour, region, [&](const QImage &part) {
        QImage out = detail::newImageLike(part, part.size(), QImage::Format_RGB888);
        cv::Mat dst = detail::writableMat(out);
        cv::LUT(detail::readOnlyMat(part), table, dst);
        if (saturation != 0)
            scaleSaturation(out, saturation);
        return out;
    });
}

} // namespace dz::imageops

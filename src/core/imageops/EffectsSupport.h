#pragma once
// Helpers shared by the effect implementations only (not part of the core's interface):
// OpenCV views of page images and the steps every effect takes before it computes.
#include "core/imageops/Effects.h"
#include "core/imageops/Region.h"

#include <QImage>
#include <algorithm>
#include <opencv2/core.hpp>

namespace dz::imageops::detail
{

// The pixels of an 8-bit grey or 24-bit colour image as a matrix over the same memory.
// Reading only: the image is not detached.
inline cv::Mat matOf(const QImage &image)
{
    Q_ASSERT(image.format() == QImage::Format_RGB888 || image.format() == QImage::Format_Grayscale8);
    const int type = image.format() == QImage::Format_RGB888 ? CV_8UC3 : CV_8UC1;
    return cv::Mat(image.height(), image.width(), type, const_cast<uchar *>(image.constBits()),
                   size_t(image.bytesPerLine()));
}

// The same for writing; `image` is detached first if it shares its pixels.
inline cv::Mat writableMatOf(QImage &image)
{
    Q_ASSERT(image.format() == QImage::Format_RGB888 || image.format() == QImage::Format_Grayscale8);
    const int type = image.format() == QImage::Format_RGB888 ? CV_8UC3 : CV_8UC1;
    return cv::Mat(image.height(), image.width(), type, image.bits(), size_t(image.bytesPerLine()));
}

// A new 24-bit colour image of `size` (pixels not set).
inline QImage newColourImage(const QSize &size)
{
    return QImage(size, QImage::Format_RGB888);
}

// The common frame of an effect on grey levels: the page made colour, the settings
// brought into range, nothing computed when they change nothing, and `op` applied to the
// region only. `op` receives the part (24-bit colour) and its top-left page position.
template <class Params, class Op>
QImage applyColourEffect(const QImage &image, const Params &params, const QRect &region, Op op)
{
    const QImage colour = toColour(image);
    const Params p = params.clamped();
    if (colour.isNull() || p.isIdentity())
        return colour;
    const QPoint origin = effectiveRegion(colour, region).topLeft();
    return applyInRegion(colour, region, [&](const QImage &part) { return op(part, p, origin); });
}

// Rows per band for effects that work through a page band by band (a band's working
// copies stay in the cache, and OpenCV may hand bands to several threads).
constexpr int kBandRows = 32;

// A 1-bit part (Format_Mono, bit 1 white) as 8-bit grey with the levels 0 and 255, and back
// (levels from 128 up become white).
QImage unpackMono(const QImage &mono);
QImage packMono(const QImage &grey);

inline int bandCount(int rows)
{
    return (rows + kBandRows - 1) / kBandRows;
}

inline cv::Range bandRows(int band, int rows)
{
    return cv::Range(band * kBandRows, std::min(rows, (band + 1) * kBandRows));
}

} // namespace dz::imageops::detail

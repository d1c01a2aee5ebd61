// Geometry and fill operations: quarter turns, flips, crop and fill.
#include "core/imageops/ImageOps.h"

#include "core/document/PageImage.h"
#include "core/imageops/ImageOpsInternal.h"
#include "core/imageops/PackedBits.h"

#include <opencv2/core.hpp>

#include <algorithm>

namespace dz::imageops
{

namespace detail
{

bool isPackedMono(const QImage &image)
{
    return image.format() == QImage::Format_Mono && image.colorCount() == 2;
}

QImage workingCopy(const QImage &image)
{
    return isPackedMono(image) ? image : toViewFormat(image);
}

cv::Mat readOnlyMat(const QImage &image)
{
    const int type = image.format() == QImage::Format_RGB888 ? CV_8UC3 : CV_8UC1;
    // cv::Mat has no read-only form; the callers keep their promise not to write.
    return cv::Mat(image.height(), image.width(), type, const_cast<uchar *>(image.constBits()),
                   size_t(image.bytesPerLine()));
}

cv::Mat writableMat(QImage &image)
{
    const int type = image.format() == QImage::Format_RGB888 ? CV_8UC3 : CV_8UC1;
    return cv::Mat(image.height(), image.width(), type, image.bits(), size_t(image.bytesPerLine()));
}

int nearestIndex(const QImage &mono, const QColor &colour)
{
    const int grey = qGray(colour.rgb());
    const int d0 = std::abs(qGray(mono.color(0)) - grey);
    const int d1 = std::abs(qGray(mono.color(1)) - grey);
    return d1 < d0 ? 1 : 0;
}

QImage newImageLike(const QImage &like, QSize size, QImage::Format format)
{
    QImage img(size, format);
    img.setDotsPerMeterX(like.dotsPerMeterX());
    img.setDotsPerMeterY(like.dotsPerMeterY());
    return img;
}

} // namespace detail

using namespace detail;

namespace
{

// One cache-friendly pass: the output is written in tiles of kTile × kTile pixels, so the
// source columns a tile reads stay in the first-level cache while it is written row by row.
QImage turnColour(const QImage &src, bool clockwise)
{
    constexpr int kTile = 64;
    const int w = src.width();
    const int h = src.height();
    QImage out(h, w, QImage::Format_RGB888);
    out.setDotsPerMeterX(src.dotsPerMeterY());
    out.setDotsPerMeterY(src.dotsPerMeterX());
    const qsizetype srcStride = src.bytesPerLine();
    const qsizetype outStride = out.bytesPerLine();
    const uchar *srcBits = src.constBits();
    uchar *outBits = out.bits();
    // Output (ox, oy) is source column (clockwise ? oy : w-1-oy) of row (clockwise ? h-1-ox : ox).
    const qsizetype step = clockwise ? -srcStride : srcStride;
    for (int ty = 0; ty < w; ty += kTile) {
        const int yEnd = std::min(ty + kTile, w);
        for (int tx = 0; tx < h; tx += kTile) {
            const int n = std::min(tx + kTile, h) - tx;
            const int firstRow = clockwise ? h - 1 - tx : tx;
            for (int oy = ty; oy < yEnd; ++oy) {
                const int sx = clockwise ? oy : w - 1 - oy;
                const uchar *s = srcBits + firstRow * srcStride + 3 * qsizetype(sx);
                uchar *d = outBits + oy * outStride + 3 * qsizetype(tx);
                for (int i = 0; i < n; ++i, d += 3, s += step) {
                    d[0] = s[0];
                    d[1] = s[1];
                    d[2] = s[2];
                }
            }
        }
    }
    return out;
}

QImage flipColour(const QImage &src, bool horizontal, bool vertical)
{
    QImage out = newImageLike(src, src.size(), QImage::Format_RGB888);
    cv::Mat dst = writableMat(out);
    cv::flip(readOnlyMat(src), dst, horizontal && vertical ? -1 : horizontal ? 1 : 0);
    return out;
}

} // namespace

QImage rotateQuarterTurns(const QImage &image, int quarterTurns)
{
    const int turns = ((quarterTurns % 4) + 4) % 4;
    if (image.isNull())
        return image;
    const QImage page = workingCopy(image);
    switch (turns) {
    case 0:
        return page;
    case 2:
        return flip(page, true, true);
    default:
        return isPackedMono(page) ? bits::turnMono(page, turns == 3) : turnColour(page, turns == 3);
    }
}

QImage flip(const QImage &image, bool horizontal, bool vertical)
{
    if (image.isNull())
        return image;
    const QImage page = workingCopy(image);
    if (!horizontal && !vertical)
        return page;
    return isPackedMono(page) ? bits::flipMono(page, horizontal, vertical)
                              : flipColour(page, horizontal, vertical);
}

QImage crop(const QImage &image, const QRect &rect)
{
    if (image.isNull())
        return image;
    const QImage page = workingCopy(image);
    const QRect area = rect.intersected(page.rect());
    if (area.isEmpty() || area == page.rect())
        return page;
    if (!isPackedMono(page))
        return page.copy(area);
    QImage out = bits::blankMonoLike(page, area.width(), area.height());
    for (int y = 0; y < area.height(); ++y)
        bits::copy(out.scanLine(y), 0, page.constScanLine(area.y() + y), area.x(), area.width());
    return out;
}

QImage fillRect(const QImage &image, const QRect &rect, const QColor &colour)
{
    if (image.isNull())
        return image;
    QImage out = workingCopy(image);
    const QRect area = rect.intersected(out.rect());
    if (area.isEmpty())
        return out;
    if (isPackedMono(out)) {
        const bool bit = nearestIndex(out, colour) == 1;
        for (int y = area.top(); y <= area.bottom(); ++y)
            bits::fill(out.scanLine(y), area.x(), area.width(), bit);
        return out;
    }
    cv::Mat whole = writableMat(out);
    whole(cv::Rect(area.x(), area.y(), area.width(), area.height()))
        .setTo(cv::Scalar(colour.red(), colour.green(), colour.blue()));
    return out;
}

} // namespace dz::imageops

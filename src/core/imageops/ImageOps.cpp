// Geometry and fill operations: quarter turns, flips, crop and fill.
#include "core/imageops/ImageOps.h"

#include "core/imageops/ImageOpsInternal.h"
#include "core/imageops/PackedBits.h"
#include "core/page/PageImage.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>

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

// One cache-friendly pass in tiles of kBand output rows by kSpan output columns: the few
// source cache lines a band reads from each of kSpan source rows are read from memory once
// and used for every output row of the band. Pixels move as 4-byte words whose fourth byte
// the next pixel overwrites; the last pixel of a run, and the source's last column, move
// byte by byte so that nothing outside the two images is read or left written. While a
// tile is written, the source lines of the next one are fetched ahead, a few rows per
// output row, since the hardware cannot guess a walk down so many rows at once.
struct ColourTurn {
    static constexpr int kBand = 64;
    static constexpr int kSpan = 256;

    const uchar *srcBits;
    qsizetype srcStride;
    uchar *outBits;
    qsizetype outStride;
    bool clockwise;
    int w; // of the source
    int h;

    // Output rows [firstBand, endBand) × kBand.
    void bands(int firstBand, int endBand) const
    {
        // Output (ox, oy) is source column (clockwise ? oy : w-1-oy) of row (clockwise ? h-1-ox : ox).
        const qsizetype step = clockwise ? -srcStride : srcStride;
        constexpr int kAheadRows = kSpan / kBand;
        for (int ty = firstBand * kBand; ty < std::min(endBand * kBand, w); ty += kBand) {
            const int yEnd = std::min(ty + kBand, w);
            // The bytes of a source row that this band reads.
            const qsizetype bandFirst = 3 * qsizetype(clockwise ? ty : w - yEnd);
            const qsizetype bandEnd = 3 * qsizetype(clockwise ? yEnd : w - ty);
            for (int tx = 0; tx < h; tx += kSpan) {
                const int n = std::min(tx + kSpan, h) - tx;
                const int firstRow = clockwise ? h - 1 - tx : tx;
                for (int oy = ty; oy < yEnd; ++oy) {
                    const int ahead = tx + kSpan + (oy - ty) * kAheadRows;
                    for (int r = ahead; r < std::min(ahead + kAheadRows, h); ++r) {
                        const uchar *row = srcBits + qsizetype(clockwise ? h - 1 - r : r) * srcStride;
                        for (qsizetype b = bandFirst & ~qsizetype(63); b < bandEnd; b += 64)
                            __builtin_prefetch(row + b);
                    }
                    const int sx = clockwise ? oy : w - 1 - oy;
                    const uchar *s = srcBits + firstRow * srcStride + 3 * qsizetype(sx);
                    uchar *d = outBits + oy * outStride + 3 * qsizetype(tx);
                    int i = 0;
                    if (sx + 1 < w) {
                        for (; i + 4 < n; i += 4, d += 12, s += 4 * step) {
                            std::uint32_t p0, p1, p2, p3;
                            std::memcpy(&p0, s, 4);
                            std::memcpy(&p1, s + step, 4);
                            std::memcpy(&p2, s + 2 * step, 4);
                            std::memcpy(&p3, s + 3 * step, 4);
                            std::memcpy(d, &p0, 4);
                            std::memcpy(d + 3, &p1, 4);
                            std::memcpy(d + 6, &p2, 4);
                            std::memcpy(d + 9, &p3, 4);
                        }
                    }
                    for (; i < n; ++i, d += 3, s += step) {
                        d[0] = s[0];
                        d[1] = s[1];
                        d[2] = s[2];
                    }
                }
            }
        }
    }
};

// A page-sized turn waits on memory more than it computes, so a second thread with its own
// share of the bands nearly halves the time; small images are not worth a thread.
QImage turnColour(const QImage &src, bool clockwise)
{
    QImage out(src.height(), src.width(), QImage::Format_RGB888);
    out.setDotsPerMeterX(src.dotsPerMeterY());
    out.setDotsPerMeterY(src.dotsPerMeterX());
    const ColourTurn turn{src.constBits(), src.bytesPerLine(), out.bits(),  out.bytesPerLine(),
                          clockwise,       src.width(),        src.height()};
    const int bandCount = (src.width() + ColourTurn::kBand - 1) / ColourTurn::kBand;
    if (qsizetype(src.width()) * src.height() < (1 << 20) || bandCount < 2 ||
        std::thread::hardware_concurrency() < 2) {
        turn.bands(0, bandCount);
        return out;
    }
    std::thread helper([&turn, bandCount] { turn.bands(bandCount / 2, bandCount); });
    turn.bands(0, bandCount / 2);
    helper.join();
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

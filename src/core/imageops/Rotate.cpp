// Free rotation with flips.
#include "core/imageops/ImageOps.h"
#include "core/imageops/ImageOpsInternal.h"
#include "core/imageops/PackedBits.h"
#include "core/imageops/Region.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

namespace dz::imageops
{

using namespace detail;

namespace
{

// Closer than this to a whole number of quarter turns, an angle is taken as exactly that.
constexpr double kQuarterTolerance = 1e-9;

// The affine map from output pixels to source pixels for a turn by `degrees`
// (counter-clockwise on the screen, y pointing down) about the source's centre, followed
// by the flips about the output's centre, the output being `out` large and centred on the
// turned source.
cv::Matx23d outputToSource(QSize in, QSize out, double degrees, bool flipH, bool flipV)
{
    const double rad = degrees * std::numbers::pi / 180.0;
    const double c = std::cos(rad);
    const double s = std::sin(rad);
    const double fx = flipH ? -1.0 : 1.0;
    const double fy = flipV ? -1.0 : 1.0;
    const double cx = (in.width() - 1) / 2.0;
    const double cy = (in.height() - 1) / 2.0;
    const double ox = (out.width() - 1) / 2.0;
    const double oy = (out.height() - 1) / 2.0;
    // Forward: p' = o + F·R·(p - c) with R = [[c, s], [-s, c]]; inverted: p = c + Rᵀ·F·(p' - o).
    return cv::Matx23d(c * fx, -s * fy, cx - c * fx * ox + s * fy * oy, //
                       s * fx, c * fy, cy - s * fx * ox - c * fy * oy);
}

// The eight grey bytes (0 or 255) of each bit pattern, in memory order, most significant
// bit first.
const std::array<std::uint64_t, 256> &expandedBytes()
{
    static const std::array<std::uint64_t, 256> table = [] {
        std::array<std::uint64_t, 256> t{};
        for (int v = 0; v < 256; ++v) {
            uchar bytes[8];
            for (int k = 0; k < 8; ++k)
                bytes[k] = (v & (0x80 >> k)) ? 255 : 0;
            std::memcpy(&t[size_t(v)], bytes, 8);
        }
        return t;
    }();
    return table;
}

} // namespace

// The bits of a 1-bit image as grey levels: index 0 as 0, index 1 as 255.
cv::Mat detail::unpackBits(const QImage &mono)
{
    const auto &expand = expandedBytes();
    const int w = mono.width();
    cv::Mat grey(mono.height(), w, CV_8U);
    for (int y = 0; y < mono.height(); ++y) {
        const uchar *src = mono.constScanLine(y);
        uchar *dst = grey.ptr<uchar>(y);
        int x = 0;
        for (; x + 8 <= w; x += 8)
            std::memcpy(dst + x, &expand[src[x / 8]], 8);
        if (x < w)
            std::memcpy(dst + x, &expand[src[x / 8]], size_t(w - x));
    }
    return grey;
}

// Grey levels back to bits: 128 and above become index 1.
void detail::packBits(QImage &mono, const cv::Mat &grey)
{
    const int w = mono.width();
    for (int y = 0; y < mono.height(); ++y) {
        const uchar *src = grey.ptr<uchar>(y);
        uchar *dst = mono.scanLine(y);
        for (int x = 0; x < w; x += 8) {
            unsigned byte = 0;
            const int n = std::min(8, w - x);
            for (int k = 0; k < n; ++k)
                byte |= unsigned(src[x + k] >> 7) << (7 - k);
            dst[x / 8] = uchar(byte);
        }
    }
}

namespace
{

QImage warp(const QImage &page, QSize outSize, double degrees, bool flipH, bool flipV, int interpolation)
{
    const cv::Matx23d map = outputToSource(page.size(), outSize, degrees, flipH, flipV);
    const cv::Size size(outSize.width(), outSize.height());
    const int flags = interpolation | cv::WARP_INVERSE_MAP;
    if (!isPackedMono(page)) {
        QImage out = newImageLike(page, outSize, QImage::Format_RGB888);
        cv::Mat dst = writableMat(out);
        cv::warpAffine(readOnlyMat(page), dst, map, size, flags, cv::BORDER_CONSTANT, cv::Scalar::all(255));
        return out;
    }
    const double white = nearestIndex(page, Qt::white) * 255.0;
    cv::Mat grey;
    cv::warpAffine(unpackBits(page), grey, map, size, flags, cv::BORDER_CONSTANT, cv::Scalar::all(white));
    QImage out = bits::blankMonoLike(page, outSize.width(), outSize.height());
    packBits(out, grey);
    return out;
}

// A turn of a region's contents about its centre, keeping its size.
QImage turnInside(const QImage &part, double degrees, int quarters, bool exact, bool flipH, bool flipV)
{
    if (exact && (quarters % 2 == 0 || part.width() == part.height()))
        return flip(rotateQuarterTurns(part, quarters), flipH, flipV);
    // A quarter turn of an oblong region maps pixel centres half a pixel apart when its
    // sides differ by an odd count; the nearest pixel keeps its values exact.
    return warp(part, part.size(), degrees, flipH, flipV, exact ? cv::INTER_NEAREST : cv::INTER_LINEAR);
}

// An angle taken modulo 360, snapped to whole quarter turns when it is that close.
struct Turn {
    double degrees = 0.0;
    int quarters = 0;
    bool exact = false;

    explicit Turn(double angleDegrees)
    {
        degrees = std::remainder(angleDegrees, 360.0); // -180 .. 180
        const double quarterCount = std::round(degrees / 90.0);
        exact = std::abs(degrees / 90.0 - quarterCount) < kQuarterTolerance;
        if (exact)
            degrees = quarterCount * 90.0;
        quarters = int(quarterCount);
    }
    bool none(bool flipH, bool flipV) const { return exact && quarters == 0 && !flipH && !flipV; }
};

} // namespace

QImage rotateInside(const QImage &image, double angleDegrees, bool flipHorizontal, bool flipVertical)
{
    if (image.isNull() || !std::isfinite(angleDegrees))
        return image;
    const Turn turn(angleDegrees);
    if (turn.none(flipHorizontal, flipVertical))
        return image;
    return turnInside(workingCopy(image), turn.degrees, turn.quarters, turn.exact, flipHorizontal,
                      flipVertical);
}

QImage rotate(const QImage &image, double angleDegrees, bool flipHorizontal, bool flipVertical,
              const QRect &region)
{
    if (image.isNull() || !std::isfinite(angleDegrees))
        return image;
    const Turn turn(angleDegrees);
    if (turn.none(flipHorizontal, flipVertical))
        return image;
    const double degrees = turn.degrees;

    const QImage page = workingCopy(image);
    const QRect area = effectiveRegion(page, region);
    if (area.isEmpty())
        return page;
    if (area != page.rect()) {
        return applyInRegion(page, area, [&](const QImage &part) {
            return turnInside(part, degrees, turn.quarters, turn.exact, flipHorizontal, flipVertical);
        });
    }
    if (turn.exact)
        return flip(rotateQuarterTurns(page, turn.quarters), flipHorizontal, flipVertical);

    // The whole page grows to the bounding box of the turned page.
    const double rad = degrees * std::numbers::pi / 180.0;
    const double c = std::abs(std::cos(rad));
    const double s = std::abs(std::sin(rad));
    // A hair below a whole number still rounds up; a hair above it does not add a column.
    const auto extent = [](double v) { return std::max(1, int(std::ceil(v - 1e-6))); };
    const QSize grown(extent(page.width() * c + page.height() * s),
                      extent(page.width() * s + page.height() * c));
    return warp(page, grown, degrees, flipHorizontal, flipVertical, cv::INTER_LINEAR);
}

} // namespace dz::imageops

/*
 * Converts pages to the colour working format and clips an operation's region to the image.
 * applyInRegion() uses effectiveRegion() to pick a path: it runs the operation on the whole image,
 * or on a cut-out copy of the region that it pastes row by row into a copy of the page.
 */
#include "core/imageops/Region.h"

#include "core/imageops/PackedBits.h"
#include "core/page/PageImage.h"

#include <cstring>
#include <stdexcept>

namespace dz::imageops
{

QImage toColour(const QImage &image)
{
    if (image.isNull() || image.format() == QImage::Format_RGB888)
        return image;
    return image.convertToFormat(QImage::Format_RGB888);
}

QRect effectiveRegion(const QImage &image, const QRect &region)
{
    const QRect whole = image.rect();
    if (region.isNull() || region.isEmpty())
        return whole;
    return region.intersected(whole);
}

QImage applyInRegion(const QImage &image, const QRect &region,
                     const std::function<QImage(const QImage &)> &op)
{
    if (image.isNull())
        return image;
    const QRect area = effectiveRegion(image, region);
    // The whole image goes to op with no cut or paste; after the size check its result is returned
    // as it is.
    if (area == image.rect()) {
        QImage whole = op(image);
        if (whole.size() != image.size())
            throw std::invalid_argument("image operation changed the size of its region");
        return whole;
    }
    // A region wholly outside the image leaves it unchanged, and op is never called.
    if (area.isEmpty())
        return image;
    QImage part = op(image.copy(area));
    if (part.size() != area.size())
        throw std::invalid_argument("image operation changed the size of its region");
    // The page takes the part's format so that their rows match for the paste.
    QImage result = part.format() == image.format() ? image.copy() : image.convertToFormat(part.format());
    if (isBlackWhite(result)) {
        // A 1-bit part pasted bit for bit must mean the same colours as the page: both in
        // the page convention unless their tables already agree.
        if (result.format() != QImage::Format_Mono || result.colorTable() != part.colorTable()) {
            result = normalizeMono(result);
            part = normalizeMono(part);
        }
        for (int y = 0; y < area.height(); ++y)
            bits::copy(result.scanLine(area.y() + y), area.x(), part.constScanLine(y), 0, area.width());
        return result;
    }
    // Format_RGB888 has depth 24, so 3 bytes per pixel: a region at x = 10 starts 30 bytes into
    // each row.
    const int bytesPerPixel = result.depth() / 8;
    for (int y = 0; y < area.height(); ++y)
        std::memcpy(result.scanLine(area.y() + y) + qsizetype(area.x()) * bytesPerPixel,
                    part.constScanLine(y), size_t(area.width()) * size_t(bytesPerPixel));
    return result;
}

} // namespace dz::imageops

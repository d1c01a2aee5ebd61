#include "core/imageops/Region.h"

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
    if (area == image.rect()) {
        QImage whole = op(image);
        if (whole.size() != image.size())
            throw std::invalid_argument("image operation changed the size of its region");
        return whole;
    }
    if (area.isEmpty())
        return image;
    const QImage part = op(image.copy(area));
    if (part.size() != area.size())
        throw std::invalid_argument("image operation changed the size of its region");
    QImage result = part.format() == image.format() ? image.copy() : image.convertToFormat(part.format());
    if (result.format() == QImage::Format_Mono && area.x() % 8 != 0) {
        // Bits not on a byte boundary: copy pixel by pixel (1-bit regions are small work).
        for (int y = 0; y < area.height(); ++y)
            for (int x = 0; x < area.width(); ++x)
                result.setPixel(area.x() + x, area.y() + y, part.pixelIndex(x, y));
        return result;
    }
    if (result.format() == QImage::Format_Mono) {
        const int fullBytes = area.width() / 8;
        const int restBits = area.width() % 8;
        for (int y = 0; y < area.height(); ++y) {
            const uchar *src = part.constScanLine(y);
            uchar *dst = result.scanLine(area.y() + y) + area.x() / 8;
            std::memcpy(dst, src, size_t(fullBytes));
            if (restBits) {
                const uchar mask = uchar(0xFF << (8 - restBits));
                dst[fullBytes] = uchar((dst[fullBytes] & ~mask) | (src[fullBytes] & mask));
            }
        }
        return result;
    }
    const int bytesPerPixel = result.depth() / 8;
    for (int y = 0; y < area.height(); ++y)
        std::memcpy(result.scanLine(area.y() + y) + qsizetype(area.x()) * bytesPerPixel,
                    part.constScanLine(y), size_t(area.width()) * size_t(bytesPerPixel));
    return result;
}

} // namespace dz::imageops

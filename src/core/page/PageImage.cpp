/*
 * Puts 1-bit images into the page convention and turns any other image into the view's RGB888. It
 * also compares two images pixel by pixel, ignoring row padding.
 */
#include "core/page/PageImage.h"

#include <cstring>

namespace dz
{

QImage normalizeMono(const QImage &img)
{
    if (img.isNull())
        return img;
    QImage mono = img.format() == QImage::Format_Mono ? img : img.convertToFormat(QImage::Format_Mono);
    const auto table = mono.colorTable();
    // A two-entry table whose first colour is lighter stores white as bit 0. For {white, black}
    // the pixels are inverted so white becomes 1, then the table is set to {black, white}, and the
    // picture looks the same. Any other table that is not already the convention is replaced
    // without inverting.
    const bool inverted = table.size() == 2 && qGray(table[0]) > qGray(table[1]);
    if (inverted) {
        mono.invertPixels();
    } else if (table.size() == 2 && table == monoColorTable()) {
        return mono;
    }
    mono.setColorTable(monoColorTable());
    return mono;
}

QImage toViewFormat(const QImage &img)
{
    if (img.isNull())
        return img;
    if (isBlackWhite(img))
        return normalizeMono(img);
    if (img.format() == QImage::Format_RGB888)
        return img;
    return img.convertToFormat(QImage::Format_RGB888);
}

bool samePixels(const QImage &a, const QImage &b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull();
    // Images that share one pixel buffer are equal without a scan.
    if (a.constBits() == b.constBits())
        return true;
    if (a.size() != b.size() || a.format() != b.format() || a.colorTable() != b.colorTable())
        return false;
    const int bits = a.width() * a.depth();
    const size_t whole = size_t(bits / 8);
    const int rest = bits % 8;
    // Format_Mono keeps the first pixel in the highest bit, Format_MonoLSB in the lowest.
    const uchar mask =
        a.format() == QImage::Format_MonoLSB ? uchar((1u << rest) - 1u) : uchar(0xFF00u >> rest);
    for (int y = 0; y < a.height(); ++y) {
        const uchar *x = a.constScanLine(y);
        const uchar *z = b.constScanLine(y);
        // The full bytes are compared directly; only the trailing partial byte needs the mask.
        if (std::memcmp(x, z, whole) != 0)
            return false;
        if (rest != 0 && ((x[whole] ^ z[whole]) & mask) != 0)
            return false;
    }
    return true;
}

} // namespace dz

/*
 * Brings page images into the view's working formats: black-and-white images become Format_Mono
 * with the shared monoColorTable(), all others RGB888, and null images pass through unchanged.
 */
#include "core/document/PageImage.h"

namespace dz
{

QImage normalizeMono(const QImage &img)
{
    if (img.isNull())
        return img;
    QImage mono = img.format() == QImage::Format_Mono ? img : img.convertToFormat(QImage::Format_Mono);
    const auto table = mono.colorTable();
    // When a two-entry table has the lighter entry first, the bits are flipped before the shared
    // table replaces it.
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

} // namespace dz

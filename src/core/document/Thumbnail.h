#pragma once
// Small copies of page images for the thumbnail strip.
#include <QImage>
#include <QSize>

namespace dz
{

// Largest size of a cached thumbnail; the strip draws it inside its cell.
inline constexpr QSize kThumbnailBox{96, 96};

// A reduced colour copy of a page image that fits into `box`, keeping the aspect ratio.
// Thread-safe. Returns a null image for an empty page.
QImage makeThumbnail(const QImage &page, QSize box = kThumbnailBox);

} // namespace dz

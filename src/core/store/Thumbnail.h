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

// The page reduced by a whole factor in both directions (each output pixel the mean of a
// factor x factor block; the last partial blocks are dropped), as Format_Grayscale8 for
// black-and-white and grey pages and Format_RGB888 for the rest. A factor below 2 gives
// the page as it is. Thread-safe.
QImage reduceByFactor(const QImage &page, int factor);

// Every step-th pixel of every step-th row of a colour or grey page (nearest, no averaging):
// a fraction of the page's memory traffic where a small copy is to be averaged from it.
// Format_Grayscale8 and Format_RGB888 stay, other formats become Format_RGB888; not for
// black-and-white pages. Thread-safe.
QImage samplePixels(const QImage &page, int step);

// The largest whole factor by which `page` can be reduced and still cover atLeast in
// both directions (1 when none does).
int coveringFactor(QSize page, QSize atLeast);

} // namespace dz

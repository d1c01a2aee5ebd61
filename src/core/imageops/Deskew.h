#pragma once
// Measuring the skew of a scanned text page, for straightening it with the rotation
// correction ("自动纠偏" in the rotation dialog).
//
// measureSkew() looks for the angle at which the text lines of the page (or of a rectangle
// of it) are level. It works on a reduced, binarised copy: dark specks of noise are
// dropped, and so is every dark area that reaches the edge of the measured rectangle, which
// removes the black frame and the black corner wedges a document feeder leaves around a
// skewed sheet. The projection profile of what remains is searched for the sharpest line
// structure, coarsely over the whole range and then finely around the best coarse angle.
//
// Angle convention: the result is the angle to hand to the rotation correction, which
// turns the page counter-clockwise as seen on screen for a positive angle. Text lines that
// rise to the right by 3 degrees (their right end higher on the page) give -3; lines that
// fall to the right by 3 degrees give +3. Rotating the page by the result levels its lines.
//
// Pure function: it does not change the page and may be called from any thread.
#include <QImage>
#include <QRect>

namespace dz::imageops
{

// Skews up to this many degrees either way are measured.
inline constexpr double kMaxMeasuredSkew = 20.0;

// The correcting angle in degrees, rounded to hundredths, for `page` or for the part inside
// `region` (the whole page when `region` is empty or null; the part outside the page is
// ignored). Exactly 0 when there are no text lines to measure: a null or tiny image, a
// blank page (also with scanner noise), a photograph without text, or when no angle gives
// a line structure that stands clearly above that of the other angles. Any pixel format;
// 1-bit (Format_Mono), 8-bit grey and 24-bit colour are read without a converted copy.
double measureSkew(const QImage &page, const QRect &region = {});

} // namespace dz::imageops

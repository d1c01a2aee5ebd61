#pragma once
// The page corrections as pure functions: quarter turns, flips, crop, fill, brightness /
// contrast / saturation and free rotation. Image in, image out; the input is never
// changed, and every function may be called from any thread at the same time. Each one
// serves a reduced preview copy and the full page alike: rectangles are in the
// coordinates of the image passed, and no result depends on the image's scale except
// through them.
//
// Formats: the result is in the page view's working format (see Region.h): a 1-bit page
// (Format_Mono) stays 1-bit where the operation allows and keeps its colour table, every
// other page comes back as Format_RGB888. Other inputs (Format_MonoLSB, Grayscale8,
// RGB32, ...) are brought to that format with toViewFormat() first. A null image comes
// back null.
#include <QColor>
#include <QImage>
#include <QRect>

namespace dz::imageops
{

// Turns the image by `quarterTurns` × 90 degrees, a positive count counter-clockwise
// (1: a quarter turn left, -1: right, 2: half turn). Exact: no pixel value changes; a
// 1-bit page is turned on its packed bits.
QImage rotateQuarterTurns(const QImage &image, int quarterTurns);

// Mirrors the image left to right and/or top to bottom. Exact.
QImage flip(const QImage &image, bool horizontal, bool vertical);

// The part of the image inside `rect` (limited to the image). A rectangle that does not
// overlap the image leaves it unchanged. A 1-bit page stays 1-bit at any x.
QImage crop(const QImage &image, const QRect &rect);

// The image with the part of `rect` inside it painted with `colour`. On a 1-bit page the
// colour-table entry closest in grey to `colour` is used (white paints the bit whose
// entry is white).
QImage fillRect(const QImage &image, const QRect &rect, const QColor &colour);

// Brightness, contrast and saturation by percentages from -100 to 100 (values outside are
// taken as the nearest limit). The result is always Format_RGB888, also when nothing
// changes: a 1-bit page becomes a colour page. Only `region` changes when it is given
// (empty: the whole image).
//
// Each channel value v (0..1) goes through, with b = brightness/100, c = contrast/100:
//   brightness:  v' = v·(1 + b)        when b < 0
//                v' = v + (1 - v)·b    when b >= 0
//   contrast:    v'' = (v' - 0.5)·tan((c + 1)·π/4) + 0.5, clamped to 0..1
// which is the legacy brightness–contrast curve of common image editors: the slope is 1
// at c = 0, 0 at c = -1 (every value becomes mid-grey 128) and infinite at c = 1 (values
// below one half become 0, the others 255). Then, with s = saturation/100 and the pixel's
// luminance L = 0.299 R + 0.587 G + 0.114 B, every channel moves to L + (v - L)·(1 + s),
// clamped: s = 0 leaves saturation unchanged and s = -1 leaves grey. Results are rounded
// to the nearest 8-bit value.
QImage adjustBrightnessContrastSaturation(const QImage &image, int brightness, int contrast, int saturation,
                                          const QRect &region = QRect());

// Turns the image by `angleDegrees` (a positive angle counter-clockwise; any angle is
// taken modulo 360), then mirrors it left to right and/or top to bottom.
//
// Without a region (empty) the whole page turns and grows to the bounding box of the
// turned page; the uncovered corners are white. With a region, its contents turn about
// the region's centre inside the region: what leaves the rectangle is cut off, what is
// uncovered inside it becomes white, and the rest of the page is untouched.
//
// Angles that are whole quarter turns and the flips are exact. Other angles interpolate
// bilinearly on colour pages. A 1-bit page stays 1-bit: it is turned as grey levels
// 0 and 255, interpolated bilinearly and thresholded at the middle, so edges stay smooth
// and the page does not grow to 24 bits per pixel. An angle of 0 without flips returns
// the image as it is.
QImage rotate(const QImage &image, double angleDegrees, bool flipHorizontal, bool flipVertical,
              const QRect &region = QRect());

// The contents of the whole image turned and mirrored as rotate() turns a region: about the
// image's centre, inside its own rectangle, whose size stays. On a part cut from a page this
// gives what rotate() with that part's rectangle as the region puts there.
QImage rotateInside(const QImage &image, double angleDegrees, bool flipHorizontal, bool flipVertical);

} // namespace dz::imageops

#pragma once
// The preview of a large page: a small JPEG kept beside the page's file, so that the page
// can be painted at the fitted zoom the moment it is selected, before its full decode.
//
// A page gets one when it has at least kPreviewPixels pixels and is not black and white
// (a Group 4 page decodes fast in full). The preview is the page reduced by a whole factor
// that still covers kPreviewBox: for an A4 page at 300 dpi an eighth (310 x 438), the scale
// at which a JPEG page is decoded for its thumbnail anyway, so that opening a file costs
// little more than the preview's coding. The view paints it enlarged up to twice for the
// moment until the page's full decode replaces it. It is lossy and only ever painted;
// nothing is edited or written from it.
//
// Pure functions: any thread, several at once.
#include <QByteArray>
#include <QImage>
#include <QSize>

namespace dz
{

// Pages of at least this many pixels are painted from a reduced copy first (a 200-dpi A4
// page has 3.9 million).
inline constexpr qint64 kPreviewPixels = 2'000'000;
// What a preview covers at least, in both directions.
inline constexpr QSize kPreviewBox{300, 300};

// Whether a page of this size and format gets a preview.
bool wantsPreview(QSize page, QImage::Format format);

// A reduced copy of the page's pixels for its preview (Format_RGB888 or Grayscale8).
QImage reduceForPreview(const QImage &page);

// The preview coded as JPEG (quality 85); empty when it cannot be coded.
QByteArray encodePreview(const QImage &reduced);

// The preview's pixels, Format_RGB888 or Grayscale8; a null image when the data is not a
// JPEG it can decode.
QImage decodePreview(const QByteArray &jpeg);

} // namespace dz

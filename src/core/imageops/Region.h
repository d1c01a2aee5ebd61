#pragma once
// Shared by every image operation: the working formats and applying an operation to a
// rectangle of a page only.
//
// Operations are pure functions, image in, image out, callable from any thread. They take
// the page view's formats: a 1-bit page (QImage::Format_Mono, colour table {black, white})
// or a 24-bit colour page (QImage::Format_RGB888); any other format is first brought to
// one of those with toViewFormat(). The same function serves a reduced preview copy and
// the full page.
#include <QImage>
#include <QRect>
#include <functional>

namespace dz::imageops
{

// The colour working copy of a page: 1-bit and every other format become 24-bit RGB with
// the same colours; a Format_RGB888 image is returned as it is (shared, not copied).
QImage toColour(const QImage &image);

// The part of the image an operation changes: `region` limited to the image, or the whole
// image when `region` is empty or null.
QRect effectiveRegion(const QImage &image, const QRect &region);

// Applies `op` to the pixels inside `region` only (the whole image when region is empty).
// `op` receives a copy of that part in `image`'s format and returns the changed part of
// the same size; its format may differ (a 1-bit part made colour): the whole result then
// takes that format, with the pixels outside the region keeping their colours. A 1-bit
// part is pasted bit for bit at any x; when its colour table differs from the page's, both
// are first brought to the page convention (normalizeMono), so colours are kept. A result
// of another size is an error of the operation (std::invalid_argument).
QImage applyInRegion(const QImage &image, const QRect &region,
                     const std::function<QImage(const QImage &)> &op);

} // namespace dz::imageops

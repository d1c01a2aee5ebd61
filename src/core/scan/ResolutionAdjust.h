#pragma once
// Brings a page whose horizontal and vertical resolutions differ to square pixels.
#include "core/scan/AcquireTypes.h"

namespace dz
{

// If dpiX != dpiY, both are positive, neither is more than 4 times the other, the result
// stays within the page pixel cap and the image is not empty, the image is resampled
// to 24-bit RGB so that both resolutions become equal: a landscape image (wider than
// high) keeps its width and takes the horizontal resolution, any other keeps its height
// and takes the vertical one. Otherwise the page is returned unchanged in its own format.
AcquiredPage adjustResolution(AcquiredPage page);

// The size the adjustment produces for an image of `size` at dpiX × dpiY (the size
// itself when no adjustment applies).
QSize adjustedSize(QSize size, double dpiX, double dpiY);

} // namespace dz

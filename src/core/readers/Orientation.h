#pragma once
// Turning a stored image upright by its orientation value. TIFF's Orientation tag and the
// one in a photo's EXIF data share the numbering: 1 top-left (as stored), 2 mirrored
// left to right, 3 turned half round, 4 mirrored top to bottom, 5 mirrored along the
// main diagonal, 6 stored turned a quarter anticlockwise, 7 mirrored along the other
// diagonal, 8 stored turned a quarter clockwise. Pure function, any thread.
#include <QImage>
#include <QSize>

namespace dz
{

// The upright image; values outside 1..8 leave it as stored.
QImage uprightImage(const QImage &stored, int orientation);

// Size of the upright image of a stored size (5 to 8 swap the sides).
QSize uprightSize(QSize stored, int orientation);

} // namespace dz

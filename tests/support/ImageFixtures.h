#pragma once
// Small image files made byte by byte for tests (files whose headers declare sizes no
// decoder should try to allocate), and comparisons of images.
#include <QByteArray>
#include <QImage>
#include <QString>

namespace dz::test
{

// The largest difference of one colour channel between two images of the same size,
// after both are converted to 24-bit colour.
int maxDifference(const QImage &a, const QImage &b);

// Empty when the two have the same format, size and colour at every pixel; otherwise what
// differs first, for a test's failure message.
QString imageDifference(const QImage &actual, const QImage &expected);
// The same without the format: the two show the same colours, whatever their formats.
QString pixelDifference(const QImage &actual, const QImage &expected);

// `jpeg` with its frame header declaring another size (baseline or progressive); empty when
// it has no frame header.
QByteArray jpegWithDeclaredSize(QByteArray jpeg, int w, int h);

// A PNG chunk with its length and checksum.
QByteArray pngChunk(const QByteArray &type, const QByteArray &data);

// A PNG file whose header declares the size (8-bit RGB); with data, a little image data
// (not enough for that size) and the end chunk follow.
QByteArray pngDeclaring(quint32 w, quint32 h, bool data = true);

} // namespace dz::test

#pragma once
// Small image files made byte by byte for tests: files whose headers declare sizes no
// decoder should try to allocate.
#include <QByteArray>

namespace dz::test
{

// A PNG chunk with its length and checksum.
QByteArray pngChunk(const QByteArray &type, const QByteArray &data);

// A PNG file whose header declares the size (8-bit RGB); with data, a little image data
// (not enough for that size) and the end chunk follow.
QByteArray pngDeclaring(quint32 w, quint32 h, bool data = true);

} // namespace dz::test

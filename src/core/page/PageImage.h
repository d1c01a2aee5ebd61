#pragma once
// Conventions for page images, shared by every reader, writer and operation.
//
// A page image is a QImage. A black-and-white page is QImage::Format_Mono (most
// significant bit first) with the colour table {black, white}: bit value 0 is black and
// 1 is white. Colour pages are QImage::Format_RGB888. Readers and scanners may deliver
// other formats (Grayscale8, Grayscale16, Indexed8, RGBA8888, ...); the page view stores
// every image that is not black-and-white back as Format_RGB888.
#include <QImage>

namespace dz
{

inline const QList<QRgb> &monoColorTable()
{
    static const QList<QRgb> table{qRgb(0, 0, 0), qRgb(255, 255, 255)};
    return table;
}

// True for a 1-bit page image.
inline bool isBlackWhite(const QImage &img)
{
    return img.format() == QImage::Format_Mono || img.format() == QImage::Format_MonoLSB;
}

// A 1-bit image of the given size, every pixel 0 (black).
inline QImage makeMonoImage(int width, int height)
{
    QImage img(width, height, QImage::Format_Mono);
    img.setColorTable(monoColorTable());
    img.fill(0);
    return img;
}

// Brings a black-and-white image into the page convention (MSB first, 0 black, 1 white).
QImage normalizeMono(const QImage &img);

// The working format of the page view: 1-bit stays 1-bit, everything else is 24-bit RGB.
QImage toViewFormat(const QImage &img);

// Whether two images hold the same pixels in the same format and size. The padding bits of
// a 1-bit row and the bytes past a row's end do not count. Two copies of one image compare
// at once; others row by row, stopping at the first difference.
bool samePixels(const QImage &a, const QImage &b);

} // namespace dz

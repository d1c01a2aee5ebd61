#pragma once
// Reads every byte of an image, so that memory a reader handed out without writing it shows
// under the sanitizers.
#include <QImage>

namespace dz::fuzz
{

inline void touchBytes(const QImage &image)
{
    volatile uchar sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        const uchar *row = image.constScanLine(y);
        for (qsizetype x = 0; x < image.bytesPerLine(); ++x)
            sum = uchar(sum + row[x]);
    }
}

} // namespace dz::fuzz

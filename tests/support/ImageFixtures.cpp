/*
 * Builds image files byte by byte and compares decoded images for tests. PNG files are put
 * together from big-endian integers and chunks whose checksum is worked out here, so a header can
 * declare any size without an encoder. The JPEG helper instead rewrites the size inside an
 * existing file. The comparisons give either the worst channel difference or a message naming the
 * first thing that differs, empty when nothing does.
 */
#include "support/ImageFixtures.h"

#include <algorithm>
#include <cstdlib>

namespace dz::test
{

static QByteArray bigEndian32(quint32 v)
{
    // Most significant byte first, as PNG stores its integers: 0x00000102 becomes the bytes 00 00
    // 01 02.
    return QByteArray(1, char(v >> 24)) + char(v >> 16) + char(v >> 8) + char(v);
}

static quint32 crc32(const QByteArray &data)
{
    quint32 crc = 0xFFFFFFFF;
    for (char c : data) {
        crc ^= uchar(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

QByteArray pngChunk(const QByteArray &type, const QByteArray &data)
{
    // The length counts only the data, while the checksum covers both the type and the data.
    return bigEndian32(quint32(data.size())) + type + data + bigEndian32(crc32(type + data));
}

QByteArray pngDeclaring(quint32 w, quint32 h, bool data)
{
    QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) +
                     pngChunk("IHDR", bigEndian32(w) + bigEndian32(h) + QByteArray("\x08\x02\0\0\0", 5));
    // Without data the file stops right after the header chunk.
    if (data)
        png +=
            pngChunk("IDAT", QByteArray::fromHex("789c636000000002000001")) + pngChunk("IEND", QByteArray());
    return png;
}

int maxDifference(const QImage &a, const QImage &b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB888);
    const QImage y = b.convertToFormat(QImage::Format_RGB888);
    int worst = 0;
    // Rows are read through scanLine, so the padding at the end of each row is never compared;
    // width * 3 covers the three bytes of each RGB888 pixel.
    for (int r = 0; r < x.height(); ++r)
        for (int i = 0; i < x.width() * 3; ++i)
            worst = std::max(worst, std::abs(int(x.constScanLine(r)[i]) - int(y.constScanLine(r)[i])));
    return worst;
}

QString imageDifference(const QImage &actual, const QImage &expected)
{
    // The format is checked only here; pixelDifference then reports the size and the pixels.
    if (actual.format() != expected.format())
        return QString("format %1, expected %2").arg(actual.format()).arg(expected.format());
    return pixelDifference(actual, expected);
}

QString pixelDifference(const QImage &actual, const QImage &expected)
{
    if (actual.size() != expected.size())
        return QString("size %1 x %2, expected %3 x %4")
            .arg(actual.width())
            .arg(actual.height())
            .arg(expected.width())
            .arg(expected.height());
    // pixel() gives each colour as ARGB whatever the format, so a Mono and an RGB image showing
    // the same colours compare equal; the first differing pixel in row order is reported, in eight
    // hex digits.
    for (int y = 0; y < actual.height(); ++y)
        for (int x = 0; x < actual.width(); ++x)
            if (actual.pixel(x, y) != expected.pixel(x, y))
                return QString("pixel (%1, %2) is %3, expected %4")
                    .arg(x)
                    .arg(y)
                    .arg(actual.pixel(x, y), 8, 16)
                    .arg(expected.pixel(x, y), 8, 16);
    return {};
}

QByteArray jpegWithDeclaredSize(QByteArray jpeg, int w, int h)
{
    // Starts after the two-byte start marker. Each segment is a two-byte marker and then a
    // big-endian length that counts itself but not the marker, hence the step of 2 + length.
    qsizetype pos = 2;
    // Keeps pos + 8, the last byte written, inside the data.
    while (pos + 9 < jpeg.size()) {
        const uchar marker = uchar(jpeg[pos + 1]);
        // A frame header has its length (two bytes) and precision (one byte) first, so the height
        // sits at pos + 5 and the width at pos + 7: a frame header at 20 has its height at 25–26
        // and its width at 27–28.
        if (marker == 0xC0 || marker == 0xC2) {
            jpeg[pos + 5] = char(h >> 8);
            jpeg[pos + 6] = char(h);
            jpeg[pos + 7] = char(w >> 8);
            jpeg[pos + 8] = char(w);
            return jpeg;
        }
        pos += 2 + ((uchar(jpeg[pos + 2]) << 8) | uchar(jpeg[pos + 3]));
    }
    return QByteArray();
}

} // namespace dz::test

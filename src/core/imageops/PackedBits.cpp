#include "core/imageops/PackedBits.h"

#include <array>
#include <cstring>
#include <vector>

namespace dz::imageops::bits
{

namespace
{

inline uchar bitAt(const uchar *row, qsizetype i)
{
    return (row[i >> 3] >> (7 - (i & 7))) & 1;
}

inline void setBit(uchar *row, qsizetype i, bool value)
{
    const uchar mask = uchar(0x80u >> (i & 7));
    row[i >> 3] = value ? uchar(row[i >> 3] | mask) : uchar(row[i >> 3] & ~mask);
}

// The 8 bits from bit `at` on. Every byte it reads holds at least one of those bits, so it
// never reads past the last bit a caller asks for.
inline uchar fetch8(const uchar *row, qsizetype at)
{
    const qsizetype byte = at >> 3;
    const int shift = int(at & 7);
    if (shift == 0)
        return row[byte];
    return uchar((row[byte] << shift) | (row[byte + 1] >> (8 - shift)));
}

const std::array<uchar, 256> &reversedBytes()
{
    static const std::array<uchar, 256> table = [] {
        std::array<uchar, 256> t{};
        for (int i = 0; i < 256; ++i) {
            int r = 0;
            for (int b = 0; b < 8; ++b)
                if (i & (1 << b))
                    r |= 0x80 >> b;
            t[size_t(i)] = uchar(r);
        }
        return t;
    }();
    return table;
}

} // namespace

void copy(uchar *dst, qsizetype dstBit, const uchar *src, qsizetype srcBit, qsizetype count)
{
    while (count > 0 && (dstBit & 7)) {
        setBit(dst, dstBit++, bitAt(src, srcBit++));
        --count;
    }
    uchar *out = dst + (dstBit >> 3);
    const qsizetype wholeBytes = count >> 3;
    if ((srcBit & 7) == 0) {
        std::memcpy(out, src + (srcBit >> 3), size_t(wholeBytes));
    } else {
        for (qsizetype i = 0; i < wholeBytes; ++i)
            out[i] = fetch8(src, srcBit + i * 8);
    }
    dstBit += wholeBytes * 8;
    srcBit += wholeBytes * 8;
    count -= wholeBytes * 8;
    while (count-- > 0)
        setBit(dst, dstBit++, bitAt(src, srcBit++));
}

void fill(uchar *row, qsizetype first, qsizetype count, bool value)
{
    while (count > 0 && (first & 7)) {
        setBit(row, first++, value);
        --count;
    }
    std::memset(row + (first >> 3), value ? 0xFF : 0x00, size_t(count >> 3));
    first += count & ~qsizetype(7);
    count &= 7;
    while (count-- > 0)
        setBit(row, first++, value);
}

void mirror(uchar *dst, const uchar *src, int count)
{
    const auto &rev = reversedBytes();
    const int whole = count / 8;
    for (int j = 0; j < whole; ++j)
        dst[j] = rev[fetch8(src, count - 8 - 8 * j)];
    const int rest = count & 7;
    if (rest) {
        // The first `rest` bits of src, reversed, fill the top of the last byte; the shift
        // drops the others.
        dst[whole] = uchar(rev[src[0]] << (8 - rest));
    }
}

QImage blankMonoLike(const QImage &like, int width, int height)
{
    QImage img(width, height, QImage::Format_Mono);
    img.setColorTable(like.colorTable());
    img.setDotsPerMeterX(like.dotsPerMeterX());
    img.setDotsPerMeterY(like.dotsPerMeterY());
    img.fill(0);
    return img;
}

QImage turnMono(const QImage &mono, bool clockwise)
{
    const int w = mono.width();
    const int h = mono.height();
    QImage out = blankMonoLike(mono, h, w);
    out.setDotsPerMeterX(mono.dotsPerMeterY());
    out.setDotsPerMeterY(mono.dotsPerMeterX());
    const int srcBytes = (w + 7) / 8;
    const qsizetype outStride = out.bytesPerLine();
    const std::vector<uchar> zeros(size_t(srcBytes), 0);
    uchar *outBits = out.bits();

    // Output byte column k holds 8 source rows. Counter-clockwise, source (x, y) goes to
    // (y, w-1-x); clockwise, to (h-1-y, x). The rows are gathered in the order in which
    // they land in the output byte, so both turns become one 8 × 8 transpose per block.
    for (int k = 0; k < (h + 7) / 8; ++k) {
        const uchar *rows[8];
        for (int i = 0; i < 8; ++i) {
            const int y = clockwise ? h - 1 - 8 * k - i : 8 * k + i;
            rows[i] = y >= 0 && y < h ? mono.constScanLine(y) : zeros.data();
        }
        uchar *column = outBits + k;
        for (int bx = 0; bx < srcBytes; ++bx) {
            std::uint64_t block = 0;
            for (int i = 0; i < 8; ++i)
                block |= std::uint64_t(rows[i][bx]) << (56 - 8 * i);
            block = transpose8(block);
            const int last = std::min(8, w - 8 * bx); // source padding bits are dropped
            for (int j = 0; j < last; ++j) {
                const int x = 8 * bx + j;
                const int outY = clockwise ? x : w - 1 - x;
                column[outY * outStride] = uchar(block >> (56 - 8 * j));
            }
        }
    }
    return out;
}

QImage flipMono(const QImage &mono, bool horizontal, bool vertical)
{
    const int w = mono.width();
    const int h = mono.height();
    QImage out = blankMonoLike(mono, w, h);
    const size_t rowBytes = size_t((w + 7) / 8);
    for (int y = 0; y < h; ++y) {
        const uchar *src = mono.constScanLine(y);
        uchar *dst = out.scanLine(vertical ? h - 1 - y : y);
        if (horizontal) {
            mirror(dst, src, w);
        } else {
            std::memcpy(dst, src, rowBytes);
            if (w & 7)
                dst[rowBytes - 1] &= uchar(0xFF00u >> (w & 7));
        }
    }
    return out;
}

} // namespace dz::imageops::bits

#include "core/imageops/PackedBits.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

namespace
{

// Where a quarter turn takes things. Output bit column c (counter-clockwise: c = y; clockwise:
// c = h-1-y) holds source row rowAt(c); source column x becomes output row outRow(x).
struct Turn {
    const QImage &src;
    uchar *outBits;
    qsizetype outStride;
    bool clockwise;
    int w;
    int h;

    const uchar *rowAt(int column) const { return src.constScanLine(clockwise ? h - 1 - column : column); }
    uchar *outRow(int x) const { return outBits + qsizetype(clockwise ? x : w - 1 - x) * outStride; }
};

// The 8 × 8 blocks of output byte column k and source byte columns [bx0, bx1), each as one
// transpose of a 64-bit word. Rows past the source's end read as 0; source padding bits
// are dropped.
void turnBlocks8(const Turn &t, int k, int bx0, int bx1)
{
    const uchar *rows[8];
    for (int i = 0; i < 8; ++i)
        rows[i] = 8 * k + i < t.h ? t.rowAt(8 * k + i) : nullptr;
    for (int bx = bx0; bx < bx1; ++bx) {
        std::uint64_t block = 0;
        for (int i = 0; i < 8; ++i)
            block |= std::uint64_t(rows[i] ? rows[i][bx] : 0) << (56 - 8 * i);
        block = transpose8(block);
        const int last = std::min(8, t.w - 8 * bx);
        for (int j = 0; j < last; ++j)
            t.outRow(8 * bx + j)[k] = uchar(block >> (56 - 8 * j));
    }
}

#if defined(__SSE2__)
// Rows of 16 bytes exchanged with columns: afterwards byte j of a[b] is what byte b of
// a[j] was.
inline void transpose16x16(__m128i a[16])
{
    __m128i b[16];
    for (int j = 0; j < 16; j += 2) {
        b[j] = _mm_unpacklo_epi8(a[j], a[j + 1]);
        b[j + 1] = _mm_unpackhi_epi8(a[j], a[j + 1]);
    }
    __m128i c[16];
    for (int j = 0; j < 16; j += 4) {
        c[j] = _mm_unpacklo_epi16(b[j], b[j + 2]);
        c[j + 1] = _mm_unpackhi_epi16(b[j], b[j + 2]);
        c[j + 2] = _mm_unpacklo_epi16(b[j + 1], b[j + 3]);
        c[j + 3] = _mm_unpackhi_epi16(b[j + 1], b[j + 3]);
    }
    __m128i d[8];
    __m128i e[8];
    for (int q = 0; q < 4; ++q) {
        d[2 * q] = _mm_unpacklo_epi32(c[q], c[4 + q]);
        d[2 * q + 1] = _mm_unpackhi_epi32(c[q], c[4 + q]);
        e[2 * q] = _mm_unpacklo_epi32(c[8 + q], c[12 + q]);
        e[2 * q + 1] = _mm_unpackhi_epi32(c[8 + q], c[12 + q]);
    }
    for (int m = 0; m < 8; ++m) {
        a[2 * m] = _mm_unpacklo_epi64(d[m], e[m]);
        a[2 * m + 1] = _mm_unpackhi_epi64(d[m], e[m]);
    }
}

// Output byte columns k and k+1 (16 source rows, all present) for source byte columns
// [bx0, bx0 + 16), none holding padding bits. After a byte transpose, the top bit of every
// byte of a register is one source column across the 16 rows, which movemask collects
// into the two output bytes at once; adding the register to itself brings up the next
// column.
void turnBlock16(const Turn &t, int k, int bx0)
{
    __m128i a[16];
    // In reverse, so that movemask's highest bit is the first output bit column.
    for (int j = 0; j < 16; ++j)
        a[j] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(t.rowAt(8 * k + 15 - j) + bx0));
    transpose16x16(a);
    for (int b = 0; b < 16; ++b) {
        __m128i v = a[b];
        for (int bit = 0; bit < 8; ++bit) {
            const unsigned bits = unsigned(_mm_movemask_epi8(v));
            uchar *dst = t.outRow(8 * (bx0 + b) + bit) + k;
            dst[0] = uchar(bits >> 8);
            dst[1] = uchar(bits);
            v = _mm_add_epi8(v, v);
        }
    }
}
#endif

} // namespace

QImage turnMono(const QImage &mono, bool clockwise)
{
    const int w = mono.width();
    const int h = mono.height();
    QImage out = blankMonoLike(mono, h, w);
    out.setDotsPerMeterX(mono.dotsPerMeterY());
    out.setDotsPerMeterY(mono.dotsPerMeterX());
    const Turn t{mono, out.bits(), out.bytesPerLine(), clockwise, w, h};
    const int srcBytes = (w + 7) / 8;
    const int outBytes = (h + 7) / 8;
    int k = 0;
#if defined(__SSE2__)
    // Blocks of 16 whole rows by 128 columns; source byte columns outermost, so that the
    // 128 output rows a column of blocks writes stay in the cache.
    const int wideBytes = (w / 8) / 16 * 16;
    const int pairedColumns = (h / 16) * 2;
    for (int bx = 0; bx < wideBytes; bx += 16)
        for (int kk = 0; kk < pairedColumns; kk += 2)
            turnBlock16(t, kk, bx);
    for (; k < pairedColumns; ++k)
        turnBlocks8(t, k, wideBytes, srcBytes);
#endif
    for (; k < outBytes; ++k)
        turnBlocks8(t, k, 0, srcBytes);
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

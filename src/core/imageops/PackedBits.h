#pragma once
// Row and page primitives on packed 1-bit images (most significant bit first, as in
// QImage::Format_Mono), so that 1-bit pages are turned, cut and pasted without ever being
// unpacked to one byte per pixel. Internal to the image operations; stateless and
// callable from any thread.
#include <QImage>
#include <cstdint>

namespace dz::imageops::bits
{

// Copies `count` bits from `src`, starting at bit `srcBit`, to `dst` starting at bit
// `dstBit`. The other bits of `dst` keep their values. Reads no byte of `src` beyond the
// last bit copied.
void copy(uchar *dst, qsizetype dstBit, const uchar *src, qsizetype srcBit, qsizetype count);

// Sets `count` bits of `row` from bit `first` on to `value`; the other bits keep theirs.
void fill(uchar *row, qsizetype first, qsizetype count, bool value);

// Writes the first `count` bits of `src` into `dst` in reverse order (bit count-1 of src
// becomes bit 0 of dst). The bits of the last byte of dst beyond `count` become 0.
// `dst` and `src` must not overlap.
void mirror(uchar *dst, const uchar *src, int count);

// The 8 × 8 bit block `x` (row r in byte 7-r counted from the least significant, column c
// in bit 7-c of its byte) with rows and columns exchanged.
constexpr std::uint64_t transpose8(std::uint64_t x)
{
    std::uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
    x = x ^ t ^ (t << 7);
    t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
    x = x ^ t ^ (t << 14);
    t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
    return x ^ t ^ (t << 28);
}

// A Format_Mono image turned a quarter turn, counter-clockwise or clockwise, in 8 × 8 bit
// blocks. The colour table is kept; the resolution's x and y swap.
QImage turnMono(const QImage &mono, bool clockwise);

// A Format_Mono image mirrored left to right and/or top to bottom, colour table kept.
QImage flipMono(const QImage &mono, bool horizontal, bool vertical);

// A new Format_Mono image of the given size with `like`'s colour table and resolution,
// every bit 0 (padding bits included, so whole rows can be compared).
QImage blankMonoLike(const QImage &like, int width, int height);

} // namespace dz::imageops::bits

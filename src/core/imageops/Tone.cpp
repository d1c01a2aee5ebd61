// Brightness, contrast and saturation.
#include "core/imageops/ImageOps.h"
#include "core/imageops/ImageOpsInternal.h"
#include "core/imageops/Region.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

namespace dz::imageops
{

namespace
{

using detail::ByteTable;

// The per-channel brightness and contrast curve of the header, as a table of 256 values.
ByteTable toneTable(int brightness, int contrast)
{
    const double b = brightness / 100.0;
    const double c = contrast / 100.0;
    // tan(π/4) is not exactly 1 in floating point; at 0 the slope must leave every value.
    const double slope = contrast == 0 ? 1.0 : std::tan((c + 1.0) * std::numbers::pi / 4.0);
    ByteTable table{};
    for (int v = 0; v < 256; ++v) {
        double x = v / 255.0;
        x = b < 0 ? x * (1.0 + b) : x + (1.0 - x) * b;
        if (contrast >= 100)
            x = x >= 0.5 ? 1.0 : 0.0; // the slope is infinite: a hard threshold
        else
            x = (x - 0.5) * slope + 0.5;
        table[size_t(v)] = uchar(std::lround(std::clamp(x, 0.0, 1.0) * 255.0));
    }
    return table;
}

// Moves every channel away from (or towards) the pixel's luminance by 1 + saturation/100,
// in integers: luminance in thousandths, the factor in hundredths.
void scaleSaturation(QImage &rgb, int saturation)
{
    const int factor = 100 + saturation;
    for (int y = 0; y < rgb.height(); ++y) {
        uchar *p = rgb.scanLine(y);
        for (int x = 0; x < rgb.width(); ++x, p += 3) {
            const int lum = 299 * p[0] + 587 * p[1] + 114 * p[2];
            for (int k = 0; k < 3; ++k) {
                const int scaled = lum * 100 + (1000 * p[k] - lum) * factor; // value × 100000
                p[k] = scaled <= 0 ? 0 : uchar(std::min(255, (scaled + 50000) / 100000));
            }
        }
    }
}

#if defined(__GNUC__) && defined(__x86_64__)
// 64 bytes per step: the four 64-byte quarters of the table in registers, two byte
// permutes look up the lower and upper halves and the top bit of each byte picks one.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) qsizetype
mapBytesVbmi(const uchar *src, uchar *dst, qsizetype n, const ByteTable &table)
{
    const __m512i q0 = _mm512_loadu_si512(table.data());
    const __m512i q1 = _mm512_loadu_si512(table.data() + 64);
    const __m512i q2 = _mm512_loadu_si512(table.data() + 128);
    const __m512i q3 = _mm512_loadu_si512(table.data() + 192);
    qsizetype i = 0;
    for (; i + 64 <= n; i += 64) {
        const __m512i v = _mm512_loadu_si512(src + i);
        const __m512i lower = _mm512_permutex2var_epi8(q0, v, q1);
        const __m512i upper = _mm512_permutex2var_epi8(q2, v, q3);
        _mm512_storeu_si512(dst + i, _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), lower, upper));
    }
    return i;
}
#endif

} // namespace

// A lookup byte by byte costs several times a copy of the same bytes; with the processor's
// byte permutes it costs about one copy, and elsewhere looking up two bytes at once in a
// 128 KB table of pairs halves the lookups (worth building only for large images).
void detail::mapBytes(const uchar *src, uchar *dst, qsizetype n, const ByteTable &table, bool widePermutes)
{
    qsizetype done = 0;
#if defined(__GNUC__) && defined(__x86_64__)
    static const bool vbmi = __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bw");
    if (vbmi && widePermutes)
        done = mapBytesVbmi(src, dst, n, table);
#endif
    if (n - done >= 1 << 16) {
        std::vector<std::uint16_t> pairs(1 << 16);
        for (int v = 0; v < 1 << 16; ++v) {
            const uchar both[2] = {table[size_t(v & 0xFF)], table[size_t(v >> 8)]};
            std::memcpy(&pairs[size_t(v)], both, 2);
        }
        for (; done + 2 <= n; done += 2) {
            std::uint16_t v;
            std::memcpy(&v, src + done, 2);
            std::memcpy(dst + done, &pairs[v], 2);
        }
    }
    for (; done < n; ++done)
        dst[done] = table[src[done]];
}

QImage adjustBrightnessContrastSaturation(const QImage &image, int brightness, int contrast, int saturation,
                                          const QRect &region)
{
    if (image.isNull())
        return image;
    brightness = std::clamp(brightness, -100, 100);
    contrast = std::clamp(contrast, -100, 100);
    saturation = std::clamp(saturation, -100, 100);
    const QImage colour = toColour(image);
    if (brightness == 0 && contrast == 0 && saturation == 0)
        return colour;
    const ByteTable table = toneTable(brightness, contrast);
    return applyInRegion(colour, region, [&](const QImage &part) {
        QImage out = detail::newImageLike(part, part.size(), QImage::Format_RGB888);
        // Same size and format, so the same row layout: the padding bytes go along.
        detail::mapBytes(part.constBits(), out.bits(), part.sizeInBytes(), table);
        if (saturation != 0)
            scaleSaturation(out, saturation);
        return out;
    });
}

} // namespace dz::imageops

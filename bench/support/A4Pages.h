#pragma once
// The benchmarks' A4 300-dpi pages (2480 × 3508) and the reference most figures are
// measured against: a memcpy of the colour page (26 MB) into a reused buffer.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QRandomGenerator>

#include <cstring>
#include <vector>

namespace dz::bench
{

inline constexpr int kA4Width = 2480;
inline constexpr int kA4Height = 3508;

// Paper-tone noise with dark lines of "text" and a coloured photo block: flat colours would
// flatter table lookups, converters and filters alike.
inline const QImage &a4ColourPage()
{
    static const QImage page = [] {
        QImage img(kA4Width, kA4Height, QImage::Format_RGB888);
        QRandomGenerator rng(7);
        for (int y = 0; y < kA4Height; ++y) {
            uchar *line = img.scanLine(y);
            const bool textLine = (y / 40) % 2 == 0 && y % 40 > 8;
            for (int x = 0; x < kA4Width; ++x) {
                const bool ink = textLine && (x / 23 + y / 40) % 3 != 0 && x % 23 < 15;
                const bool photo = x > 300 && x < 1500 && y > 2000 && y < 3000;
                for (int c = 0; c < 3; ++c) {
                    int v = ink ? 30 : 200 + int(rng.generate() & 55);
                    if (photo)
                        v = (x * (c + 1) + y * (3 - c)) / 8 % 256;
                    line[3 * x + c] = uchar(v);
                }
            }
        }
        return img;
    }();
    return page;
}

// A black-and-white page of random bits (Format_Mono, colour table {black, white}).
inline const QImage &a4MonoPage()
{
    static const QImage page = [] {
        QImage img(kA4Width, kA4Height, QImage::Format_Mono);
        img.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
        QRandomGenerator rng(11);
        for (int y = 0; y < kA4Height; ++y) {
            uchar *line = img.scanLine(y);
            for (qsizetype x = 0; x < img.bytesPerLine(); ++x)
                line[x] = uchar(rng.generate() | 0x81);
        }
        return img;
    }();
    return page;
}

// The body of the reference benchmark: copies `page`'s bytes into a reused buffer.
inline void memcpyPage(benchmark::State &state, const QImage &page = a4ColourPage())
{
    std::vector<uchar> dst(size_t(page.sizeInBytes()));
    for (auto _ : state) {
        std::memcpy(dst.data(), page.constBits(), dst.size());
        benchmark::ClobberMemory();
    }
}

} // namespace dz::bench

/*
 * Builds two multi-page TIFF fixtures and times a plain libtiff read of them. files() holds one
 * function-local Files, built on its first call: it renders kVariants page images per kind, writes
 * the G4 file and then the JPEG file into its temporary directory, and records in ok whether all
 * of that worked. The directory and both files stay until that static is destroyed at exit.
 * bareLoop calls files() before its timed loop, so any writing happens outside the measured
 * iterations, and it skips the benchmark when ok is false.
 */
#pragma once
// Fixture files shared by the TIFF benchmarks: two files of 100 A4 pages at 300 dpi
// (black-and-white G4 and JPEG colour, with text-like content so the coded sizes are
// realistic), written once per run, and the bare libtiff decode loop that is the
// reference every TIFF measurement is compared with.
#include "support/JpegTiffPage.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <tiffio.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace tiffbench
{

// 2480 × 3508 pixels is an A4 sheet (210 × 297 mm) at 300 dpi, e.g. 210 / 25.4 × 300 ≈ 2480.
constexpr int kWidth = 2480;
constexpr int kHeight = 3508;
constexpr int kPages = 100;
// Page p shows variant p % kVariants, so page 5 repeats variant 1 and only four images are ever
// rendered per kind.
constexpr int kVariants = 4; // distinct page contents, repeated through the file

// A page of text-like strokes: lines of words made of letter-sized marks.
template <typename Plot> void drawText(int seed, Plot plot)
{
    // The generator is seeded only from seed, so the same seed always draws the same page.
    QRandomGenerator rng(quint32(seed) * 7919u + 1);
    // Baselines start at y = 300 and advance 70 px; the loop stops once line + 40 reaches 3208,
    // keeping the text above the bottom 300-px margin.
    for (int line = 300; line + 40 < kHeight - 300; line += 70) {
        int x = 250;
        // A word may start anywhere below x = 2080 and run past it: at most 9 letters of up to 25
        // px plus 6 px gaps end by x + 272, about 2352, still inside the 2480-px row.
        while (x < kWidth - 400) {
            const int letters = 2 + int(rng.bounded(8));
            for (int l = 0; l < letters; ++l) {
                const int w = 14 + int(rng.bounded(12));
                const int h = 24 + int(rng.bounded(14));
                // Letters are 24 to 37 px tall but all end at row line + 37, so each line shares
                // one baseline.
                const int top = line + 38 - h;
                // a letter: its outline strokes and a cross stroke, 4 px thick
                for (int y = top; y < line + 38; ++y) {
                    for (int dx = 0; dx < w; ++dx) {
                        // Ink goes on 4-px side columns, a 4-px top and 3-row bars every 17 rows
                        // from the top, i.e. rows top..top+2, top+17..19 and top+34..36. About 8 %
                        // of those pixels are dropped to break the strokes.
                        const bool edge = dx < 4 || dx >= w - 4 || y < top + 4 || (y - top) % 17 < 3;
                        if (edge && rng.bounded(100) < 92)
                            plot(x + dx, y);
                    }
                }
                x += w + 6;
            }
            x += 28;
        }
        // This draw comes from the same seeded stream, so paragraph gaps are as repeatable as the
        // letters.
        if (rng.bounded(10) == 0)
            line += 70; // paragraph gap
    }
}

QImage monoPage(int seed)
{
    QImage img(kWidth, kHeight, QImage::Format_Mono);
    img.fill(1); // white in min-is-black terms; written min-is-white below
    uchar *bits = img.bits();
    const qsizetype bpl = img.bytesPerLine();
    // Bits are MSB-first within each byte, e.g. x = 10 clears mask 0x20 in byte 1 of the row;
    // clearing a bit is what marks ink here.
    drawText(seed, [&](int x, int y) { bits[y * bpl + x / 8] &= uchar(~(0x80 >> (x % 8))); });
    return img;
}

QImage colourPage(int seed)
{
    QImage img(kWidth, kHeight, QImage::Format_RGB888);
    img.fill(Qt::white);
    // a photo-like block with soft gradients
    for (int y = 2400; y < 3200; ++y) {
        uchar *row = img.scanLine(y);
        for (int x = 300; x < 2180; ++x) {
            // The values stay in byte range: channel 0 spans 80..199; channel 1 stays positive
            // because y ≥ 2400 makes 2y − x > 0, giving at most 60 + 89 + 30 = 179 for seed 3;
            // channel 2 spans 140..239.
            row[x * 3] = uchar(80 + (x * 3 + y) % 120);
            row[x * 3 + 1] = uchar(60 + (y * 2 - x) % 90 + seed * 10);
            row[x * 3 + 2] = uchar(140 + (x + y) / 40 % 100);
        }
    }
    // Odd seeds get dark blue ink and even seeds near-black, so the variants differ in colour too.
    const QRgb ink = seed % 2 ? qRgb(20, 30, 120) : qRgb(30, 30, 30);
    drawText(seed, [&](int x, int y) {
        // The test is on rows alone, so whole rows 2400..3199 carry no text and the photo block
        // stays intact.
        if (y < 2400 || y >= 3200) {
            uchar *p = img.scanLine(y) + x * 3;
            p[0] = uchar(qRed(ink));
            p[1] = uchar(qGreen(ink));
            p[2] = uchar(qBlue(ink));
        }
    });
    return img;
}

bool writeG4(const QString &path)
{
    std::vector<QImage> pages;
    for (int v = 0; v < kVariants; ++v)
        pages.push_back(monoPage(v));
    TIFF *tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!tif)
        return false;
    // 310 bytes hold 2480 one-bit pixels, while Qt pads each scan line to 4 bytes (312), so only
    // the first 310 are copied per row.
    const int rowBytes = (kWidth + 7) / 8;
    // The whole page is one strip of 310 × 3508 = 1,087,480 bytes, reused for every page.
    std::vector<uchar> strip(size_t(rowBytes) * kHeight);
    for (int p = 0; p < kPages; ++p) {
        const QImage &img = pages[size_t(p % kVariants)];
        // In monoPage ink is a 0 bit; inverting makes it 1, which the min-is-white tag below reads
        // as black.
        for (int y = 0; y < kHeight; ++y) {
            const uchar *src = img.constScanLine(y);
            for (int i = 0; i < rowBytes; ++i)
                strip[size_t(y) * rowBytes + i] = uchar(~src[i]); // min-is-white: 1 is black
        }
        // Every page gets its own directory, so its tags are set again each time, before the strip
        // is encoded, because libtiff sizes and codes the strip from them.
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        // One strip covers the whole page height, so strip 0 is the only one written.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kHeight);
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, 300.0f);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, 300.0f);
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        // On a failed page the file is closed and left partial; Files then reports ok as false.
        if (TIFFWriteEncodedStrip(tif, 0, strip.data(), tmsize_t(strip.size())) < 0 ||
            !TIFFWriteDirectory(tif)) {
            TIFFClose(tif);
            return false;
        }
    }
    TIFFClose(tif);
    return true;
}

bool writeJpeg(const QString &path)
{
    std::vector<QImage> pages;
    for (int v = 0; v < kVariants; ++v)
        pages.push_back(colourPage(v));
    TIFF *tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!tif)
        return false;
    for (int p = 0; p < kPages; ++p) {
        // Each page's tags and coding are left to writeJpegTiffPage; on its failure the file is
        // closed and the writer stops.
        if (!dz::bench::writeJpegTiffPage(tif, pages[size_t(p % kVariants)], 75, 64)) {
            TIFFClose(tif);
            return false;
        }
    }
    TIFFClose(tif);
    return true;
}

struct Files {
    QTemporaryDir dir;
    QString g4;
    QString jpeg;
    bool ok = false;
    // dir is declared first, so it exists before the paths are taken from it. The && chain writes
    // nothing if the directory is invalid, and skips the JPEG file if G4 fails.
    Files()
    {
        g4 = dir.filePath(QStringLiteral("g4.tif"));
        jpeg = dir.filePath(QStringLiteral("jpeg.tif"));
        ok = dir.isValid() && writeG4(g4) && writeJpeg(jpeg);
        if (ok)
            std::printf("G4 file: %lld KB, JPEG file: %lld KB (%d pages each)\n", QFileInfo(g4).size() / 1024,
                        QFileInfo(jpeg).size() / 1024, kPages);
    }
};

const Files &files()
{
    // Built once on the first call; later calls, including from other benchmarks, reuse the same
    // files.
    static Files f;
    return f;
}

// The floor: libtiff decoding every strip of every page into one reused buffer.
void bareLoop(benchmark::State &state, const QString &path)
{
    if (!files().ok) {
        state.SkipWithError("fixture files could not be written");
        return;
    }
    std::vector<uchar> buffer;
    for (auto _ : state) {
        // The "m" flag stops libtiff from memory-mapping the file, so every strip is read through
        // ordinary file reads.
        TIFF *tif = TIFFOpen(QFile::encodeName(path).constData(), "rm");
        int pages = 0;
        // TIFFOpen has already loaded the first directory; TIFFReadDirectory moves to the next one
        // and returns 0 after the last, ending the loop.
        do {
            uint16_t compression = 0, photometric = 0;
            TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
            TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
            // This must come before TIFFStripSize, because asking libtiff for RGB changes the size
            // a decoded JPEG strip takes.
            if (compression == COMPRESSION_JPEG && photometric == PHOTOMETRIC_YCBCR)
                TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE,
                             JPEGCOLORMODE_RGB); // same pixels the reader delivers
            const tmsize_t stripSize = TIFFStripSize(tif);
            // With identical pages this only allocates on the first page; later pages reuse the
            // buffer.
            buffer.resize(size_t(stripSize));
            const uint32_t strips = TIFFNumberOfStrips(tif);
            for (uint32_t s = 0; s < strips; ++s)
                benchmark::DoNotOptimize(TIFFReadEncodedStrip(tif, s, buffer.data(), stripSize));
            ++pages;
        } while (TIFFReadDirectory(tif));
        TIFFClose(tif);
        if (pages != kPages)
            state.SkipWithError("wrong page count");
    }
}

} // namespace tiffbench

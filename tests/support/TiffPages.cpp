/*
 * Writes test TIFF files page by page through libtiff and builds images to put in them.
 * writeTiffPages opens the file in the requested byte order and calls writePage for each
 * TiffPageLayout. writePage gets packed sample rows from samplesOf, sets the tags the layout asks
 * for, and writes the data as strips or tiles, one plane after another when planes are separate.
 * testColourPage, testGreyPage and testMonoPage make deterministic pages of text-like bars keyed
 * by a seed; the colour and grey pages also carry a patterned block.
 */
#include "support/TiffPages.h"

#include "core/page/PageImage.h"

#include <QFile>

#include <tiffio.h>

#include <cstring>
#include <vector>

namespace dz::test
{

namespace
{

// The page's samples row by row, all samples of a pixel together.
std::vector<uchar> samplesOf(const TiffPageLayout &p, int &bps, int &spp, int &photometric)
{
    const QImage &img = p.image;
    const int w = img.width(), h = img.height();
    std::vector<uchar> out;
    switch (img.format()) {
    case QImage::Format_Mono: {
        bps = 1;
        spp = 1;
        photometric = p.minIsWhite ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK;
        // Rows are copied as (w+7)/8 bytes each, which drops the padding that Qt adds at the end
        // of each scanline.
        const int rowBytes = (w + 7) / 8;
        out.resize(size_t(rowBytes) * size_t(h));
        for (int y = 0; y < h; ++y)
            for (int i = 0; i < rowBytes; ++i) // the page convention has white as 1
                out[size_t(y * rowBytes + i)] =
                    p.minIsWhite ? uchar(~img.constScanLine(y)[i]) : img.constScanLine(y)[i];
        return out;
    }
    case QImage::Format_Grayscale8:
        bps = 8;
        spp = 1;
        // With a palette, the grey values become indexes into the identity colour map that
        // writePage writes.
        photometric = p.palette ? PHOTOMETRIC_PALETTE : PHOTOMETRIC_MINISBLACK;
        for (int y = 0; y < h; ++y)
            out.insert(out.end(), img.constScanLine(y), img.constScanLine(y) + w);
        return out;
    case QImage::Format_Grayscale16:
        bps = 16;
        spp = 1;
        photometric = PHOTOMETRIC_MINISBLACK;
        for (int y = 0; y < h; ++y) {
            const auto *row = reinterpret_cast<const uchar *>(img.constScanLine(y));
            out.insert(out.end(), row, row + 2 * w);
        }
        return out;
    default: {
        // Every format not handled above is converted to RGB888 and written as three 8-bit samples
        // per pixel.
        const QImage rgb = img.convertToFormat(QImage::Format_RGB888);
        bps = 8;
        spp = 3;
        photometric = PHOTOMETRIC_RGB;
        for (int y = 0; y < h; ++y)
            out.insert(out.end(), rgb.constScanLine(y), rgb.constScanLine(y) + 3 * w);
        return out;
    }
    }
}

bool writePage(TIFF *tif, const TiffPageLayout &p)
{
    int bps = 8, spp = 1, photometric = PHOTOMETRIC_MINISBLACK;
    const std::vector<uchar> samples = samplesOf(p, bps, spp, photometric);
    const int w = p.image.width(), h = p.image.height();
    const bool jpeg = p.compression == COMPRESSION_JPEG;
    // YCbCr is used only for JPEG with three samples per pixel and the layout's ycbcr flag set.
    if (jpeg && spp == 3 && p.ycbcr)
        photometric = PHOTOMETRIC_YCBCR;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(w));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(h));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(bps));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(spp));
    TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(p.compression));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(photometric));
    // Separate planes need more than one sample per pixel, so the request is ignored for grey and
    // mono pages.
    const bool separate = p.separate && spp > 1;
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t(separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG));
    if (jpeg) {
        TIFFSetField(tif, TIFFTAG_JPEGQUALITY, p.jpegQuality);
        if (photometric == PHOTOMETRIC_YCBCR) {
            TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, uint16_t(p.ycbcrSubsampling),
                         uint16_t(p.ycbcrSubsampling));
            // With JPEGCOLORMODE_RGB, libtiff accepts RGB input and converts it to YCbCr itself
            // while encoding, so the samples stay RGB.
            TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        }
    }
    if (p.predictor)
        TIFFSetField(tif, TIFFTAG_PREDICTOR, uint16_t(p.predictor));
    if (p.group3Options >= 0)
        TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, uint32_t(p.group3Options));
    if (p.fillOrder)
        TIFFSetField(tif, TIFFTAG_FILLORDER, uint16_t(p.fillOrder));
    if (p.orientation)
        TIFFSetField(tif, TIFFTAG_ORIENTATION, uint16_t(p.orientation));
    if (p.palette) {
        std::vector<uint16_t> map(256);
        for (int i = 0; i < 256; ++i)
            map[size_t(i)] = uint16_t(i * 257);
        TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
    }
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(p.dpi));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(p.dpi));
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, uint16_t(RESUNIT_INCH));

    const int planes = separate ? spp : 1;
    const int planeSpp = separate ? 1 : spp;
    // Bytes per row of one plane: for a row 100 pixels wide, 13 in mono, 300 in contiguous RGB and
    // 100 in each separate RGB plane.
    const qsizetype planeRow = (qsizetype(w) * planeSpp * bps + 7) / 8;
    auto planeRows = [&](int plane) {
        if (!separate)
            return samples;
        // Picks sample `plane` out of each interleaved pixel. Only 8-bit RGB reaches this point,
        // since separate planes need three samples.
        const int bytes = bps / 8;
        std::vector<uchar> out(size_t(planeRow * h));
        for (qsizetype i = 0; i < qsizetype(w) * h; ++i)
            std::memcpy(out.data() + i * bytes, samples.data() + (i * spp + plane) * bytes, size_t(bytes));
        return out;
    };
    if (p.tile) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, uint32_t(p.tile));
        TIFFSetField(tif, TIFFTAG_TILELENGTH, uint32_t(p.tile));
    } else {
        // Without rowsPerStrip, the whole page is written as one strip.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(p.rowsPerStrip > 0 ? p.rowsPerStrip : h));
    }
    for (int plane = 0; plane < planes; ++plane) {
        const std::vector<uchar> rows = planeRows(plane);
        if (p.tile) {
            const qsizetype tileRow = (qsizetype(p.tile) * planeSpp * bps + 7) / 8;
            for (int y = 0; y < h; y += p.tile) {
                for (int x = 0; x < w; x += p.tile) {
                    std::vector<uchar> tile(size_t(tileRow * p.tile), 0);
                    // from is the byte where column x starts, and n stops the copy at the row end,
                    // so tiles past the right edge keep zero bytes there. Example: RGB, w 100,
                    // tile 64 gives tileRow 192 and planeRow 300, and the second tile copies 108
                    // bytes.
                    const qsizetype from = qsizetype(x) * planeSpp * bps / 8;
                    const qsizetype n = std::min(tileRow, planeRow - from);
                    // Past the page's edge the last row repeats, as encoders pad.
                    for (int r = 0; r < p.tile; ++r)
                        std::memcpy(tile.data() + r * tileRow,
                                    rows.data() + std::min(y + r, h - 1) * planeRow + from, size_t(n));
                    // Each tile is written at its top-left pixel, with the plane as sample index.
                    if (TIFFWriteTile(tif, tile.data(), uint32_t(x), uint32_t(y), 0, uint16_t(plane)) < 0)
                        return false;
                }
            }
        } else {
            const int rps = p.rowsPerStrip > 0 ? p.rowsPerStrip : h;
            const int strips = (h + rps - 1) / rps;
            for (int s = 0; s < strips; ++s) {
                // The last strip may be shorter: h 30 with 8 rows per strip gives four strips, the
                // last of them 6 rows.
                const int here = std::min(rps, h - s * rps);
                std::vector<uchar> strip(rows.begin() + qsizetype(s) * rps * planeRow,
                                         rows.begin() + (qsizetype(s) * rps + here) * planeRow);
                // Strips of later planes are numbered after all strips of the earlier ones.
                if (TIFFWriteEncodedStrip(tif, uint32_t(plane * strips + s), strip.data(),
                                          tmsize_t(strip.size())) < 0)
                    return false;
            }
        }
    }
    // Writing the directory ends this page, so the next writePage starts a new one.
    return TIFFWriteDirectory(tif) != 0;
}

} // namespace

bool writeTiffPages(const QString &path, const QList<TiffPageLayout> &pages, const char *byteOrder)
{
    // byteOrder is appended to libtiff's mode string, so "b" or "l" chooses big- or little-endian.
    const QByteArray mode = QByteArray("w") + byteOrder;
    TIFF *tif = TIFFOpen(QFile::encodeName(path).constData(), mode.constData());
    if (!tif)
        return false;
    bool ok = true;
    // After the first failed page the rest are skipped, but the file is still closed. An empty
    // list writes no page and returns true.
    for (const TiffPageLayout &p : pages)
        ok = ok && writePage(tif, p);
    TIFFClose(tif);
    return ok;
}

QImage testColourPage(int width, int height, int seed)
{
    QImage img(width, height, QImage::Format_RGB888);
    img.fill(Qt::white);
    for (int y = 0; y < height; ++y) {
        uchar *row = img.scanLine(y);
        for (int x = 0; x < width; ++x) {
            uchar *p = row + 3 * x;
            // The lower half, between one eighth and seven eighths of the width, holds a colour
            // pattern. Elsewhere, every third band of 7 rows carries dark dashes in 5 px runs with
            // every fourth run left out, kept 4 px from the sides. The rest stays white, and the
            // seed shifts the colours and dash positions.
            if (y > height / 2 && x > width / 8 && x < width * 7 / 8) {
                p[0] = uchar(60 + (x * 3 + y + seed * 17) % 150);
                p[1] = uchar(40 + (y * 2 - x + 512) % 120);
                p[2] = uchar(100 + (x + y) / 4 % 120);
            } else if ((y / 7) % 3 == 0 && ((x + seed * 5) / 5) % 4 != 0 && x > 4 && x < width - 4) {
                p[0] = 20;
                p[1] = uchar(30 + seed);
                p[2] = 90;
            }
        }
    }
    return img;
}

QImage testGreyPage(int width, int height, int seed)
{
    // Gives the colour page's layout as Grayscale8.
    return testColourPage(width, height, seed).convertToFormat(QImage::Format_Grayscale8);
}

QImage testMonoPage(int width, int height, int seed)
{
    QImage img = makeMonoImage(width, height);
    // The page is filled with index 1, white in the page convention that samplesOf relies on. It
    // then gets black bars in 5 of every 15 rows, made of 4 px runs with every third run left out,
    // plus dots wherever x+y+seed is a multiple of 97.
    img.fill(1);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (((y / 5) % 3 == 0 && ((x + seed * 3) / 4) % 3 != 0) || (x + y + seed) % 97 == 0)
                img.setPixel(x, y, 0);
    return img;
}

} // namespace dz::test

#pragma once
// Writing test TIFF files page by page from images, in any of the layouts and codings
// other programs write: strips or tiles, every compression libtiff writes, predictors,
// fax options, bit order, orientation, byte order.
#include <QImage>
#include <QList>
#include <QString>

namespace dz::test
{

struct TiffPageLayout {
    QImage image;         // Format_Mono (page convention), Grayscale8, Grayscale16 or RGB888
    int compression = 1;  // COMPRESSION_*
    int rowsPerStrip = 0; // 0: one strip; ignored for tiles
    int tile = 0;         // tile edge (a multiple of 16), 0 for strips
    int predictor = 0;
    int group3Options = -1;
    int fillOrder = 0;
    int orientation = 0;      // stored as given; the image is written as it is
    bool minIsWhite = true;   // for 1-bit pages
    bool ycbcr = true;        // JPEG colour as YCbCr (else RGB)
    int ycbcrSubsampling = 2; // 2: 4:2:0, 1: 4:4:4 (YCbCr only)
    int jpegQuality = 85;
    bool separate = false; // one plane per sample
    bool palette = false;  // a Grayscale8 image written as a palette of grey levels
    double dpi = 300;
};

// Writes every page into one file; "b" in byteOrder writes big-endian. False on failure.
bool writeTiffPages(const QString &path, const QList<TiffPageLayout> &pages, const char *byteOrder = "l");

// Test contents: text-like marks on white, a gradient block; deterministic per seed.
QImage testColourPage(int width, int height, int seed = 0);
QImage testGreyPage(int width, int height, int seed = 0);
QImage testMonoPage(int width, int height, int seed = 0);

} // namespace dz::test

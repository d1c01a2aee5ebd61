#pragma once
// Joining JPEG data that holds one image in horizontal bands (the strips of a JPEG-coded
// TIFF page, or a JPEG file as one band) into one baseline JPEG at a given quality, on the
// DCT coefficients: no pixel is decoded and none is coded again. Where a band's
// quantisation equals the quality's, its coefficients pass unchanged; otherwise each is
// quantised again. The result is what the PDF writer stores for a colour page, at a
// fraction of the processor time of decoding and coding the page.
//
// Pure function of its input: any thread, several at once.
#include <QByteArray>
#include <QSize>
#include <vector>

namespace dz
{

struct JpegBand {
    QByteArray data; // a whole JPEG stream, or one that needs `tables` in front of it
    int top = 0;     // first image row the band holds
    int rows = 0;
};

// Joins `bands` (top to bottom, each but the last a whole number of MCU rows high, all of
// the image's width, the same components and sampling) into one JPEG of `size` at
// `quality` (1..100). `tables` is a tables-only JPEG stream (a TIFF's JPEGTables) or
// empty. Only YCbCr colour with three components is taken. False when the data is not
// of that kind, does not fit together, or is damaged; the caller then codes the page from
// its pixels.
bool joinJpegBands(const QByteArray &tables, const std::vector<JpegBand> &bands, QSize size, int quality,
                   QByteArray &jpeg);

} // namespace dz

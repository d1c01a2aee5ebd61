#pragma once
// One RGB888 page appended to an open TIFF as JPEG-coded YCbCr strips (libtiff's default
// 4:2:0), with a resolution of 300 dpi: the colour file the benchmarks open and load.
#include <QImage>
#include <tiffio.h>

#include <algorithm>

namespace dz::bench
{

inline bool writeJpegTiffPage(TIFF *tif, const QImage &page, int quality, int rowsPerStrip)
{
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, page.width());
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, page.height());
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
    TIFFSetField(tif, TIFFTAG_JPEGQUALITY, quality);
    TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 300.0f);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 300.0f);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    for (int y = 0; y < page.height(); y += rowsPerStrip) {
        const int rows = std::min(rowsPerStrip, page.height() - y);
        if (TIFFWriteEncodedStrip(tif, uint32_t(y / rowsPerStrip), const_cast<uchar *>(page.constScanLine(y)),
                                  tmsize_t(page.bytesPerLine()) * rows) < 0)
            return false;
    }
    return TIFFWriteDirectory(tif) != 0;
}

} // namespace dz::bench

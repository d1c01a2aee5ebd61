/*
 * Writes a multi-page TIFF from pages that arrive already encoded. For each plan entry it takes
 * that page from the queue, sets the tags that describe its coding, size and resolution, copies
 * its strips unchanged and closes the page's directory. Errors go through the target file's
 * failWrite, which prefers the text libtiff gave the sink over the device's error string.
 * Cancellation is checked before each page.
 */
#include "core/common/Error.h"
#include "core/output/DocumentFormats.h"
#include "core/output/PageQueue.h"
#include "core/output/TargetFile.h"
#include "core/page/IOParams.h"
#include "core/tiff/TiffIo.h"

#include <memory>

namespace dz
{

namespace
{

// Black-and-white pages are tagged min-is-white. A depth value outside the switch falls through to
// RGB.
uint16_t photometricOf(const EncodedPage &page)
{
    switch (page.depth) {
    case PageDepth::BlackWhite:
        return PHOTOMETRIC_MINISWHITE;
    case PageDepth::Grey:
        return PHOTOMETRIC_MINISBLACK;
    case PageDepth::Rgb:
        // JPEG colour data is YCbCr, the way TurboJPEG codes it.
        return page.coding == PageCoding::Jpeg ? PHOTOMETRIC_YCBCR : PHOTOMETRIC_RGB;
    }
    return PHOTOMETRIC_RGB;
}

} // namespace

// Page i comes from queue.take(i) and plan[i], in plan order, so the queue must deliver every
// index below plan.size().
void writeTiffDocument(TargetFile &file, PageQueue &queue, const std::vector<PagePlan> &plan,
                       const ProgressFn &progress, const CancelFlag *cancel)
{
    tiffio::ErrorSink sink;
    // libtiff writes through the target's device, and its messages are collected in sink for the
    // failure text.
    tiffio::TiffHandle t(tiffio::openDevice(&file.device(), "w", &sink));
    if (!t)
        file.failWrite(sink.text());
    TIFF *tif = t.get();
    const int n = int(plan.size());
    for (int i = 0; i < n; ++i) {
        if (cancel && cancel->isCancelled())
            throwCancelled();
        const EncodedPage page = queue.take(i);
        const PagePlan &p = plan[size_t(i)];
        const bool rgbJpeg = page.coding == PageCoding::Jpeg && page.depth == PageDepth::Rgb;
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, uint32_t(FILETYPE_PAGE));
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(page.width));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(page.height));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(page.depth == PageDepth::BlackWhite ? 1 : 8));
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(page.depth == PageDepth::Rgb ? 3 : 1));
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_COMPRESSION,
                     page.coding == PageCoding::Jpeg ? COMPRESSION_JPEG : COMPRESSION_LZW);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometricOf(page));
        if (rgbJpeg) {
            // For JPEG colour: 2×2 chroma subsampling, and reference ranges of 0..255 for luma and
            // 128..255 for each chroma channel.
            TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, uint16_t(2), uint16_t(2));
            float refBlackWhite[6] = {0.0f, 255.0f, 128.0f, 255.0f, 128.0f, 255.0f};
            TIFFSetField(tif, TIFFTAG_REFERENCEBLACKWHITE, refBlackWhite);
        }
        // The predictor tag is set only for LZW pages and follows the page's own choice.
        if (page.coding == PageCoding::Lzw)
            TIFFSetField(tif, TIFFTAG_PREDICTOR,
                         page.horizontalPredictor ? PREDICTOR_HORIZONTAL : PREDICTOR_NONE);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(page.rowsPerStrip));
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        // A plan resolution of 0 or below falls back to the default dpi, each axis on its own.
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(p.dpiX > 0 ? p.dpiX : kDefaultDpi));
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(p.dpiY > 0 ? p.dpiY : kDefaultDpi));
        // The page number is zero-based, and the total page count is the second value.
        TIFFSetField(tif, TIFFTAG_PAGENUMBER, uint16_t(i), uint16_t(n));
        for (size_t s = 0; s < page.strips.size(); ++s) {
            const QByteArray &data = page.strips[s];
            // The strips are already compressed, so they are written raw and must agree with the
            // compression, photometric and rows-per-strip tags above. A short byte count fails the
            // write.
            if (TIFFWriteRawStrip(tif, uint32_t(s), const_cast<char *>(data.constData()),
                                  tmsize_t(data.size())) != tmsize_t(data.size()))
                file.failWrite(sink.message.empty() ? file.device().errorString() : sink.text());
        }
        if (!TIFFWriteDirectory(tif))
            file.failWrite(sink.message.empty() ? file.device().errorString() : sink.text());
        // Progress is the share of pages before this one: with n = 4 it reports 0, 25, 50 and 75.
        if (progress)
            progress(int(qint64(i) * 100 / n));
    }
    // The handle is released first so it does not close the TIFF a second time. Closing writes out
    // the rest of the file, and anything it reported to the sink fails the write.
    TIFFClose(t.release());
    if (!sink.message.empty())
        file.failWrite(sink.text());
}

} // namespace dz

/*
 * Turns one page image into the coded strips that the TIFF and PDF writers store. First codedDepth
 * picks the pixel layout and prepare converts the image to it. Then encodeJpeg codes it with
 * TurboJPEG, or encodeWithTiff codes LZW or Group 3 through libtiff. Either one sets rowsPerStrip
 * and appends the strips to the EncodedPage from top to bottom. The JPEG path reuses one
 * compressor and buffer per thread. The TIFF path writes a whole TIFF into memory, reopens it and
 * copies each raw strip out. Every coder failure becomes a dz::Error.
 */
#include "core/output/PageEncoder.h"

#include "core/common/Error.h"
#include "core/common/TurboJpeg.h"
#include "core/page/PageImage.h"
#include "core/tiff/TiffIo.h"

#include <algorithm>
#include <cstring>

namespace dz
{

namespace
{

// Strip sizes for TIFF: large enough that per-strip headers cost nothing, small enough
// that a reader never needs a whole page decoded at once.
constexpr qsizetype kJpegStripBytes = 1 << 20;
// Example: an RGB page 2480 pixels wide has 7440-byte rows, so an LZW strip gets 262144 / 7440 =
// 35 rows.
constexpr qsizetype kLzwStripBytes = 256 << 10;

// Copies only when the format differs from the one the depth codes. A failed conversion gives a
// null image, which encodePage reports as lack of memory.
QImage prepare(const QImage &image, PageDepth depth)
{
    switch (depth) {
    case PageDepth::BlackWhite:
        return normalizeMono(image);
    case PageDepth::Grey:
        return image.format() == QImage::Format_Grayscale8 ? image
                                                           : image.convertToFormat(QImage::Format_Grayscale8);
    case PageDepth::Rgb:
        return image.format() == QImage::Format_RGB888 ? image : image.convertToFormat(QImage::Format_RGB888);
    }
    // Reached only for a depth outside the three enumerators; the image then passes through
    // unconverted.
    return image;
}

// One compressor and one output buffer per coding thread, kept between pages: a fresh
// worst-case buffer per page costs more in page faults than the copy out of it.
struct JpegCoder {
    JpegCoder() = default;
    ~JpegCoder() { tjFree(buffer); }
    JpegCoder(const JpegCoder &) = delete;
    JpegCoder &operator=(const JpegCoder &) = delete;

    // The buffer only grows, so later pages with the same or smaller bound reuse it. When tjAlloc
    // fails, capacity drops to 0 and null is returned, so a later call tries to allocate again.
    unsigned char *reserve(unsigned long size)
    {
        if (size > capacity) {
            tjFree(buffer);
            buffer = tjAlloc(int(size));
            capacity = buffer ? size : 0;
        }
        return buffer;
    }

    TurboJpeg handle{TurboJpeg::Compress};
    unsigned char *buffer = nullptr;
    unsigned long capacity = 0;
};

void encodeJpeg(const QImage &img, const EncodeOptions &o, EncodedPage &out)
{
    // thread_local gives every coding thread, such as each PageQueue worker, its own compressor
    // and buffer, freed when that thread ends.
    thread_local JpegCoder coder;
    if (!coder.handle)
        throw Error(
            QStringLiteral("JPEG 编码器初始化失败：%1").arg(QString::fromLocal8Bit(tjGetErrorStr2(nullptr))));
    const bool grey = out.depth == PageDepth::Grey;
    // Grey pages are coded as one component; everything else is coded as YCbCr 4:2:0.
    const int subsampling = grey ? TJSAMP_GRAY : TJSAMP_420;
    const int quality = std::clamp(o.jpegQuality, 1, 100);
    const int pitch = int(img.bytesPerLine());
    const qsizetype rowBytes = qsizetype(out.width) * (grey ? 1 : 3);
    int rows = out.height;
    if (!o.singleStrip)
        rows = std::clamp(int(kJpegStripBytes / rowBytes) / 16 * 16, 16, std::max(16, out.height));
    // Caps the strip at the page height, which matters for pages shorter than 16 rows and for
    // single-strip output.
    rows = std::min(rows, out.height);
    out.rowsPerStrip = rows;
    // The bound covers the tallest strip, so every strip fits the one buffer. A value of -1 means
    // tjBufSize rejected the dimensions.
    const unsigned long bound = tjBufSize(out.width, rows, subsampling);
    if (bound == static_cast<unsigned long>(-1) || !coder.reserve(bound))
        throw Error(QStringLiteral("内存不足，无法压缩页面图像"));
    for (int y = 0; y < out.height; y += rows) {
        const int h = std::min(rows, out.height - y);
        // With TJFLAG_NOREALLOC, tjCompress2 writes into the coder's buffer and fails rather than
        // reallocating it. It sets `size` to the bytes produced.
        unsigned char *jpeg = coder.buffer;
        unsigned long size = coder.capacity;
        if (tjCompress2(coder.handle.get(), img.constScanLine(y), out.width, pitch, h,
                        grey ? TJPF_GRAY : TJPF_RGB, &jpeg, &size, subsampling, quality,
                        TJFLAG_NOREALLOC) != 0)
            throw Error(QStringLiteral("JPEG 编码失败：%1")
                            .arg(QString::fromLocal8Bit(tjGetErrorStr2(coder.handle.get()))));
        // The bytes are copied out because the next strip overwrites the shared buffer.
        out.strips.emplace_back(reinterpret_cast<const char *>(jpeg), qsizetype(size));
    }
}

// Uses libtiff's message from the sink when there is one, otherwise a generic text.
[[noreturn]] void coderFailure(const tiffio::ErrorSink &sink)
{
    throw Error(QStringLiteral("图像压缩失败：%1")
                    .arg(sink.message.empty() ? QStringLiteral("未知错误") : sink.text()));
}

// LZW and Group 3 through libtiff into a TIFF in memory, whose raw strips are then taken
// out as they stand.
void encodeWithTiff(const QImage &img, const EncodeOptions &o, EncodedPage &out)
{
    const bool bw = out.depth == PageDepth::BlackWhite;
    const int samples = out.depth == PageDepth::Rgb ? 3 : 1;
    // 1-bit rows are packed eight pixels to a byte, rounded up: a width of 1700 gives 213 bytes.
    const qsizetype rowBytes = bw ? (qsizetype(out.width) + 7) / 8 : qsizetype(out.width) * samples;
    int rows = out.height;
    // Group 3 always gets a single strip. LZW strips stay between 1 row and the page height.
    if (!o.singleStrip && out.coding != PageCoding::G3)
        rows = int(std::clamp<qsizetype>(kLzwStripBytes / rowBytes, 1, out.height));
    out.rowsPerStrip = rows;
    // The predictor is used only for LZW of 8-bit pages; 1-bit pages never get it.
    out.horizontalPredictor = o.predictor && !bw && out.coding == PageCoding::Lzw;

    tiffio::MemoryFile mem;
    // A first guess at the file size: half the raw pixels plus room for the header and directory.
    mem.data.reserve(rowBytes * out.height / 2 + 4096);
    tiffio::ErrorSink sink;
    {
        // The inner block ends the writing handle before `mem` is read back below.
        tiffio::TiffHandle t(tiffio::openMemory(&mem, "w", &sink));
        if (!t)
            coderFailure(sink);
        TIFF *tif = t.get();
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(out.width));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(out.height));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(bw ? 1 : 8));
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(samples));
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
                     bw             ? PHOTOMETRIC_MINISWHITE
                     : samples == 3 ? PHOTOMETRIC_RGB
                                    : PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(rows));
        if (out.coding == PageCoding::G3) {
            TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
            TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, uint32_t(GROUP3OPT_2DENCODING));
            // The coder puts at most K - 1 two-dimensional lines after each
            // one-dimensional one, K being 4 above 150 dpi; the reader is told K.
            TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
            TIFFSetField(tif, TIFFTAG_XRESOLUTION, 200.0f);
            TIFFSetField(tif, TIFFTAG_YRESOLUTION, 200.0f);
            // Records K in the page for the writers.
            out.g3K = 4;
        } else {
            TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
            TIFFSetField(tif, TIFFTAG_PREDICTOR,
                         out.horizontalPredictor ? PREDICTOR_HORIZONTAL : PREDICTOR_NONE);
        }
        // The coders may change the row they are given (the predictor works in place).
        QByteArray row(rowBytes, '\0');
        auto *rowData = reinterpret_cast<uchar *>(row.data());
        // Keeps only the bits of real pixels in the last byte. The inversion below would otherwise
        // set the padding bits to black. Example: width 1700 leaves 4 pixels, so the mask is 0xFF
        // << 4 = 0xF0.
        const uchar lastMask = bw && out.width % 8 ? uchar(0xFF << (8 - out.width % 8)) : 0xFF;
        for (int y = 0; y < out.height; ++y) {
            // Only the packed row bytes are copied; the scan line may be padded beyond them.
            std::memcpy(rowData, img.constScanLine(y), size_t(rowBytes));
            if (bw) {
                // Page images keep 1 for white; min-is-white stores 1 for black.
                for (qsizetype i = 0; i < rowBytes; ++i)
                    rowData[i] = uchar(~rowData[i]);
                rowData[rowBytes - 1] &= lastMask;
            }
            // Rows go to libtiff strictly in order, starting at row 0.
            if (TIFFWriteScanline(tif, rowData, uint32_t(y), 0) < 0)
                coderFailure(sink);
        }
        if (!TIFFWriteDirectory(tif))
            coderFailure(sink);
    }
    // Any message the sink collected counts as a failure, even when every call returned success.
    if (!sink.message.empty())
        coderFailure(sink);

    // Rewinds to the start before the TIFF is reopened for reading.
    mem.pos = 0;
    // The "m" flag tells libtiff not to memory-map the file.
    tiffio::TiffHandle t(tiffio::openMemory(&mem, "rm", &sink));
    if (!t)
        coderFailure(sink);
    const uint32_t strips = TIFFNumberOfStrips(t.get());
    uint64_t *counts = nullptr;
    // libtiff reports strip byte counts as 64-bit values.
    if (!TIFFGetField(t.get(), TIFFTAG_STRIPBYTECOUNTS, &counts) || !counts)
        coderFailure(sink);
    out.strips.reserve(strips);
    for (uint32_t s = 0; s < strips; ++s) {
        QByteArray data(qsizetype(counts[s]), Qt::Uninitialized);
        // A strip read shorter than its byte count is a failure.
        if (TIFFReadRawStrip(t.get(), s, data.data(), tmsize_t(data.size())) != tmsize_t(data.size()))
            coderFailure(sink);
        out.strips.push_back(std::move(data));
    }
}

} // namespace

// Adds up the strip sizes; a page without strips gives 0.
qsizetype EncodedPage::codedSize() const
{
    qsizetype n = 0;
    for (const QByteArray &s : strips)
        n += s.size();
    return n;
}

// Group 3 forces 1 bit whatever the format. A 1-bit image to be coded as JPEG becomes RGB, not
// grey. Example: Format_Mono with LZW stays BlackWhite.
PageDepth codedDepth(QImage::Format format, PageCoding coding)
{
    if (coding == PageCoding::G3)
        return PageDepth::BlackWhite;
    switch (format) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
        return coding == PageCoding::Jpeg ? PageDepth::Rgb : PageDepth::BlackWhite;
    case QImage::Format_Grayscale8:
    case QImage::Format_Grayscale16:
        return PageDepth::Grey;
    default:
        return PageDepth::Rgb;
    }
}

EncodedPage encodePage(const QImage &image, const EncodeOptions &options)
{
    if (image.isNull())
        throw Error(QStringLiteral("页面图像为空"));
    EncodedPage out;
    out.coding = options.coding;
    // The depth comes from the source format, before any conversion; 16-bit grey is coded as 8-bit
    // grey by prepare.
    out.depth = codedDepth(image.format(), options.coding);
    out.width = image.width();
    out.height = image.height();
    const QImage img = prepare(image, out.depth);
    if (img.isNull())
        throw Error(QStringLiteral("内存不足，无法转换页面图像"));
    if (options.coding == PageCoding::Jpeg)
        encodeJpeg(img, options, out);
    else
        encodeWithTiff(img, options, out);
    return out;
}

} // namespace dz

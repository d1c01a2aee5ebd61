/*
 * Writes the page a libtiff handle is on into a new one-page TIFF in memory without decoding it.
 * copyCurrentPage first checks the compression, the photometric interpretation and the sample
 * format. It then checks the size of every strip or tile against maxCodedBytes and opens a
 * MemoryFile for writing in the source's byte order. copyTags sets the tags in the order libtiff
 * needs, and each coded piece then passes through one buffer by raw read and raw write. Every
 * refusal goes through refuse(), which fills `why` when it is given.
 */
#include "core/tiff/TiffPageCopy.h"

#include "core/tiff/TiffIo.h"

#include <vector>

namespace dz::tiffio
{

namespace
{

// Returning false lets each failure path be a single return; a null `why` only drops the text.
bool refuse(QString *why, const QString &text)
{
    if (why)
        *why = text;
    return false;
}

bool copyableCompression(uint16_t c)
{
    switch (c) {
    case COMPRESSION_NONE:
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
    case COMPRESSION_LZW:
    case COMPRESSION_JPEG:
    case COMPRESSION_PACKBITS:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
        return true;
    default:
        return false;
    }
}

bool copyablePhotometric(uint16_t p)
{
    switch (p) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_RGB:
    case PHOTOMETRIC_PALETTE:
    case PHOTOMETRIC_SEPARATED:
    case PHOTOMETRIC_YCBCR:
        return true;
    default:
        return false;
    }
}

// The tag is written only when the source has it, so an absent optional tag is not written as 0. T
// must be the type libtiff stores for the tag.
template <typename T> void copyIfSet(TIFF *src, TIFF *dst, ttag_t tag)
{
    T value{};
    if (TIFFGetField(src, tag, &value))
        TIFFSetField(dst, tag, value);
}

// Sets the tags of the page `src` is on into `dst`. The compression goes first: the
// codec-specific tags (predictor, fax options, JPEG tables) exist only once it is set.
bool copyTags(TIFF *src, TIFF *dst, uint16_t compression, uint16_t photometric, QString *why)
{
    uint32_t width = 0, height = 0;
    uint16_t bps = 1, spp = 1, planar = PLANARCONFIG_CONTIG;
    TIFFGetField(src, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(src, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(src, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(src, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(src, TIFFTAG_PLANARCONFIG, &planar);

    // The && chain stops at the first layout tag libtiff rejects, and any rejection refuses the
    // page.
    bool ok =
        TIFFSetField(dst, TIFFTAG_COMPRESSION, compression) && TIFFSetField(dst, TIFFTAG_IMAGEWIDTH, width) &&
        TIFFSetField(dst, TIFFTAG_IMAGELENGTH, height) && TIFFSetField(dst, TIFFTAG_BITSPERSAMPLE, bps) &&
        TIFFSetField(dst, TIFFTAG_SAMPLESPERPIXEL, spp) && TIFFSetField(dst, TIFFTAG_PLANARCONFIG, planar) &&
        TIFFSetField(dst, TIFFTAG_PHOTOMETRIC, photometric);
    // Keeping the tile size or the rows per strip makes piece number i cover the same area in both
    // files, which the raw copy loop relies on.
    if (TIFFIsTiled(src)) {
        uint32_t tw = 0, th = 0;
        TIFFGetField(src, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(src, TIFFTAG_TILELENGTH, &th);
        ok = ok && TIFFSetField(dst, TIFFTAG_TILEWIDTH, tw) && TIFFSetField(dst, TIFFTAG_TILELENGTH, th);
    } else {
        uint32_t rps = 0;
        TIFFGetFieldDefaulted(src, TIFFTAG_ROWSPERSTRIP, &rps);
        ok = ok && TIFFSetField(dst, TIFFTAG_ROWSPERSTRIP, rps);
    }
    if (!ok)
        return refuse(why, QStringLiteral("页面的标签无法复制"));

    copyIfSet<uint16_t>(src, dst, TIFFTAG_FILLORDER);
    copyIfSet<uint16_t>(src, dst, TIFFTAG_ORIENTATION);
    copyIfSet<uint16_t>(src, dst, TIFFTAG_SAMPLEFORMAT);
    copyIfSet<uint16_t>(src, dst, TIFFTAG_INKSET);
    copyIfSet<uint16_t>(src, dst, TIFFTAG_RESOLUTIONUNIT);
    copyIfSet<float>(src, dst, TIFFTAG_XRESOLUTION);
    copyIfSet<float>(src, dst, TIFFTAG_YRESOLUTION);

    uint16_t extraCount = 0;
    uint16_t *extraTypes = nullptr;
    // The count and the array come back together; TIFFSetField copies the array into dst.
    if (TIFFGetField(src, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes) && extraCount > 0)
        TIFFSetField(dst, TIFFTAG_EXTRASAMPLES, extraCount, extraTypes);

    if (photometric == PHOTOMETRIC_PALETTE) {
        uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
        if (TIFFGetField(src, TIFFTAG_COLORMAP, &r, &g, &b))
            TIFFSetField(dst, TIFFTAG_COLORMAP, r, g, b);
    }
    if (photometric == PHOTOMETRIC_YCBCR) {
        uint16_t h = 2, v = 2;
        // Always written, either from the source or from libtiff's default.
        TIFFGetFieldDefaulted(src, TIFFTAG_YCBCRSUBSAMPLING, &h, &v);
        TIFFSetField(dst, TIFFTAG_YCBCRSUBSAMPLING, h, v);
        copyIfSet<uint16_t>(src, dst, TIFFTAG_YCBCRPOSITIONING);
        float *coefficients = nullptr;
        if (TIFFGetField(src, TIFFTAG_YCBCRCOEFFICIENTS, &coefficients) && coefficients)
            TIFFSetField(dst, TIFFTAG_YCBCRCOEFFICIENTS, coefficients);
    }
    float *blackWhite = nullptr;
    if (TIFFGetField(src, TIFFTAG_REFERENCEBLACKWHITE, &blackWhite) && blackWhite)
        TIFFSetField(dst, TIFFTAG_REFERENCEBLACKWHITE, blackWhite);

    // These codec tags are valid only after the compression set at the top. JPEG strips that rely
    // on shared tables cannot be decoded without JPEGTABLES.
    switch (compression) {
    case COMPRESSION_LZW:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
        copyIfSet<uint16_t>(src, dst, TIFFTAG_PREDICTOR);
        break;
    case COMPRESSION_CCITTFAX3:
        copyIfSet<uint32_t>(src, dst, TIFFTAG_GROUP3OPTIONS);
        break;
    case COMPRESSION_CCITTFAX4:
        copyIfSet<uint32_t>(src, dst, TIFFTAG_GROUP4OPTIONS);
        break;
    case COMPRESSION_JPEG: {
        uint32_t count = 0;
        void *tables = nullptr;
        if (TIFFGetField(src, TIFFTAG_JPEGTABLES, &count, &tables) && count > 0 && tables)
            TIFFSetField(dst, TIFFTAG_JPEGTABLES, count, tables);
        break;
    }
    default:
        break;
    }
    return true;
}

} // namespace

bool copyCurrentPage(TIFF *src, QByteArray &copy, qint64 maxCodedBytes, QString *why)
{
    uint16_t compression = COMPRESSION_NONE, photometric = 0, sampleFormat = SAMPLEFORMAT_UINT;
    // A missing compression tag counts as none and a missing sample format as unsigned, but a
    // missing photometric tag refuses the page.
    TIFFGetFieldDefaulted(src, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(src, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    if (!copyableCompression(compression))
        return refuse(why, QStringLiteral("压缩方式 %1 不复制").arg(compression));
    if (!TIFFGetField(src, TIFFTAG_PHOTOMETRIC, &photometric) || !copyablePhotometric(photometric))
        return refuse(why, QStringLiteral("颜色解释不复制"));
    if (sampleFormat != SAMPLEFORMAT_UINT && sampleFormat != SAMPLEFORMAT_VOID)
        return refuse(why, QStringLiteral("采样格式不复制"));

    const bool tiled = TIFFIsTiled(src);
    const uint32_t pieces = tiled ? TIFFNumberOfTiles(src) : TIFFNumberOfStrips(src);
    if (pieces == 0)
        return refuse(why, QStringLiteral("页面没有数据"));
    quint64 total = 0;
    quint64 largest = 0;
    // The running total is checked after every piece. For example, with strips of 100000 bytes and
    // maxCodedBytes 1000000, the 11th strip brings the total to 1100000 and refuses the page. A
    // zero byte count means a piece with no data.
    for (uint32_t i = 0; i < pieces; ++i) {
        const quint64 n = TIFFGetStrileByteCount(src, i);
        if (n == 0)
            return refuse(why, QStringLiteral("第 %1 块数据缺失").arg(i + 1));
        total += n;
        largest = std::max(largest, n);
        if (total > quint64(maxCodedBytes))
            return refuse(why, QStringLiteral("页面数据过大"));
    }

    MemoryFile file;
    // With the coded total plus 4096 bytes reserved, memWrite grows the buffer only when the
    // header, tags and directory need more room.
    file.data.reserve(qsizetype(total + 4096));
    ErrorSink sink;
    // Uncoded and predicted samples wider than a byte are stored in the file's byte order.
    TIFF *dst = openMemory(&file, TIFFIsBigEndian(src) ? "wb" : "wl", &sink);
    if (!dst)
        return refuse(why, sink.text());
    bool ok = copyTags(src, dst, compression, photometric, why);
    // One buffer the size of the largest piece serves every read. It stays empty when copyTags
    // failed, and the loop then does not run.
    std::vector<uchar> buffer(size_t(ok ? largest : 0));
    for (uint32_t i = 0; ok && i < pieces; ++i) {
        const tmsize_t n = tmsize_t(TIFFGetStrileByteCount(src, i));
        const tmsize_t got =
            tiled ? TIFFReadRawTile(src, i, buffer.data(), n) : TIFFReadRawStrip(src, i, buffer.data(), n);
        if (got != n) {
            ok = refuse(why, QStringLiteral("第 %1 块数据无法读取").arg(i + 1));
            break;
        }
        const tmsize_t put =
            tiled ? TIFFWriteRawTile(dst, i, buffer.data(), n) : TIFFWriteRawStrip(dst, i, buffer.data(), n);
        // A failed write does not break out; `ok` set to false ends the loop at its next test.
        if (put != n)
            ok = refuse(why, sink.empty() ? QStringLiteral("页面复制失败") : sink.text());
    }
    // Called explicitly so that a failure to write the directory is seen, since TIFFClose returns
    // nothing.
    if (ok && !TIFFWriteDirectory(dst))
        ok = refuse(why, sink.empty() ? QStringLiteral("页面复制失败") : sink.text());
    // dst is closed on every path once it opened, and file.data is moved out only after libtiff
    // has finished writing into it.
    TIFFClose(dst);
    if (!ok)
        return false;
    copy = std::move(file.data);
    return true;
}

} // namespace dz::tiffio

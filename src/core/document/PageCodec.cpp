/*
 * Codes page images for the page store and decodes them back, full size or reduced. New pixels
 * take one of two codings: one-bit pages with the page's own colour table become a single-strip
 * Group 4 TIFF, and every other image becomes a raw header plus independently zstd-compressed
 * bands of rows, which can be decoded on two threads. Stored JPEG and TIFF data are decoded
 * through the readers, and decodeStoredReduced tries the cheap reduced paths first: TurboJPEG
 * scaling for JPEG-compressed TIFF strips and tiles, and the JPEG reader's own reduction. Anything
 * else is decoded in full and then shrunk. Suffixes map each coding to a file name ending and
 * back.
 */
#include "core/document/PageCodec.h"

#include "core/common/Error.h"
#include "core/document/PageImage.h"
#include "core/document/Thumbnail.h"
#include "core/readers/JpegReader.h"
#include "core/readers/Orientation.h"
#include "core/readers/TiffReader.h"
#include "core/tiff/TiffIo.h"

#include <turbojpeg.h>
#include <zstd.h>

#include <cstring>
#include <future>
#include <memory>
#include <vector>

namespace dz
{

namespace
{

// --- Pixels: the image's description, then zstd frames of whole rows ----------------

constexpr char kPixelsMagic[4] = {'D', 'Z', 'P', 'X'};
// The decoder rejects a header with any other version as damaged, so a change to the layout needs
// a new number.
constexpr quint32 kPixelsVersion = 1;
// zstd's fastest regular level: about 200 MB/s on a noisy colour scan here, half the size.
constexpr int kZstdLevel = 1;
// Rows go into frames of about this many bytes, so that decoding can share them out.
constexpr qint64 kBandBytes = 2 << 20;
// Below this a second thread costs more than it saves.
constexpr qint64 kParallelDecodeBytes = 8 << 20;

// Copied to and from the data with memcpy, so it is stored in this machine's byte order and struct
// layout. The colorCount table entries follow it, then bandCount qint64 frame sizes, then the
// frames back to back.
struct PixelsHeader {
    char magic[4];
    quint32 version;
    qint32 format;
    qint32 width;
    qint32 height;
    qint32 colorCount;
    qint64 bytesPerLine;
    qint32 bandRows;
    qint32 bandCount;
};

// Every kind of damage throws the same Error, with the reason added in brackets when one is given;
// it never returns.
[[noreturn]] void damaged(const QString &why = QString())
{
    throw Error(why.isEmpty() ? QStringLiteral("页面图像文件已损坏")
                              : QStringLiteral("页面图像文件已损坏（%1）").arg(why));
}

// Each band of rows is compressed as its own zstd frame, with its size recorded in the slot table.
// For example, a 2500-pixel RGB888 row is 7500 bytes, so 2 MiB gives 279 rows per band, and a
// height of 3500 gives 13 bands, the last one holding 152 rows.
QByteArray encodeZstd(const QImage &image)
{
    PixelsHeader h{};
    std::memcpy(h.magic, kPixelsMagic, 4);
    h.version = kPixelsVersion;
    h.format = qint32(image.format());
    h.width = image.width();
    h.height = image.height();
    const QList<QRgb> table = image.colorTable();
    h.colorCount = qint32(table.size());
    h.bytesPerLine = image.bytesPerLine();
    // The max(1, …) keeps a zero line width from dividing by zero, and the clamp keeps at least
    // one row and no more than the image's height in a band.
    h.bandRows = int(std::clamp<qint64>(kBandBytes / std::max<qint64>(1, h.bytesPerLine), 1, h.height));
    h.bandCount = (h.height + h.bandRows - 1) / h.bandRows;

    const qsizetype tableBytes = table.size() * qsizetype(sizeof(QRgb));
    const qsizetype sizesAt = qsizetype(sizeof h) + tableBytes;
    const qsizetype dataAt = sizesAt + qsizetype(h.bandCount) * qsizetype(sizeof(qint64));
    // On top of the whole image's compress bound it adds 64 bytes per band, because every band is
    // a separate frame.
    const size_t bound = ZSTD_compressBound(size_t(image.sizeInBytes())) + size_t(h.bandCount) * 64;
    QByteArray out(dataAt + qsizetype(bound), Qt::Uninitialized);
    if (out.isNull())
        throw Error(QStringLiteral("内存不足，无法压缩页面图像"));
    std::memcpy(out.data(), &h, sizeof h);
    if (tableBytes)
        std::memcpy(out.data() + sizeof h, table.constData(), size_t(tableBytes));

    // One compression context is reused for every band and freed on every exit, including the
    // throws.
    std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> cctx(ZSTD_createCCtx(), ZSTD_freeCCtx);
    if (!cctx)
        throw Error(QStringLiteral("内存不足，无法压缩页面图像"));
    qsizetype at = dataAt;
    for (int b = 0; b < h.bandCount; ++b) {
        const int rows = std::min(h.bandRows, h.height - b * h.bandRows);
        // Each frame is written into whatever room is left after the earlier frames.
        const size_t n =
            ZSTD_compressCCtx(cctx.get(), out.data() + at, size_t(out.size() - at),
                              image.constScanLine(b * h.bandRows), size_t(rows * h.bytesPerLine), kZstdLevel);
        if (ZSTD_isError(n))
            throw Error(
                QStringLiteral("页面图像压缩失败：%1").arg(QString::fromLatin1(ZSTD_getErrorName(n))));
        const qint64 size = qint64(n);
        // Slot b sits right after the colour table, so the decoder can find where every frame
        // starts without parsing any of them.
        std::memcpy(out.data() + sizesAt + b * qsizetype(sizeof size), &size, sizeof size);
        at += qsizetype(n);
    }
    // Cuts the worst-case buffer down to the bytes actually written.
    out.truncate(at);
    return out;
}

// Every header field is checked before it is used to size memory or compute offsets; any mismatch
// throws through damaged().
QImage decodeZstd(const QByteArray &data)
{
    PixelsHeader h{};
    if (data.size() < qsizetype(sizeof h))
        damaged();
    std::memcpy(&h, data.constData(), sizeof h);
    if (std::memcmp(h.magic, kPixelsMagic, 4) != 0 || h.version != kPixelsVersion)
        damaged();
    // colorCount is capped at 256, bandCount must be exactly what height and bandRows give, and
    // format must lie inside Qt's enum, leaving out Format_Invalid.
    if (h.width <= 0 || h.height <= 0 || h.colorCount < 0 || h.colorCount > 256 || h.bandRows <= 0 ||
        h.bandCount != (h.height + h.bandRows - 1) / h.bandRows || h.format <= QImage::Format_Invalid ||
        h.format >= QImage::NImageFormats)
        damaged();
    const qsizetype tableBytes = qsizetype(h.colorCount) * qsizetype(sizeof(QRgb));
    const qsizetype sizesAt = qsizetype(sizeof h) + tableBytes;
    const qsizetype dataAt = sizesAt + qsizetype(h.bandCount) * qsizetype(sizeof(qint64));
    if (data.size() < dataAt)
        damaged();
    // offsets[0] is dataAt and each next entry adds one frame size. The last entry must equal the
    // data's size, so the frames fill the rest exactly, with no gap and no trailing bytes.
    std::vector<qint64> offsets(size_t(h.bandCount) + 1, dataAt);
    for (int b = 0; b < h.bandCount; ++b) {
        qint64 size = 0;
        std::memcpy(&size, data.constData() + sizesAt + b * qsizetype(sizeof size), sizeof size);
        // Bounding each size by the data size keeps the running sum from overflowing before the
        // final check.
        if (size <= 0 || size > data.size())
            damaged();
        offsets[size_t(b) + 1] = offsets[size_t(b)] + size;
    }
    if (offsets.back() != data.size())
        damaged();

    QImage image(h.width, h.height, QImage::Format(h.format));
    if (image.isNull())
        throw Error(QStringLiteral("内存不足，无法读取页面图像"));
    // Frames decompress straight into image.bits() at b × bandRows × bytesPerLine, so the line
    // width recorded at encode time must match this QImage's.
    if (image.bytesPerLine() != h.bytesPerLine)
        damaged();
    if (h.colorCount) {
        QList<QRgb> table(h.colorCount);
        std::memcpy(table.data(), data.constData() + sizeof h, size_t(tableBytes));
        image.setColorTable(table);
    }
    uchar *bits = image.bits();
    auto decodeBands = [&](int first, int last) {
        // Each call builds its own context, so the two halves can run at the same time; failing to
        // create one counts as damage.
        std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> dctx(ZSTD_createDCtx(), ZSTD_freeDCtx);
        if (!dctx)
            return false;
        for (int b = first; b < last; ++b) {
            const int rows = std::min(h.bandRows, h.height - b * h.bandRows);
            const size_t want = size_t(qint64(rows) * h.bytesPerLine);
            const size_t got = ZSTD_decompressDCtx(dctx.get(), bits + qint64(b) * h.bandRows * h.bytesPerLine,
                                                   want, data.constData() + offsets[size_t(b)],
                                                   size_t(offsets[size_t(b) + 1] - offsets[size_t(b)]));
            // A frame that yields fewer bytes than its rows need is damage too, not a partial
            // image.
            if (ZSTD_isError(got) || got != want)
                return false;
        }
        return true;
    };
    bool ok;
    // Above 8 MiB the bands are split between a second thread and this one. With the 13-band
    // example, half is 6: the async task decodes bands 0–5 and this thread decodes 6–12. The bands
    // write disjoint rows, so no locking is needed.
    if (image.sizeInBytes() >= kParallelDecodeBytes && h.bandCount >= 2) {
        const int half = h.bandCount / 2;
        auto first = std::async(std::launch::async, decodeBands, 0, half);
        const bool second = decodeBands(half, h.bandCount);
        // first.get() is evaluated first, so the worker is always joined, even when this thread's
        // half failed.
        ok = first.get() && second;
    } else {
        ok = decodeBands(0, h.bandCount);
    }
    if (!ok)
        damaged();
    return image;
}

// --- Tiff: Group 4 for new black-and-white pixels ----------------------------------------

bool isPageMono(const QImage &image)
{
    // Only Format_Mono with the page's colour table counts; other one-bit images take the zstd
    // path.
    return image.format() == QImage::Format_Mono && image.colorTable() == monoColorTable();
}

// The rows are packed to (w + 7) / 8 bytes without Qt's line padding: width 2481 gives 311 bytes.
// The inversion also flips the padding bits of each row's last byte.
QByteArray encodeGroup4(const QImage &mono)
{
    const int w = mono.width();
    const int h = mono.height();
    const qsizetype rowBytes = (qsizetype(w) + 7) / 8;
    // Group 4 codes runs best with white as 0: the page convention has white as 1.
    std::vector<uchar> rows(size_t(rowBytes * h));
    for (int y = 0; y < h; ++y) {
        const uchar *src = mono.constScanLine(y);
        uchar *dst = rows.data() + y * rowBytes;
        for (qsizetype i = 0; i < rowBytes; ++i)
            dst[i] = uchar(~src[i]);
    }
    tiffio::MemoryFile file;
    file.data.reserve(rowBytes * h / 8 + 1024);
    tiffio::ErrorSink sink;
    TIFF *tif = tiffio::openMemory(&file, "w", &sink);
    if (!tif)
        throw Error(QStringLiteral("页面图像压缩失败：%1").arg(sink.text()));
    // The && chain stops at the first field that fails. MINISWHITE tells readers that 0 is white,
    // which matches the inversion. ROWSPERSTRIP = h makes a single strip, so strip 0 holds the
    // whole page.
    bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(w)) &&
              TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(h)) &&
              TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1) && TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1) &&
              TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4) &&
              TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE) &&
              TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(h));
    ok = ok && TIFFWriteEncodedStrip(tif, 0, rows.data(), tmsize_t(rows.size())) >= 0 &&
         TIFFWriteDirectory(tif);
    // Closed on success and on failure alike, before any throw; the sink then holds libtiff's
    // messages for the error text.
    TIFFClose(tif);
    if (!ok)
        throw Error(QStringLiteral("页面图像压缩失败：%1").arg(sink.text()));
    return std::move(file.data);
}

// Only the first page of the stored TIFF is read; a failure throws the reader's own error text as
// the damage reason.
QImage decodeTiff(const QByteArray &data)
{
    auto reader = TiffReader::fromData(data);
    QImage image;
    IOParams params;
    if (reader->pageCount() < 1 || !reader->readPage(0, image, params))
        damaged(reader->lastError());
    return image;
}

// decodeStored calls this with the default, empty QSize; decodeStoredReduced passes its requested
// size on to the reader.
QImage decodeJpeg(const QByteArray &data, QSize atLeast = QSize())
{
    JpegReader reader(data);
    QImage image;
    if (!reader.read(image, atLeast))
        damaged(reader.lastError());
    return image;
}

// --- JPEG-coded TIFF strips and tiles at a reduced scale ---------------------------------

bool refuse(QString *why, const QString &text)
{
    if (why)
        *why = text;
    return false;
}

// Maps TIFF YCbCr subsampling factors to TurboJPEG constants; any other pair gives -1, which makes
// the page refused.
int tjSubsamplingOf(uint16_t h, uint16_t v)
{
    if (h == 1 && v == 1)
        return TJSAMP_444;
    if (h == 2 && v == 1)
        return TJSAMP_422;
    if (h == 2 && v == 2)
        return TJSAMP_420;
    if (h == 1 && v == 2)
        return TJSAMP_440;
    if (h == 4 && v == 1)
        return TJSAMP_411;
    return -1;
}

// Closes the TIFF on every return path of decodeTiffJpegReduced.
struct TiffHandle {
    TIFF *tif = nullptr;
    ~TiffHandle()
    {
        if (tif)
            TIFFClose(tif);
    }
};

// Destroys the decompressor on every return path; `h` stays null when TurboJPEG could not make
// one.
struct TjDecoder {
    tjhandle h = tjInitDecompress();
    ~TjDecoder()
    {
        if (h)
            tjDestroy(h);
    }
};

} // namespace

// Decodes a JPEG-compressed TIFF page piece by piece at 1/2, 1/4 or 1/8 scale without a full
// decode. Any other kind of page, or a mismatch anywhere, returns false with a reason so the
// caller can fall back to a full decode.
bool decodeTiffJpegReduced(const QByteArray &tiff, QSize atLeast, QImage &image, QSize *fullSize,
                           QString *why)
{
    tiffio::MemoryFile file;
    file.data = tiff;
    tiffio::ErrorSink sink;
    TiffHandle handle;
    handle.tif = tiffio::openMemory(&file, "r", &sink);
    TIFF *tif = handle.tif;
    if (!tif)
        return refuse(why, sink.text());
    uint16_t compression = 0, photometric = 0, bps = 0, spp = 0, planar = 0,
             orientation = ORIENTATION_TOPLEFT;
    uint32_t width = 0, height = 0;
    // Width, height and photometric are read without defaults, so when they are missing they stay
    // 0. A zero size is refused below, and photometric 0 matches none of the three accepted cases.
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    // An out-of-range orientation is treated as top-left rather than refused.
    if (orientation < ORIENTATION_TOPLEFT || orientation > ORIENTATION_LEFTBOT)
        orientation = ORIENTATION_TOPLEFT;
    if (compression != COMPRESSION_JPEG || bps != 8 || planar != PLANARCONFIG_CONTIG || width == 0 ||
        height == 0)
        return refuse(why, QStringLiteral("不是可缩小解码的 JPEG 页面"));
    // Multiplied in qint64 so the pixel cap check cannot overflow.
    if (qint64(width) * height > TiffReader::kDefaultMaxPixels)
        return refuse(why, QStringLiteral("页面过大"));

    int pixelFormat = TJPF_RGB, colourspace = TJCS_YCbCr, subsampling = -1;
    if (photometric == PHOTOMETRIC_YCBCR && spp == 3) {
        uint16_t sh = 2, sv = 2;
        // Left at 2 by 2 when the tag cannot be read.
        TIFFGetFieldDefaulted(tif, TIFFTAG_YCBCRSUBSAMPLING, &sh, &sv);
        subsampling = tjSubsamplingOf(sh, sv);
    } else if (photometric == PHOTOMETRIC_RGB && spp == 3) {
        colourspace = TJCS_RGB;
        subsampling = TJSAMP_444;
    } else if (photometric == PHOTOMETRIC_MINISBLACK && spp == 1) {
        pixelFormat = TJPF_GRAY;
        colourspace = TJCS_GRAY;
        subsampling = TJSAMP_GRAY;
    }
    if (subsampling < 0)
        return refuse(why, QStringLiteral("不是可缩小解码的 JPEG 页面"));

    const bool tiled = TIFFIsTiled(tif);
    uint32_t pieceW = width, pieceH = 0;
    if (tiled) {
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &pieceW);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &pieceH);
        if (pieceW == 0 || pieceH == 0)
            return refuse(why, QStringLiteral("瓦片尺寸为零"));
    } else {
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &pieceH);
        // A RowsPerStrip of 0 becomes 1, and a value larger than the height means one strip
        // holding the whole page.
        pieceH = std::clamp<uint32_t>(pieceH, 1, height);
    }

    // The strongest reduction whose strips or tiles still meet at whole pixels and whose
    // result covers what is asked.
    int denom = 0;
    // Pieces must start on output pixels, because oy = y0 / denom is exact only then; a single
    // strip is always aligned. For example, with 16-row strips, a 2550 × 3300 page and atLeast 600
    // × 800: 1/8 gives 319 × 413, which is too small, so 1/4 gives 638 × 825 and denom is 4.
    for (int d : {8, 4, 2}) {
        const bool aligned = tiled ? pieceW % uint32_t(d) == 0 && pieceH % uint32_t(d) == 0
                                   : pieceH % uint32_t(d) == 0 || pieceH >= height;
        const QSize scaled =
            uprightSize(QSize(int((width + d - 1) / d), int((height + d - 1) / d)), orientation);
        if (aligned && scaled.width() >= atLeast.width() && scaled.height() >= atLeast.height()) {
            denom = d;
            break;
        }
    }
    if (denom == 0)
        return refuse(why, QStringLiteral("没有合适的缩小比例"));
    const tjscalingfactor factor{1, denom};
    // TJSCALED rounds up, matching the (width + d − 1) / d used in the choice above.
    const int outW = TJSCALED(int(width), factor);
    const int outH = TJSCALED(int(height), factor);
    QImage out(outW, outH, pixelFormat == TJPF_GRAY ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    if (out.isNull())
        return refuse(why, QStringLiteral("内存不足"));
    const int pixelBytes = pixelFormat == TJPF_GRAY ? 1 : 3;

    // Abbreviated strips take their tables from the JPEGTables tag: the tables without
    // their end marker, then the strip without its start marker, make one whole stream.
    QByteArray prefix;
    {
        uint32_t count = 0;
        void *tables = nullptr;
        if (TIFFGetField(tif, TIFFTAG_JPEGTABLES, &count, &tables) && count >= 4 && tables) {
            prefix = QByteArray(static_cast<const char *>(tables), qsizetype(count));
            // The tables must begin with the JPEG start-of-image marker; the end marker is dropped
            // only when it is present.
            if (uchar(prefix[0]) != 0xFF || uchar(prefix[1]) != 0xD8)
                return refuse(why, QStringLiteral("JPEG 表无效"));
            if (uchar(prefix[prefix.size() - 2]) == 0xFF && uchar(prefix[prefix.size() - 1]) == 0xD9)
                prefix.chop(2);
        }
    }

    TjDecoder tj;
    if (!tj.h)
        return refuse(why, QStringLiteral("JPEG 解码器无法启动"));
    // The file must hold at least as many pieces as the grid needs. For example, width 2550 with
    // 256-pixel tiles gives across = 10.
    const uint32_t pieces = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    const uint32_t across = tiled ? (width + pieceW - 1) / pieceW : 1;
    const uint32_t expected =
        tiled ? across * ((height + pieceH - 1) / pieceH) : (height + pieceH - 1) / pieceH;
    if (pieces < expected)
        return refuse(why, QStringLiteral("条带数目不足"));
    QByteArray stream;
    std::vector<uchar> tile;
    for (uint32_t i = 0; i < expected; ++i) {
        // At least 4 bytes, so the start marker can be checked, and never more than the whole
        // file.
        const tmsize_t size = tmsize_t(TIFFGetStrileByteCount(tif, i));
        if (size < 4 || size > file.data.size())
            return refuse(why, QStringLiteral("第 %1 块数据缺失").arg(i + 1));
        stream.resize(prefix.size() + size);
        std::memcpy(stream.data(), prefix.constData(), size_t(prefix.size()));
        char *raw = stream.data() + prefix.size();
        const tmsize_t got = tiled ? TIFFReadRawTile(tif, i, raw, size) : TIFFReadRawStrip(tif, i, raw, size);
        // Every piece must begin with its own start marker, whether or not tables come before it.
        if (got != size || uchar(raw[0]) != 0xFF || uchar(raw[1]) != 0xD8)
            return refuse(why, QStringLiteral("第 %1 块数据无法读取").arg(i + 1));
        if (!prefix.isEmpty())
            stream.remove(prefix.size(), 2); // the strip's own start marker
        const auto *bytes = reinterpret_cast<const uchar *>(stream.constData());
        const ulong length = ulong(stream.size());

        // Tiles are numbered row by row, `across` to a row; strips are stacked, each `pieceH` rows
        // below the one before.
        const uint32_t x0 = tiled ? (i % across) * pieceW : 0;
        const uint32_t y0 = tiled ? (i / across) * pieceH : i * pieceH;
        const int expectW = int(pieceW);
        // Only the last strip is shorter than RowsPerStrip. Tiles are coded at full size even at
        // the page's edges and are clipped when copied.
        const int expectH = int(tiled ? pieceH : std::min(pieceH, height - y0));
        int w = 0, h = 0, samp = 0, cs = 0;
        if (tjDecompressHeader3(tj.h, bytes, length, &w, &h, &samp, &cs) != 0)
            return refuse(why, QString::fromLocal8Bit(tjGetErrorStr2(tj.h)));
        // The piece's own header must agree with the page in size, sampling and colour space, or
        // its pixels would land wrongly or in the wrong format.
        if (w != expectW || h != expectH || samp != subsampling || cs != colourspace)
            return refuse(why, QStringLiteral("第 %1 块的 JPEG 数据与页面不符").arg(i + 1));
        const int sw = TJSCALED(w, factor);
        const int sh = TJSCALED(h, factor);
        // These offsets are exact because the alignment chosen above makes x0 and y0 multiples of
        // denom.
        const int ox = int(x0) / denom;
        const int oy = int(y0) / denom;
        if (!tiled) {
            if (oy + sh > outH)
                return refuse(why, QStringLiteral("条带超出页面"));
            // A strip is as wide as the page, so it decodes straight into the output rows, using
            // the image's line width as the pitch.
            if (tjDecompress2(tj.h, bytes, length, out.scanLine(oy), sw, int(out.bytesPerLine()), sh,
                              pixelFormat, TJFLAG_LIMITSCANS) != 0)
                return refuse(why, QString::fromLocal8Bit(tjGetErrorStr2(tj.h)));
            continue;
        }
        // Tiles go through a scratch buffer, because edge tiles reach beyond the page and are
        // clipped by cols and rows.
        tile.resize(size_t(sw) * size_t(sh) * size_t(pixelBytes));
        if (tjDecompress2(tj.h, bytes, length, tile.data(), sw, sw * pixelBytes, sh, pixelFormat,
                          TJFLAG_LIMITSCANS) != 0)
            return refuse(why, QString::fromLocal8Bit(tjGetErrorStr2(tj.h)));
        const int cols = std::min(sw, outW - ox);
        const int rows = std::min(sh, outH - oy);
        for (int r = 0; r < rows; ++r)
            std::memcpy(out.scanLine(oy + r) + qsizetype(ox) * pixelBytes,
                        tile.data() + qsizetype(r) * sw * pixelBytes, size_t(cols) * size_t(pixelBytes));
    }
    // Orientation is applied once, at the end; fullSize is reported upright too, from the unscaled
    // dimensions.
    image = uprightImage(out, orientation);
    if (fullSize)
        *fullSize = uprightSize(QSize(int(width), int(height)), orientation);
    return true;
}

// Maps each coding to a file suffix; None gives an empty string.
QString storedSuffix(StoredCoding coding)
{
    switch (coding) {
    case StoredCoding::Pixels:
        return QStringLiteral("zst");
    case StoredCoding::Tiff:
        return QStringLiteral("tif");
    case StoredCoding::Jpeg:
        return QStringLiteral("jpg");
    case StoredCoding::None:
        break;
    }
    return QString();
}

// The inverse of storedSuffix, with an exact, case-sensitive match; any other suffix gives None.
StoredCoding storedCodingOfSuffix(const QString &suffix)
{
    for (StoredCoding c : {StoredCoding::Pixels, StoredCoding::Tiff, StoredCoding::Jpeg}) {
        if (suffix == storedSuffix(c))
            return c;
    }
    return StoredCoding::None;
}

// A null image gives None, the page's mono format gives Tiff, and everything else gives Pixels.
StoredCoding pixelCoding(const QImage &image)
{
    if (image.isNull())
        return StoredCoding::None;
    return isPageMono(image) ? StoredCoding::Tiff : StoredCoding::Pixels;
}

// A null image gives a default CodedImage rather than a throw.
CodedImage encodePixels(const QImage &image)
{
    switch (pixelCoding(image)) {
    case StoredCoding::Tiff:
        return {StoredCoding::Tiff, encodeGroup4(image)};
    case StoredCoding::Pixels:
        return {StoredCoding::Pixels, encodeZstd(image)};
    default:
        return {};
    }
}

// The decoders throw Error on damaged data; None gives a null image.
QImage decodeStored(StoredCoding coding, const QByteArray &data)
{
    switch (coding) {
    case StoredCoding::Pixels:
        return decodeZstd(data);
    case StoredCoding::Tiff:
        return decodeTiff(data);
    case StoredCoding::Jpeg:
        return decodeJpeg(data);
    case StoredCoding::None:
        break;
    }
    return QImage();
}

// An invalid or empty atLeast means a full decode. For TIFF, the reduced path refuses pages that
// are not JPEG-compressed, such as the Group 4 pages this file writes, and those fall through to a
// full decode shrunk by coveringFactor.
QImage decodeStoredReduced(StoredCoding coding, const QByteArray &data, QSize atLeast)
{
    if (!atLeast.isValid() || atLeast.isEmpty())
        return decodeStored(coding, data);
    if (coding == StoredCoding::Jpeg)
        return decodeJpeg(data, atLeast);
    if (coding == StoredCoding::Tiff) {
        QImage reduced;
        if (decodeTiffJpegReduced(data, atLeast, reduced))
            return reduced;
    }
    const QImage full = decodeStored(coding, data);
    return reduceByFactor(full, coveringFactor(full.size(), atLeast));
}

} // namespace dz

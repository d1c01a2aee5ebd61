/*
 * Encodes page images for storage and decodes them again, either fully or at a reduced scale. Mono
 * pages with the page colour table become Group 4 TIFF; every other image becomes a Pixels file. A
 * Pixels file holds a PixelsHeader, the colour table, a Band table and zstd frames of whole rows,
 * interleaved by eight for large images so that decodeZstdReduced decompresses only the rows it
 * keeps. readPixelsLayout validates such a file before any decode allocates for it, and
 * inTwoHalves shares frame or strip decoding between two threads. JPEG-coded TIFF strips or tiles
 * are decoded at 1/2, 1/4 or 1/8 with TurboJPEG, and storedAsJpeg passes stored JPEG data to
 * joinJpegBands without decoding pixels.
 */
#include "core/store/PageCodec.h"

#include "core/common/Error.h"
#include "core/common/TurboJpeg.h"
#include "core/page/PageImage.h"
#include "core/readers/JpegReader.h"
#include "core/readers/Orientation.h"
#include "core/readers/TiffReader.h"
#include "core/store/JpegJoin.h"
#include "core/store/Thumbnail.h"
#include "core/tiff/TiffIo.h"

#include <zstd.h>

#include <cstring>
#include <future>
#include <memory>
#include <vector>

namespace dz
{

namespace
{

// --- Pixels: the image's description, then zstd frames of whole rows --------------------
//
// Rows are stored interleaved: every kInterleave-th row (row r, r + 8, r + 16, ...) goes
// into frames of its own. A reduced decode at 1/2, 1/4 or 1/8 then decompresses only the
// rows it keeps, instead of the whole page; a full decode puts every row in its place.

constexpr char kPixelsMagic[4] = {'D', 'Z', 'P', 'X'};
// readPixelsLayout rejects any other version.
constexpr quint32 kPixelsVersion = 1;
// zstd's fastest regular level: about 200 MB/s on a noisy colour scan here, half the size.
constexpr int kZstdLevel = 1;
// Rows go into frames of about this many bytes, so that decoding can share them out.
constexpr qint64 kBandBytes = 2 << 20;
// Below this a second thread costs more than it saves, and interleaving gains nothing.
constexpr qint64 kParallelDecodeBytes = 8 << 20;
constexpr qint64 kInterleaveBytes = 1 << 20;
constexpr int kInterleave = 8;
// A JPEG-coded page this large is decoded on two threads when the caller allows it.
constexpr quint64 kParallelJpegPixels = 2'000'000;
// No page the program makes is larger than what its readers accept.
constexpr qint64 kMaxStoredPixels = TiffReader::kDefaultMaxPixels;

// Copied to and from the file with memcpy as raw bytes, so this struct's layout and the host's
// byte order are the file format. The colour table and then bandCount Band records follow it.
struct PixelsHeader {
    char magic[4];
    quint32 version;
    qint32 format;
    qint32 width;
    qint32 height;
    qint32 colorCount;
    qint64 bytesPerLine;
    qint32 interleave; // 1 or kInterleave
    qint32 bandCount;
};

// One frame: `rows` rows of residue `residue`, starting with the residue's row `first`
// (image row residue + first * interleave).
struct Band {
    qint32 residue;
    qint32 first;
    qint32 rows;
    qint32 reserved;
    // Compressed byte count of the frame. Frames lie back to back after the band table, in the
    // order of the table.
    qint64 size;
};

[[noreturn]] void damaged(const QString &why = QString())
{
    throw Error(why.isEmpty() ? QStringLiteral("页面图像文件已损坏")
                              : QStringLiteral("页面图像文件已损坏（%1）").arg(why));
}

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
    // e.g. a 1000 x 1000 RGB888 page (3,000,000 bytes) is interleaved, while a 500 x 500 one
    // (750,000 bytes) is not.
    h.interleave = image.sizeInBytes() >= kInterleaveBytes ? kInterleave : 1;
    // Rows per frame so that a frame holds about kBandBytes, e.g. 2,097,152 / 3000 = 699 rows of a
    // 1000-pixel RGB888 page. The result is at least 1 and at most the height.
    const int bandRows =
        int(std::clamp<qint64>(kBandBytes / std::max<qint64>(1, h.bytesPerLine), 1, h.height));
    std::vector<Band> bands;
    // Frames are grouped by residue 0..interleave-1, and each residue is cut into runs of
    // bandRows. decodeZstdReduced relies on this order.
    for (int r = 0; r < h.interleave && r < h.height; ++r) {
        // e.g. height 1000 with interleave 8: residue 0 holds rows 0, 8, ..., 992 and residue 7
        // holds rows 7, ..., 999, each (1000 - r + 7) / 8 = 125 rows.
        const int rowsOfResidue = (h.height - r + h.interleave - 1) / h.interleave;
        for (int first = 0; first < rowsOfResidue; first += bandRows)
            bands.push_back({r, first, std::min(bandRows, rowsOfResidue - first), 0, 0});
    }
    h.bandCount = qint32(bands.size());

    const qsizetype tableBytes = table.size() * qsizetype(sizeof(QRgb));
    const qsizetype bandsAt = qsizetype(sizeof h) + tableBytes;
    const qsizetype dataAt = bandsAt + qsizetype(bands.size() * sizeof(Band));
    // Room for ZSTD_compressBound of the whole image plus 64 bytes per frame; truncate trims the
    // unused tail at the end.
    const size_t bound = ZSTD_compressBound(size_t(image.sizeInBytes())) + bands.size() * 64;
    QByteArray out(dataAt + qsizetype(bound), Qt::Uninitialized);
    if (out.isNull())
        throw Error(QStringLiteral("内存不足，无法压缩页面图像"));
    std::memcpy(out.data(), &h, sizeof h);
    if (tableBytes)
        std::memcpy(out.data() + sizeof h, table.constData(), size_t(tableBytes));

    std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> cctx(ZSTD_createCCtx(), ZSTD_freeCCtx);
    if (!cctx)
        throw Error(QStringLiteral("内存不足，无法压缩页面图像"));
    // Scratch that gathers one frame's interleaved rows into consecutive memory before
    // compressing.
    std::vector<uchar> rows(size_t(bandRows) * size_t(h.bytesPerLine));
    qsizetype at = dataAt;
    for (Band &band : bands) {
        const uchar *src = image.constBits();
        if (h.interleave > 1) {
            for (int i = 0; i < band.rows; ++i)
                std::memcpy(rows.data() + qsizetype(i) * h.bytesPerLine,
                            image.constScanLine(band.residue + (band.first + i) * h.interleave),
                            size_t(h.bytesPerLine));
            src = rows.data();
        } else {
            // Without interleave, a frame's rows are already consecutive in the image, with the
            // image's own bytesPerLine as stride.
            src = image.constScanLine(band.first);
        }
        const size_t n = ZSTD_compressCCtx(cctx.get(), out.data() + at, size_t(out.size() - at), src,
                                           size_t(qint64(band.rows) * h.bytesPerLine), kZstdLevel);
        if (ZSTD_isError(n))
            throw Error(
                QStringLiteral("页面图像压缩失败：%1").arg(QString::fromLatin1(ZSTD_getErrorName(n))));
        band.size = qint64(n);
        at += qsizetype(n);
    }
    // The band table is written last because each frame's size is known only after it is
    // compressed.
    std::memcpy(out.data() + bandsAt, bands.data(), bands.size() * sizeof(Band));
    out.truncate(at);
    return out;
}

// The header and frame table of a Pixels file, checked against each other and the data.
struct PixelsLayout {
    PixelsHeader h{};
    QList<QRgb> table;
    std::vector<Band> bands;
    std::vector<qint64> offsets; // of each frame's data
};

PixelsLayout readPixelsLayout(const QByteArray &data)
{
    PixelsLayout l;
    PixelsHeader &h = l.h;
    if (data.size() < qsizetype(sizeof h))
        damaged();
    std::memcpy(&h, data.constData(), sizeof h);
    if (std::memcmp(h.magic, kPixelsMagic, 4) != 0 || h.version != kPixelsVersion)
        damaged();
    // Bounds every header field before any arithmetic uses it. bandCount cannot exceed height,
    // since every frame holds at least one row.
    if (h.width <= 0 || h.height <= 0 || h.colorCount < 0 || h.colorCount > 256 ||
        (h.interleave != 1 && h.interleave != kInterleave) || h.bandCount <= 0 || h.bandCount > h.height ||
        h.format <= QImage::Format_Invalid || h.format >= QImage::NImageFormats || h.bytesPerLine <= 0)
        damaged();
    // Every decode trusts the row length: it must be the one the image's own width and
    // format give, or a decode reads and writes past its rows.
    const QImage::Format format = QImage::Format(h.format);
    const int bits = QImage::toPixelFormat(format).bitsPerPixel();
    // The row length must be the 32-bit-aligned one, e.g. width 1001 in RGB888 at 24 bits gives
    // (24024 + 31) / 32 * 4 = 3004.
    if (bits <= 0 || qint64(h.width) * h.height > kMaxStoredPixels ||
        h.bytesPerLine != (qint64(h.width) * bits + 31) / 32 * 4)
        damaged();
    const bool indexed = format == QImage::Format_Mono || format == QImage::Format_MonoLSB ||
                         format == QImage::Format_Indexed8;
    // Indexed formats may hold up to 2^bits colours (2 for Mono, 256 for Indexed8); every other
    // format must have none.
    if (indexed ? h.colorCount > (1 << std::min(bits, 8)) : h.colorCount != 0)
        damaged();
    const qsizetype tableBytes = qsizetype(h.colorCount) * qsizetype(sizeof(QRgb));
    const qsizetype bandsAt = qsizetype(sizeof h) + tableBytes;
    const qsizetype dataAt = bandsAt + qsizetype(h.bandCount) * qsizetype(sizeof(Band));
    if (data.size() < dataAt)
        damaged();
    l.table.resize(h.colorCount);
    if (tableBytes)
        std::memcpy(l.table.data(), data.constData() + sizeof h, size_t(tableBytes));
    l.bands.resize(size_t(h.bandCount));
    std::memcpy(l.bands.data(), data.constData() + bandsAt, l.bands.size() * sizeof(Band));
    qint64 at = dataAt;
    qint64 rows = 0;
    for (const Band &b : l.bands) {
        if (b.residue < 0 || b.residue >= h.interleave || b.residue >= h.height)
            damaged();
        const int rowsOfResidue = (h.height - b.residue + h.interleave - 1) / h.interleave;
        // Each frame must stay within its residue's rows and within the bytes that remain.
        if (b.first < 0 || b.rows <= 0 || qint64(b.first) + b.rows > rowsOfResidue || b.size <= 0 ||
            b.size > data.size() - at)
            damaged();
        // Each frame says what it holds: exactly its rows, before anything is allocated for
        // the page.
        if (ZSTD_getFrameContentSize(data.constData() + at, size_t(b.size)) !=
            static_cast<unsigned long long>(qint64(b.rows) * h.bytesPerLine))
            damaged();
        l.offsets.push_back(at);
        at += b.size;
        rows += b.rows;
    }
    // Frames must use the data exactly to its end, and their rows must add up to the height.
    if (at != data.size() || rows != h.height)
        damaged();
    return l;
}

// Runs work(first, last) over [0, n): on two threads, half each, when `parallel` and there
// is more than one item, else on this one. True when every part succeeded.
template <typename Work> bool inTwoHalves(size_t n, bool parallel, Work work)
{
    // Small or serial work runs entirely on the calling thread.
    if (!parallel || n < 2)
        return work(size_t(0), n);
    // The first half runs on a new thread while this thread does the second. Capturing by
    // reference holds because get() waits for the thread before returning.
    auto half = std::async(std::launch::async, [&] { return work(size_t(0), n / 2); });
    const bool second = work(n / 2, n);
    return half.get() && second;
}

// Decompresses the frames [first, last) whose band `wanted` accepts. A band goes straight
// to into(band) when that gives a place for its rows (they lie one after the other there);
// otherwise it goes to a scratch buffer and row y of the image to take(row, y).
template <typename Wanted, typename Into, typename Take>
bool decodeBands(const QByteArray &data, const PixelsLayout &l, size_t first, size_t last, Wanted wanted,
                 Into into, Take take)
{
    // Each call has its own decompression context, so the two halves share none.
    std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> dctx(ZSTD_createDCtx(), ZSTD_freeDCtx);
    if (!dctx)
        return false;
    const qint64 bpl = l.h.bytesPerLine;
    std::vector<uchar> rows;
    for (size_t i = first; i < last; ++i) {
        const Band &b = l.bands[i];
        if (!wanted(b))
            continue;
        const size_t want = size_t(qint64(b.rows) * bpl);
        // A null from into means the frame's rows are scattered in the image and must pass through
        // scratch.
        uchar *target = into(b);
        if (!target) {
            rows.resize(want);
            target = rows.data();
        }
        const size_t got =
            ZSTD_decompressDCtx(dctx.get(), target, want, data.constData() + l.offsets[i], size_t(b.size));
        // A frame that does not decompress to exactly its rows' bytes fails the whole decode.
        if (ZSTD_isError(got) || got != want)
            return false;
        if (target == rows.data()) {
            for (int r = 0; r < b.rows; ++r)
                take(rows.data() + qsizetype(r) * bpl, b.residue + (b.first + r) * l.h.interleave);
        }
    }
    return true;
}

QImage decodeZstd(const QByteArray &data)
{
    const PixelsLayout l = readPixelsLayout(data);
    // A null image here is taken as an allocation failure.
    QImage image(l.h.width, l.h.height, QImage::Format(l.h.format));
    if (image.isNull())
        throw Error(QStringLiteral("内存不足，无法读取页面图像"));
    // The header's row length was checked against the formula; this checks it against the real
    // QImage, since every copy below uses bpl as the stride.
    if (image.bytesPerLine() != l.h.bytesPerLine)
        damaged();
    if (!l.table.isEmpty())
        image.setColorTable(l.table);
    uchar *bits = image.bits();
    const qint64 bpl = l.h.bytesPerLine;
    auto all = [](const Band &) { return true; };
    // Rows that are not interleaved lie in the image as they do in the frame.
    auto into = [&](const Band &b) -> uchar * {
        // e.g. a frame whose first is 699 goes straight to bits + 699 * bpl.
        return l.h.interleave == 1 ? bits + b.first * bpl : nullptr;
    };
    auto take = [&](const uchar *row, int y) { std::memcpy(bits + y * bpl, row, size_t(bpl)); };
    // Two threads only when the image holds at least 8 MiB.
    const bool ok = inTwoHalves(
        l.bands.size(), image.sizeInBytes() >= kParallelDecodeBytes,
        [&](size_t first, size_t last) { return decodeBands(data, l, first, last, all, into, take); });
    if (!ok)
        damaged();
    return image;
}

// Every factor-th pixel of every factor-th row (factor 2, 4 or 8): only the frames of the
// rows kept are decompressed. (width / factor) x ceil(height / factor). Colour and grey
// pages only; a null image for the rest (the caller decodes in full).
QImage decodeZstdReduced(const QByteArray &data, QSize atLeast)
{
    const PixelsLayout l = readPixelsLayout(data);
    const QImage::Format format = QImage::Format(l.h.format);
    // Only interleaved RGB888 or Grayscale8 files qualify; a null image sends the caller to a full
    // decode.
    if (l.h.interleave != kInterleave ||
        (format != QImage::Format_RGB888 && format != QImage::Format_Grayscale8))
        return QImage();
    int factor = 0;
    // The largest factor whose result still covers atLeast. e.g. 4000 x 3000 asked for 600 x 400:
    // 8 gives 500 wide, too narrow, so 4 gives 1000 x 750.
    for (int f : {8, 4, 2}) {
        if (l.h.width / f >= atLeast.width() && (l.h.height + f - 1) / f >= atLeast.height()) {
            factor = f;
            break;
        }
    }
    if (factor == 0)
        return QImage();
    const int pixel = format == QImage::Format_Grayscale8 ? 1 : 3;
    QImage out(std::max(1, l.h.width / factor), (l.h.height + factor - 1) / factor, format);
    if (out.isNull())
        return QImage();
    // Each kept row is decompressed into a scratch row of its own thread and sampled from
    // there into its place.
    const qint64 bpl = l.h.bytesPerLine;
    const int outW = out.width();
    // Residue r keeps rows r, r + 8, ..., which are all multiples of factor exactly when r is. So
    // factor 8 keeps residue 0, factor 4 keeps 0 and 4, factor 2 keeps 0, 2, 4, 6, and other
    // frames are never decompressed.
    auto kept = [&](const Band &b) { return b.residue % factor == 0; };
    // Always scratch: each kept row is sampled into its own output row, not placed as it is.
    auto scratch = [](const Band &) -> uchar * { return nullptr; };
    // Image row y goes to output row y / factor, which is exact since y is a multiple of factor;
    // output pixel x is source pixel x * factor.
    auto sampleRow = [&](const uchar *src, int y) {
        uchar *dst = out.scanLine(y / factor);
        for (int x = 0; x < outW; ++x)
            std::memcpy(dst + x * pixel, src + qsizetype(x) * factor * pixel, size_t(pixel));
    };
    // Frames are in residue order: halves of the list hold the kept residues evenly.
    const bool ok = inTwoHalves(l.bands.size(), qint64(out.height()) * bpl >= kParallelDecodeBytes / 2,
                                [&](size_t first, size_t last) {
                                    // The halves write different output rows, since every kept
                                    // image row maps to its own y / factor.
                                    return decodeBands(data, l, first, last, kept, scratch, sampleRow);
                                });
    if (!ok)
        damaged();
    return out;
}

// --- Tiff: Group 4 for new black-and-white pixels ----------------------------------------

bool isPageMono(const QImage &image)
{
    // Only Mono images with exactly the page colour table count as black and white; any other Mono
    // image is stored with zstd.
    return image.format() == QImage::Format_Mono && image.colorTable() == monoColorTable();
}

QByteArray encodeGroup4(const QImage &mono)
{
    const int w = mono.width();
    const int h = mono.height();
    // Packed row length without QImage's 32-bit padding, e.g. width 1001 gives 126 bytes.
    const qsizetype rowBytes = (qsizetype(w) + 7) / 8;
    // Group 4 codes runs best with white as 0: the page convention has white as 1.
    std::vector<uchar> rows(size_t(rowBytes * h));
    // Rows are repacked at rowBytes and inverted, so 0 means white as MINISWHITE below declares.
    for (int y = 0; y < h; ++y) {
        const uchar *src = mono.constScanLine(y);
        uchar *dst = rows.data() + y * rowBytes;
        for (qsizetype i = 0; i < rowBytes; ++i)
            dst[i] = uchar(~src[i]);
    }
    tiffio::MemoryFile file;
    // A capacity hint only: an eighth of the raw rows plus 1024 bytes.
    file.data.reserve(rowBytes * h / 8 + 1024);
    tiffio::ErrorSink sink;
    tiffio::TiffHandle handle(tiffio::openMemory(&file, "w", &sink));
    TIFF *tif = handle.get();
    if (!tif)
        throw Error(QStringLiteral("页面图像压缩失败：%1").arg(sink.text()));
    // One strip holds every row; all the fields must be accepted before the strip is written.
    bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(w)) &&
              TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(h)) &&
              TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1) && TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1) &&
              TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4) &&
              TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE) &&
              TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(h));
    ok = ok && TIFFWriteEncodedStrip(tif, 0, rows.data(), tmsize_t(rows.size())) >= 0 &&
         TIFFWriteDirectory(tif);
    handle.reset(); // closing writes what libtiff still holds
    if (!ok)
        throw Error(QStringLiteral("页面图像压缩失败：%1").arg(sink.text()));
    return std::move(file.data);
}

QImage decodeTiff(const QByteArray &data)
{
    auto reader = TiffReader::fromData(data);
    QImage image;
    IOParams params;
    // Only page 0 is read; an empty file or a failed read throws with the reader's message.
    if (reader->pageCount() < 1 || !reader->readPage(0, image, params))
        damaged(reader->lastError());
    return image;
}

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

// The fields of a TIFF page that decide whether and how its JPEG data can be used as it is.
struct JpegTiffFields {
    uint16_t compression = 0, photometric = 0, bps = 0, spp = 0, planar = 0,
             orientation = ORIENTATION_TOPLEFT;
    uint32_t width = 0, height = 0;
};

// Defaulted fields take libtiff's defaults when absent. Photometric, width and height keep
// JpegTiffFields' zeros when missing, and both callers refuse those.
JpegTiffFields jpegTiffFields(TIFF *tif)
{
    JpegTiffFields f;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &f.compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &f.bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &f.spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &f.planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &f.orientation);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &f.photometric);
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &f.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &f.height);
    return f;
}

// Maps TIFF's YCbCr subsampling pair to a TurboJPEG constant, or -1 for a pair outside this table.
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

} // namespace

// Decodes page 0 of a JPEG-coded TIFF at 1/2, 1/4 or 1/8 straight from its strips or tiles. It
// returns the upright image, or false with a reason in why when the page does not qualify.
bool decodeTiffJpegReduced(const QByteArray &tiff, QSize atLeast, QImage &image, QSize *fullSize,
                           QString *why, bool twoThreads)
{
    tiffio::MemoryFile file;
    file.data = tiff;
    tiffio::ErrorSink sink;
    const tiffio::TiffHandle handle(tiffio::openMemory(&file, "r", &sink));
    TIFF *tif = handle.get();
    if (!tif)
        return refuse(why, sink.text());
    const JpegTiffFields fields = jpegTiffFields(tif);
    const uint16_t compression = fields.compression, photometric = fields.photometric, bps = fields.bps,
                   spp = fields.spp, planar = fields.planar;
    const uint32_t width = fields.width, height = fields.height;
    uint16_t orientation = fields.orientation;
    // An out-of-range orientation tag is taken as top-left instead of refusing the page.
    if (orientation < ORIENTATION_TOPLEFT || orientation > ORIENTATION_LEFTBOT)
        orientation = ORIENTATION_TOPLEFT;
    if (compression != COMPRESSION_JPEG || bps != 8 || planar != PLANARCONFIG_CONTIG || width == 0 ||
        height == 0)
        return refuse(why, QStringLiteral("不是可缩小解码的 JPEG 页面"));
    if (qint64(width) * height > TiffReader::kDefaultMaxPixels)
        return refuse(why, QStringLiteral("页面过大"));

    int pixelFormat = TJPF_RGB, colourspace = TJCS_YCbCr, subsampling = -1;
    if (photometric == PHOTOMETRIC_YCBCR && spp == 3) {
        uint16_t sh = 2, sv = 2;
        // Defaults to 2 x 2 when the tag is absent.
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
        // A missing or oversized RowsPerStrip becomes a single strip of the whole height.
        pieceH = std::clamp<uint32_t>(pieceH, 1, height);
    }

    // The strongest reduction whose strips or tiles still meet at whole pixels and whose
    // result covers what is asked.
    int denom = 0;
    for (int d : {8, 4, 2}) {
        // Each piece's origin must divide by d so that scaled pieces meet exactly, e.g. 16-row
        // strips allow 8, while 12-row strips allow only 4. A single strip is always aligned.
        const bool aligned = tiled ? pieceW % uint32_t(d) == 0 && pieceH % uint32_t(d) == 0
                                   : pieceH % uint32_t(d) == 0 || pieceH >= height;
        // Compared after orientation, since atLeast is upright.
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
    // TJSCALED rounds up, e.g. 1001 at 1/8 gives 126.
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
            if (uchar(prefix[0]) != 0xFF || uchar(prefix[1]) != 0xD8)
                return refuse(why, QStringLiteral("JPEG 表无效"));
            // The tables' end marker is dropped so that the strip's data can follow in the same
            // stream.
            if (uchar(prefix[prefix.size() - 2]) == 0xFF && uchar(prefix[prefix.size() - 1]) == 0xD9)
                prefix.chop(2);
        }
    }

    const uint32_t pieces = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    const uint32_t across = tiled ? (width + pieceW - 1) / pieceW : 1;
    // Pieces needed to cover the page, e.g. 1000 rows in 300-row strips need (1000 + 299) / 300 =
    // 4.
    const uint32_t expected =
        tiled ? across * ((height + pieceH - 1) / pieceH) : (height + pieceH - 1) / pieceH;
    if (pieces < expected)
        return refuse(why, QStringLiteral("条带数目不足"));
    // Where each strip or tile lies in the file, so that several threads can decode them
    // without going through the one libtiff handle.
    std::vector<std::pair<qint64, qint64>> spans(expected);
    for (uint32_t i = 0; i < expected; ++i) {
        const quint64 at = TIFFGetStrileOffset(tif, i);
        const quint64 size = TIFFGetStrileByteCount(tif, i);
        // Each piece must be at least 4 bytes and lie inside the file before any thread reads it.
        if (size < 4 || at > quint64(tiff.size()) || size > quint64(tiff.size()) - at)
            return refuse(why, QStringLiteral("第 %1 块数据缺失").arg(i + 1));
        spans[i] = {qint64(at), qint64(size)};
    }

    auto decodePieces = [&](uint32_t first, uint32_t last, QString &error) {
        // Each thread has its own TurboJPEG handle.
        const TurboJpeg tj(TurboJpeg::Decompress);
        if (!tj) {
            error = QStringLiteral("JPEG 解码器无法启动");
            return false;
        }
        QByteArray stream;
        std::vector<uchar> tile;
        for (uint32_t i = first; i < last; ++i) {
            const char *raw = tiff.constData() + spans[i].first;
            const qsizetype size = qsizetype(spans[i].second);
            if (uchar(raw[0]) != 0xFF || uchar(raw[1]) != 0xD8) {
                error = QStringLiteral("第 %1 块数据无法读取").arg(i + 1);
                return false;
            }
            // The strip's own start marker goes when the tables stand in front.
            stream = prefix.isEmpty() ? QByteArray::fromRawData(raw, size)
                                      : prefix + QByteArray(raw + 2, size - 2);
            // When tables are present, stream holds the joined copy; otherwise it only refers to
            // the piece inside tiff.
            const auto *bytes = reinterpret_cast<const uchar *>(stream.constData());
            const ulong length = ulong(stream.size());

            const uint32_t x0 = tiled ? (i % across) * pieceW : 0;
            const uint32_t y0 = tiled ? (i / across) * pieceH : i * pieceH;
            const int expectW = int(pieceW);
            // The last strip may be shorter, e.g. 1000 rows at 300 per strip leaves 100 for strip
            // 3.
            const int expectH = int(tiled ? pieceH : std::min(pieceH, height - y0));
            int w = 0, h = 0, samp = 0, cs = 0;
            if (tjDecompressHeader3(tj.get(), bytes, length, &w, &h, &samp, &cs) != 0) {
                error = QString::fromLocal8Bit(tjGetErrorStr2(tj.get()));
                return false;
            }
            // Every piece must match the page's size, subsampling and colour space, since out was
            // laid out from those fields.
            if (w != expectW || h != expectH || samp != subsampling || cs != colourspace) {
                error = QStringLiteral("第 %1 块的 JPEG 数据与页面不符").arg(i + 1);
                return false;
            }
            const int sw = TJSCALED(w, factor);
            const int sh = TJSCALED(h, factor);
            // Exact because denom divides the piece size, e.g. strip 3 of 300-row strips at 1/4
            // starts at output row 900 / 4 = 225.
            const int ox = int(x0) / denom;
            const int oy = int(y0) / denom;
            if (!tiled) {
                if (oy + sh > outH) {
                    error = QStringLiteral("条带超出页面");
                    return false;
                }
                // A strip spans the full width, so it decodes straight into out's rows using out's
                // stride.
                if (tjDecompress2(tj.get(), bytes, length, out.scanLine(oy), sw, int(out.bytesPerLine()), sh,
                                  pixelFormat, TJFLAG_LIMITSCANS) != 0) {
                    error = QString::fromLocal8Bit(tjGetErrorStr2(tj.get()));
                    return false;
                }
                continue;
            }
            // Tiles go through scratch because edge tiles reach past the page.
            tile.resize(size_t(sw) * size_t(sh) * size_t(pixelBytes));
            if (tjDecompress2(tj.get(), bytes, length, tile.data(), sw, sw * pixelBytes, sh, pixelFormat,
                              TJFLAG_LIMITSCANS) != 0) {
                error = QString::fromLocal8Bit(tjGetErrorStr2(tj.get()));
                return false;
            }
            // Edge tiles are clipped, e.g. width 1000 in 256-pixel tiles at 1/8: the last tile
            // starts at output column 96, and its 32 columns are cut to 125 - 96 = 29.
            const int cols = std::min(sw, outW - ox);
            const int rows = std::min(sh, outH - oy);
            for (int r = 0; r < rows; ++r)
                std::memcpy(out.scanLine(oy + r) + qsizetype(ox) * pixelBytes,
                            tile.data() + qsizetype(r) * sw * pixelBytes, size_t(cols) * size_t(pixelBytes));
        }
        return true;
    };
    // One error slot per half, so the two threads never write the same string; the first half's
    // error is reported first.
    QString errors[2];
    // Two threads only when the caller allows it, with at least 4 pieces and 2,000,000 pixels.
    const bool parallel = twoThreads && expected >= 4 && quint64(width) * height >= kParallelJpegPixels;
    const bool ok = inTwoHalves(expected, parallel, [&](size_t first, size_t last) {
        return decodePieces(uint32_t(first), uint32_t(last), errors[first == 0 ? 0 : 1]);
    });
    const QString &error = errors[0].isEmpty() ? errors[1] : errors[0];
    if (!ok)
        return refuse(why, error);
    // Pieces are placed in stored orientation, so the whole image is turned upright only once
    // every piece is in.
    image = uprightImage(out, orientation);
    if (fullSize)
        *fullSize = uprightSize(QSize(int(width), int(height)), orientation);
    return true;
}

// Makes a JPEG at quality from stored JPEG data without decoding pixels. False tells the caller to
// code the page from its pixels instead.
bool storedAsJpeg(StoredCoding coding, const QByteArray &data, int quality, QByteArray &jpeg)
{
    if (coding == StoredCoding::Jpeg) {
        JpegReader reader(data);
        // Grey, rotated and oversized JPEGs are refused, since joinJpegBands takes only upright
        // three-component YCbCr.
        if (!reader.readHeader() || reader.isGrey() || reader.orientation() != 1 || reader.isTooLarge())
            return false;
        // A whole JPEG file passes as a single band covering every row.
        return joinJpegBands(QByteArray(), {{data, 0, reader.size().height()}}, reader.size(), quality, jpeg);
    }
    if (coding != StoredCoding::Tiff)
        return false;
    tiffio::MemoryFile file;
    file.data = data;
    tiffio::ErrorSink sink;
    const tiffio::TiffHandle handle(tiffio::openMemory(&file, "r", &sink));
    TIFF *tif = handle.get();
    if (!tif || TIFFIsTiled(tif))
        return false;
    const JpegTiffFields f = jpegTiffFields(tif);
    const uint32_t width = f.width, height = f.height;
    uint32_t rps = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rps);
    // Only stripped, top-left, 8-bit, three-sample YCbCr JPEG TIFFs within the pixel limit
    // qualify.
    if (f.compression != COMPRESSION_JPEG || f.photometric != PHOTOMETRIC_YCBCR || f.bps != 8 || f.spp != 3 ||
        f.planar != PLANARCONFIG_CONTIG || f.orientation != ORIENTATION_TOPLEFT || width == 0 ||
        height == 0 || qint64(width) * height > TiffReader::kDefaultMaxPixels)
        return false;
    rps = std::clamp<uint32_t>(rps, 1, height);
    const uint32_t strips = (height + rps - 1) / rps;
    if (TIFFNumberOfStrips(tif) < strips)
        return false;
    QByteArray tables;
    uint32_t count = 0;
    void *tableData = nullptr;
    // The tables are passed whole, end marker included, because joinJpegBands reads them as a
    // tables-only stream.
    if (TIFFGetField(tif, TIFFTAG_JPEGTABLES, &count, &tableData) && count > 0 && tableData)
        tables = QByteArray(static_cast<const char *>(tableData), qsizetype(count));
    std::vector<JpegBand> bands;
    bands.reserve(strips);
    for (uint32_t i = 0; i < strips; ++i) {
        const quint64 at = TIFFGetStrileOffset(tif, i);
        const quint64 size = TIFFGetStrileByteCount(tif, i);
        if (size < 4 || at > quint64(data.size()) || size > quint64(data.size()) - at)
            return false;
        // e.g. rps 300: strip 3 starts at row 900 and holds min(300, 100) = 100 rows.
        const int top = int(i * rps);
        // fromRawData refers into data without copying; data outlives the joinJpegBands call.
        bands.push_back({QByteArray::fromRawData(data.constData() + at, qsizetype(size)), top,
                         int(std::min(rps, height - uint32_t(top)))});
    }
    return joinJpegBands(tables, bands, QSize(int(width), int(height)), quality, jpeg);
}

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

StoredCoding storedCodingOfSuffix(const QString &suffix)
{
    // The inverse of storedSuffix; any other suffix gives None.
    for (StoredCoding c : {StoredCoding::Pixels, StoredCoding::Tiff, StoredCoding::Jpeg}) {
        if (suffix == storedSuffix(c))
            return c;
    }
    return StoredCoding::None;
}

StoredCoding pixelCoding(const QImage &image)
{
    if (image.isNull())
        return StoredCoding::None;
    // Black-and-white pages go to Group 4 TIFF, and every other non-null image goes to zstd.
    return isPageMono(image) ? StoredCoding::Tiff : StoredCoding::Pixels;
}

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

QImage decodeStoredReduced(StoredCoding coding, const QByteArray &data, QSize atLeast, QSize &fullSize,
                           QImage::Format &fullFormat)
{
    QImage reduced;
    switch (coding) {
    case StoredCoding::Pixels: {
        // The full size and format come from the validated header, even when the reduced decode
        // falls back to a full one.
        const PixelsLayout l = readPixelsLayout(data);
        fullSize = QSize(l.h.width, l.h.height);
        fullFormat = QImage::Format(l.h.format);
        // Calls the three-argument overload, which tries the interleaved reduction first.
        reduced = decodeStoredReduced(coding, data, atLeast);
        break;
    }
    case StoredCoding::Jpeg: {
        JpegReader reader(data);
        if (!reader.readHeader() || reader.isTooLarge())
            damaged(reader.lastError());
        if (!reader.read(reduced, atLeast))
            damaged(reader.lastError());
        fullSize = reader.size();
        fullFormat = reader.isGrey() ? QImage::Format_Grayscale8 : QImage::Format_RGB888;
        break;
    }
    case StoredCoding::Tiff: {
        // A reduced TIFF decode fills fullSize itself; otherwise the page is decoded in full and
        // shrunk afterwards.
        if (decodeTiffJpegReduced(data, atLeast, reduced, &fullSize, nullptr, true)) {
            fullFormat = reduced.format();
            break;
        }
        const QImage full = decodeTiff(data);
        fullSize = full.size();
        fullFormat = full.format();
        reduced = reduceByFactor(full, coveringFactor(full.size(), atLeast));
        break;
    }
    case StoredCoding::None:
        fullSize = QSize(0, 0);
        fullFormat = QImage::Format_Invalid;
        break;
    }
    return reduced;
}

QImage decodeStoredReduced(StoredCoding coding, const QByteArray &data, QSize atLeast)
{
    // An invalid or empty atLeast asks for a full decode.
    if (!atLeast.isValid() || atLeast.isEmpty())
        return decodeStored(coding, data);
    if (coding == StoredCoding::Jpeg)
        return decodeJpeg(data, atLeast);
    if (coding == StoredCoding::Tiff) {
        QImage reduced;
        if (decodeTiffJpegReduced(data, atLeast, reduced, nullptr, nullptr, true))
            return reduced;
    }
    if (coding == StoredCoding::Pixels) {
        QImage reduced = decodeZstdReduced(data, atLeast);
        if (!reduced.isNull())
            return reduced;
    }
    // Every reduced path that declined ends here: a full decode, then reduction by the covering
    // factor.
    const QImage full = decodeStored(coding, data);
    return reduceByFactor(full, coveringFactor(full.size(), atLeast));
}

} // namespace dz

/*
 * Reads the pages of a TIFF file on disk, or of a TIFF buffer held in memory, either as upright
 * page images (Format_Mono, Format_Grayscale8 or Format_RGB888) or as the page's own coded data
 * copied out unchanged. Each read moves libtiff onto the page's directory, then describeCurrent
 * checks size, samples and codec and fills the IOParams. readCurrent takes a direct path when it
 * can: BandDecoder pulls strips or tiles into interleaved rows and Converter turns them into image
 * rows. Any other page goes through libtiff's RGBA interface in bounded bands. Private holds the
 * handle, the directory libtiff is on, the pixel cap and the last error, which always includes the
 * libtiff messages gathered during the current read.
 */
#include "core/readers/TiffReader.h"

#include "core/common/Error.h"
#include "core/page/PageImage.h"
#include "core/readers/Orientation.h"
#include "core/tiff/TiffIo.h"
#include "core/tiff/TiffPageCopy.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace dz
{

namespace
{

// Largest band the colour fallback decodes at once.
constexpr quint64 kMaxRgbaBandBytes = 64ULL * 1024 * 1024;
// Most samples per pixel a page may have (CMYK with alpha and spares); more is a broken file.
constexpr int kMaxSamplesPerPixel = 8;
// Bytes per pixel of the deepest layout read (16-bit samples, kMaxSamplesPerPixel of them).
constexpr qint64 kMaxBytesPerPixel = 2 * kMaxSamplesPerPixel;

// Group 3 has a single compression code; whether its rows are 1D or 2D is a flag in GROUP3OPTIONS,
// which is why this needs the handle. If that tag is absent, options stays 0 and the page counts
// as 1D.
TiffCompression compressionOf(TIFF *tif, uint16_t code)
{
    switch (code) {
    case COMPRESSION_NONE:
        return TiffCompression::Uncompressed;
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
        return TiffCompression::CCITT1D;
    case COMPRESSION_CCITTFAX3: {
        uint32_t options = 0;
        TIFFGetField(tif, TIFFTAG_GROUP3OPTIONS, &options);
        return (options & GROUP3OPT_2DENCODING) ? TiffCompression::G3Fax2D : TiffCompression::G3Fax1D;
    }
    case COMPRESSION_CCITTFAX4:
        return TiffCompression::G4Fax;
    case COMPRESSION_LZW:
        return TiffCompression::LZW;
    case COMPRESSION_OJPEG:
        return TiffCompression::OldJPEG;
    case COMPRESSION_JPEG:
        return TiffCompression::JPEG;
    case COMPRESSION_PACKBITS:
        return TiffCompression::PackBits;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
        return TiffCompression::Deflate;
    default:
        return TiffCompression::Unknown;
    }
}

// Every code not listed here, RGB among them, maps to Photometric::RGB.
Photometric photometricOf(uint16_t code)
{
    switch (code) {
    case PHOTOMETRIC_MINISWHITE:
        return Photometric::MinIsWhite;
    case PHOTOMETRIC_MINISBLACK:
        return Photometric::MinIsBlack;
    case PHOTOMETRIC_PALETTE:
        return Photometric::Palette;
    case PHOTOMETRIC_SEPARATED:
        return Photometric::Separated;
    case PHOTOMETRIC_YCBCR:
        return Photometric::YCbCr;
    default:
        return Photometric::RGB;
    }
}

// Gives kDefaultDpi when the tag is missing or not finite, when the unit is neither inch nor
// centimetre, or when the result falls outside 2..1e6 dpi. Example: 118.11 per centimetre gives
// 118.11 × 2.54 = 299.9994, which rounds to 300.
int dpiOf(TIFF *tif, ttag_t tag, uint16_t unit)
{
    float value = 0;
    if (!TIFFGetField(tif, tag, &value) || !std::isfinite(value))
        return kDefaultDpi;
    double dpi = value;
    if (unit == RESUNIT_CENTIMETER)
        dpi *= 2.54;
    else if (unit != RESUNIT_INCH)
        return kDefaultDpi; // a bare aspect ratio says nothing about size
    if (dpi < 2 || dpi > 1e6)
        return kDefaultDpi;
    return int(std::lround(dpi));
}

// Why a page whose samples none of the decoders takes cannot be read.
QString unsupportedSamplesText(uint16_t bps, uint16_t sampleFormat, uint16_t photometric)
{
    QString kind;
    // The sample format picks the word first. Only unsigned, void or unknown formats fall through,
    // and then the photometric picks it.
    switch (sampleFormat) {
    case SAMPLEFORMAT_IEEEFP:
    case SAMPLEFORMAT_COMPLEXIEEEFP:
        kind = QStringLiteral("浮点");
        break;
    case SAMPLEFORMAT_INT:
    case SAMPLEFORMAT_COMPLEXINT:
        kind = QStringLiteral("有符号整数");
        break;
    default:
        switch (photometric) {
        case PHOTOMETRIC_MINISBLACK:
        case PHOTOMETRIC_MINISWHITE:
            kind = QStringLiteral("灰度");
            break;
        case PHOTOMETRIC_PALETTE:
            kind = QStringLiteral("调色板");
            break;
        case PHOTOMETRIC_SEPARATED:
            kind = QStringLiteral("CMYK");
            break;
        case PHOTOMETRIC_YCBCR:
            kind = QStringLiteral("YCbCr");
            break;
        default:
            kind = QStringLiteral("彩色");
            break;
        }
    }
    return QStringLiteral("不支持的采样格式：%1 位%2").arg(bps).arg(kind);
}

// Rounds a 16-bit sample to 8 bits. Example: 32768 gives (8355840 + 32767) / 65535 = 128, and
// 65535 gives 255. The largest intermediate, 16744192, fits in 32 bits.
inline uchar scale16(uint16_t v)
{
    return uchar((uint32_t(v) * 255 + 32767) / 65535);
}

// Associated alpha means the colour is already multiplied by alpha; unassociated means it is not.
enum class Alpha { None, Associated, Unassociated };

// Puts a colour sample over a white background. Premultiplied colour just gains the part alpha
// leaves uncovered (c + 255 − a, clamped). Straight colour is blended and rounded. Example with c
// = 0 and a = 128: the associated form gives 127, and the unassociated form gives (0 + 32385 +
// 127) / 255 = 127.
inline uchar overWhite(uint32_t c, uint32_t a, Alpha alpha)
{
    if (alpha == Alpha::Associated)
        return uchar(std::min<uint32_t>(255, c + 255 - a));
    return uchar((c * a + 255 * (255 - a) + 127) / 255);
}

// How a page's samples become pixels on the direct path.
enum class Kind { Bilevel, Grey, Palette, Rgb, Cmyk };

// describeCurrent fills the size, sample and photometric fields; readCurrent fills kind, separate,
// alpha, palette and rowBytes. BandDecoder and Converter keep a reference to it, so it must
// outlive both of them.
struct Layout {
    Kind kind = Kind::Rgb;
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t bps = 8;
    uint16_t spp = 1;
    uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    // True only for planar-separate pages with more than one sample per pixel.
    bool separate = false;
    Alpha alpha = Alpha::None;
    // Index within a pixel's samples where alpha sits; −1 when the page has no alpha.
    int alphaIndex = -1;
    quint64 rowBytes = 0; // one row with all samples interleaved
    // palette, scaled to 8 bits
    std::vector<QRgb> palette;
};

} // namespace

// State behind a reader. It is used by one read at a time, and libtiff's position on a directory
// is part of it.
struct TiffReader::Private {
    TIFF *tif = nullptr;
    QString name;
    // Owns the bytes behind an in-memory handle. ~TiffReader closes tif in its body, before this
    // member is destroyed.
    std::unique_ptr<tiffio::MemoryFile> memory;
    tiffio::ErrorSink sink;
    qint64 maxPixels = kDefaultMaxPixels;
    // Mutable because pageCount() counts lazily from a const method. It is −1 until counted, and
    // opened() sets it to 0 for a file that did not open.
    mutable int pages = -1;
    // Starts at 0 because opening a TIFF positions libtiff on the first directory.
    int current = 0; // directory libtiff is positioned on, -1 when unknown
    QString lastError;

    // Caps any single allocation libtiff makes at 16 bytes per allowed pixel, never below 16 MiB.
    // Example: a cap of 100,000,000 pixels allows 1.6 GB.
    tiffio::OpenLimits limits() const
    {
        return {.maxSingleAlloc = std::max<qint64>(maxPixels * kMaxBytesPerPixel, 16 * 1024 * 1024)};
    }

    // Our reason, with libtiff's own where it gave one.
    bool fail(const QString &why)
    {
        // Always returns false, so callers can end with return fail(...). The sink holds only what
        // libtiff reported since the read began, because readPage and copyPage clear it first.
        lastError = sink.empty() ? why : why + QStringLiteral("：") + sink.text();
        return false;
    }

    // Runs once, right after the open attempt. With no handle, the page count becomes 0, so
    // pageCount() and readPage never reach libtiff with a null handle. The reason then comes from
    // the sink, without the file-name prefix that libtiff puts first.
    void opened()
    {
        if (tif)
            return;
        pages = 0;
        // libtiff names the file first; the operator's message names it already.
        QString why = sink.text();
        const QString prefix = name + QStringLiteral(": ");
        if (why.startsWith(prefix))
            why.remove(0, prefix.size());
        lastError = why.isEmpty() ? QStringLiteral("不是 TIFF 文件")
                                  : QStringLiteral("不是可读的 TIFF 文件（%1）").arg(why);
    }

    bool seek(int index);
    bool describeCurrent(Layout &l, uint16_t &compression, uint16_t &planar, uint16_t &orientation,
                         IOParams &p);
    bool copyCurrent(QByteArray &tiff, IOParams &params);
    bool readCurrent(QImage &image, IOParams &params);
    bool readRgba(QImage &image, uint32_t w, uint32_t h, bool grey, bool bilevel);
};

// Both the path constructor and fromData start from this empty state.
TiffReader::TiffReader() : d(std::make_unique<Private>()) {}

TiffReader::TiffReader(const QString &path) : TiffReader()
{
    d->name = path;
    const QByteArray local = QFile::encodeName(path);
    // Non-blocking so that a named pipe cannot hang the open; only regular files are read.
    const int fd = ::open(local.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        throw Error(openErrorText(path, QString::fromLocal8Bit(std::strerror(errno))));
    struct stat st {
    };
    // If fstat fails, st stays zeroed, so S_ISDIR is false and the generic reason is used.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const QString reason = S_ISDIR(st.st_mode) ? QString::fromLocal8Bit(std::strerror(EISDIR))
                                                   : QStringLiteral("不是普通文件");
        ::close(fd);
        throw Error(openErrorText(path, reason));
    }
    // No memory mapping: a file shrinking under us must give a read error, not a signal.
    d->tif = tiffio::openFd(fd, path, "rm", &d->sink, d->limits());
    // The descriptor is closed here only when no handle was made from it.
    if (!d->tif)
        ::close(fd);
    d->opened();
}

// The cap is set before opening because limits() is read while the handle is made. A buffer that
// is no TIFF does not throw; the reader then has no pages and lastError() says why.
std::unique_ptr<TiffReader> TiffReader::fromData(QByteArray data, const QString &name, qint64 maxPixels)
{
    std::unique_ptr<TiffReader> reader(new TiffReader());
    reader->setMaxPixels(maxPixels);
    Private *d = reader->d.get();
    d->name = name;
    d->memory = std::make_unique<tiffio::MemoryFile>();
    // The buffer moves into the MemoryFile that Private owns, so it lives as long as the handle.
    d->memory->data = std::move(data);
    d->tif = tiffio::openMemory(d->memory.get(), "r", &d->sink, d->limits());
    d->opened();
    return reader;
}

TiffReader::~TiffReader()
{
    if (d->tif)
        TIFFClose(d->tif);
}

QString TiffReader::openErrorText(const QString &path, const QString &reason)
{
    return QStringLiteral("无法打开文件“%1”：%2").arg(path, reason);
}

// failedPage counts from 0. Example: 4 names page 5 and reports that 4 pages were read.
QString TiffReader::damagedPageText(const QString &path, int failedPage)
{
    return QStringLiteral("文件“%1”的第 %2 页已损坏，只读入了前 %3 页。")
        .arg(path, QString::number(failedPage + 1), QString::number(failedPage));
}

QString TiffReader::nothingReadText(const QString &path, const QString &reason)
{
    return QStringLiteral("无法读取文件“%1”：%2").arg(path, reason);
}

int TiffReader::pageCount() const
{
    if (d->pages < 0) {
        // libtiff stops at a directory it has seen before, so a cyclic chain ends.
        const tdir_t n = TIFFNumberOfDirectories(d->tif);
        // The count is capped at kMaxPages, so an index beyond that is always reported as missing.
        d->pages = int(std::min<tdir_t>(n, tdir_t(kMaxPages)));
    }
    return d->pages;
}

void TiffReader::setMaxPixels(qint64 pixels)
{
    // Clamped to at least 1. The open limits were fixed when the handle was made, so a later value
    // reaches only the per-page size checks and the band and copy caps.
    d->maxPixels = std::max<qint64>(1, pixels);
}

qint64 TiffReader::maxPixels() const
{
    return d->maxPixels;
}

QString TiffReader::lastError() const
{
    return d->lastError;
}

// image and params are assigned only after the whole page has decoded. A failed read leaves them
// as they were, with lastError() set.
bool TiffReader::readPage(int index, QImage &image, IOParams &params)
{
    d->sink.clear();
    if (index < 0 || index >= pageCount())
        return d->fail(QStringLiteral("没有第 %1 页").arg(index + 1));
    if (!d->seek(index))
        return false;
    return d->readCurrent(image, params);
}

// Goes through the same range check, seek and page checks as readPage, and hands out the coded
// data instead of pixels.
bool TiffReader::copyPage(int index, QByteArray &tiff, IOParams &params)
{
    d->sink.clear();
    if (index < 0 || index >= pageCount())
        return d->fail(QStringLiteral("没有第 %1 页").arg(index + 1));
    if (!d->seek(index))
        return false;
    return d->copyCurrent(tiff, params);
}

bool TiffReader::Private::seek(int index)
{
    // Example: with current 2, index 3 reads the next directory, while index 1 sets the directory
    // from the start of the chain.
    if (current == index)
        return true;
    // Reading on from the directory before is cheap; anything else walks the chain.
    const bool ok = (current >= 0 && index == current + 1) ? TIFFReadDirectory(tif) != 0
                                                           : TIFFSetDirectory(tif, tdir_t(index)) != 0;
    if (!ok) {
        // An unknown position forces TIFFSetDirectory on the next seek, because reading on from a
        // bad directory is not trusted to land on the right page.
        current = -1;
        return fail(QStringLiteral("第 %1 页的目录无法读取").arg(index + 1));
    }
    current = index;
    return true;
}

namespace
{

// Decodes a page band by band (a strip, or a row of tiles) into interleaved rows.
class BandDecoder
{
  public:
    // Call order is prepare, then setDirectTarget if wanted, then next until done(). The layout
    // must not change in between.
    BandDecoder(TIFF *tif, const Layout &layout) : m_tif(tif), m_l(layout) {}

    // Decodes the next band. data points at rows of rowBytes each, y0 and rows say which.
    bool next(const uchar *&data, uint32_t &y0, uint32_t &rows, QString &why);
    // byteCap bounds the tile buffer, the tile area and the band buffer before any of them is
    // allocated.
    bool prepare(QString &why, quint64 byteCap);
    bool done() const { return m_y >= m_l.height; }

    // Contiguous strips may be decoded straight into the destination rows.
    void setDirectTarget(uchar *bits, qsizetype bytesPerLine)
    {
        // Allowed only when a decoded strip has exactly the layout of the image rows. Example: an
        // RGB888 row 101 pixels wide is 303 bytes, but QImage pads it to 304, so the band buffer
        // is used instead. With a direct target, Converter sees src == dst and skips the copy.
        if (!m_tiled && !m_l.separate && quint64(bytesPerLine) == m_l.rowBytes)
            m_direct = bits;
    }

  private:
    bool readStrips(uint32_t rows, uchar *dst, QString &why);
    bool readTiles(uint32_t rows, uchar *dst, QString &why);

    TIFF *m_tif;
    const Layout &m_l;
    bool m_tiled = false;
    // Rows per band: the strip's rows, or the tile height clamped to the page height.
    uint32_t m_bandRows = 0;
    uint32_t m_tileW = 0;
    // Used to find a plane's strips when planes are stored separately: plane s starts at s ×
    // m_stripsPerPlane.
    uint32_t m_stripsPerPlane = 0;
    // First row of the next band.
    uint32_t m_y = 0;
    uchar *m_direct = nullptr;
    std::vector<uchar> m_band;
    std::vector<uchar> m_piece; // one tile or one plane strip
};

bool BandDecoder::prepare(QString &why, quint64 byteCap)
{
    m_tiled = TIFFIsTiled(m_tif);
    const int planes = m_l.separate ? m_l.spp : 1;
    if (m_tiled) {
        uint32_t tw = 0, th = 0;
        TIFFGetField(m_tif, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(m_tif, TIFFTAG_TILELENGTH, &th);
        if (tw == 0 || th == 0) {
            why = QStringLiteral("瓦片尺寸为零");
            return false;
        }
        const quint64 tileBytes = quint64(TIFFTileSize64(m_tif));
        if (tileBytes == 0 || tileBytes > byteCap || quint64(tw) * th > byteCap) {
            why = QStringLiteral("瓦片尺寸不合理");
            return false;
        }
        // Tiles are pasted at whole bytes.
        if ((quint64(tw) * (m_l.separate ? 1 : m_l.spp) * m_l.bps) % 8 != 0) {
            why = QStringLiteral("瓦片宽度不是整字节");
            return false;
        }
        const quint64 across = (quint64(m_l.width) + tw - 1) / tw;
        const quint64 down = (quint64(m_l.height) + th - 1) / th;
        // Example: a 1000×700 page in 256×256 tiles needs 4 × 3 = 12 tiles per plane.
        if (quint64(TIFFNumberOfTiles(m_tif)) < across * down * planes) {
            why = QStringLiteral("瓦片数目不足");
            return false;
        }
        m_tileW = tw;
        m_bandRows = std::min(th, m_l.height);
        m_piece.resize(size_t(tileBytes));
    } else {
        uint32_t rps = 0;
        TIFFGetFieldDefaulted(m_tif, TIFFTAG_ROWSPERSTRIP, &rps);
        // A missing, zero or oversized RowsPerStrip makes the whole page one strip.
        if (rps == 0 || rps > m_l.height)
            rps = m_l.height;
        m_bandRows = rps;
        // Example: height 1000 with 64 rows per strip gives 16 strips, the last holding 40 rows.
        m_stripsPerPlane = uint32_t((quint64(m_l.height) + rps - 1) / rps);
        if (quint64(TIFFNumberOfStrips(m_tif)) < quint64(m_stripsPerPlane) * planes) {
            why = QStringLiteral("条带数目不足");
            return false;
        }
        // Separate planes always have 8- or 16-bit samples here, because readCurrent sends
        // sub-byte separate pages to the RGBA path.
        if (m_l.separate)
            m_piece.resize(size_t(quint64(rps) * m_l.width * (m_l.bps / 8)));
    }
    if (quint64(m_bandRows) * m_l.rowBytes > byteCap) {
        why = QStringLiteral("页面数据过大");
        return false;
    }
    m_band.resize(size_t(quint64(m_bandRows) * m_l.rowBytes));
    return true;
}

bool BandDecoder::next(const uchar *&data, uint32_t &y0, uint32_t &rows, QString &why)
{
    y0 = m_y;
    // The last band may be short. Example: height 1000 with bands of 64 rows ends with y0 = 960
    // and 40 rows.
    rows = std::min(m_bandRows, m_l.height - m_y);
    // With a direct target, the band is decoded into the image at row y0. Otherwise the scratch
    // band is reused for every band.
    uchar *dst = m_direct ? m_direct + quint64(y0) * m_l.rowBytes : m_band.data();
    const bool ok = m_tiled ? readTiles(rows, dst, why) : readStrips(rows, dst, why);
    if (!ok)
        return false;
    data = dst;
    m_y += rows;
    return true;
}

// Spreads one plane's samples into every spp-th slot of the interleaved rows.
void interleave(const uchar *src, quint64 count, int bytesPerSample, int spp, int sample, uchar *dst)
{
    // Example: with 8-bit samples, spp 3 and sample 1, writing starts at byte 1 and puts one byte
    // into every third slot. A 16-bit sample moves as its two bytes.
    const quint64 step = quint64(spp) * bytesPerSample;
    uchar *out = dst + quint64(sample) * bytesPerSample;
    if (bytesPerSample == 1) {
        for (quint64 i = 0; i < count; ++i)
            out[i * step] = src[i];
    } else {
        for (quint64 i = 0; i < count; ++i)
            std::memcpy(out + i * step, src + i * 2, 2);
    }
}

bool BandDecoder::readStrips(uint32_t rows, uchar *dst, QString &why)
{
    // Each band is exactly one strip, so the row divided by the band height gives the strip index.
    const uint32_t strip = m_y / m_bandRows;
    if (!m_l.separate) {
        const tmsize_t want = tmsize_t(quint64(rows) * m_l.rowBytes);
        // A short decode counts as a failure, so no partially filled rows reach the image.
        if (TIFFReadEncodedStrip(m_tif, strip, dst, want) != want) {
            why = QStringLiteral("第 %1 条带无法解码").arg(strip + 1);
            return false;
        }
        return true;
    }
    const int bytes = m_l.bps / 8;
    const quint64 count = quint64(rows) * m_l.width;
    const tmsize_t want = tmsize_t(count * bytes);
    for (int s = 0; s < m_l.spp; ++s) {
        // Example: with 16 strips per plane, strip 5 of plane 2 is strip 37.
        const uint32_t index = uint32_t(s) * m_stripsPerPlane + strip;
        if (TIFFReadEncodedStrip(m_tif, index, m_piece.data(), want) != want) {
            why = QStringLiteral("第 %1 条带无法解码").arg(index + 1);
            return false;
        }
        interleave(m_piece.data(), count, bytes, m_l.spp, s, dst);
    }
    return true;
}

bool BandDecoder::readTiles(uint32_t rows, uchar *dst, QString &why)
{
    const tmsize_t tileBytes = tmsize_t(m_piece.size());
    const int planes = m_l.separate ? m_l.spp : 1;
    // Bytes per row inside one tile: a single plane's samples when planes are separate, otherwise
    // the interleaved pixels rounded up to whole bytes.
    const quint64 tileRowBytes =
        m_l.separate ? quint64(m_tileW) * (m_l.bps / 8) : (quint64(m_tileW) * m_l.spp * m_l.bps + 7) / 8;
    const int pixelBits = m_l.spp * m_l.bps;
    for (uint32_t x = 0; x < m_l.width; x += m_tileW) {
        const uint32_t cols = std::min(m_tileW, m_l.width - x);
        for (int s = 0; s < planes; ++s) {
            // The tile holding row m_y at column x, in plane s. Only the first `rows` rows of each
            // tile are used, so the tiles along the bottom contribute just the rows that lie on
            // the page.
            const uint32_t tile = TIFFComputeTile(m_tif, x, m_y, 0, uint16_t(s));
            if (TIFFReadEncodedTile(m_tif, tile, m_piece.data(), tileBytes) < 0) {
                why = QStringLiteral("第 %1 块瓦片无法解码").arg(tile + 1);
                return false;
            }
            for (uint32_t r = 0; r < rows; ++r) {
                const uchar *src = m_piece.data() + r * tileRowBytes;
                uchar *out = dst + quint64(r) * m_l.rowBytes;
                if (m_l.separate) {
                    const int bytes = m_l.bps / 8;
                    interleave(src, cols, bytes, m_l.spp, s, out + quint64(x) * m_l.spp * bytes);
                } else {
                    // The right-edge tile is clipped so its padding columns never run past the row
                    // end. Example: an 8-bit RGB page 1000 wide in 256-wide tiles has x = 768,
                    // starts at byte 2304 and copies min(696, 3000 − 2304) = 696 bytes.
                    const quint64 from = quint64(x) * pixelBits / 8;
                    const quint64 n =
                        std::min<quint64>((quint64(cols) * pixelBits + 7) / 8, m_l.rowBytes - from);
                    std::memcpy(out + from, src, size_t(n));
                }
            }
        }
    }
    return true;
}

// Turns interleaved sample rows into page-image rows.
class Converter
{
  public:
    // Writes straight into the image's bits at its own line stride. The image must already have
    // the size and format chosen for the layout's kind.
    Converter(const Layout &l, QImage &img) : m_l(l), m_bits(img.bits()), m_bpl(img.bytesPerLine()) {}

    void convert(const uchar *src, uint32_t y0, uint32_t rows)
    {
        for (uint32_t r = 0; r < rows; ++r)
            convertRow(src + quint64(r) * m_l.rowBytes, m_bits + qsizetype(y0 + r) * m_bpl);
    }

  private:
    // i counts samples within the row. Sub-byte samples are packed starting at the most
    // significant bit. Example: with 4 bits per sample, i = 3 is at bit 12, which is the low
    // nibble of byte 1.
    uint32_t sample(const uchar *row, quint64 i) const
    {
        if (m_l.bps == 16) {
            uint16_t v;
            std::memcpy(&v, row + i * 2, 2);
            return v;
        }
        if (m_l.bps == 8)
            return row[i];
        const quint64 bit = i * m_l.bps;
        const int shift = 8 - m_l.bps - int(bit % 8);
        return (row[bit / 8] >> shift) & ((1u << m_l.bps) - 1);
    }
    uchar sample8(const uchar *row, quint64 i) const
    {
        const uint32_t v = sample(row, i);
        switch (m_l.bps) {
        case 16:
            return scale16(uint16_t(v));
        case 8:
            return uchar(v);
        default:
            // Stretches a sub-byte sample to the full 0..255 range. Example: the 4-bit value 15
            // gives 255, and the 2-bit value 2 gives 170.
            return uchar(v * 255 / ((1u << m_l.bps) - 1));
        }
    }

    void convertRow(const uchar *src, uchar *dst) const;

    const Layout &m_l;
    uchar *m_bits;
    qsizetype m_bpl;
};

void Converter::convertRow(const uchar *src, uchar *dst) const
{
    const uint32_t w = m_l.width;
    const int spp = m_l.spp;
    switch (m_l.kind) {
    case Kind::Bilevel: {
        const quint64 n = (quint64(w) + 7) / 8;
        // Bits pass unchanged for MinIsBlack and are flipped for MinIsWhite, so the image bits
        // follow a single convention. A 1-bit palette is flipped when its entry 0 is the lighter
        // one.
        bool invert = m_l.photometric == PHOTOMETRIC_MINISWHITE;
        if (m_l.photometric == PHOTOMETRIC_PALETTE)
            invert = qGray(m_l.palette[0]) > qGray(m_l.palette[1]);
        if (invert) {
            for (quint64 i = 0; i < n; ++i)
                dst[i] = uchar(~src[i]);
        } else if (src != dst) {
            std::memcpy(dst, src, size_t(n));
        }
        return;
    }
    case Kind::Grey: {
        const bool invert = m_l.photometric == PHOTOMETRIC_MINISWHITE;
        // An 8-bit MinIsBlack row with a single sample is already Grayscale8. Other grey rows are
        // scaled, inverted if needed and put over white sample by sample. Extra samples that are
        // not alpha are skipped.
        if (m_l.bps == 8 && spp == 1 && !invert) {
            if (src != dst)
                std::memcpy(dst, src, w);
            return;
        }
        for (uint32_t x = 0; x < w; ++x) {
            uint32_t g = sample8(src, quint64(x) * spp);
            if (invert)
                g = 255 - g;
            if (m_l.alpha != Alpha::None)
                g = overWhite(g, sample8(src, quint64(x) * spp + m_l.alphaIndex), m_l.alpha);
            dst[x] = uchar(g);
        }
        return;
    }
    case Kind::Palette:
        for (uint32_t x = 0; x < w; ++x) {
            // The palette has 1 << bps entries, so every sample value indexes inside it.
            const QRgb c = m_l.palette[sample(src, x)];
            dst[x * 3] = uchar(qRed(c));
            dst[x * 3 + 1] = uchar(qGreen(c));
            dst[x * 3 + 2] = uchar(qBlue(c));
        }
        return;
    case Kind::Rgb:
        if (m_l.bps == 8 && spp == 3) {
            if (src != dst)
                std::memcpy(dst, src, quint64(w) * 3);
            return;
        }
        // Samples after the first three are skipped unless one of them is alpha. An opaque pixel
        // is copied without blending.
        for (uint32_t x = 0; x < w; ++x) {
            const quint64 i = quint64(x) * spp;
            uint32_t a = m_l.alpha != Alpha::None ? sample8(src, i + m_l.alphaIndex) : 255;
            for (int c = 0; c < 3; ++c) {
                const uint32_t v = sample8(src, i + c);
                dst[x * 3 + c] = a == 255 ? uchar(v) : overWhite(v, a, m_l.alpha);
            }
        }
        return;
    case Kind::Cmyk:
        for (uint32_t x = 0; x < w; ++x) {
            const quint64 i = quint64(x) * spp;
            // A simple ink-to-RGB conversion, with no colour management. Example: C 0, M 255, Y 0,
            // K 128 gives k = 127 and the RGB value (127, 0, 127).
            const uint32_t k = 255 - sample8(src, i + 3);
            const uint32_t a = m_l.alpha != Alpha::None ? sample8(src, i + m_l.alphaIndex) : 255;
            for (int c = 0; c < 3; ++c) {
                const uint32_t v = ((255 - sample8(src, i + c)) * k + 127) / 255;
                dst[x * 3 + c] = a == 255 ? uchar(v) : overWhite(v, a, m_l.alpha);
            }
        }
        return;
    }
}

} // namespace

// The checks every page must pass before its data is touched, and its parameters.
bool TiffReader::Private::describeCurrent(Layout &l, uint16_t &compression, uint16_t &planar,
                                          uint16_t &orientation, IOParams &p)
{
    // lastError is cleared up front, so a page that passes these checks does not still carry an
    // earlier page's reason.
    lastError.clear();
    compression = COMPRESSION_NONE;
    planar = PLANARCONFIG_CONTIG;
    orientation = ORIENTATION_TOPLEFT;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &l.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l.height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &l.photometric))
        l.photometric = l.spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISWHITE;
    if (orientation < ORIENTATION_TOPLEFT || orientation > ORIENTATION_LEFTBOT)
        orientation = ORIENTATION_TOPLEFT;

    if (l.width == 0 || l.height == 0)
        return fail(QStringLiteral("页面尺寸为零"));
    // The product is taken in 64 bits and checked before any allocation. Example: 70000 × 70000 is
    // 4.9 × 10^9 pixels.
    if (qint64(l.width) * qint64(l.height) > maxPixels)
        return fail(QStringLiteral("页面过大（%1 x %2）").arg(l.width).arg(l.height));
    if (l.bps == 0 || l.spp == 0 || l.spp > kMaxSamplesPerPixel)
        return fail(QStringLiteral("页面的采样格式无效"));
    if (!TIFFIsCODECConfigured(compression))
        return fail(QStringLiteral("不支持的压缩方式 %1").arg(compression));
    uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    // LogL and LogLuv pages skip the sample-format check. No direct kind matches them, so they are
    // always decoded through libtiff's RGBA interface.
    const bool logLuminance = l.photometric == PHOTOMETRIC_LOGL || l.photometric == PHOTOMETRIC_LOGLUV;
    const bool plainBits = l.bps == 1 || l.bps == 2 || l.bps == 4 || l.bps == 8 || l.bps == 16;
    if (!logLuminance &&
        ((sampleFormat != SAMPLEFORMAT_UINT && sampleFormat != SAMPLEFORMAT_VOID) || !plainBits))
        return fail(unsupportedSamplesText(l.bps, sampleFormat, l.photometric));

    // Built from scratch for each page. Callers pass it on only after the page has been read in
    // full.
    p = IOParams();
    p.BitsPerSample = l.bps;
    p.SamplesPerPixel = l.spp;
    p.DpiX = dpiOf(tif, TIFFTAG_XRESOLUTION, unit);
    p.DpiY = dpiOf(tif, TIFFTAG_YRESOLUTION, unit);
    p.TIFF_Compression = compressionOf(tif, compression);
    p.TIFF_PhotometInterpret = photometricOf(l.photometric);
    p.TIFF_PlanarConf = planar == PLANARCONFIG_SEPARATE ? 2 : 1;
    p.TIFF_Orientation = orientation;
    p.fileType = FileType::TIFF;
    p.fileName = name;
    return true;
}

bool TiffReader::Private::copyCurrent(QByteArray &tiff, IOParams &params)
{
    Layout l;
    uint16_t compression = 0, planar = 0, orientation = 0;
    IOParams p;
    if (!describeCurrent(l, compression, planar, orientation, p))
        return false;
    QString why;
    // The same cap as limits(), taken from the current maxPixels.
    const qint64 cap = std::max<qint64>(maxPixels * kMaxBytesPerPixel, 16 * 1024 * 1024);
    if (!tiffio::copyCurrentPage(tif, tiff, cap, &why))
        return fail(why);
    // params is assigned only after the copy has succeeded.
    params = p;
    return true;
}

bool TiffReader::Private::readCurrent(QImage &image, IOParams &params)
{
    Layout l;
    uint16_t compression = 0, planar = 0, orientation = 0;
    IOParams p;
    if (!describeCurrent(l, compression, planar, orientation, p))
        return false;

    uint16_t extraCount = 0;
    uint16_t *extraTypes = nullptr;
    TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes);
    uint16_t inkSet = INKSET_CMYK;
    TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkSet);

    const bool grey = l.photometric == PHOTOMETRIC_MINISBLACK || l.photometric == PHOTOMETRIC_MINISWHITE;
    const bool deep = l.bps == 8 || l.bps == 16;
    // Planar configuration matters only with more than one sample; a single-sample page is always
    // read as contiguous.
    l.separate = planar == PLANARCONFIG_SEPARATE && l.spp > 1;
    bool direct = true;
    int colourSamples = 3;
    // The order of these cases decides the kind; the first match wins. Any page that none of them
    // takes, or a separate page with sub-byte samples, is decoded through libtiff's RGBA
    // interface.
    if (grey && l.bps == 1 && l.spp == 1) {
        l.kind = Kind::Bilevel;
        colourSamples = 1;
    } else if (grey && (deep || ((l.bps == 2 || l.bps == 4) && l.spp == 1))) {
        l.kind = Kind::Grey;
        colourSamples = 1;
    } else if (l.photometric == PHOTOMETRIC_PALETTE && l.spp == 1 &&
               (l.bps == 1 || l.bps == 2 || l.bps == 4 || l.bps == 8)) {
        uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
        if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b))
            return fail(QStringLiteral("调色板缺失"));
        const int n = 1 << l.bps;
        // Some writers store 8-bit palette entries; a table without any value above 255 is one.
        bool eightBit = true;
        for (int i = 0; i < n; ++i)
            eightBit = eightBit && r[i] < 256 && g[i] < 256 && b[i] < 256;
        // Example: a table whose largest value is 255 is used as 8-bit values, while the 16-bit
        // entry 0xFFFF becomes 255.
        for (int i = 0; i < n; ++i) {
            l.palette.push_back(eightBit ? qRgb(r[i], g[i], b[i]) : qRgb(r[i] >> 8, g[i] >> 8, b[i] >> 8));
        }
        // A 1-bit palette is read as bilevel, and Converter then flips it when entry 0 is the
        // lighter one.
        l.kind = l.bps == 1 ? Kind::Bilevel : Kind::Palette;
        colourSamples = 1;
    } else if (l.photometric == PHOTOMETRIC_RGB && deep && l.spp >= 3) {
        l.kind = Kind::Rgb;
    } else if (l.photometric == PHOTOMETRIC_SEPARATED && inkSet == INKSET_CMYK && deep && l.spp >= 4) {
        l.kind = Kind::Cmyk;
        colourSamples = 4;
    } else if (l.photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG && l.bps == 8 &&
               l.spp == 3 && !l.separate) {
        // libjpeg converts to RGB and upsamples for us.
        if (!TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB))
            return fail(QStringLiteral("JPEG 颜色转换不可用"));
        l.kind = Kind::Rgb;
    } else {
        direct = false;
    }
    // interleave moves whole bytes only, so separate planes of 1, 2 or 4 bits cannot take the
    // direct path.
    if (l.separate && !deep)
        direct = false;

    if (direct && l.spp > colourSamples) {
        // Only the first extra sample is examined. Example: RGBA with ExtraSamples [2] has spp 4
        // and one extra sample, so index 3 is unassociated alpha.
        const int extraIndex = l.spp - extraCount; // first extra sample
        if (extraCount > 0 && extraIndex >= colourSamples && extraIndex < l.spp) {
            switch (extraTypes[0]) {
            case EXTRASAMPLE_ASSOCALPHA:
                l.alpha = Alpha::Associated;
                break;
            case EXTRASAMPLE_UNASSALPHA:
                l.alpha = Alpha::Unassociated;
                break;
            default:
                if (colourSamples == 3 && l.spp > 3)
                    l.alpha = Alpha::Associated; // what libtiff assumes, too
                break;
            }
            l.alphaIndex = extraIndex;
        } else if (extraCount == 0 && l.kind == Kind::Rgb && l.spp == 4) {
            l.alpha = Alpha::Associated;
            l.alphaIndex = 3;
        }
    }

    QImage img;
    if (direct) {
        l.rowBytes = (quint64(l.width) * l.spp * l.bps + 7) / 8;
        // libtiff's idea of a scanline must match the row length BandDecoder assumes; otherwise
        // strip decodes would not land row for row.
        if (!l.separate && quint64(TIFFScanlineSize64(tif)) != l.rowBytes)
            return fail(QStringLiteral("行长度与页面尺寸不符"));
        const QImage::Format format = l.kind == Kind::Bilevel ? QImage::Format_Mono
                                      : l.kind == Kind::Grey  ? QImage::Format_Grayscale8
                                                              : QImage::Format_RGB888;
        img = QImage(int(l.width), int(l.height), format);
        // QImage gives a null image when it cannot allocate or the size is too large.
        if (img.isNull())
            return fail(QStringLiteral("内存不足"));
        if (format == QImage::Format_Mono)
            img.setColorTable(monoColorTable());
        BandDecoder bands(tif, l);
        QString why;
        if (!bands.prepare(why, quint64(std::max<qint64>(maxPixels * kMaxBytesPerPixel, 1 << 24))))
            return fail(why);
        // When decoded bytes already equal image bytes, strips may decode straight into the image,
        // and Converter then has nothing to copy.
        const bool identity =
            (l.kind == Kind::Grey && l.bps == 8 && l.spp == 1 && l.photometric == PHOTOMETRIC_MINISBLACK) ||
            (l.kind == Kind::Rgb && l.bps == 8 && l.spp == 3);
        if (identity)
            bands.setDirectTarget(img.bits(), img.bytesPerLine());
        Converter convert(l, img);
        while (!bands.done()) {
            const uchar *data = nullptr;
            uint32_t y0 = 0, rows = 0;
            if (!bands.next(data, y0, rows, why))
                return fail(why);
            convert.convert(data, y0, rows);
        }
    } else if (!readRgba(img, l.width, l.height, grey, grey && l.bps == 1)) {
        return false;
    }

    // Both paths produce rows as stored, so orientation is applied once, here. A result that
    // isBlackWhite accepts is passed through normalizeMono.
    if (orientation != ORIENTATION_TOPLEFT) {
        img = uprightImage(img, orientation);
        if (isBlackWhite(img))
            img = normalizeMono(img);
    }
    // The caller's image and params change only here, after a full decode.
    image = img;
    params = p;
    return true;
}

bool TiffReader::Private::readRgba(QImage &image, uint32_t w, uint32_t h, bool grey, bool bilevel)
{
    char message[1024] = {};
    TIFFRGBAImage rgba{};
    if (!TIFFRGBAImageOK(tif, message) || !TIFFRGBAImageBegin(&rgba, tif, 0, message))
        return fail(QStringLiteral("不支持的页面格式（%1）").arg(QString::fromLocal8Bit(message)));
    // Ask for the rows as stored; the orientation is applied afterwards, like on the direct path.
    rgba.req_orientation = rgba.orientation;

    // The band follows the file's tile or strip height. It is then clamped to 1..h and limited so
    // the raster stays within kMaxRgbaBandBytes. Example: a page 10000 wide gives 67108864 / 40000
    // = 1677 rows per band.
    uint32_t band = 0;
    if (TIFFIsTiled(tif))
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &band);
    else
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &band);
    band = std::clamp<uint32_t>(band, 1, h);
    band = uint32_t(std::clamp<quint64>(band, 1, std::max<quint64>(1, kMaxRgbaBandBytes / (quint64(w) * 4))));

    QImage img(int(w), int(h),
               bilevel ? QImage::Format_Mono
               : grey  ? QImage::Format_Grayscale8
                       : QImage::Format_RGB888);
    if (img.isNull()) {
        TIFFRGBAImageEnd(&rgba);
        return fail(QStringLiteral("内存不足"));
    }
    if (bilevel)
        img.setColorTable(monoColorTable());
    std::vector<uint32_t> raster(size_t(quint64(w) * band));
    bool ok = true;
    for (uint32_t y0 = 0; y0 < h && ok; y0 += band) {
        const uint32_t rows = std::min(band, h - y0);
        rgba.row_offset = int(y0);
        rgba.col_offset = 0;
        if (!TIFFRGBAImageGet(&rgba, raster.data(), w, rows)) {
            ok = fail(QStringLiteral("页面无法解码"));
            break;
        }
        for (uint32_t r = 0; r < rows; ++r) {
            const uint32_t *src = raster.data() + quint64(r) * w;
            uchar *dst = img.scanLine(int(y0 + r));
            // The row starts all zero; pixels at or above 128 after compositing get their bit set,
            // so the threshold is mid-grey.
            if (bilevel)
                std::memset(dst, 0, (w + 7) / 8);
            for (uint32_t x = 0; x < w; ++x) {
                // libtiff delivers premultiplied alpha
                const uint32_t px = src[x];
                const uint32_t a = TIFFGetA(px);
                const auto over = [a](uint32_t c) { return uchar(std::min<uint32_t>(255, c + 255 - a)); };
                if (bilevel) {
                    if (over(TIFFGetR(px)) >= 128)
                        dst[x / 8] |= uchar(0x80 >> (x % 8));
                } else if (grey) {
                    // The red channel is taken as the grey value.
                    dst[x] = over(TIFFGetR(px));
                } else {
                    dst[x * 3] = over(TIFFGetR(px));
                    dst[x * 3 + 1] = over(TIFFGetG(px));
                    dst[x * 3 + 2] = over(TIFFGetB(px));
                }
            }
        }
    }
    // Reached on both success and failure, so the RGBA state is always released.
    TIFFRGBAImageEnd(&rgba);
    if (!ok)
        return false;
    image = img;
    return true;
}

} // namespace dz

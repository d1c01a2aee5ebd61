// TIFF page reading: every layout scanners and other programs write, the page parameters,
// multi-page files, and damaged or hostile files.
#include "core/common/Error.h"
#include "core/page/PageImage.h"
#include "core/readers/TiffReader.h"
#include "support/ImageFixtures.h"
#include "support/OutputCapture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <tiffio.h>

#include <cstring>
#include <sys/stat.h>
#include <vector>

using namespace dz;

using dz::test::maxDifference;

namespace
{

// One page as a test writes it with libtiff. samples holds the page's rows, all samples
// of a pixel together, every row starting on a byte; 16-bit samples in host order.
struct PageLayout {
    int width = 0;
    int height = 0;
    // Bits per sample. The packing helpers below handle 1, 2, 4, 8 and 16. Rows with 12 or 32 bits
    // are given as literal bytes instead.
    int bps = 8;
    int spp = 1;
    int photometric = PHOTOMETRIC_MINISBLACK;
    int compression = COMPRESSION_NONE;
    bool separate = false;
    int tile = 0;         // tile edge, 0 for strips
    int rowsPerStrip = 5; // several strips per page
    int predictor = 0;
    // -1 leaves the Group 3 options tag out. 0 is a real value: it asks for one-dimensional
    // coding, as in the "bw g3 1d" row.
    int group3Options = -1;
    // When set, writePage records the page as YCbCr and puts libtiff's JPEG codec in RGB colour
    // mode. The RGB samples in `samples` are then converted by libtiff while it encodes, and the
    // photometric field is ignored.
    bool ycbcrJpeg = false;
    // For orientation, fillOrder and sampleFormat, zero means the tag is not written, so libtiff's
    // default applies.
    int orientation = 0;
    int fillOrder = 0;
    int sampleFormat = 0;
    QList<uint16_t> extraSamples{};
    QList<uint16_t> colormap{}; // red entries, then green, then blue
    // Resolution tags are written only when xres is positive. yres and resUnit go with it, so xres
    // = 0 gives a file with no resolution at all.
    double xres = 0, yres = 0;
    int resUnit = RESUNIT_INCH;
    QByteArray samples{};

    qsizetype rowBytes() const { return (qsizetype(width) * spp * bps + 7) / 8; }
};

// Sets every tag of one directory before any pixel data is written, as libtiff requires. It then
// encodes the samples plane by plane as tiles or strips, and finally closes the directory. A
// failed QVERIFY here only returns from this helper, so callers must check
// QTest::currentTestFailed afterwards.
void writePage(TIFF *tif, const PageLayout &p)
{
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(p.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(p.height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(p.bps));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(p.spp));
    // With separate planes, each sample of a pixel lives in its own plane. The loop below writes
    // that plane's strips or tiles one after another.
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG,
                 uint16_t(p.separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG));
    TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(p.compression));
    // A JPEG YCbCr page overrides the requested photometric value.
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(p.ycbcrJpeg ? PHOTOMETRIC_YCBCR : p.photometric));
    if (p.ycbcrJpeg) {
        TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 90);
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
    if (p.predictor)
        TIFFSetField(tif, TIFFTAG_PREDICTOR, uint16_t(p.predictor));
    if (p.group3Options >= 0)
        TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, uint32_t(p.group3Options));
    if (p.orientation)
        TIFFSetField(tif, TIFFTAG_ORIENTATION, uint16_t(p.orientation));
    if (p.fillOrder)
        TIFFSetField(tif, TIFFTAG_FILLORDER, uint16_t(p.fillOrder));
    if (p.sampleFormat)
        TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, uint16_t(p.sampleFormat));
    if (!p.extraSamples.isEmpty())
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t(p.extraSamples.size()), p.extraSamples.constData());
    if (!p.colormap.isEmpty()) {
        // The flat colormap list holds three equal thirds, in the order red, green, blue. A 2-bit
        // palette has 12 entries, so n = 4 and each channel table starts 4 entries after the last.
        const qsizetype n = p.colormap.size() / 3;
        TIFFSetField(tif, TIFFTAG_COLORMAP, p.colormap.constData(), p.colormap.constData() + n,
                     p.colormap.constData() + 2 * n);
    }
    if (p.xres > 0) {
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(p.xres));
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(p.yres));
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, uint16_t(p.resUnit));
    }

    // Contiguous pages have one plane holding all spp samples per pixel. Separate pages have spp
    // planes holding one sample each. For a 37-wide 16-bit RGB page, planeRow is 222 bytes
    // contiguous and 74 bytes per plane when separate.
    const int planes = p.separate ? p.spp : 1;
    const int planeSpp = p.separate ? 1 : p.spp;
    const qsizetype planeRow = (qsizetype(p.width) * planeSpp * p.bps + 7) / 8;
    // the rows of one plane
    auto planeRows = [&](int plane) {
        // A contiguous page is written straight from the caller's interleaved samples.
        if (!p.separate)
            return p.samples;
        // Deinterleaving copies whole bytes per sample. Separate layouts therefore use 8- or
        // 16-bit samples, which is the case in every separate row of this file.
        const int bytes = p.bps / 8;
        QByteArray out(planeRow * p.height, '\0');
        // Sample `plane` of pixel i sits at (i * spp + plane) * bytes in the interleaved buffer.
        // For 16-bit RGB, plane 2 of pixel 1 is at offset (3 + 2) * 2 = 10.
        for (qsizetype i = 0; i < qsizetype(p.width) * p.height; ++i)
            std::memcpy(out.data() + i * bytes, p.samples.constData() + (i * p.spp + plane) * bytes, bytes);
        return out;
    };
    // Tiles are square, with edge p.tile. Tiles that cross the right or bottom edge are only
    // partly covered by the page.
    if (p.tile) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, uint32_t(p.tile));
        TIFFSetField(tif, TIFFTAG_TILELENGTH, uint32_t(p.tile));
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(p.rowsPerStrip));
    }
    for (int plane = 0; plane < planes; ++plane) {
        const QByteArray rows = planeRows(plane);
        if (p.tile) {
            // Bytes in one row of a tile. A 16-pixel tile of 8-bit RGB holds 48.
            const qsizetype tileRow = (qsizetype(p.tile) * planeSpp * p.bps + 7) / 8;
            for (int y = 0; y < p.height; y += p.tile) {
                for (int x = 0; x < p.width; x += p.tile) {
                    // The buffer starts zeroed, so columns beyond the page's right edge stay 0.
                    QByteArray tile(tileRow * p.tile, '\0');
                    // Byte offset of column x inside a page row. x is a multiple of the tile edge,
                    // so even 1-bit rows start on a byte: x = 16 gives byte 2.
                    const qsizetype from = qsizetype(x) * planeSpp * p.bps / 8;
                    // At the right edge fewer bytes remain than a tile row holds. For a 37-pixel
                    // 1-bit page with 16-pixel tiles, planeRow is 5 and tileRow is 2, so the tile
                    // at x = 32 copies min(2, 5 - 4) = 1 byte.
                    const qsizetype n = std::min(tileRow, planeRow - from);
                    // rows below the page repeat its last row, as encoders pad, so JPEG
                    // smoothing across the edge does not pull in black
                    for (int r = 0; r < p.tile; ++r)
                        std::memcpy(tile.data() + r * tileRow,
                                    rows.constData() + std::min(y + r, p.height - 1) * planeRow + from, n);
                    // TIFFWriteTile returns the bytes written and -1 on error. The last argument
                    // picks the plane, so the tiles of each plane are stored separately.
                    QVERIFY(TIFFWriteTile(tif, tile.data(), uint32_t(x), uint32_t(y), 0, uint16_t(plane)) >
                            0);
                }
            }
        } else {
            // Rounds up, so a partial last strip is counted. A height of 23 with 5 rows per strip
            // gives 5 strips, the last holding 3 rows.
            const int strips = (p.height + p.rowsPerStrip - 1) / p.rowsPerStrip;
            for (int s = 0; s < strips; ++s) {
                const int rowsHere = std::min(p.rowsPerStrip, p.height - s * p.rowsPerStrip);
                QByteArray strip = rows.mid(qsizetype(s) * p.rowsPerStrip * planeRow, rowsHere * planeRow);
                // libtiff numbers separate-plane strips plane after plane, so the strips of plane
                // 1 follow every strip of plane 0. TIFFWriteEncodedStrip returns -1 on failure.
                QVERIFY(TIFFWriteEncodedStrip(tif, uint32_t(plane * strips + s), strip.data(),
                                              strip.size()) >= 0);
            }
        }
    }
    // Finishing the directory here makes the next writePage call on the same handle start a new
    // page.
    QVERIFY(TIFFWriteDirectory(tif));
}

// Writes the pages in the given order into one file. It stops after the first page whose writing
// failed a check, and closes the handle either way, so everything is flushed before a TiffReader
// opens the path.
void writeTiff(const QString &path, const QList<PageLayout> &pages)
{
    TIFF *tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
    QVERIFY(tif);
    for (const PageLayout &p : pages) {
        writePage(tif, p);
        // QVERIFY inside writePage returns only from writePage, so the failure is noticed here
        // through the test state.
        if (QTest::currentTestFailed())
            break;
    }
    TIFFClose(tif);
}

// Sources: the image the reader must give back, and the samples that encode it.

QImage colourSource(int w, int h)
{
    // Each channel has its own pattern, wrapped into 0..255. At (3, 2) the pixel is (21, 22, 46).
    // This gives lossless codecs distinct values in every channel to get right.
    QImage img(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb((x * 7) & 255, (y * 11) & 255, (x * y + 40) & 255));
    return img;
}

// Smooth content that JPEG keeps within a few levels.
QImage smoothSource(int w, int h)
{
    // x < w and x + y <= w + h - 2, so red stays in 40..189, green in 60..209, and blue stays
    // above 100. No channel is clipped.
    QImage img(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(40 + x * 150 / w, 60 + y * 150 / h, 200 - (x + y) * 100 / (w + h)));
    return img;
}

QImage greySource(int w, int h, int bps)
{
    // Expected grey values are only those the given depth can hold exactly. 2 bits gives 4 levels:
    // 0, 85, 170 and 255. 16-bit pages use all 256 levels, since the reader returns 8-bit grey.
    const int levels = bps >= 8 ? 256 : 1 << bps;
    QImage img(w, h, QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.scanLine(y)[x] = uchar((x * 5 + y * 3) % levels * 255 / (levels - 1));
    return img;
}

QImage monoSource(int w, int h)
{
    QImage img = makeMonoImage(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, ((x / 3 + y / 2) % 3 == 0 || x == y) ? 0 : 1);
    return img;
}

// Interleaved RGB samples, one byte each or, for 16-bit, v * 257 in host order. 255 becomes 65535
// and 0 stays 0, so the reader's reduction to 8 bits gives back v.
QByteArray rgbSamples(const QImage &img, int bps)
{
    QByteArray out;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = img.pixel(x, y);
            for (int v : {qRed(c), qGreen(c), qBlue(c)}) {
                if (bps == 16) {
                    const uint16_t s = uint16_t(v * 257);
                    out.append(reinterpret_cast<const char *>(&s), 2);
                } else {
                    out.append(char(v));
                }
            }
        }
    }
    return out;
}

QByteArray greySamples(const QImage &img, int bps, bool minIsWhite)
{
    // Largest value a sample of this depth can hold: 3 for 2-bit, 255 for 8-bit, 65535 for 16-bit.
    const int max = (1 << bps) - 1;
    QByteArray out;
    for (int y = 0; y < img.height(); ++y) {
        uint32_t acc = 0;
        int bits = 0;
        for (int x = 0; x < img.width(); ++x) {
            int g = img.scanLine(y)[x];
            if (minIsWhite)
                g = 255 - g;
            // 16-bit samples skip the bit packer and are appended whole, scaled by 257 like the
            // RGB helper.
            if (bps == 16) {
                const uint16_t s = uint16_t(g * 257);
                out.append(reinterpret_cast<const char *>(&s), 2);
                continue;
            }
            // Scales 0..255 down to 0..max and shifts it in after earlier pixels, so the leftmost
            // pixel ends up in the high bits. With bps 2, grey 170 becomes 170 * 3 / 255 = 2.
            acc = (acc << bps) | uint32_t(g * max / 255);
            bits += bps;
            // A byte fills exactly because the packed depths, 1, 2, 4 and 8, all divide 8.
            if (bits == 8) {
                out.append(char(acc));
                acc = 0;
                bits = 0;
            }
        }
        // A partial byte at the row end is moved to the high bits, so every row starts on a fresh
        // byte. A 37-pixel 2-bit row is 74 bits: 9 full bytes, then a last byte shifted left by 6.
        if (bits)
            out.append(char(acc << (8 - bits)));
    }
    return out;
}

// 1-bit rows; 1 means white for min-is-black and black for min-is-white.
QByteArray monoSamples(const QImage &img, bool minIsWhite)
{
    QByteArray out;
    const int n = (img.width() + 7) / 8;
    for (int y = 0; y < img.height(); ++y) {
        QByteArray row(n, '\0');
        for (int x = 0; x < img.width(); ++x) {
            const bool white = img.pixelIndex(x, y) == 1;
            if (white != minIsWhite)
                row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
        }
        out += row;
    }
    return out;
}

// A page whose pixels are indexes into a palette of 2^bps entries, with the expected image.
PageLayout palettePage(int w, int h, int bps, QImage &expected)
{
    // Palette size. Every index 0..n-1 appears on the page.
    const int n = 1 << bps;
    // The remaining defaults apply: one sample per pixel, no compression, strips of 5 rows.
    PageLayout p{.width = w, .height = h, .bps = bps, .photometric = PHOTOMETRIC_PALETTE};
    QList<QRgb> colours;
    for (int i = 0; i < n; ++i)
        colours.append(qRgb((i * 37) & 255, (255 - i * 11) & 255, (i * 73 + 5) & 255));
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < n; ++i)
            p.colormap.append(uint16_t((c == 0   ? qRed(colours[i])
                                        : c == 1 ? qGreen(colours[i])
                                                 : qBlue(colours[i])) *
                                       257));
    expected = QImage(w, h, QImage::Format_RGB888);
    QImage indexes(w, h, QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Indexes run along the diagonal, so neighbouring pixels and rows use different
            // palette entries.
            const int i = (x + 3 * y) % n;
            // Index i is stored as a grey level and greySamples scales it back. 255 / (n - 1) is a
            // whole number for n = 2, 4, 16 and 256, so the round trip is exact. For n = 16 and i
            // = 7: 7 * 17 = 119, then 119 * 15 / 255 = 7.
            indexes.scanLine(y)[x] = uchar(i * 255 / (n - 1));
            expected.setPixel(x, y, colours[i]);
        }
    p.samples = greySamples(indexes, bps, false);
    return p;
}

// A minimal little-endian TIFF assembled by hand: header, all directories, then all
// strip data, so that cutting the file inside a page's data keeps every directory.
struct RawPage {
    quint32 width = 4;
    quint32 height = 4;
    QByteArray data{};           // one uncompressed 8-bit grey strip
    // Added to the real data offset before it is written. A large delta points the strip past the
    // end of the file.
    qint64 stripOffsetDelta = 0; // moves the recorded strip offset
};

QByteArray rawTiff(const QList<RawPage> &pages, int nextOfLast = -1)
{
    // Nine 12-byte entries, plus a 2-byte count and a 4-byte next pointer, make 114 bytes per
    // directory.
    constexpr int kEntries = 9;
    constexpr int kIfdSize = 2 + 12 * kEntries + 4;
    // Little-endian byte order marker and the version number. The next four bytes put the first
    // directory at offset 8.
    QByteArray out("II*\0", 4);
    auto u16 = [&](quint16 v) { out.append(reinterpret_cast<const char *>(&v), 2); };
    auto u32 = [&](quint32 v) { out.append(reinterpret_cast<const char *>(&v), 4); };
    u32(8);
    // Strip data starts after every directory. With 3 pages that is 8 + 3 * 114 = 350.
    quint32 dataAt = 8 + quint32(pages.size()) * kIfdSize;
    for (int i = 0; i < pages.size(); ++i) {
        const RawPage &p = pages[i];
        // Each entry holds a single value. A SHORT (type 3) fills the first two bytes of the
        // 4-byte value field and is zero-padded. A LONG (type 4) fills all four.
        auto entry = [&](quint16 tag, quint16 type, quint32 value) {
            u16(tag);
            u16(type);
            u32(1);
            if (type == 3) {
                u16(quint16(value));
                u16(0);
            } else {
                u32(value);
            }
        };
        // The entries describe one uncompressed 8-bit grey strip that covers the whole page, with
        // offset and byte count taken from the page's data.
        u16(kEntries);
        entry(256, 4, p.width);
        entry(257, 4, p.height);
        entry(258, 3, 8);
        entry(259, 3, 1);
        entry(262, 3, 1);
        // Converting to quint32 wraps a negative sum, so a delta can point anywhere in the 32-bit
        // range.
        entry(273, 4, quint32(qint64(dataAt) + p.stripOffsetDelta));
        entry(277, 3, 1);
        entry(278, 4, p.height);
        entry(279, 4, quint32(p.data.size()));
        const bool last = i == pages.size() - 1;
        // Zero ends the chain. A non-negative nextOfLast points the last directory back at
        // directory nextOfLast: 1 gives 8 + 114 = 122, the second directory, which forms a loop.
        u32(last ? (nextOfLast < 0 ? 0 : quint32(8 + nextOfLast * kIfdSize))
                 : quint32(8 + (i + 1) * kIfdSize));
        // Each page's data follows the previous page's data, in page order, matching the append
        // below.
        dataAt += quint32(p.data.size());
    }
    for (const RawPage &p : pages)
        out += p.data;
    return out;
}

QByteArray ramp(int n, int start = 0)
{
    // Byte i is (start + 9 * i) mod 256. In ramp(16), byte 1 is 9. In ramp(16, 3), byte 0 is 3.
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i)
        b[i] = char((start + i * 9) & 255);
    return b;
}

} // namespace

// Registers PageLayout so QTest data columns and QFETCH can carry it by value.
Q_DECLARE_METATYPE(PageLayout)

class TestTiffReader : public QObject
{
    Q_OBJECT

  private slots:
    void readsEveryLayout_data();
    void readsEveryLayout();
    void jpegPages_data();
    void jpegPages();
    void otherLayoutsThroughLibtiffConversion();
    void alphaIsCompositedOverWhite();
    void orientationIsApplied();
    void resolution_data();
    void resolution();
    void multiPageFileInOrder();
    void damagedPageEndsTheFile();
    void failuresSayWhichPageAndWhy_data();
    void failuresSayWhichPageAndWhy();
    void hostileFiles_data();
    void hostileFiles();
    void cyclicDirectoryChain();
    void hugeDeclaredPageFailsFast();
    void missingFileThrowsWithReason();
    void notATiffHasNoPages();
    void fuzzFindingsStayFixed();

  private:
    // Every file a test writes goes here. The directory is removed with the test object.
    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }
};

void TestTiffReader::readsEveryLayout_data()
{
    QTest::addColumn<PageLayout>("layout");
    QTest::addColumn<QImage>("expected");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("compression");

    // 37 is odd, so 1-bit rows end mid-byte (37 bits, 5 bytes) and 8-bit rows are not a multiple
    // of 4 bytes. 23 rows in strips of 5 leave a partial last strip.
    constexpr int W = 37, H = 23;
    const QImage mono = monoSource(W, H);
    // Every bilevel row encodes the same source image. Only the photometric convention,
    // compression and Group 3 options change.
    auto bilevel = [&](int compression, bool minIsWhite, int g3 = -1) {
        return PageLayout{.width = W,
                          .height = H,
                          .bps = 1,
                          .photometric = minIsWhite ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK,
                          .compression = compression,
                          .group3Options = g3,
                          .samples = monoSamples(mono, minIsWhite)};
    };
    // Formats and compressions travel as ints, because the columns are declared with int.
    const int monoF = QImage::Format_Mono, greyF = QImage::Format_Grayscale8, rgbF = QImage::Format_RGB888;
    auto tc = [](TiffCompression c) { return int(c); };

    QTest::newRow("bw min-is-white none")
        << bilevel(COMPRESSION_NONE, true) << mono << monoF << tc(TiffCompression::Uncompressed);
    QTest::newRow("bw min-is-black none")
        << bilevel(COMPRESSION_NONE, false) << mono << monoF << tc(TiffCompression::Uncompressed);
    // Group 3 options 0 selects one-dimensional coding, and 2D encoding selects the
    // two-dimensional variant. The reader must report each as a different compression.
    QTest::newRow("bw g3 1d") << bilevel(COMPRESSION_CCITTFAX3, true, 0) << mono << monoF
                              << tc(TiffCompression::G3Fax1D);
    QTest::newRow("bw g3 2d") << bilevel(COMPRESSION_CCITTFAX3, true, GROUP3OPT_2DENCODING) << mono << monoF
                              << tc(TiffCompression::G3Fax2D);
    QTest::newRow("bw g4") << bilevel(COMPRESSION_CCITTFAX4, true) << mono << monoF
                           << tc(TiffCompression::G4Fax);
    QTest::newRow("bw g4 min-is-black")
        << bilevel(COMPRESSION_CCITTFAX4, false) << mono << monoF << tc(TiffCompression::G4Fax);
    // Fill bits plus least-significant-bit-first order exercise bit reversal on top of 2D Group 3.
    PageLayout fax = bilevel(COMPRESSION_CCITTFAX3, true, GROUP3OPT_2DENCODING | GROUP3OPT_FILLBITS);
    fax.fillOrder = FILLORDER_LSB2MSB; // what fax software writes
    QTest::newRow("bw g3 2d lsb first") << fax << mono << monoF << tc(TiffCompression::G3Fax2D);
    QTest::newRow("bw modified huffman")
        << bilevel(COMPRESSION_CCITTRLE, true) << mono << monoF << tc(TiffCompression::CCITT1D);
    QTest::newRow("bw lzw") << bilevel(COMPRESSION_LZW, true) << mono << monoF << tc(TiffCompression::LZW);
    QTest::newRow("bw packbits") << bilevel(COMPRESSION_PACKBITS, false) << mono << monoF
                                 << tc(TiffCompression::PackBits);
    PageLayout bwTiled = bilevel(COMPRESSION_CCITTFAX4, true);
    bwTiled.tile = 16;
    QTest::newRow("bw g4 tiled") << bwTiled << mono << monoF << tc(TiffCompression::G4Fax);

    // Every packed grey depth in both polarities. 16-bit pages still come back as 8-bit grey,
    // hence the greyF format.
    for (int bps : {2, 4, 8, 16}) {
        const QImage g = greySource(W, H, bps);
        for (bool white : {false, true}) {
            const QByteArray name =
                QByteArray::number(bps) + "-bit grey " + (white ? "min-is-white" : "min-is-black");
            QTest::newRow(name.constData())
                << PageLayout{.width = W,
                              .height = H,
                              .bps = bps,
                              .photometric = white ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK,
                              .compression = COMPRESSION_LZW,
                              .samples = greySamples(g, bps, white)}
                << g << greyF << tc(TiffCompression::LZW);
        }
    }
    const QImage g8 = greySource(W, H, 8);
    // Predictor 2, horizontal differencing, must be undone after inflating.
    QTest::newRow("grey deflate predictor") << PageLayout{.width = W,
                                                          .height = H,
                                                          .compression = COMPRESSION_ADOBE_DEFLATE,
                                                          .predictor = 2,
                                                          .samples = greySamples(g8, 8, false)}
                                            << g8 << greyF << tc(TiffCompression::Deflate);
    // A width of 40 makes the 8-bit row 40 bytes, a multiple of 4, next to the 37-byte rows above.
    QTest::newRow("grey width multiple of 4")
        << PageLayout{.width = 40, .height = H, .samples = greySamples(greySource(40, H, 8), 8, false)}
        << greySource(40, H, 8) << greyF << tc(TiffCompression::Uncompressed);

    for (int bps : {1, 2, 4, 8}) {
        QImage expected;
        // Rows with 2, 4 and 8 bits expand palette indexes to RGB. A 1-bit palette is
        // special-cased below.
        PageLayout p = palettePage(W, H, bps, expected);
        p.compression = COMPRESSION_PACKBITS;
        const QByteArray name = QByteArray::number(bps) + "-bit palette";
        if (bps == 1) {
            // a black-and-white palette gives a 1-bit page
            p.colormap = {0, 65535, 0, 65535, 0, 65535};
            p.samples = monoSamples(mono, false);
            QTest::newRow(name.constData()) << p << mono << monoF << tc(TiffCompression::PackBits);
        } else {
            QTest::newRow(name.constData()) << p << expected << rgbF << tc(TiffCompression::PackBits);
        }
    }

    const QImage rgb = colourSource(W, H);
    const QImage rgb40 = colourSource(40, H);
    auto colour = [&](int bps, int compression) {
        return PageLayout{.width = W,
                          .height = H,
                          .bps = bps,
                          .spp = 3,
                          .photometric = PHOTOMETRIC_RGB,
                          .compression = compression,
                          .samples = rgbSamples(rgb, bps)};
    };
    QTest::newRow("rgb none") << colour(8, COMPRESSION_NONE) << rgb << rgbF
                              << tc(TiffCompression::Uncompressed);
    // 40 pixels of 3 bytes is a 120-byte row, a multiple of 4.
    QTest::newRow("rgb row length multiple of 4") << PageLayout{.width = 40,
                                                                .height = H,
                                                                .spp = 3,
                                                                .photometric = PHOTOMETRIC_RGB,
                                                                .samples = rgbSamples(rgb40, 8)}
                                                  << rgb40 << rgbF << tc(TiffCompression::Uncompressed);
    QTest::newRow("rgb lzw") << colour(8, COMPRESSION_LZW) << rgb << rgbF << tc(TiffCompression::LZW);
    PageLayout pred = colour(8, COMPRESSION_LZW);
    pred.predictor = 2;
    QTest::newRow("rgb lzw predictor") << pred << rgb << rgbF << tc(TiffCompression::LZW);
    QTest::newRow("rgb deflate") << colour(8, COMPRESSION_ADOBE_DEFLATE) << rgb << rgbF
                                 << tc(TiffCompression::Deflate);
    QTest::newRow("rgb packbits") << colour(8, COMPRESSION_PACKBITS) << rgb << rgbF
                                  << tc(TiffCompression::PackBits);
    QTest::newRow("rgb 16-bit") << colour(16, COMPRESSION_LZW) << rgb << rgbF << tc(TiffCompression::LZW);
    PageLayout tiled = colour(8, COMPRESSION_LZW);
    tiled.tile = 16;
    QTest::newRow("rgb tiled") << tiled << rgb << rgbF << tc(TiffCompression::LZW);
    PageLayout planes = colour(8, COMPRESSION_NONE);
    planes.separate = true;
    QTest::newRow("rgb separate planes") << planes << rgb << rgbF << tc(TiffCompression::Uncompressed);
    // Combines 2-byte samples, per-plane deinterleaving and partial tiles. A 37 by 23 page needs 3
    // by 2 tiles of 16 in each of the three planes.
    PageLayout planes16 = colour(16, COMPRESSION_ADOBE_DEFLATE);
    planes16.separate = true;
    planes16.tile = 16;
    QTest::newRow("rgb 16-bit separate tiled") << planes16 << rgb << rgbF << tc(TiffCompression::Deflate);

    // CMYK values chosen so the conversion is exact: full or empty inks.
    QImage cmykExpected(W, H, QImage::Format_RGB888);
    QByteArray cmyk;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Inks are only 0 or 255 and full black wins. The expected colour is black where k is
            // set and 255 minus each ink elsewhere, so any conversion must match exactly.
            const int c = (x % 2) * 255, m = (y % 2) * 255, ye = ((x / 2) % 2) * 255,
                      k = (x + y) % 7 == 0 ? 255 : 0;
            cmyk.append(char(c)).append(char(m)).append(char(ye)).append(char(k));
            cmykExpected.setPixel(x, y, k ? qRgb(0, 0, 0) : qRgb(255 - c, 255 - m, 255 - ye));
        }
    QTest::newRow("cmyk") << PageLayout{.width = W,
                                        .height = H,
                                        .spp = 4,
                                        .photometric = PHOTOMETRIC_SEPARATED,
                                        .compression = COMPRESSION_LZW,
                                        .samples = cmyk}
                          << cmykExpected << rgbF << tc(TiffCompression::LZW);
}

// Writes the row's single page to a file named after the data tag, with spaces replaced by
// underscores, and reads it back. It checks the output format, the pixels and the parameters the
// reader reports about the stored page.
void TestTiffReader::readsEveryLayout()
{
    QFETCH(PageLayout, layout);
    QFETCH(QImage, expected);
    QFETCH(int, format);
    QFETCH(int, compression);
    QVERIFY(m_dir.isValid());
    const QString file =
        path(QStringLiteral("%1.tif").arg(QString::fromLatin1(QTest::currentDataTag())).replace(' ', '_'));
    writeTiff(file, {layout});
    // Skip the reader when writing failed, so the first failure message stays the one reported.
    if (QTest::currentTestFailed())
        return;

    TiffReader reader(file);
    QCOMPARE(reader.pageCount(), 1);
    QImage img;
    IOParams params;
    QVERIFY2(reader.readPage(0, img, params), qPrintable(reader.lastError()));
    QCOMPARE(int(img.format()), format);
    if (format == QImage::Format_Mono)
        QCOMPARE(img.colorTable(), monoColorTable());
    QCOMPARE(img.size(), expected.size());
    // Lossless layouts must come back exactly, not just closely.
    QCOMPARE(maxDifference(img, expected), 0);

    // Bits and samples per pixel describe the stored page, not the returned image. 16-bit RGB
    // still reports 16 and 3.
    QCOMPARE(params.BitsPerSample, layout.bps);
    QCOMPARE(params.SamplesPerPixel, layout.spp);
    QCOMPARE(int(params.TIFF_Compression), compression);
    QCOMPARE(int(params.TIFF_PhotometInterpret), layout.photometric);
    // The planar configuration is reported with the TIFF values: 1 for contiguous, 2 for separate.
    QCOMPARE(params.TIFF_PlanarConf, layout.separate ? 2 : 1);
    QCOMPARE(params.fileType, FileType::TIFF);
    QCOMPARE(params.fileName, file);
}

void TestTiffReader::jpegPages_data()
{
    QTest::addColumn<PageLayout>("layout");
    QTest::addColumn<QImage>("expected");
    QTest::addColumn<int>("format");

    // 64 by 48 divides evenly into 32-pixel tiles and 16-row strips. The smooth source keeps
    // JPEG's loss small enough for the 12-level tolerance in jpegPages.
    constexpr int W = 64, H = 48;
    const QImage colour = smoothSource(W, H);
    // The photometric field keeps its default here, but ycbcrJpeg makes writePage record the page
    // as YCbCr.
    QTest::newRow("ycbcr strips") << PageLayout{.width = W,
                                                .height = H,
                                                .spp = 3,
                                                .compression = COMPRESSION_JPEG,
                                                .rowsPerStrip = 16,
                                                .ycbcrJpeg = true,
                                                .samples = rgbSamples(colour, 8)}
                                  << colour << int(QImage::Format_RGB888);
    QTest::newRow("ycbcr tiles") << PageLayout{.width = W,
                                               .height = H,
                                               .spp = 3,
                                               .compression = COMPRESSION_JPEG,
                                               .tile = 32,
                                               .ycbcrJpeg = true,
                                               .samples = rgbSamples(colour, 8)}
                                 << colour << int(QImage::Format_RGB888);
    // JPEG over RGB samples with no colour conversion, recorded as an RGB page.
    QTest::newRow("rgb jpeg") << PageLayout{.width = W,
                                            .height = H,
                                            .spp = 3,
                                            .photometric = PHOTOMETRIC_RGB,
                                            .compression = COMPRESSION_JPEG,
                                            .rowsPerStrip = 16,
                                            .samples = rgbSamples(colour, 8)}
                              << colour << int(QImage::Format_RGB888);
    const QImage grey = colour.convertToFormat(QImage::Format_Grayscale8);
    QTest::newRow("grey jpeg") << PageLayout{.width = W,
                                             .height = H,
                                             .compression = COMPRESSION_JPEG,
                                             .rowsPerStrip = 16,
                                             .samples = greySamples(grey, 8, false)}
                               << grey << int(QImage::Format_Grayscale8);
}

void TestTiffReader::jpegPages()
{
    QFETCH(PageLayout, layout);
    QFETCH(QImage, expected);
    QFETCH(int, format);
    const QString file = path(
        QStringLiteral("jpeg-%1.tif").arg(QString::fromLatin1(QTest::currentDataTag())).replace(' ', '_'));
    writeTiff(file, {layout});
    if (QTest::currentTestFailed())
        return;
    TiffReader reader(file);
    QImage img;
    IOParams params;
    QVERIFY2(reader.readPage(0, img, params), qPrintable(reader.lastError()));
    QCOMPARE(int(img.format()), format);
    QCOMPARE(img.size(), expected.size());
    // JPEG is lossy, so a difference of up to 12 levels per channel is accepted. On failure the
    // message shows the actual difference.
    QVERIFY2(maxDifference(img, expected) <= 12, qPrintable(QString::number(maxDifference(img, expected))));
    QCOMPARE(params.TIFF_Compression, TiffCompression::JPEG);
    QCOMPARE(params.SamplesPerPixel, layout.spp);
    // YCbCr JPEG pages must be reported as YCbCr, and the other rows with the photometric value
    // they were written with.
    QCOMPARE(params.TIFF_PhotometInterpret,
             layout.ycbcrJpeg ? Photometric::YCbCr : Photometric(layout.photometric));
}

void TestTiffReader::otherLayoutsThroughLibtiffConversion()
{
    // Uncompressed YCbCr is rare enough to go through libtiff's generic conversion.
    constexpr int W = 9, H = 4;
    QByteArray ycc;
    QImage expected(W, H, QImage::Format_RGB888);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Chroma 128 is neutral, so each pixel's RGB equals its luma. The brightest value is
            // 20 + 8 * 25 + 3 * 3 = 229, which fits a byte. A tolerance of 2 absorbs conversion
            // rounding.
            const int luma = 20 + x * 25 + y * 3;
            ycc.append(char(luma)).append(char(128)).append(char(128));
            expected.setPixel(x, y, qRgb(luma, luma, luma));
        }
    const QString file = path("ycbcr.tif");
    TIFF *tif = TIFFOpen(QFile::encodeName(file).constData(), "w");
    QVERIFY(tif);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, W);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, H);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
    // Subsampling 1, 1 gives every pixel its own three samples, so a row is W * 3 bytes. writePage
    // never sets this tag, which is why the page is written by hand.
    TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, 1, 1);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 2);
    // Two strips of two rows, each W * 3 * 2 = 54 bytes. The second starts where the first ends in
    // the buffer.
    QVERIFY(TIFFWriteEncodedStrip(tif, 0, ycc.data(), W * 3 * 2) >= 0);
    QVERIFY(TIFFWriteEncodedStrip(tif, 1, ycc.data() + W * 3 * 2, W * 3 * 2) >= 0);
    TIFFClose(tif);

    TiffReader reader(file);
    QImage img;
    IOParams params;
    QVERIFY2(reader.readPage(0, img, params), qPrintable(reader.lastError()));
    QCOMPARE(img.format(), QImage::Format_RGB888);
    QCOMPARE(img.size(), QSize(W, H));
    QVERIFY(maxDifference(img, expected) <= 2);
    QCOMPARE(params.TIFF_PhotometInterpret, Photometric::YCbCr);
}

void TestTiffReader::alphaIsCompositedOverWhite()
{
    // four pixels: opaque red, transparent red, half-covered black, half-covered blue
    struct Px {
        int r, g, b, a;
    };
    // Alpha 0, 128 and 255 cover the transparent, half and opaque cases. Each case is checked
    // against a white background below.
    const QList<Px> px{{255, 0, 0, 255}, {255, 0, 0, 0}, {0, 0, 0, 128}, {0, 0, 255, 128}};
    for (bool associated : {false, true}) {
        QByteArray s;
        for (const Px &p : px) {
            // Associated alpha stores colour already multiplied by alpha: blue 255 at alpha 128 is
            // stored as 255 * 128 / 255 = 128. Unassociated alpha stores colour unchanged.
            const auto pre = [&](int c) { return associated ? c * p.a / 255 : c; };
            s.append(char(pre(p.r))).append(char(pre(p.g))).append(char(pre(p.b))).append(char(p.a));
        }
        const QString file = path(associated ? "assoc.tif" : "unassoc.tif");
        writeTiff(file, {PageLayout{.width = 4,
                                    .height = 1,
                                    .spp = 4,
                                    .photometric = PHOTOMETRIC_RGB,
                                    .extraSamples = {uint16_t(associated ? EXTRASAMPLE_ASSOCALPHA
                                                                         : EXTRASAMPLE_UNASSALPHA)},
                                    .samples = s}});
        TiffReader reader(file);
        QImage img;
        IOParams params;
        QVERIFY(reader.readPage(0, img, params));
        QCOMPARE(img.format(), QImage::Format_RGB888);
        QCOMPARE(params.SamplesPerPixel, 4);
        QCOMPARE(img.pixel(0, 0), qRgb(255, 0, 0));
        // A fully transparent pixel shows only the white background, whatever its colour.
        QCOMPARE(img.pixel(1, 0), qRgb(255, 255, 255));
        // Black at alpha 128 over white gives about 255 * (1 - 128 / 255) = 127. The tolerance of
        // 1 absorbs rounding differences.
        QVERIFY(std::abs(qRed(img.pixel(2, 0)) - 127) <= 1);
        // Half-covered black must stay grey, with no channel pulled toward a colour.
        QCOMPARE(qRed(img.pixel(2, 0)), qBlue(img.pixel(2, 0)));
        QVERIFY(std::abs(qRed(img.pixel(3, 0)) - 127) <= 1);
        // Half-covered blue over white keeps full blue and pales red to about 127.
        QCOMPARE(qBlue(img.pixel(3, 0)), 255);
    }
}

void TestTiffReader::orientationIsApplied()
{
    // Stored 3 wide and 2 high; "right-top" means the stored first row is the right-hand
    // column of the upright page, read top to bottom.
    const QImage stored = colourSource(3, 2);
    // The upright page is 2 wide and 3 high. Stored pixel (x, y) goes to (1 - y, x), so stored row
    // 0 becomes the right-hand column, read top to bottom.
    QImage upright(2, 3, QImage::Format_RGB888);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            upright.setPixel(1 - y, x, stored.pixel(x, y));
    const QString file = path("oriented.tif");
    // The second page's bottom-left orientation means its stored first row is the bottom row. The
    // expected result is the source flipped vertically.
    writeTiff(file, {PageLayout{.width = 3,
                                .height = 2,
                                .spp = 3,
                                .photometric = PHOTOMETRIC_RGB,
                                .orientation = ORIENTATION_RIGHTTOP,
                                .samples = rgbSamples(stored, 8)},
                     PageLayout{.width = 3,
                                .height = 2,
                                .bps = 1,
                                .photometric = PHOTOMETRIC_MINISWHITE,
                                .orientation = ORIENTATION_BOTLEFT,
                                .samples = monoSamples(monoSource(3, 2), true)}});
    TiffReader reader(file);
    QImage img;
    IOParams params;
    QVERIFY(reader.readPage(0, img, params));
    // The reported orientation is the stored tag value, even though the returned image is already
    // upright.
    QCOMPARE(params.TIFF_Orientation, int(ORIENTATION_RIGHTTOP));
    QCOMPARE(img.size(), QSize(2, 3));
    QCOMPARE(maxDifference(img, upright), 0);

    QVERIFY(reader.readPage(1, img, params));
    // Turning a 1-bit page upright must keep it 1-bit, with the standard mono colour table.
    QCOMPARE(img.format(), QImage::Format_Mono);
    QCOMPARE(img.colorTable(), monoColorTable());
    QCOMPARE(maxDifference(img, monoSource(3, 2).mirrored(false, true)), 0);
}

void TestTiffReader::resolution_data()
{
    QTest::addColumn<double>("xres");
    QTest::addColumn<double>("yres");
    QTest::addColumn<int>("unit");
    QTest::addColumn<int>("dpiX");
    QTest::addColumn<int>("dpiY");
    QTest::newRow("inch") << 300.0 << 600.0 << int(RESUNIT_INCH) << 300 << 600;
    // Centimetre values are converted to inches and rounded: 118.11 * 2.54 = 299.999 gives 300,
    // and 78.74 * 2.54 = 199.99 gives 200.
    QTest::newRow("centimetre") << 118.11 << 78.74 << int(RESUNIT_CENTIMETER) << 300 << 200;
    // Values below 2 dpi fall back to the default. The next row shows that exactly 2 is kept.
    QTest::newRow("below 2 dpi") << 1.0 << 1.5 << int(RESUNIT_INCH) << kDefaultDpi << kDefaultDpi;
    QTest::newRow("2 dpi kept") << 2.0 << 2.0 << int(RESUNIT_INCH) << 2 << 2;
    // Without an absolute unit, the values give only an aspect ratio, so the default resolution is
    // reported.
    QTest::newRow("aspect ratio only") << 200.0 << 200.0 << int(RESUNIT_NONE) << kDefaultDpi << kDefaultDpi;
    // xres 0 makes writePage leave the resolution tags out entirely.
    QTest::newRow("missing") << 0.0 << 0.0 << int(RESUNIT_INCH) << kDefaultDpi << kDefaultDpi;
}

void TestTiffReader::resolution()
{
    QFETCH(double, xres);
    QFETCH(double, yres);
    QFETCH(int, unit);
    QFETCH(int, dpiX);
    QFETCH(int, dpiY);
    const QString file = path("res.tif");
    // Each row rewrites the same file, since libtiff's "w" mode truncates it. An 8 by 2 1-bit page
    // is one byte per row, so two bytes cover it.
    writeTiff(file, {PageLayout{.width = 8,
                                .height = 2,
                                .bps = 1,
                                .photometric = PHOTOMETRIC_MINISWHITE,
                                .compression = COMPRESSION_CCITTFAX4,
                                .xres = xres,
                                .yres = yres,
                                .resUnit = unit,
                                .samples = QByteArray(2, '\x0f')}});
    TiffReader reader(file);
    QImage img;
    IOParams params;
    QVERIFY(reader.readPage(0, img, params));
    QCOMPARE(params.DpiX, dpiX);
    QCOMPARE(params.DpiY, dpiY);
}

void TestTiffReader::multiPageFileInOrder()
{
    const QString file = path("three.tif");
    // Three pages that differ in size, depth and compression. A mix-up between directories then
    // shows as a wrong size.
    writeTiff(file,
              {PageLayout{.width = 10,
                          .height = 4,
                          .bps = 1,
                          .photometric = PHOTOMETRIC_MINISWHITE,
                          .compression = COMPRESSION_CCITTFAX4,
                          .samples = monoSamples(monoSource(10, 4), true)},
               PageLayout{.width = 6, .height = 5, .samples = greySamples(greySource(6, 5, 8), 8, false)},
               PageLayout{.width = 7,
                          .height = 3,
                          .spp = 3,
                          .photometric = PHOTOMETRIC_RGB,
                          .compression = COMPRESSION_LZW,
                          .samples = rgbSamples(colourSource(7, 3), 8)}});
    TiffReader reader(file);
    QCOMPARE(reader.pageCount(), 3);
    const QList<QSize> sizes{{10, 4}, {6, 5}, {7, 3}};
    // in order, then out of order, then the first again
    for (int i : {0, 1, 2, 1, 0, 2}) {
        QImage img;
        IOParams params;
        QVERIFY2(reader.readPage(i, img, params), qPrintable(reader.lastError()));
        QCOMPARE(img.size(), sizes[i]);
    }
    QImage img;
    IOParams params;
    params.DpiX = 77;
    // An index one past the last page and a negative index must both fail.
    QVERIFY(!reader.readPage(3, img, params));
    QVERIFY(!reader.readPage(-1, img, params));
    // A failed read must leave the caller's parameters as they were, so the 77 set above must
    // survive.
    QCOMPARE(params.DpiX, 77); // untouched on failure
}

void TestTiffReader::damagedPageEndsTheFile()
{
    // Layout: 8 header bytes and three 114-byte directories, then data of 16, 16 and 4096 bytes.
    // Every directory sits before any data.
    QByteArray bytes = rawTiff({RawPage{.data = ramp(16)}, RawPage{.data = ramp(16, 3)},
                                RawPage{.width = 64, .height = 64, .data = ramp(64 * 64, 5)}});
    // Removing 2048 bytes leaves the first two pages whole and half of the third page's data. All
    // three directories remain, so three pages are still counted.
    bytes.chop(64 * 64 / 2); // cut inside the third page's data
    const QString file = path("cut.tif");
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();

    TiffReader reader(file);
    QCOMPARE(reader.pageCount(), 3);
    QImage img;
    IOParams params;
    QVERIFY(reader.readPage(0, img, params));
    QCOMPARE(img.format(), QImage::Format_Grayscale8);
    // Pixel 1 of ramp(16) is 9, and grey 9 reads back as qRgb(9, 9, 9).
    QCOMPARE(img.pixel(1, 0), qRgb(9, 9, 9));
    QVERIFY(reader.readPage(1, img, params));
    QCOMPARE(img.pixel(0, 0), qRgb(3, 3, 3));
    // Resetting the image lets the next checks show that a failed read hands back no partial
    // image.
    img = QImage();
    QVERIFY(!reader.readPage(2, img, params));
    QVERIFY(img.isNull());
    QVERIFY(!reader.lastError().isEmpty());
}

void TestTiffReader::failuresSayWhichPageAndWhy_data()
{
    // Each row either gives raw bytes or pages for writeTiff. The reason is matched as a substring
    // of lastError.
    QTest::addColumn<QByteArray>("bytes"); // empty: pages is written with libtiff
    QTest::addColumn<QList<PageLayout>>("pages");
    QTest::addColumn<int>("readable");   // pages read before the first failure
    QTest::addColumn<QString>("reason"); // part of the reason for the operator

    QByteArray cut =
        rawTiff({RawPage{.data = ramp(16)}, RawPage{.width = 64, .height = 64, .data = ramp(64 * 64)},
                 RawPage{.data = ramp(16)}});
    // Removes the third page's 16 bytes and half of the second page's 4096, so only the first page
    // can be read.
    cut.chop(16 + 64 * 64 / 2); // inside the second page's data
    QTest::newRow("cut inside page 2") << cut << QList<PageLayout>() << 1 << QStringLiteral("条带无法解码");
    // A valid 4 by 2 8-bit grey page. It is placed after or before unsupported pages to show where
    // reading stops.
    const PageLayout good{.width = 4, .height = 2, .samples = ramp(8)};
    QTest::newRow("32-bit floating point")
        << QByteArray()
        << QList<PageLayout>{PageLayout{.width = 4,
                                        .height = 2,
                                        .bps = 32,
                                        .sampleFormat = SAMPLEFORMAT_IEEEFP,
                                        .samples = QByteArray(32, '\0')},
                             good}
        << 0 << QStringLiteral("不支持的采样格式：32 位浮点");
    QTest::newRow("12-bit grey") << QByteArray()
                                 << QList<PageLayout>{PageLayout{.width = 4,
                                                                 .height = 2,
                                                                 .bps = 12,
                                                                 .samples = QByteArray(12, '\x55')}}
                                 << 0 << QStringLiteral("不支持的采样格式：12 位灰度");
    QTest::newRow("16-bit signed grey after a good page")
        << QByteArray()
        << QList<PageLayout>{good, PageLayout{.width = 4,
                                              .height = 2,
                                              .bps = 16,
                                              .sampleFormat = SAMPLEFORMAT_INT,
                                              .samples = QByteArray(16, '\0')}}
        << 1 << QStringLiteral("不支持的采样格式：16 位有符号整数");
    // libtiff's own words follow ours
    QTest::newRow("damaged first page") << rawTiff({RawPage{.width = 16, .height = 16, .data = ramp(40)}})
                                        << QList<PageLayout>() << 0 << QStringLiteral("第 1 条带无法解码：");
    // 17 bytes that are not TIFF at all. No page can be read, and the reason must carry the open
    // failure.
    QTest::newRow("no tiff at all") << QByteArray("\xFF\xD8\xFF\xE0 a JPEG, say", 17) << QList<PageLayout>()
                                    << 0 << QStringLiteral("不是可读的 TIFF 文件（Not a TIFF");
}

void TestTiffReader::failuresSayWhichPageAndWhy()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QList<PageLayout>, pages);
    QFETCH(int, readable);
    QFETCH(QString, reason);
    // placeholders in the name must stay as they are in the texts
    const QString file = path(QStringLiteral("扫描 %1 %2.tif"));
    // An empty byte column means the row is written with libtiff instead.
    if (bytes.isEmpty()) {
        writeTiff(file, pages);
    } else {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    int read = 0;
    QString lastError;
    // Everything printed while the reader works is collected. The test requires it to be empty, so
    // messages reach the caller only through lastError.
    test::OutputCapture output;
    {
        TiffReader reader(file);
        // Reads pages in order and stops at the first failure. `read` ends as the number of pages
        // read successfully.
        for (; read < reader.pageCount(); ++read) {
            QImage img;
            IOParams params;
            if (!reader.readPage(read, img, params))
                break;
        }
        lastError = reader.lastError();
    }
    const QByteArray printed = output.finish();
    QVERIFY2(printed.isEmpty(), printed.constData());
    QCOMPARE(read, readable);
    QVERIFY2(lastError.contains(reason), qPrintable(lastError));
    if (readable > 0) {
        // Given the zero-based index of the failing page, the text names it one-based together
        // with the count already read. With readable 1, that is page 2 damaged and 1 page read.
        QCOMPARE(TiffReader::damagedPageText(file, read),
                 QStringLiteral("文件“%1”的第 %2 页已损坏，只读入了前 %3 页。")
                     .arg(file, QString::number(readable + 1), QString::number(readable)));
    } else {
        // When nothing could be read, the message is the file name followed by the reader's last
        // error.
        QCOMPARE(TiffReader::nothingReadText(file, lastError),
                 QStringLiteral("无法读取文件“") + file + QStringLiteral("”：") + lastError);
    }
}

void TestTiffReader::hostileFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // `pages` is the page count the reader must report, and `readable` how many of those pages
    // read successfully in order.
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("readable"); // pages read before the first failure

    // libtiff refuses a first directory without pixels, so the file has no page at all
    QTest::newRow("zero width") << rawTiff({RawPage{.width = 0, .data = ramp(16)}}) << 0 << 0;
    // A zero-height second directory still counts as a page but cannot be read.
    QTest::newRow("zero height after a good page")
        << rawTiff({RawPage{.data = ramp(16)}, RawPage{.height = 0, .data = ramp(16)}}) << 2 << 1;
    // The strip offset is moved 1 << 20 bytes past its data, far beyond the end of the file.
    QTest::newRow("strip beyond the end")
        << rawTiff({RawPage{.data = ramp(16), .stripOffsetDelta = 1 << 20}}) << 1 << 0;
    // A 16 by 16 page needs 256 strip bytes and has only 40.
    QTest::newRow("strip too short") << rawTiff({RawPage{.width = 16, .height = 16, .data = ramp(40)}}) << 1
                                     << 0;
    // An 8-byte header whose first directory offset is 8, the end of the file itself.
    QTest::newRow("header only") << QByteArray("II*\0\x08\0\0\0", 8) << 0 << 0;
    QTest::newRow("empty file") << QByteArray() << 0 << 0;
}

void TestTiffReader::hostileFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, pages);
    QFETCH(int, readable);
    const QString file = path("hostile.tif");
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();
    TiffReader reader(file);
    QCOMPARE(reader.pageCount(), pages);
    int read = 0;
    for (; read < reader.pageCount(); ++read) {
        QImage img;
        IOParams params;
        if (!reader.readPage(read, img, params))
            break;
    }
    QCOMPARE(read, readable);
}

// The third directory's next pointer leads back to the second. The reader must still count three
// pages, read each one, and finish within the time bound.
void TestTiffReader::cyclicDirectoryChain()
{
    // the third directory points back at the second
    const QByteArray bytes =
        rawTiff({RawPage{.data = ramp(16)}, RawPage{.data = ramp(16)}, RawPage{.data = ramp(16)}}, 1);
    // Reading from memory still reports the given name as the file name in the parameters.
    auto reader = TiffReader::fromData(bytes, QStringLiteral("loop.tif"));
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(reader->pageCount(), 3);
    for (int i = 0; i < 3; ++i) {
        QImage img;
        IOParams params;
        QVERIFY(reader->readPage(i, img, params));
        QCOMPARE(params.fileName, QStringLiteral("loop.tif"));
    }
    QVERIFY(timer.elapsed() < 5000);
}

void TestTiffReader::hugeDeclaredPageFailsFast()
{
    // declared far beyond the cap, and a size within the default cap with no data behind it
    for (quint32 edge : {200000u, 20000u}) {
        const QString file = path(QStringLiteral("huge%1.tif").arg(edge));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(rawTiff({RawPage{.width = edge, .height = edge, .data = ramp(64)}}));
        f.close();
        QElapsedTimer timer;
        timer.start();
        TiffReader reader(file);
        QCOMPARE(reader.pageCount(), 1);
        QImage img;
        IOParams params;
        QVERIFY(!reader.readPage(0, img, params));
        QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
    }
    // a lowered cap refuses a page that would otherwise read
    const QString file = path("small.tif");
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(rawTiff({RawPage{.width = 8, .height = 8, .data = ramp(64)}}));
    f.close();
    TiffReader reader(file);
    QImage img;
    IOParams params;
    // An 8 by 8 page is 64 pixels, so a cap of 63 refuses it and a cap of 64 accepts it. The cap
    // includes its own value.
    reader.setMaxPixels(63);
    QVERIFY(!reader.readPage(0, img, params));
    reader.setMaxPixels(64);
    QVERIFY(reader.readPage(0, img, params));
}

void TestTiffReader::missingFileThrowsWithReason()
{
    const QString missing = path("nowhere/none.tif");
    try {
        TiffReader reader(missing);
        QFAIL("no error for a missing file");
    } catch (const Error &e) {
        // The message puts the system's reason text after the path.
        QCOMPARE(e.message(), QStringLiteral("无法打开文件“%1”：No such file or directory").arg(missing));
    }
    try {
        // Opening the temporary directory itself must fail with the system's reason as well.
        TiffReader reader(m_dir.path());
        QFAIL("no error for a folder");
    } catch (const Error &e) {
        QCOMPARE(e.message(), QStringLiteral("无法打开文件“%1”：Is a directory").arg(m_dir.path()));
    }
    // a named pipe without a writer must not block the open
    const QString fifo = path("pipe.tif");
    // Opening a FIFO for reading in the usual blocking way waits until a writer appears. The
    // constructor must throw here instead of hanging the test.
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    QVERIFY_THROWS_EXCEPTION(Error, TiffReader{fifo});
}

void TestTiffReader::notATiffHasNoPages()
{
    const QString file = path("photo.tif");
    // JPEG content under a .tif name. The reader must report no pages and refuse page 0, whatever
    // the file is called.
    QVERIFY(colourSource(20, 10).save(file, "JPEG"));
    TiffReader reader(file);
    QCOMPARE(reader.pageCount(), 0);
    QImage img;
    IOParams params;
    QVERIFY(!reader.readPage(0, img, params));
}

void TestTiffReader::fuzzFindingsStayFixed()
{
    // The fuzzer's seeds and inputs that once crashed, hung or exhausted memory; they must
    // simply fail or read.
    const QDir dir(QStringLiteral(DZ_SOURCE_DIR "/tests/fixtures/tiff"));
    const QStringList files = dir.entryList(QDir::Files);
    // The test is skipped, not failed, when the fixture directory is empty or absent.
    if (files.isEmpty())
        QSKIP("no fixtures");
    for (const QString &name : files) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Each fixture is read from memory under its own name, with a third argument of 1 << 20.
        auto reader = TiffReader::fromData(f.readAll(), name, 1 << 20);
        QElapsedTimer timer;
        timer.start();
        // At most 16 pages per fixture, stopping at the first failure. Any page reported as read
        // must have produced an image.
        for (int i = 0; i < std::min(reader->pageCount(), 16); ++i) {
            QImage img;
            IOParams params;
            if (!reader->readPage(i, img, params))
                break;
            QVERIFY(!img.isNull());
        }
        // The time limit of 10 seconds applies to each fixture, counted from the first page read.
        QVERIFY2(timer.elapsed() < 10000, qPrintable(name));
    }
}

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestTiffReader)
#include "test_tiffreader.moc"

// JPEG decoding: pixel formats, EXIF orientation and resolution, reduced decoding for
// thumbnails, and damaged or hostile data.
#include "core/readers/JpegReader.h"
#include "support/ImageFixtures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTransform>
#include <QtTest>

#include <turbojpeg.h>

#include <functional>

using namespace dz;

using dz::test::maxDifference;

namespace
{

// Flat blocks of 16 x 16 pixels, which JPEG keeps within a few levels even with chroma
// subsampling; no two blocks in a row or column alike, so every flip and turn shows.
QImage blockImage(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // bx and by number the 16 x 16 block. Each channel is taken modulo 230 and raised by
            // 10, so every value lies in 10..239, away from clipping at 0 and 255. Block (1, 0),
            // for example, gets red 80, green 40 and blue 45.
            const int bx = x / 16, by = y / 16;
            img.setPixel(x, y,
                         qRgb((bx * 70 + by * 20) % 230 + 10, (by * 60 + 30) % 230 + 10,
                              (bx * 35 + by * 90) % 230 + 10));
        }
    return img;
}

// How encode lays out samples for TurboJPEG: grey, colour without or with 4:2:0 chroma
// subsampling, progressive (also 4:2:0), or four-channel CMYK.
enum class Coding { Grey, Colour444, Colour420, Progressive, Cmyk };

// Encodes with the TurboJPEG API from packed rows that it builds itself, and returns an empty
// array when compression fails. The handle and the output buffer are freed on both paths.
QByteArray encode(const QImage &img, Coding coding, int quality = 95)
{
    tjhandle h = tjInitCompress();
    QByteArray src;
    int format = TJPF_RGB;
    int subsampling = TJSAMP_444;
    // Converted once, so pixel() gives 8-bit RGB whatever the input format. A grey input comes
    // back as three equal channels, and qGray then returns the same level.
    const QImage rgb = img.convertToFormat(QImage::Format_RGB888);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = rgb.pixel(x, y);
            switch (coding) {
            case Coding::Grey:
                src.append(char(qGray(c)));
                break;
            case Coding::Cmyk: {
                // inks stored inverted, as Adobe's writers do: the sample is 255 - ink
                const int k = 255 - std::max({qRed(c), qGreen(c), qBlue(c)});
                auto ink = [k](int v) { return k == 255 ? 0 : (255 - v - k) * 255 / (255 - k); };
                src.append(char(255 - ink(qRed(c)))).append(char(255 - ink(qGreen(c))));
                src.append(char(255 - ink(qBlue(c)))).append(char(255 - k));
                break;
            }
            default:
                src.append(char(qRed(c))).append(char(qGreen(c))).append(char(qBlue(c)));
            }
        }
    // Subsampling starts as 4:4:4. Grey gets its own mode, CMYK keeps 4:4:4, and Colour420 and
    // Progressive get 4:2:0.
    if (coding == Coding::Grey) {
        format = TJPF_GRAY;
        subsampling = TJSAMP_GRAY;
    } else if (coding == Coding::Cmyk) {
        format = TJPF_CMYK;
    } else if (coding != Coding::Colour444) {
        subsampling = TJSAMP_420;
    }
    // tjPixelSize gives bytes per pixel for the format (1 for grey, 3 for RGB, 4 for CMYK), so the
    // row pitch is the width times that.
    const int pixelSize = tjPixelSize[format];
    // out starts null with size 0, so tjCompress2 allocates the buffer itself; tjFree releases it
    // afterwards.
    uchar *out = nullptr;
    ulong size = 0;
    const int flags = coding == Coding::Progressive ? TJFLAG_PROGRESSIVE : 0;
    const int r =
        tjCompress2(h, reinterpret_cast<const uchar *>(src.constData()), img.width(), img.width() * pixelSize,
                    img.height(), format, &out, &size, subsampling, quality, flags);
    QByteArray jpeg =
        r == 0 ? QByteArray(reinterpret_cast<const char *>(out), qsizetype(size)) : QByteArray();
    tjFree(out);
    tjDestroy(h);
    return jpeg;
}

// Position just past the SOI marker and an APP0 segment right after it, if any.
qsizetype afterJfif(const QByteArray &jpeg)
{
    // An APP0 marker FF E0 at offset 2 is followed by a big-endian length that counts its own two
    // bytes but not the marker. The segment therefore ends at 4 + length: a length of 16 gives 20.
    if (jpeg.mid(2, 2) == QByteArray("\xFF\xE0", 2))
        return 4 + ((uchar(jpeg[4]) << 8) | uchar(jpeg[5]));
    return 2;
}

// Rewrites the density fields of the JFIF segment in place, assuming it follows SOI directly:
// units at byte 13, then the X and Y density as big-endian 16-bit numbers. The identifier at byte
// 6 is checked first.
void setJfifDensity(QByteArray &jpeg, int units, int x, int y)
{
    QVERIFY(jpeg.mid(6, 5) == QByteArray("JFIF\0", 5));
    jpeg[13] = char(units);
    jpeg[14] = char(x >> 8);
    jpeg[15] = char(x);
    jpeg[16] = char(y >> 8);
    jpeg[17] = char(y);
}

// Describes the first EXIF directory. A field left at 0 is not written, and the last two fields
// shape broken data: where the directory claims to start and how many entries it claims.
struct ExifFields {
    int orientation = 0; // 0: no such entry
    bool bigEndian = false;
    quint32 xres = 0, yres = 0; // whole numbers over 1; 0: no such entry
    // TIFF resolution unit: 1 no unit, 2 inch, 3 centimetre; 0 leaves the entry out.
    int unit = 0;
    quint32 ifdOffset = 8;
    quint16 declaredEntries = 0; // 0: the real number
};

// An APP1 segment with EXIF data whose first directory holds the given entries.
QByteArray exifSegment(const ExifFields &e)
{
    // Builds a TIFF structure in the chosen byte order: the header, one directory of 12-byte
    // entries, a zero next-directory offset, then the rational values that the entries point to.
    QByteArray tiff;
    auto u16 = [&](quint16 v) {
        if (e.bigEndian)
            tiff.append(char(v >> 8)).append(char(v));
        else
            tiff.append(char(v)).append(char(v >> 8));
    };
    auto u32 = [&](quint32 v) {
        if (e.bigEndian) {
            u16(quint16(v >> 16));
            u16(quint16(v));
        } else {
            u16(quint16(v));
            u16(quint16(v >> 16));
        }
    };
    // The byte-order mark, the number 42 and the directory offset make up the 8-byte TIFF header;
    // with the default offset of 8, the directory follows directly.
    tiff.append(e.bigEndian ? "MM" : "II");
    u16(42);
    u32(e.ifdOffset);
    struct Entry {
        quint16 tag, type;
        quint32 value; // a short, or the rational's numerator
    };
    QList<Entry> entries;
    // Tags go in ascending order, as TIFF directories require: orientation, X and Y resolution,
    // then resolution unit.
    if (e.orientation)
        entries.append({0x0112, 3, quint32(e.orientation)});
    if (e.xres)
        entries.append({0x011A, 5, e.xres});
    if (e.yres)
        entries.append({0x011B, 5, e.yres});
    if (e.unit)
        entries.append({0x0128, 3, quint32(e.unit)});
    // A nonzero declared count replaces the real one, so a reader that trusts it runs past the
    // entries actually written.
    u16(e.declaredEntries ? e.declaredEntries : quint16(entries.size()));
    // The rationals follow the header (8), the count (2), 12 bytes per entry and the 4-byte
    // next-directory offset. With four entries, two of them rationals, the first rational sits at
    // 8 + 2 + 48 + 4 = 62 and the second at 70.
    const quint32 dataAt = 8 + 2 + quint32(entries.size()) * 12 + 4;
    QList<quint32> rationals;
    for (const Entry &en : entries) {
        u16(en.tag);
        u16(en.type);
        u32(1);
        // A type 3 SHORT fits in the 4-byte value field, padded with zero. A type 5 RATIONAL needs
        // 8 bytes, so its field holds an offset into the data after the directory.
        if (en.type == 3) {
            u16(quint16(en.value));
            u16(0);
        } else {
            u32(dataAt + quint32(rationals.size()) * 8);
            rationals.append(en.value);
        }
    }
    u32(0);
    // Each rational is written as the value over 1, so resolutions are whole numbers.
    for (quint32 r : rationals) {
        u32(r);
        u32(1);
    }
    QByteArray seg("\xFF\xE1", 2);
    // The APP1 length counts its own two bytes, the six-byte Exif identifier and the TIFF data,
    // but not the marker.
    const int length = 2 + 6 + int(tiff.size());
    seg.append(char(length >> 8)).append(char(length));
    seg.append("Exif\0\0", 6);
    return seg + tiff;
}

QByteArray withExif(const QByteArray &jpeg, const ExifFields &e)
{
    QByteArray out = jpeg;
    // Inserted after SOI and any APP0, so a JFIF segment stays first.
    out.insert(afterJfif(jpeg), exifSegment(e));
    return out;
}

// The whole segment at `at`: the marker's two bytes plus the big-endian length that follows them.
QByteArray segmentAt(const QByteArray &jpeg, qsizetype at)
{
    return jpeg.mid(at, 2 + ((uchar(jpeg[at + 2]) << 8) | uchar(jpeg[at + 3])));
}

// A progressive file on which libjpeg first warns (a JFIF segment of a later major version
// after the first scan) and then fails (a second frame header before the last scan), both
// within the one call that reads the scans, before a single row is delivered.
QByteArray warningThenError(const QByteArray &progressive)
{
    const QByteArray sos("\xFF\xDA", 2);
    QByteArray out = progressive;
    // The progressive frame header (FF C2) is copied whole, with its own length.
    const QByteArray frame = segmentAt(out, out.indexOf(QByteArray("\xFF\xC2", 2)));
    // Inserted before the last SOS, which gives a second frame header ahead of the final scan.
    out.insert(out.lastIndexOf(sos), frame);
    const QByteArray laterJfif("\xFF\xE0\x00\x10JFIF\x00\x02\x01\x00\x00\x01\x00\x01\x00\x00", 18);
    // Inserted before the second SOS, that is just after the first scan, so the warning comes
    // before the error.
    out.insert(out.indexOf(sos, out.indexOf(sos) + 2), laterJfif);
    return out;
}

// atLeast asks for a reduced decode. A failure is only logged, and whatever img then holds is
// returned; callers check isNull or the size.
QImage decode(const QByteArray &jpeg, QSize atLeast = QSize())
{
    JpegReader reader(jpeg);
    QImage img;
    if (!reader.read(img, atLeast))
        qWarning("decode failed: %s", qPrintable(reader.lastError()));
    return img;
}

using Transform = std::function<QImage(const QImage &)>;

} // namespace

// Registered so that QTest data columns can hold these types.
Q_DECLARE_METATYPE(Coding)
Q_DECLARE_METATYPE(Transform)
Q_DECLARE_METATYPE(ExifFields)

class TestJpegReader : public QObject
{
    Q_OBJECT

  private slots:
    void pixelFormats_data();
    void pixelFormats();
    void orientation_data();
    void orientation();
    void resolution_data();
    void resolution();
    void reducedDecode_data();
    void reducedDecode();
    void damagedAndHostileData_data();
    void damagedAndHostileData();
    void memoryBudget_data();
    void memoryBudget();
    void fuzzFindingsStayFixed();
};

// tolerance bounds the largest channel difference in the middle of each block; 4:2:0, progressive
// and CMYK coding are allowed more loss than 4:4:4. Every row except grey must decode to RGB888.
void TestJpegReader::pixelFormats_data()
{
    QTest::addColumn<Coding>("coding");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("tolerance");
    QTest::newRow("grey") << Coding::Grey << int(QImage::Format_Grayscale8) << 3;
    QTest::newRow("colour 4:4:4") << Coding::Colour444 << int(QImage::Format_RGB888) << 4;
    QTest::newRow("colour 4:2:0") << Coding::Colour420 << int(QImage::Format_RGB888) << 8;
    QTest::newRow("progressive") << Coding::Progressive << int(QImage::Format_RGB888) << 8;
    QTest::newRow("cmyk with inverted inks") << Coding::Cmyk << int(QImage::Format_RGB888) << 6;
}

void TestJpegReader::pixelFormats()
{
    QFETCH(Coding, coding);
    QFETCH(int, format);
    QFETCH(int, tolerance);
    // For grey, the source is made grey first so that the comparison is with what was encoded.
    QImage source = blockImage(80, 48);
    if (coding == Coding::Grey)
        source = source.convertToFormat(QImage::Format_Grayscale8);
    const QByteArray jpeg = encode(source, coding);
    QVERIFY(!jpeg.isEmpty());

    JpegReader reader(jpeg);
    QVERIFY2(reader.readHeader(), qPrintable(reader.lastError()));
    QCOMPARE(reader.size(), QSize(80, 48));
    QCOMPARE(reader.isGrey(), coding == Coding::Grey);
    QImage img;
    QVERIFY2(reader.read(img), qPrintable(reader.lastError()));
    QCOMPARE(int(img.format()), format);
    QCOMPARE(img.size(), QSize(80, 48));
    // the middle of every block, away from the ringing at its edges
    int worst = 0;
    // Block centres at 8, 24 and 40 down and 8 to 72 across: 15 samples of 4 x 4 pixels over 3
    // rows and 5 columns of blocks.
    for (int y = 8; y < 48; y += 16)
        for (int x = 8; x < 80; x += 16)
            worst =
                std::max(worst, maxDifference(img.copy(x - 2, y - 2, 4, 4), source.copy(x - 2, y - 2, 4, 4)));
    QVERIFY2(worst <= tolerance, qPrintable(QString::number(worst)));
}

// Each row maps an EXIF orientation to the transform that shows the stored picture upright. The
// reader must give exactly that, pixel for pixel, and report the upright size from the header
// alone.
void TestJpegReader::orientation_data()
{
    QTest::addColumn<ExifFields>("exif");
    QTest::addColumn<Transform>("upright");
    // What a viewer does to the stored picture, in QImage's own terms.
    const auto rotate = [](int degrees) {
        return [degrees](const QImage &i) { return i.transformed(QTransform().rotate(degrees)); };
    };
    QTest::newRow("1 as stored") << ExifFields{.orientation = 1}
                                 << Transform([](const QImage &i) { return i; });
    QTest::newRow("2 mirrored") << ExifFields{.orientation = 2}
                                << Transform([](const QImage &i) { return i.mirrored(true, false); });
    QTest::newRow("3 half turn") << ExifFields{.orientation = 3} << Transform(rotate(180));
    QTest::newRow("4 upside down mirrored")
        << ExifFields{.orientation = 4} << Transform([](const QImage &i) { return i.mirrored(false, true); });
    QTest::newRow("5 transposed") << ExifFields{.orientation = 5} << Transform([](const QImage &i) {
        return i.transformed(QTransform().rotate(90)).mirrored(true, false);
    });
    QTest::newRow("6 quarter clockwise") << ExifFields{.orientation = 6} << Transform(rotate(90));
    QTest::newRow("7 transversed") << ExifFields{.orientation = 7} << Transform([](const QImage &i) {
        return i.transformed(QTransform().rotate(90)).mirrored(false, true);
    });
    QTest::newRow("8 quarter anticlockwise") << ExifFields{.orientation = 8} << Transform(rotate(270));
    QTest::newRow("6 big-endian EXIF")
        << ExifFields{.orientation = 6, .bigEndian = true} << Transform(rotate(90));
    // 9 is outside the defined values 1 to 8, so the picture is left as stored.
    QTest::newRow("out of range value")
        << ExifFields{.orientation = 9} << Transform([](const QImage &i) { return i; });
}

void TestJpegReader::orientation()
{
    QFETCH(ExifFields, exif);
    QFETCH(Transform, upright);
    // The picture is 64 x 32, not square, so a quarter turn gives 32 x 64 and a wrong turn shows
    // up in the size check.
    const QByteArray plain = encode(blockImage(64, 32), Coding::Colour444);
    const QImage stored = decode(plain);
    QVERIFY(!stored.isNull());
    const QImage expected = upright(stored);

    JpegReader reader(withExif(plain, exif));
    QVERIFY(reader.readHeader());
    QCOMPARE(reader.size(), expected.size()); // known before decoding
    QImage img;
    QVERIFY(reader.read(img));
    QCOMPARE(img.size(), expected.size());
    // A difference of 0: the decoded pixels are only turned and mirrored, never coded again.
    QCOMPARE(maxDifference(img, expected), 0);
}

// Expected DPI comes from the JFIF density, or from the EXIF entries when JFIF gives none; 0 in
// dpiX and dpiY means no resolution.
void TestJpegReader::resolution_data()
{
    QTest::addColumn<int>("jfifUnits");
    QTest::addColumn<int>("jfifX");
    QTest::addColumn<int>("jfifY");
    QTest::addColumn<ExifFields>("exif"); // empty: no EXIF data at all
    QTest::addColumn<int>("dpiX");
    QTest::addColumn<int>("dpiY");
    const ExifFields none;
    QTest::newRow("jfif dpi") << 1 << 300 << 200 << none << 300 << 200;
    // 118 and 79 dots per cm times 2.54 give 299.72 and 200.66, which round to 300 and 201.
    QTest::newRow("jfif dots per cm") << 2 << 118 << 79 << none << 300 << 201;
    QTest::newRow("jfif aspect only") << 0 << 1 << 1 << none << 0 << 0;
    QTest::newRow("jfif first, exif ignored")
        << 1 << 600 << 600 << ExifFields{.xres = 72, .yres = 72, .unit = 2} << 600 << 600;
    QTest::newRow("exif when jfif has none")
        << 0 << 1 << 1 << ExifFields{.xres = 72, .yres = 96, .unit = 2} << 72 << 96;
    QTest::newRow("exif inches by default")
        << 0 << 1 << 1 << ExifFields{.xres = 150, .yres = 150} << 150 << 150;
    QTest::newRow("exif per cm") << 0 << 1 << 1 << ExifFields{.xres = 118, .yres = 118, .unit = 3} << 300
                                 << 300;
    QTest::newRow("exif without unit meaning")
        << 0 << 1 << 1 << ExifFields{.xres = 72, .yres = 72, .unit = 1} << 0 << 0;
    // 1 dpi is below 2, so JFIF states no resolution here.
    QTest::newRow("below 2 dpi is no statement") << 1 << 1 << 1 << none << 0 << 0;
    // Orientation 6 is a quarter turn, so 300 x 200 becomes 200 x 300.
    QTest::newRow("sides swap on a quarter turn")
        << 1 << 300 << 200 << ExifFields{.orientation = 6} << 200 << 300;
}

void TestJpegReader::resolution()
{
    QFETCH(int, jfifUnits);
    QFETCH(int, jfifX);
    QFETCH(int, jfifY);
    QFETCH(ExifFields, exif);
    QFETCH(int, dpiX);
    QFETCH(int, dpiY);
    QByteArray jpeg = encode(blockImage(32, 16), Coding::Colour420);
    setJfifDensity(jpeg, jfifUnits, jfifX, jfifY);
    // EXIF is added only when a row sets a resolution or an orientation; none leaves the file
    // without an APP1 segment.
    if (exif.xres || exif.orientation)
        jpeg = withExif(jpeg, exif);
    JpegReader reader(jpeg);
    QImage img;
    QVERIFY(reader.read(img));
    QCOMPARE(reader.dpiX(), dpiX);
    QCOMPARE(reader.dpiY(), dpiY);
    // The DPI is also set on the QImage as dots per metre, and multiplying by 0.0254 gives it
    // back: 300 dpi is about 11811 per metre.
    if (dpiX) {
        QCOMPARE(qRound(img.dotsPerMeterX() * 0.0254), dpiX);
        QCOMPARE(qRound(img.dotsPerMeterY() * 0.0254), dpiY);
    }
}

// By these rows, the reader picks the smallest of the scales 1/8, 1/4, 1/2 and full whose size
// covers atLeast on both sides, measured on the upright picture; when none covers it, full size.
void TestJpegReader::reducedDecode_data()
{
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QSize>("atLeast");
    QTest::addColumn<QSize>("decoded");
    // stored 200 x 120: 1/2 is 100 x 60, 1/4 50 x 30, 1/8 25 x 15
    QTest::newRow("no size wanted") << 1 << QSize() << QSize(200, 120);
    QTest::newRow("eighth exactly") << 1 << QSize(25, 15) << QSize(25, 15);
    QTest::newRow("one more column needs a quarter") << 1 << QSize(26, 15) << QSize(50, 30);
    QTest::newRow("height decides") << 1 << QSize(10, 31) << QSize(100, 60);
    QTest::newRow("half exactly") << 1 << QSize(100, 60) << QSize(100, 60);
    QTest::newRow("more than half is full size") << 1 << QSize(101, 60) << QSize(200, 120);
    QTest::newRow("larger than the image") << 1 << QSize(400, 400) << QSize(200, 120);
    QTest::newRow("upright size counts") << 6 << QSize(15, 25) << QSize(15, 25);
    // Upright the picture is 120 x 200. At 1/8 that is 15 x 25, too narrow for 25; at 1/4 it is 30
    // x 50, and stored it is 50 x 30.
    QTest::newRow("upright size counts, stored does not fit") << 6 << QSize(25, 15) << QSize(30, 50);
}

void TestJpegReader::reducedDecode()
{
    QFETCH(int, orientation);
    QFETCH(QSize, atLeast);
    QFETCH(QSize, decoded);
    QImage source(200, 120, QImage::Format_RGB888);
    // A smooth gradient, so scaling down the full decode gives nearly the pixels of a reduced
    // decode; the bound of 12 covers the difference between the two ways of reducing.
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 200; ++x)
            source.setPixel(x, y, qRgb(40 + x / 2, 60 + y, 200 - x / 2));
    QByteArray jpeg = encode(source, Coding::Colour444);
    if (orientation != 1)
        jpeg = withExif(jpeg, ExifFields{.orientation = orientation});
    JpegReader reader(jpeg);
    QImage img;
    QVERIFY(reader.read(img, atLeast));
    QCOMPARE(img.size(), decoded);
    // the same picture, smaller
    const QImage full = decode(jpeg);
    const QImage reduced = full.scaled(decoded, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QVERIFY2(maxDifference(img, reduced) <= 12, qPrintable(QString::number(maxDifference(img, reduced))));
}

// header says whether readHeader must succeed and decodes whether read must. A row that decodes
// must give an image of the header's size.
void TestJpegReader::damagedAndHostileData_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("header");
    QTest::addColumn<bool>("decodes");

    const QImage source = blockImage(96, 64);
    const QByteArray good = encode(source, Coding::Colour420);
    const QByteArray progressive = encode(source, Coding::Progressive);
    QTest::newRow("empty") << QByteArray() << false << false;
    QTest::newRow("text") << QByteArray("no picture in here") << false << false;
    QTest::newRow("start marker only") << QByteArray("\xFF\xD8\xFF", 3) << false << false;
    QTest::newRow("start and end, no frame") << QByteArray("\xFF\xD8\xFF\xD9", 4) << false << false;
    QTest::newRow("cut inside the header") << good.left(100) << false << false;
    const qsizetype scan = good.indexOf(QByteArray("\xFF\xDA", 2));
    // Cut half way between the first SOS and the end: the header is whole and the part of the scan
    // present still decodes.
    QTest::newRow("cut inside the scan") << good.left((scan + good.size()) / 2) << true << true;
    const qsizetype lastScan = progressive.lastIndexOf(QByteArray("\xFF\xDA", 2));
    // The earlier progressive scans are whole and only the last one is cut, and the decode must
    // still succeed.
    QTest::newRow("progressive cut inside a later scan") << progressive.left(lastScan + 20) << true << true;
    QTest::newRow("progressive, a warning and then an error")
        << warningThenError(progressive) << true << false;
    // An APP1 whose length field claims more bytes than the 16 given; the explicit length keeps
    // the embedded zero bytes.
    QTest::newRow("segment longer than the file") << QByteArray("\xFF\xD8\xFF\xE1\xFF\xF0"
                                                                "Exif\0\0MM\0*",
                                                                16)
                                                  << false << false;
    // A directory offset near 2^32, far past the segment's end; the bad EXIF data must not stop
    // the decode.
    QTest::newRow("exif directory beyond its segment")
        << withExif(good, ExifFields{.orientation = 6, .ifdOffset = 0xFFFFFFF0}) << true << true;
    QTest::newRow("exif claims 65535 entries")
        << withExif(good, ExifFields{.orientation = 6, .declaredEntries = 65535}) << true << true;
    // Declares 60000 x 60000, which is 3.6 billion pixels: the header reads, but the decode is
    // refused.
    QTest::newRow("declared beyond the pixel cap")
        << dz::test::jpegWithDeclaredSize(good, 60000, 60000) << true << false;
    // Declares 4000 x 3000 with far less coded data; the decode still succeeds at the declared
    // size.
    QTest::newRow("declared larger than the data")
        << dz::test::jpegWithDeclaredSize(good, 4000, 3000) << true << true;
}

void TestJpegReader::damagedAndHostileData()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, header);
    QFETCH(bool, decodes);
    JpegReader reader(bytes);
    QVERIFY2(reader.readHeader() == header, qPrintable(reader.lastError()));
    if (!header)
        QVERIFY(!reader.lastError().isEmpty());
    // Passing in a 3 x 3 image shows whether a failed read leaves the caller's image as it was.
    QImage img(3, 3, QImage::Format_RGB888);
    QCOMPARE(reader.read(img), decodes);
    if (!decodes) {
        QCOMPARE(img.size(), QSize(3, 3)); // untouched
        QVERIFY(!reader.lastError().isEmpty());
        return;
    }
    QCOMPARE(img.size(), reader.size());
    // currentDataTag names the running row; only this row is checked for pixels.
    if (QByteArray(QTest::currentDataTag()).startsWith("cut inside the scan")) {
        // what was there is decoded: the middle of the first block
        QVERIFY(maxDifference(img.copy(6, 6, 4, 4), blockImage(96, 64).copy(6, 6, 4, 4)) <= 10);
    }
}

// A progressive decode holds the coefficients of the whole image, two bytes each, besides the
// pixels. 65500 x 8196 is about 537 million pixels: too much for progressive data but not for
// baseline. 10000 x 10000 (100 million) fits for both.
void TestJpegReader::memoryBudget_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("tooLarge");
    // Under the default pixel cap, all of them. A progressive file keeps the coefficients
    // of the whole image (two bytes each) besides the pixels, even for a thumbnail.
    const QByteArray progressive = encode(blockImage(16, 16), Coding::Progressive);
    const QByteArray baseline = encode(blockImage(16, 16), Coding::Colour420);
    QTest::newRow("progressive 65500 x 8196")
        << dz::test::jpegWithDeclaredSize(progressive, 65500, 8196) << QSize(65500, 8196) << true;
    QTest::newRow("baseline 65500 x 8196")
        << dz::test::jpegWithDeclaredSize(baseline, 65500, 8196) << QSize(65500, 8196) << false;
    QTest::newRow("progressive 10000 x 10000")
        << dz::test::jpegWithDeclaredSize(progressive, 10000, 10000) << QSize(10000, 10000) << false;
}

void TestJpegReader::memoryBudget()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, size);
    QFETCH(bool, tooLarge);
    JpegReader reader(bytes);
    QVERIFY2(reader.readHeader(), qPrintable(reader.lastError()));
    QCOMPARE(reader.size(), size);
    // isTooLarge is known from the header, before any read.
    QCOMPARE(reader.isTooLarge(), tooLarge);
    if (tooLarge) {
        // refused before anything is allocated, the thumbnail's decode too
        QImage img(3, 3, QImage::Format_RGB888);
        QVERIFY(!reader.read(img, QSize(64, 64)));
        QCOMPARE(img.size(), QSize(3, 3));
        QVERIFY(!reader.lastError().isEmpty());
    }
}

void TestJpegReader::fuzzFindingsStayFixed()
{
    // The fuzzer's seeds and inputs that once crashed, hung or exhausted memory; they must
    // simply fail or decode.
    const QDir dir(QStringLiteral(DZ_SOURCE_DIR "/tests/fixtures/jpeg"));
    // An empty folder would let the loop pass without reading anything, so at least one file is
    // required.
    const QStringList files = dir.entryList(QDir::Files);
    QVERIFY(!files.isEmpty());
    for (const QString &name : files) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::ReadOnly));
        JpegReader reader(f.readAll(), 1 << 20);
        QImage img;
        // Each file is read twice, in full and with an 8 x 8 minimum. Either read may fail, but a
        // success must give a non-null image, and the full read must match the header's size.
        if (reader.read(img)) {
            QVERIFY2(!img.isNull(), qPrintable(name));
            QCOMPARE(img.size(), reader.size());
        }
        QImage small;
        if (reader.read(small, QSize(8, 8)))
            QVERIFY2(!small.isNull(), qPrintable(name));
    }
}

QTEST_GUILESS_MAIN(TestJpegReader)
#include "test_jpegreader.moc"

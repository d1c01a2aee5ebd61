// The page corrections as pure functions: quarter turns, crop, fill, brightness / contrast /
// saturation, free rotation with flips, and applying an operation to a rectangle only.
#include "core/imageops/ImageOps.h"
#include "core/imageops/ImageOpsInternal.h"
#include "core/imageops/Region.h"
#include "core/page/PageImage.h"
#include "support/ImageFixtures.h"

#include <QRandomGenerator>
#include <QTest>
#include <cmath>
#include <functional>
#include <numbers>
#include <stdexcept>

using namespace dz;
using namespace dz::imageops;

namespace
{

// Selects the 1-bit images from makeMonoImage or 24-bit RGB888 images. Most data tables below add
// every row once for each kind, so both pixel layouts go through the same checks.
enum class Kind { Mono, Colour };

// Random pixels; the padding bits of 1-bit rows are random too, so that an operation
// that lets them into the picture shows it.
QImage noise(Kind kind, int w, int h, quint32 seed = 1)
{
    // The fixed seed gives the same pixels on every run, so a failure can be repeated. Tests that
    // need two different pictures pass different seeds.
    QRandomGenerator rng(seed);
    QImage img = kind == Kind::Mono ? makeMonoImage(w, h) : QImage(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y) {
        uchar *line = img.scanLine(y);
        // The loop runs to bytesPerLine rather than to the width. This way the unused bits at the
        // end of each 1-bit row, and any row padding in 24-bit rows, get random values as well.
        for (qsizetype i = 0; i < img.bytesPerLine(); ++i)
            line[i] = uchar(rng.generate());
    }
    return img;
}

QImage flat(Kind kind, int w, int h, QRgb colour)
{
    if (kind == Kind::Mono) {
        QImage img = makeMonoImage(w, h);
        // A threshold of 128 on qGray picks index 1 for light colours and 0 for dark ones. This
        // matches the tests below, which write index 0 as ink on mono pages.
        img.fill(qGray(colour) >= 128 ? 1 : 0); // a 1-bit image is filled by index
        return img;
    }
    QImage img(w, h, QImage::Format_RGB888);
    img.fill(colour);
    return img;
}

// imageDifference returns an empty string when the images match and a description otherwise, which
// becomes the failure message. The do/while(false) wrapper lets the macro act as one statement
// after an if.
#define COMPARE_IMAGES(actual, expected)                                                                     \
    do {                                                                                                     \
        const QString diff_ = dz::test::imageDifference((actual), (expected));                               \
        QVERIFY2(diff_.isEmpty(), qPrintable(diff_));                                                        \
    } while (false)

// Where source pixel (x, y) of a w × h image lands after `turns` quarter turns to the left.
QPoint turned(int x, int y, int w, int h, int turns)
{
    // C++ % keeps the sign of the dividend, so adding 4 and taking % 4 again maps any count into
    // 0..3. For example, -1 gives 3 and 5 gives 1. On a 600 × 800 page, case 1 sends (599, 0) to
    // (0, 0) and (10, 20) to (20, 589). Case 3 sends (10, 20) to (779, 10). These are the rows in
    // quarterTurnDirection_data.
    switch (((turns % 4) + 4) % 4) {
    case 1:
        return {y, w - 1 - x};
    case 2:
        return {w - 1 - x, h - 1 - y};
    case 3:
        return {h - 1 - y, x};
    default:
        return {x, y};
    }
}

bool isWhite(const QImage &img, int x, int y)
{
    // The alpha byte is masked off, so only the three colour channels count. All three must be
    // 255.
    return (img.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF;
}

bool isBlack(const QImage &img, int x, int y)
{
    // Black means all three colour channels are 0, whatever the alpha.
    return (img.pixel(x, y) & 0xFFFFFF) == 0;
}

// Pixels outside `rect` equal in both images (`after` may have another format).
QString outsideUnchanged(const QImage &after, const QImage &before, const QRect &rect)
{
    // The loop covers before's size, so after must be at least that large. Pixels are compared as
    // QRgb values, so a mono page turned into 24-bit colour still passes when every outside colour
    // is kept. The first difference found ends the loop.
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x)
            if (!rect.contains(x, y) && after.pixel(x, y) != before.pixel(x, y))
                return QString("pixel (%1, %2) outside the rectangle changed").arg(x).arg(y);
    // An empty string means no pixel outside the rectangle differs.
    return {};
}

// Index 0 reads as white and index 1 as black, the opposite of how the mono tests use the indices.
// The same bits therefore show the other colour, which exposes code that copies bits without
// looking at the table.
const QList<QRgb> kInvertedTable{qRgb(255, 255, 255), qRgb(0, 0, 0)};

} // namespace

// This registers Kind with the meta-type system so addColumn and QFETCH can carry it inside a
// QVariant.
Q_DECLARE_METATYPE(Kind)

class ImageOpsTest : public QObject
{
    Q_OBJECT
  private Q_SLOTS:
    // QTest first runs each slot ending in _data to build a table of rows. It then runs the slot
    // of the same name once per row. Slots without a _data partner run once.
    void quarterTurnMovesEveryPixel_data();
    void quarterTurnMovesEveryPixel();
    void quarterTurnDirection_data();
    void quarterTurnDirection();
    void turnsReturnToStart_data();
    void turnsReturnToStart();
    void quarterTurnKeepsTableAndConvertsOtherFormats();

    void crop_data();
    void crop();

    void fillRect_data();
    void fillRect();

    void toneCurve_data();
    void toneCurve();
    void toneFormatsAndRegion_data();
    void toneFormatsAndRegion();
    void saturation();
    void byteMappingPaths();

    void applyInRegionPastesOnlyTheRegion_data();
    void applyInRegionPastesOnlyTheRegion();
    void applyInRegionChangesFormat();
    void applyInRegionRejectsResizingOperations();

    void rotateExactCases_data();
    void rotateExactCases();
    void rotateGrowsWithWhiteCorners_data();
    void rotateGrowsWithWhiteCorners();
    void rotatePositiveAngleIsCounterClockwise();
    void rotateTurnsThenFlips_data();
    void rotateTurnsThenFlips();
    void rotateKeepsInkWeight_data();
    void rotateKeepsInkWeight();
    void rotateRegionOnly_data();
    void rotateRegionOnly();
};

// -- quarter turns ------------------------------------------------------------------------

void ImageOpsTest::quarterTurnMovesEveryPixel_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("turns");
    // 1-bit sizes on and off the boundaries of bytes, of 8 × 8 blocks and of 128 × 16
    // blocks, in both directions.
    const QList<QSize> monoSizes{{600, 800}, {8, 8},   {13, 5},   {1, 9},    {9, 1},    {17, 64},
                                 {64, 17},   {31, 33}, {128, 16}, {300, 37}, {259, 48}, {127, 130}};
    // The turn counts 1, -1 and 2 cover all three non-trivial positions. Turning by 3 normalises
    // to the same case as -1.
    for (const int turns : {1, -1, 2})
        for (const QSize s : monoSizes)
            QTest::addRow("mono %dx%d by %d", s.width(), s.height(), turns) << Kind::Mono << s << turns;
    // These are colour sizes at and around the width and height 1, plus non-square and odd sizes.
    for (const int turns : {1, -1, 2})
        // The last one is large enough to be shared between two threads.
        for (const QSize s :
             {QSize(600, 800), QSize(1, 1), QSize(65, 3), QSize(3, 130), QSize(129, 127), QSize(1201, 1000)})
            QTest::addRow("colour %dx%d by %d", s.width(), s.height(), turns) << Kind::Colour << s << turns;
}

void ImageOpsTest::quarterTurnMovesEveryPixel()
{
    QFETCH(Kind, kind);
    QFETCH(QSize, size);
    QFETCH(int, turns);
    // Random content, including padding bits, makes almost every misplaced pixel show as a
    // mismatch.
    const QImage src = noise(kind, size.width(), size.height());
    const QImage out = rotateQuarterTurns(src, turns);
    QCOMPARE(out.format(), src.format());
    // turns % 2 is 1 or -1 for odd counts, and both are true, so every odd count expects width and
    // height to swap.
    QCOMPARE(out.size(), turns % 2 ? size.transposed() : size);
    // The loop maps every source pixel through turned() and reads it at its destination. QFAIL
    // ends the test at the first pixel that is not found there.
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const QPoint p = turned(x, y, size.width(), size.height(), turns);
            if (out.pixel(p) != src.pixel(x, y))
                QFAIL(qPrintable(
                    QString("source (%1, %2) not found at (%3, %4)").arg(x).arg(y).arg(p.x()).arg(p.y())));
        }
}

// A 600 × 800 page with marks in known places: a left turn takes the top right corner to
// the top left, a right turn takes the top left corner to the top right.
void ImageOpsTest::quarterTurnDirection_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("turns");
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<QPoint>("to");
    for (const Kind kind : {Kind::Mono, Kind::Colour}) {
        const char *k = kind == Kind::Mono ? "mono" : "colour";
        QTest::addRow("%s left: top right to top left", k) << kind << 1 << QPoint(599, 0) << QPoint(0, 0);
        QTest::addRow("%s left: inner point", k) << kind << 1 << QPoint(10, 20) << QPoint(20, 589);
        QTest::addRow("%s right: top left to top right", k) << kind << -1 << QPoint(0, 0) << QPoint(799, 0);
        QTest::addRow("%s right: inner point", k) << kind << -1 << QPoint(10, 20) << QPoint(779, 10);
        QTest::addRow("%s half: inner point", k) << kind << 2 << QPoint(10, 20) << QPoint(589, 779);
    }
}

void ImageOpsTest::quarterTurnDirection()
{
    QFETCH(Kind, kind);
    QFETCH(int, turns);
    QFETCH(QPoint, from);
    QFETCH(QPoint, to);
    // The page is white with one black mark placed at `from`, so the single black pixel in the
    // output shows where the mark went.
    QImage page = flat(kind, 600, 800, qRgb(255, 255, 255));
    // On a mono page setPixel takes an index, and 0 is ink. On a colour page it takes an RGB
    // value.
    page.setPixel(from, kind == Kind::Mono ? 0u : qRgb(0, 0, 0));
    const QImage out = rotateQuarterTurns(page, turns);
    // Only the half turn keeps the 600 × 800 shape; quarter turns give 800 × 600.
    QCOMPARE(out.size(), turns == 2 ? QSize(600, 800) : QSize(800, 600));
    QVERIFY(isBlack(out, to.x(), to.y()));
    // Counting black pixels over the whole output proves the mark arrived at `to` and that no
    // other pixel became ink.
    int black = 0;
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x)
            black += isBlack(out, x, y);
    QCOMPARE(black, 1);
}

void ImageOpsTest::turnsReturnToStart_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QList<int>>("sequence");
    for (const Kind kind : {Kind::Mono, Kind::Colour}) {
        const char *k = kind == Kind::Mono ? "mono" : "colour";
        // The widths 37 and 100 are not multiples of 8, so mono rows end partway through a byte.
        for (const QSize s : {QSize(600, 800), QSize(37, 11), QSize(100, 3)}) {
            QTest::addRow("%s %dx%d left then right", k, s.width(), s.height())
                << kind << s << QList<int>{1, -1};
            QTest::addRow("%s %dx%d right then left", k, s.width(), s.height())
                << kind << s << QList<int>{-1, 1};
            QTest::addRow("%s %dx%d four lefts", k, s.width(), s.height())
                << kind << s << QList<int>{1, 1, 1, 1};
            // Every sequence adds up to a whole number of full turns: 1 - 1 = 0, 1 + 1 + 1 + 1 = 4
            // and 2 + 2 = 4. Each one must therefore bring back the source exactly.
            QTest::addRow("%s %dx%d two halves", k, s.width(), s.height()) << kind << s << QList<int>{2, 2};
        }
    }
}

void ImageOpsTest::turnsReturnToStart()
{
    QFETCH(Kind, kind);
    QFETCH(QSize, size);
    QFETCH(QList<int>, sequence);
    const QImage src = noise(kind, size.width(), size.height(), 5);
    QImage img = src;
    // Each result feeds the next turn in order, so any error builds up instead of cancelling out.
    for (const int turns : sequence)
        img = rotateQuarterTurns(img, turns);
    COMPARE_IMAGES(img, src);
}

void ImageOpsTest::quarterTurnKeepsTableAndConvertsOtherFormats()
{
    // A 1-bit page whose table reads index 0 as white keeps it, and its bits.
    QImage inverted = noise(Kind::Mono, 21, 10, 3);
    // Only the colour table is replaced; the bits stay as noise() left them.
    inverted.setColorTable(kInvertedTable);
    // The turn must keep Format_Mono and carry the white-first table over unchanged.
    const QImage turnedMono = rotateQuarterTurns(inverted, 1);
    QCOMPARE(turnedMono.format(), QImage::Format_Mono);
    QCOMPARE(turnedMono.colorTable(), kInvertedTable);
    // Turning back right must restore the exact bits under the same table.
    COMPARE_IMAGES(rotateQuarterTurns(turnedMono, -1), inverted);

    // Grey and 32-bit pages come back as 24-bit colour with the same colours; MonoLSB as Mono.
    const QImage colour = noise(Kind::Colour, 7, 5, 4);
    // Grey and 32-bit sources come from the colour noise. MonoLSB comes from mono noise with the
    // default seed, because that format holds 1-bit data.
    for (const QImage::Format f : {QImage::Format_Grayscale8, QImage::Format_RGB32, QImage::Format_MonoLSB}) {
        const QImage src = f == QImage::Format_MonoLSB ? noise(Kind::Mono, 7, 5).convertToFormat(f)
                                                       : colour.convertToFormat(f);
        // A right turn (-1) is used here. On Qt's downward y axis, QTransform::rotate(90) is also
        // clockwise on screen, so the two sides should match.
        const QImage out = rotateQuarterTurns(src, -1);
        QCOMPARE(out.format(), f == QImage::Format_MonoLSB ? QImage::Format_Mono : QImage::Format_RGB888);
        // Both sides are converted to RGB32 first, so only the colours are compared, not the
        // storage formats.
        COMPARE_IMAGES(out.convertToFormat(QImage::Format_RGB32),
                       src.convertToFormat(QImage::Format_RGB32).transformed(QTransform().rotate(90)));
    }
}

// -- crop and fill ------------------------------------------------------------------------

void ImageOpsTest::crop_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("rect");
    // `kept` is the requested rectangle clipped to the image. For example, QRect(-5, 10, 30, 40)
    // on 37 × 20 keeps x 0..24 and y 10..19, which is QRect(0, 10, 25, 10). A rectangle that is
    // fully outside or empty keeps the whole image.
    QTest::addColumn<QRect>("kept"); // the part of the source the result must equal
    for (const Kind kind : {Kind::Mono, Kind::Colour}) {
        const char *k = kind == Kind::Mono ? "mono" : "colour";
        QTest::addRow("%s 400x300 at (100, 50)", k)
            << kind << QSize(600, 800) << QRect(100, 50, 400, 300) << QRect(100, 50, 400, 300);
        QTest::addRow("%s byte-aligned x", k)
            << kind << QSize(600, 800) << QRect(96, 7, 64, 3) << QRect(96, 7, 64, 3);
        QTest::addRow("%s odd x, width under a byte", k)
            << kind << QSize(37, 20) << QRect(3, 2, 5, 9) << QRect(3, 2, 5, 9);
        QTest::addRow("%s reaches the ragged right edge", k)
            << kind << QSize(37, 20) << QRect(9, 0, 28, 20) << QRect(9, 0, 28, 20);
        QTest::addRow("%s limited to the image", k)
            << kind << QSize(37, 20) << QRect(-5, 10, 30, 40) << QRect(0, 10, 25, 10);
        QTest::addRow("%s outside: unchanged", k)
            << kind << QSize(37, 20) << QRect(50, 50, 5, 5) << QRect(0, 0, 37, 20);
        QTest::addRow("%s empty rect: unchanged", k)
            << kind << QSize(37, 20) << QRect() << QRect(0, 0, 37, 20);
    }
}

void ImageOpsTest::crop()
{
    QFETCH(Kind, kind);
    QFETCH(QSize, size);
    QFETCH(QRect, rect);
    QFETCH(QRect, kept);
    // Seed 9 gives this test its own noise.
    QImage src = noise(kind, size.width(), size.height(), 9);
    // Any value other than the default works here. It checks that crop carries the resolution over
    // to the result.
    src.setDotsPerMeterX(11811);
    const QImage out = imageops::crop(src, rect);
    QCOMPARE(out.format(), src.format());
    QCOMPARE(out.dotsPerMeterX(), 11811);
    // The output size follows the clipped rectangle, not the requested one.
    QCOMPARE(out.size(), kept.size());
    // Every output pixel is compared with the source pixel offset by the kept rectangle's top left
    // corner.
    for (int y = 0; y < kept.height(); ++y)
        for (int x = 0; x < kept.width(); ++x)
            QCOMPARE(out.pixel(x, y), src.pixel(kept.x() + x, kept.y() + y));
}

void ImageOpsTest::fillRect_data()
{
    QTest::addColumn<Kind>("kind");
    // When set, the source gets kInvertedTable, so white is index 0 instead of 1.
    QTest::addColumn<bool>("invertedTable");
    QTest::addColumn<QRect>("rect");
    for (const Kind kind : {Kind::Mono, Kind::Colour}) {
        const char *k = kind == Kind::Mono ? "mono" : "colour";
        QTest::addRow("%s inside", k) << kind << false << QRect(16, 8, 24, 10);
        QTest::addRow("%s odd edges", k) << kind << false << QRect(3, 1, 29, 7);
        // The rectangle x 9..11 lies inside the second byte of each mono row, so only some of that
        // byte's bits may change.
        QTest::addRow("%s within one byte", k) << kind << false << QRect(9, 4, 3, 3);
        // The rectangle sticks out past the right and top edges and must be clipped there.
        QTest::addRow("%s partly outside", k) << kind << false << QRect(30, -4, 40, 9);
        QTest::addRow("%s outside: nothing", k) << kind << false << QRect(60, 0, 4, 4);
        QTest::addRow("%s empty: nothing", k) << kind << false << QRect();
    }
    // This row uses the same rectangle as "odd edges", but white is index 0. fillRect must
    // therefore choose the index from the colour through the table, not write a fixed bit value.
    QTest::newRow("mono, table with white first") << Kind::Mono << true << QRect(3, 1, 29, 7);
}

void ImageOpsTest::fillRect()
{
    QFETCH(Kind, kind);
    QFETCH(bool, invertedTable);
    QFETCH(QRect, rect);
    // The width of 45 leaves a partly used last byte on each mono row.
    QImage src = noise(kind, 45, 20, 12);
    if (invertedTable)
        src.setColorTable(kInvertedTable);
    const QImage out = imageops::fillRect(src, rect, Qt::white);
    QCOMPARE(out.format(), src.format());
    // The output must keep the source's table, including the inverted one.
    QCOMPARE(out.colorTable(), src.colorTable());
    for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x) {
            // Every pixel inside the clipped rectangle must become white. Every pixel outside must
            // keep its exact value.
            if (rect.contains(x, y))
                QVERIFY2(isWhite(out, x, y), qPrintable(QString("(%1, %2) not white").arg(x).arg(y)));
            else
                QCOMPARE(out.pixel(x, y), src.pixel(x, y));
        }
    // Any other colour on a 1-bit page takes the nearer of its two.
    if (kind == Kind::Mono && !rect.isEmpty())
        QVERIFY(isBlack(imageops::fillRect(src, QRect(16, 8, 2, 2), QColor(40, 60, 20)), 17, 9));
}

// -- brightness, contrast, saturation -----------------------------------------------------

void ImageOpsTest::toneCurve_data()
{
    QTest::addColumn<int>("brightness");
    QTest::addColumn<int>("contrast");
    // Expected output for every input 0..255; -1 where any value is accepted.
    QTest::addColumn<std::function<int(int)>>("expected");
    // With brightness and contrast both 0 the curve is the identity.
    QTest::newRow("0/0 changes nothing") << 0 << 0 << std::function<int(int)>([](int v) { return v; });
    QTest::newRow("contrast 100 thresholds at mid-grey")
        << 0 << 100 << std::function<int(int)>([](int v) { return v < 128 ? 0 : 255; });
    // The contrast value is clamped at -100, so -250 gives the same flat 128 as the next row.
    QTest::newRow("contrast below -100 is -100")
        << 0 << -250 << std::function<int(int)>([](int) { return 128; });
    QTest::newRow("contrast -100 gives flat mid-grey")
        << 0 << -100 << std::function<int(int)>([](int) { return 128; });
    QTest::newRow("brightness 100 gives white")
        << 100 << 0 << std::function<int(int)>([](int) { return 255; });
    QTest::newRow("brightness -100 gives black")
        << -100 << 0 << std::function<int(int)>([](int) { return 0; });
    // Even inputs must map exactly to half: 200 gives 100. For odd inputs the half can round
    // either way, so they are skipped.
    QTest::newRow("brightness -50 halves") << -50 << 0 << std::function<int(int)>([](int v) {
        return v % 2 ? -1 : v / 2; // odd values end on a half, either way
    });
    // Worked through by hand: 100/255 = 0.3922 → 0.6353 → (0.1353 · tan(0.3π) = 0.1862) + 0.5.
    QTest::newRow("quick contrast defaults 40/20") << 40 << 20 << std::function<int(int)>([](int v) {
        // Only the two inputs worked out by hand are fixed. Every other input returns -1 and
        // accepts any output.
        return v == 100 ? 175 : v == 0 ? 92 : -1;
    });
}

void ImageOpsTest::toneCurve()
{
    QFETCH(int, brightness);
    QFETCH(int, contrast);
    QFETCH(std::function<int(int)>, expected);
    // Every value in every channel: row v holds (v, 255 - v, v).
    QImage ramp(3, 256, QImage::Format_RGB888);
    for (int v = 0; v < 256; ++v)
        for (int x = 0; x < 3; ++x)
            ramp.setPixel(x, v, qRgb(v, 255 - v, v));
    // Saturation stays 0 so that only the tone curve acts on the channels.
    const QImage out = adjustBrightnessContrastSaturation(ramp, brightness, contrast, 0);
    QCOMPARE(out.format(), QImage::Format_RGB888);
    for (int v = 0; v < 256; ++v) {
        // The middle column is read. Red carries v and green carries 255 - v, so every input is
        // tested twice with different neighbouring channels. Blue is not checked.
        const QRgb p = out.pixel(1, v);
        for (const auto &[in, got] : {std::pair{v, qRed(p)}, std::pair{255 - v, qGreen(p)}}) {
            const int want = expected(in);
            // A negative expectation means "any value", so only the fixed outputs can fail.
            if (want >= 0 && got != want)
                QFAIL(qPrintable(QString("input %1 gave %2, expected %3").arg(in).arg(got).arg(want)));
        }
    }
}

void ImageOpsTest::toneFormatsAndRegion_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("contrast");
    QTest::addColumn<QRect>("region");
    for (const Kind kind : {Kind::Mono, Kind::Colour}) {
        const char *k = kind == Kind::Mono ? "mono" : "colour";
        // An empty region with contrast 0 must still return RGB888, with every colour unchanged.
        QTest::addRow("%s, values that change nothing", k) << kind << 0 << QRect();
        QTest::addRow("%s, whole page", k) << kind << -100 << QRect();
        QTest::addRow("%s, region at odd x", k) << kind << -100 << QRect(13, 5, 20, 7);
        // This region reaches past the right and bottom edges and is clipped to the page.
        QTest::addRow("%s, region partly outside", k) << kind << -100 << QRect(30, 15, 40, 40);
    }
}

// The result is 24-bit colour whatever came in; outside a region the colours stay.
void ImageOpsTest::toneFormatsAndRegion()
{
    QFETCH(Kind, kind);
    QFETCH(int, contrast);
    QFETCH(QRect, region);
    const QImage src = noise(kind, 45, 20, 21);
    const QImage out = adjustBrightnessContrastSaturation(src, 0, contrast, 0, region);
    QCOMPARE(out.format(), QImage::Format_RGB888);
    QCOMPARE(out.size(), src.size());
    // An empty region means the whole page is adjusted.
    const QRect changed = region.isEmpty() ? src.rect() : region;
    // Because the comparison works on QRgb, a mono source converted to colour passes as long as
    // the colours outside the region are kept.
    const QString outside = outsideUnchanged(out, src, changed);
    QVERIFY2(outside.isEmpty(), qPrintable(outside));
    for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x)
            if (changed.contains(x, y))
                QCOMPARE(out.pixel(x, y), contrast == 0 ? src.pixel(x, y) : qRgb(128, 128, 128));
}

void ImageOpsTest::saturation()
{
    QImage src(4, 1, QImage::Format_RGB888);
    src.setPixel(0, 0, qRgb(200, 100, 50));
    src.setPixel(1, 0, qRgb(90, 90, 90));
    src.setPixel(2, 0, qRgb(0, 0, 255));
    src.setPixel(3, 0, qRgb(250, 240, 10));

    // -100: every pixel becomes its luminance 0.299 R + 0.587 G + 0.114 B.
    const QImage grey = adjustBrightnessContrastSaturation(src, 0, 0, -100);
    QCOMPARE(grey.pixel(0, 0), qRgb(124, 124, 124)); // 59.8 + 58.7 + 5.7 = 124.2
    // A grey pixel's luminance equals its own value, so it is unchanged.
    QCOMPARE(grey.pixel(1, 0), qRgb(90, 90, 90));
    QCOMPARE(grey.pixel(2, 0), qRgb(29, 29, 29)); // 29.07

    // +100 doubles each channel's distance from the luminance, clamped; grey stays grey.
    const QImage vivid = adjustBrightnessContrastSaturation(src, 0, 0, 100);
    QCOMPARE(vivid.pixel(0, 0), qRgb(255, 76, 0)); // 124.2 + 2 · (-24.2) = 75.8
    // A grey pixel has no distance from its luminance, so doubling that distance changes nothing.
    QCOMPARE(vivid.pixel(1, 0), qRgb(90, 90, 90));
    // The luminance is 74.75 + 140.88 + 1.14 = 216.77. Red 216.77 + 2·33.23 and green 216.77 +
    // 2·23.23 both go past 255 and are clamped. Blue 216.77 - 2·206.77 falls below 0 and is
    // clamped to 0.
    QCOMPARE(vivid.pixel(3, 0), qRgb(255, 255, 0));
}

// The fast ways of applying a table (wide permutes where the processor has them, pairs
// of bytes elsewhere) against the plain lookup, on odd lengths and in place.
void ImageOpsTest::byteMappingPaths()
{
    QRandomGenerator rng(77);
    // The table entries are random, so no fixed pattern can pass by chance.
    detail::ByteTable table;
    for (auto &v : table)
        v = uchar(rng.generate());
    // 200003 bytes is an odd length, so any loop that works in blocks is left with a tail.
    QByteArray src(200003, Qt::Uninitialized);
    for (auto &c : src)
        c = char(rng.generate());
    // The expected output is built with a plain per-byte lookup, which is the reference for both
    // paths.
    QByteArray expected(src.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < src.size(); ++i)
        expected[i] = char(table[uchar(src[i])]);
    // The lengths 63, 65537 and the full 200003 all end partway through any power-of-two block.
    // Each one is run with the wide path on and off.
    for (const bool wide : {true, false})
        for (const qsizetype n : {qsizetype(63), qsizetype(65537), src.size()}) {
            QByteArray out(n, '\0');
            detail::mapBytes(reinterpret_cast<const uchar *>(src.constData()),
                             reinterpret_cast<uchar *>(out.data()), n, table, wide);
            QCOMPARE(out, expected.left(n));
            QByteArray inPlace = src.left(n);
            uchar *p = reinterpret_cast<uchar *>(inPlace.data());
            // Here source and destination are the same pointer, so the mapping must read each byte
            // before writing it.
            detail::mapBytes(p, p, n, table, wide);
            QCOMPARE(inPlace, expected.left(n));
        }
}

// -- applying in a region -----------------------------------------------------------------

void ImageOpsTest::applyInRegionPastesOnlyTheRegion_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("region");
    QTest::addColumn<bool>("qtTable"); // the operation returns Qt's own 1-bit table (white first)
    // The cases cover a region starting on a byte boundary, one at odd x, one inside a single byte
    // and one reaching the last partial byte.
    QTest::newRow("byte-aligned x") << QSize(61, 20) << QRect(8, 3, 16, 5) << false;
    QTest::newRow("odd x, odd width") << QSize(61, 20) << QRect(13, 3, 21, 5) << false;
    QTest::newRow("inside one byte") << QSize(61, 20) << QRect(17, 0, 3, 20) << false;
    QTest::newRow("to the ragged right edge") << QSize(61, 20) << QRect(35, 4, 26, 9) << false;
    QTest::newRow("part in white-first table") << QSize(61, 20) << QRect(13, 3, 21, 5) << true;
}

// On a 1-bit page the operation's part is pasted back bit for bit at any x, and only there.
void ImageOpsTest::applyInRegionPastesOnlyTheRegion()
{
    QFETCH(QSize, size);
    QFETCH(QRect, region);
    QFETCH(bool, qtTable);
    // The 61-pixel width leaves 5 bits used in each row's last byte.
    const QImage src = noise(Kind::Mono, size.width(), size.height(), 31);
    QSize seen;
    // The lambda records the size the operation receives and returns the part with every pixel's
    // colour swapped. It does this either by inverting the bits or, for qtTable, by swapping the
    // table while keeping the bits.
    const QImage out = applyInRegion(src, region, [&](const QImage &part) {
        seen = part.size();
        QImage inverted = part.copy();
        // The bits stay as they are but now read as the opposite colours. Pasting back must follow
        // the colours, so the region still shows inverted.
        if (qtTable)
            inverted.setColorTable(kInvertedTable); // same bits, opposite colours
        else
            inverted.invertPixels();
        return inverted;
    });
    // The operation must receive exactly the region's size.
    QCOMPARE(seen, region.size());
    QCOMPARE(out.format(), QImage::Format_Mono);
    QCOMPARE(out.size(), src.size());
    for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x) {
            const bool inside = region.contains(x, y);
            // A 1-bit pixel has only two colours, so any difference means it was inverted. Every
            // pixel inside the region must differ, and every pixel outside must not.
            const bool flipped = out.pixel(x, y) != src.pixel(x, y);
            if (inside != flipped)
                QFAIL(qPrintable(QString("(%1, %2) %3").arg(x).arg(y).arg(inside ? "kept" : "changed")));
        }
}

void ImageOpsTest::applyInRegionChangesFormat()
{
    // A 1-bit page whose part comes back in colour becomes colour, the rest keeping its colours.
    const QImage src = noise(Kind::Mono, 40, 12, 41);
    const QRect region(5, 2, 11, 4);
    // The operation returns a solid red 24-bit part of the same size.
    const QImage out = applyInRegion(src, region, [](const QImage &part) {
        QImage red(part.size(), QImage::Format_RGB888);
        red.fill(qRgb(255, 0, 0));
        return red;
    });
    // A colour part makes the whole result colour, because red cannot be held by a 1-bit page.
    QCOMPARE(out.format(), QImage::Format_RGB888);
    const QString outside = outsideUnchanged(out, src, region);
    QVERIFY2(outside.isEmpty(), qPrintable(outside));
    // (5, 2) and (15, 5) are the first and last pixels of the 11 × 4 region.
    QCOMPARE(out.pixel(5, 2), qRgb(255, 0, 0));
    QCOMPARE(out.pixel(15, 5), qRgb(255, 0, 0));

    // No region: the operation sees the whole page and its result is taken as it is.
    const QImage whole = applyInRegion(src, QRect(), [](const QImage &part) { return toColour(part); });
    COMPARE_IMAGES(whole, src.convertToFormat(QImage::Format_RGB888));
}

void ImageOpsTest::applyInRegionRejectsResizingOperations()
{
    const QImage src = noise(Kind::Colour, 20, 20);
    // The lambda always returns 2 × 2, which is smaller than any part it receives here.
    const auto shrink = [](const QImage &part) { return part.copy(0, 0, 2, 2); };
    // Both a region and the whole-page case must reject a result of the wrong size with
    // std::invalid_argument.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, applyInRegion(src, QRect(3, 3, 5, 5), shrink));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, applyInRegion(src, QRect(), shrink));
}

// -- free rotation ------------------------------------------------------------------------

void ImageOpsTest::rotateExactCases_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<double>("angle");
    QTest::addColumn<bool>("flipH");
    QTest::addColumn<bool>("flipV");
    QTest::addColumn<int>("turns"); // the equal quarter turn, then the flips
    for (const Kind kind : {Kind::Mono, Kind::Colour}) {
        const char *k = kind == Kind::Mono ? "mono" : "colour";
        QTest::addRow("%s 0 degrees", k) << kind << 0.0 << false << false << 0;
        // 360 degrees is a full turn and must give the same pixels as 0.
        QTest::addRow("%s 360 degrees", k) << kind << 360.0 << false << false << 0;
        QTest::addRow("%s 90 degrees", k) << kind << 90.0 << false << false << 1;
        QTest::addRow("%s -90 degrees", k) << kind << -90.0 << false << false << -1;
        QTest::addRow("%s 180 degrees", k) << kind << 180.0 << false << false << 2;
        // -180 and 180 both come down to a half turn.
        QTest::addRow("%s -180 degrees", k) << kind << -180.0 << false << false << 2;
        // 270 degrees left is the same as one turn right.
        QTest::addRow("%s 270 degrees", k) << kind << 270.0 << false << false << -1;
        QTest::addRow("%s flip horizontally", k) << kind << 0.0 << true << false << 0;
        QTest::addRow("%s flip vertically", k) << kind << 0.0 << false << true << 0;
        QTest::addRow("%s both flips", k) << kind << 0.0 << true << true << 0;
        // The flip is applied after the turn, to the turned page.
        QTest::addRow("%s 90 degrees, then flip", k) << kind << 90.0 << true << false << 1;
    }
}

void ImageOpsTest::rotateExactCases()
{
    QFETCH(Kind, kind);
    QFETCH(double, angle);
    QFETCH(bool, flipH);
    QFETCH(bool, flipV);
    QFETCH(int, turns);
    const QImage src = noise(kind, 29, 17, 51);
    const QImage out = rotate(src, angle, flipH, flipV);
    // When nothing is asked for, rotate must hand back the source itself. The implicitly shared
    // QImage then points at the same pixel buffer.
    if (angle == 0 && !flipH && !flipV) {
        QCOMPARE(out.constBits(), src.constBits()); // bit for bit: the very same pixels
        return;
    }
    QCOMPARE(out.format(), src.format());
    // The size must swap for odd turns, just as with quarter turns.
    QCOMPARE(out.size(), turns % 2 ? src.size().transposed() : src.size());
    // The expected image is the quarter-turned source. The flips are then applied by reading
    // mirrored coordinates from it.
    const QImage turnedSrc = rotateQuarterTurns(src, turns);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            // flipH mirrors x across the width of the turned page, and flipV mirrors y across its
            // height.
            const int sx = flipH ? out.width() - 1 - x : x;
            const int sy = flipV ? out.height() - 1 - y : y;
            QCOMPARE(out.pixel(x, y), turnedSrc.pixel(sx, sy));
        }
}

void ImageOpsTest::rotateGrowsWithWhiteCorners_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<bool>("invertedTable");
    QTest::addColumn<double>("angle");
    QTest::addColumn<QSize>("grown");
    for (const Kind kind : {Kind::Mono, Kind::Colour}) {
        const char *k = kind == Kind::Mono ? "mono" : "colour";
        // 200 cos a + 100 sin a by 200 sin a + 100 cos a, rounded up.
        QTest::addRow("%s 30 degrees", k) << kind << false << 30.0 << QSize(224, 187);
        // The negative angle grows the page to the same size as +30 degrees.
        QTest::addRow("%s -30 degrees", k) << kind << false << -30.0 << QSize(224, 187);
        QTest::addRow("%s 45 degrees", k) << kind << false << 45.0 << QSize(213, 213);
        // At 3 degrees: 200·0.99863 + 100·0.05234 = 204.96 rounds up to 205, and 200·0.05234 +
        // 100·0.99863 = 110.33 rounds up to 111.
        QTest::addRow("%s 3 degrees", k) << kind << false << 3.0 << QSize(205, 111);
        // cos 120° is -0.5, so the formula uses its size. This gives 100 + 86.6 = 186.6, which
        // rounds up to 187, and 173.2 + 50 = 223.2, which rounds up to 224: the 30-degree sizes
        // swapped.
        QTest::addRow("%s 120 degrees", k) << kind << false << 120.0 << QSize(187, 224);
    }
    // With white at index 0, the uncovered corners must be filled with index 0 here, not with a
    // fixed bit.
    QTest::newRow("mono with white first in its table") << Kind::Mono << true << 30.0 << QSize(224, 187);
}

// The page turns whole, grows to hold it, and the corners it does not cover are white.
void ImageOpsTest::rotateGrowsWithWhiteCorners()
{
    QFETCH(Kind, kind);
    QFETCH(bool, invertedTable);
    QFETCH(double, angle);
    QFETCH(QSize, grown);
    // The page is solid black, so the white corners can only come from filling the area the turned
    // page leaves uncovered.
    QImage src = flat(kind, 200, 100, qRgb(0, 0, 0));
    if (invertedTable) {
        src.setColorTable(kInvertedTable);
        // Under the inverted table index 1 is black, so filling with 1 keeps the page black.
        src.fill(1);
    }
    const QImage out = rotate(src, angle, false, false);
    QCOMPARE(out.format(), src.format());
    QCOMPARE(out.colorTable(), src.colorTable());
    QCOMPARE(out.size(), grown);
    // w and h are the last column and row, not the width and height.
    const int w = out.width() - 1;
    const int h = out.height() - 1;
    // At every angle in the table the turned page misses all four corners of the grown page, so
    // each corner must be white.
    for (const QPoint corner : {QPoint(0, 0), QPoint(w, 0), QPoint(0, h), QPoint(w, h)})
        QVERIFY2(isWhite(out, corner.x(), corner.y()), qPrintable(QString::number(corner.x())));
    // The whole page is inside: points 3 pixels in from each of its corners are ink where
    // the turn about the centres puts them.
    const double rad = angle * std::numbers::pi / 180;
    // On the 200 × 100 page the centre is at (99.5, 49.5). Points 3 pixels in from its corners are
    // therefore ±96.5 and ±46.5 from the centre.
    for (const auto &[dx, dy] : {std::pair{-96.5, -46.5}, {96.5, -46.5}, {-96.5, 46.5}, {96.5, 46.5}}) {
        // The point turns counter-clockwise on screen, so with y pointing down the sin terms have
        // opposite signs. At 30° on the 224 × 187 page, (96.5, -46.5) lands at 111.5 + 83.6 - 23.3
        // ≈ (172, 4).
        const int x = qRound(w / 2.0 + dx * std::cos(rad) + dy * std::sin(rad));
        const int y = qRound(h / 2.0 - dx * std::sin(rad) + dy * std::cos(rad));
        QVERIFY2(isBlack(out, x, y), qPrintable(QString("(%1, %2)").arg(x).arg(y)));
    }
}

// A mark right of the centre moves up under a positive angle, on a page of either kind.
void ImageOpsTest::rotatePositiveAngleIsCounterClockwise()
{
    for (const Kind kind : {Kind::Mono, Kind::Colour}) {
        // With an odd size of 201 the page's centre is exactly pixel (100, 100).
        QImage src = flat(kind, 201, 201, qRgb(255, 255, 255));
        const uint ink = kind == Kind::Mono ? 0u : qRgb(0, 0, 0);
        // The 11 × 11 block spans x 150..160 and y 95..105, so its centre is (155, 100).
        for (int y = 95; y <= 105; ++y)
            for (int x = 150; x <= 160; ++x)
                src.setPixel(x, y, ink); // centred 55 pixels right of the page's centre
        const QImage out = rotate(src, 30, false, false);
        QCOMPARE(out.format(), src.format());
        // Its centre moves to (55 cos 30, -55 sin 30) from the grown page's centre.
        const double cx = (out.width() - 1) / 2.0;
        const double cy = (out.height() - 1) / 2.0;
        // 55·cos 30° ≈ 47.6 to the right and 55·sin 30° = 27.5 up from the centre.
        const int x = qRound(cx + 55 * std::cos(std::numbers::pi / 6));
        const int y = qRound(cy - 55 * std::sin(std::numbers::pi / 6));
        QVERIFY(isBlack(out, x, y));
        // The mirrored point 27.5 below the centre must stay white, which rules out a clockwise
        // turn.
        QVERIFY(isWhite(out, x, qRound(cy + 55 * std::sin(std::numbers::pi / 6))));
    }
}

void ImageOpsTest::rotateTurnsThenFlips_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<bool>("flipH");
    QTest::addColumn<bool>("flipV");
    for (const Kind kind : {Kind::Mono, Kind::Colour}) {
        const char *k = kind == Kind::Mono ? "mono" : "colour";
        QTest::addRow("%s horizontal", k) << kind << true << false;
        QTest::addRow("%s vertical", k) << kind << false << true;
        QTest::addRow("%s both", k) << kind << true << true;
    }
}

// The flips mirror the turned page (at 30 degrees the other order gives another picture).
void ImageOpsTest::rotateTurnsThenFlips()
{
    QFETCH(Kind, kind);
    QFETCH(bool, flipH);
    QFETCH(bool, flipV);
    // Seed 71 gives noise on a 61 × 40 page whose width is not a multiple of 8.
    const QImage src = noise(kind, 61, 40, 71);
    const QImage out = rotate(src, 30, flipH, flipV);
    // The expected image turns the page with no flips and then mirrors it with the separate flip
    // function.
    const QImage expected = flip(rotate(src, 30, false, false), flipH, flipV);
    QCOMPARE(out.format(), src.format());
    QCOMPARE(out.size(), expected.size());
    // Sampling positions computed another way may round the other way now and then.
    int differing = 0;
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            const QRgb a = out.pixel(x, y);
            const QRgb b = expected.pixel(x, y);
            differing += std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                   std::abs(qBlue(a) - qBlue(b))}) > 1;
        }
    // At most one pixel in 200 (0.5%) may round differently.
    QVERIFY2(differing <= out.width() * out.height() / 200, qPrintable(QString::number(differing)));
}

void ImageOpsTest::rotateKeepsInkWeight_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<double>("angle");
    QTest::addColumn<QRect>("region");
    for (const Kind kind : {Kind::Mono, Kind::Colour}) {
        const char *k = kind == Kind::Mono ? "mono" : "colour";
        for (const double angle : {30.0, 3.0, -61.0})
            QTest::addRow("%s %g degrees", k, angle) << kind << angle << QRect();
        // The region is 160 × 161, an odd height, so its centre falls on a whole pixel only across
        // its width.
        QTest::addRow("%s 30 degrees in a region", k) << kind << 30.0 << QRect(37, 40, 160, 161);
    }
}

// Stripes of 3 black and 3 white pixels, turned: the middle of the page keeps half its
// ink, so a 1-bit page's strokes get neither bolder nor thinner; colour edges are
// interpolated, so grey appears between black and white.
void ImageOpsTest::rotateKeepsInkWeight()
{
    QFETCH(Kind, kind);
    QFETCH(double, angle);
    QFETCH(QRect, region);
    // Each row holds stripes with a period of 6 pixels: three ink, then three white.
    QImage src = flat(kind, 240, 240, qRgb(255, 255, 255));
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 240; x += 6)
            for (int k = 0; k < 3; ++k)
                src.setPixel(x + k, y, kind == Kind::Mono ? 0u : qRgb(0, 0, 0));
    const QImage out = rotate(src, angle, false, false, region);
    QCOMPARE(out.format(), src.format());
    double ink = 0;
    int between = 0;
    // With a region, the sample is taken around the region's centre, because only the region turns
    // and the page keeps its size.
    const QPoint centre = region.isEmpty() ? out.rect().center() : region.center();
    const QRect middle(centre.x() - 40, centre.y() - 40, 80, 80);
    for (int y = middle.top(); y <= middle.bottom(); ++y)
        for (int x = middle.left(); x <= middle.right(); ++x) {
            const int grey = qGray(out.pixel(x, y));
            // Ink is weighted by darkness: black counts 1, white 0 and grey a fraction, so the
            // interpolated colour edges add partial ink.
            ink += (255 - grey) / 255.0;
            between += grey > 0 && grey < 255;
        }
    // 6400 pixels are sampled. Half of them inked gives 0.5, and the test allows ±0.03.
    const double share = ink / (80 * 80);
    QVERIFY2(share > 0.47 && share < 0.53, qPrintable(QString::number(share)));
    if (kind == Kind::Colour)
        QVERIFY(between > 80 * 80 / 10);
}

void ImageOpsTest::rotateRegionOnly_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<double>("angle");
    QTest::addColumn<bool>("flipH");
    QTest::addColumn<QRect>("region");
    for (const Kind kind : {Kind::Mono, Kind::Colour}) {
        const char *k = kind == Kind::Mono ? "mono" : "colour";
        QTest::addRow("%s 30 degrees", k) << kind << 30.0 << false << QRect(50, 40, 100, 80);
        QTest::addRow("%s 30 degrees at odd x", k) << kind << 30.0 << false << QRect(13, 7, 61, 45);
        QTest::addRow("%s -45 degrees with a flip", k) << kind << -45.0 << true << QRect(13, 7, 61, 45);
        // A square region turned 90 degrees still fits inside itself, so the result must equal a
        // plain quarter turn.
        QTest::addRow("%s 90 degrees, square", k) << kind << 90.0 << false << QRect(21, 11, 40, 40);
        // On the oblong region the turned content does not fit, so the corners it leaves uncovered
        // inside the region must be white.
        QTest::addRow("%s 90 degrees, oblong", k) << kind << 90.0 << false << QRect(21, 11, 61, 40);
        // At 0 degrees with flipH set, only a horizontal mirror applies.
        QTest::addRow("%s flip only", k) << kind << 0.0 << true << QRect(21, 11, 61, 40);
    }
}

// Only the region changes; its contents turn about its centre, and the corners the turn
// uncovers inside it are white.
void ImageOpsTest::rotateRegionOnly()
{
    QFETCH(Kind, kind);
    QFETCH(double, angle);
    QFETCH(bool, flipH);
    QFETCH(QRect, region);
    // The page is filled with noise, so any change outside the region or any misplaced pixel
    // inside it shows up.
    const QImage src = noise(kind, 200, 150, 61);
    const QImage out = rotate(src, angle, flipH, false, region);
    QCOMPARE(out.format(), src.format());
    QCOMPARE(out.size(), src.size());
    const QString outside = outsideUnchanged(out, src, region);
    QVERIFY2(outside.isEmpty(), qPrintable(outside));

    // These are the source and result pixels inside the region, each starting at (0, 0).
    const QImage part = src.copy(region);
    const QImage got = out.copy(region);
    // The part turned on its own (as the effect dialog previews a selection) is the same.
    COMPARE_IMAGES(rotateInside(part, angle, flipH, false), got);
    // Only the "flip only" row has angle 0, so the region must be mirrored left to right.
    if (angle == 0) {
        COMPARE_IMAGES(got, part.mirrored(true, false));
    } else if (region.width() == region.height()) {
        COMPARE_IMAGES(got, rotateQuarterTurns(part, 1));
    } else {
        const int w = region.width() - 1;
        const int h = region.height() - 1;
        for (const QPoint corner : {QPoint(0, 0), QPoint(w, 0), QPoint(0, h), QPoint(w, h)})
            QVERIFY2(isWhite(got, corner.x(), corner.y()), qPrintable(QString::number(corner.x())));
        // The centre stays where it is.
        const QPoint c(region.width() / 2, region.height() / 2);
        // The exact centre exists only when both sides are odd, and a horizontal flip would move
        // it. Among the data rows only the 61 × 45 region at 30 degrees qualifies, with c = (30,
        // 22).
        if (region.width() % 2 && region.height() % 2 && !flipH)
            QCOMPARE(got.pixel(c), part.pixel(c));
    }
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, so no GUI is needed. The class is
// declared in this file, so its moc output is included at the end.
QTEST_GUILESS_MAIN(ImageOpsTest)
#include "test_imageops.moc"

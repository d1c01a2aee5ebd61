// The effects' arithmetic on small images, their formats and regions, the log lines, the
// preview sources and the user filter's files.
#include "core/common/Error.h"
#include "core/imageops/Effects.h"
#include "core/page/PageImage.h"
#include "support/ImageFixtures.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

using namespace dz;
using namespace dz::imageops;

// These declarations let QTest::addColumn and QFETCH carry the effect and user filter settings as
// test data.
Q_DECLARE_METATYPE(dz::imageops::EffectParams)
Q_DECLARE_METATYPE(dz::imageops::UserFilterParams)

namespace
{

// Solid 24-bit image; most expected results are built from it.
QImage uniform(int w, int h, QRgb colour)
{
    QImage img(w, h, QImage::Format_RGB888);
    img.fill(colour);
    return img;
}

// Takes the image by value, so the caller's image stays unchanged and the helpers can be nested.
QImage withPixel(QImage img, int x, int y, QRgb colour)
{
    img.setPixel(x, y, colour);
    return img;
}

// The rectangle's bottom and right are inclusive here, as QRect's accessors give them, so QRect(1,
// 1, 3, 3) paints 3 × 3 pixels.
QImage withRect(QImage img, const QRect &r, QRgb colour)
{
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            img.setPixel(x, y, colour);
    return img;
}

// One row of grey levels, `copies` rows high.
QImage greys(std::initializer_list<int> levels, int copies = 1)
{
    QImage img(int(levels.size()), copies, QImage::Format_RGB888);
    for (int y = 0; y < copies; ++y) {
        int x = 0;
        for (int v : levels)
            img.setPixel(x++, y, qRgb(v, v, v));
    }
    return img;
}

// Light colour noise: every effect changes some of it.
QImage noise(int w, int h, quint32 seed = 5)
{
    // Bytes run from 30 to 229, with no pure black or white. The fixed seed gives the same picture
    // on every run, so a failing row can be repeated.
    QImage img(w, h, QImage::Format_RGB888);
    QRandomGenerator rng(seed);
    for (int y = 0; y < h; ++y) {
        uchar *line = img.scanLine(y);
        for (int x = 0; x < w * 3; ++x)
            line[x] = uchar(30 + rng.bounded(200));
    }
    return img;
}

// Black marks on white across byte boundaries.
QImage markedMono(int w, int h)
{
    // Index 0 goes where (x × 7 + y × 3) is a multiple of 5. This gives a slanted pattern that
    // crosses byte boundaries of the 1-bit rows at widths such as 21, 23 and 37.
    QImage img = makeMonoImage(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, (x * 7 + y * 3) % 5 == 0 ? 0 : 1);
    return img;
}

// The do/while wrapper makes the macro one statement. An empty difference text means the images
// match; otherwise the text becomes the failure message.
#define COMPARE_PIXELS(actual, expected)                                                                     \
    do {                                                                                                     \
        const QString diff = dz::test::pixelDifference(actual, expected);                                    \
        QVERIFY2(diff.isEmpty(), qPrintable(diff));                                                          \
    } while (false)

// Settings that change the noise fixture noticeably, one per effect.
QList<QPair<const char *, EffectParams>> changingSettings()
{
    // Each entry also serves as a test row name in monoPage, regionOnly and logLines. Every one of
    // these settings must change the noise image, or regionOnly's check that the region changed
    // would fail.
    return {
        {"contrast", ContrastParams{40, -20}},
        {"hsv", HsvParams{30, -40, 20}},
        {"hsl", HslParams{-60, 30, -20}},
        {"rgb", RgbParams{50, -30, 10}},
        {"user filter", userFilterPresets()[1].params},
        {"equalize", EqualizeParams{0, 0, 255}},
        {"bump map", BumpMapParams{QPoint(5, 4), 30, QColor(255, 240, 200), 40}},
        {"lens", LensParams{QPoint(6, 5), 5, 2.0}},
        {"wave", WaveParams{2, 5, 30, true, QPoint()}},
        {"morph", MorphParams{MorphKind::Dilate, 3}},
        {"gamma", GammaParams{2.2, true, false, true}},
        {"sharpen", SharpenParams{20, 3}},
    };
}

} // namespace

// Data-driven slots pair a _data method that adds rows with a method that fetches one row at a
// time.
class EffectsTest : public QObject
{
    Q_OBJECT
  private Q_SLOTS:
    void identity_data();
    void identity();
    void knownOutput_data();
    void knownOutput();
    void waveShiftsRowsAndColumns();
    void lensPullsTowardsItsCentre();
    void monoPage_data();
    void monoPage();
    void regionOnly_data();
    void regionOnly();
    void settingsOutsideRangesAreLimited();
    void logLines();
    void effectNumbers_data();
    void effectNumbers();
    void previewReducedCopy();
    void previewPartMatchesFinalApply_data();
    void previewPartMatchesFinalApply();
    void filterFileRoundTrip_data();
    void filterFileRoundTrip();
    void filterFileVariantsAccepted();
    void filterFileNotARegularFile();
    void malformedFilterFile_data();
    void malformedFilterFile();
    void failedSaveLeavesTarget();
};

// Settings that change nothing give back the same pixels; a 1-bit page still becomes colour
// (morphology keeps it 1-bit).
void EffectsTest::identity_data()
{
    // Equalize is left out of this loop; it appears below only with an empty range.
    QTest::addColumn<EffectParams>("params");
    for (PreviewEffect e : {peContrast, peHSV, peHSL, peRGB, peUserFilt, peBumpMap, peLens, peWave, peMorph,
                            peGamma, peSharpen})
        QTest::addRow("defaults %d", int(e)) << *defaultParams(e);
    QTest::newRow("user filter preset 0") << EffectParams(userFilterPresets()[0].params);
    // The low and high ends are both 120, so no level lies inside the range and nothing moves.
    QTest::newRow("equalize empty range") << EffectParams(EqualizeParams{50, 120, 120});
    // A refraction of 1 bends nothing, and a lens of size 0 covers no pixel; both leave the
    // picture as it was.
    QTest::newRow("lens refraction 1") << EffectParams(LensParams{QPoint(5, 5), 4, 1.0});
    QTest::newRow("lens size 0") << EffectParams(LensParams{QPoint(5, 5), 0, 3.0});
    QTest::newRow("gamma no channel") << EffectParams(GammaParams{3.0, false, false, false});
    QTest::newRow("sharpen window 1") << EffectParams(SharpenParams{50, 1});
    QTest::newRow("morph close window 1") << EffectParams(MorphParams{MorphKind::Close, 1});
    // The centre weight 2 over divisor 2 gives each pixel back as it was, which checks that the
    // division is done and rounds back exactly.
    QTest::newRow("user filter times 2 over 2")
        << EffectParams(UserFilterParams{{0, 0, 0, 0, 2, 0, 0, 0, 0}, 2, 0});
}

void EffectsTest::identity()
{
    QFETCH(EffectParams, params);
    const QImage colour = noise(13, 9);
    // Every effect is expected to return 24-bit colour for a colour page, whatever its settings.
    const QImage c = applyEffect(colour, params);
    QCOMPARE(c.format(), QImage::Format_RGB888);
    COMPARE_PIXELS(c, colour);

    const QImage mono = markedMono(21, 6);
    const QImage m = applyEffect(mono, params);
    // Only morphology keeps a 1-bit page 1-bit; every other effect turns it into colour even when
    // no pixel changes.
    QCOMPARE(m.format(), effectOf(params) == peMorph ? QImage::Format_Mono : QImage::Format_RGB888);
    COMPARE_PIXELS(m, mono);
}

void EffectsTest::knownOutput_data()
{
    QTest::addColumn<QImage>("input");
    QTest::addColumn<EffectParams>("params");
    QTest::addColumn<QImage>("expected");

    // The quick contrast's curve, brightness and contrast each in its place.
    QTest::newRow("brightness -50") << uniform(2, 2, qRgb(100, 40, 0)) << EffectParams(ContrastParams{0, -50})
                                    << uniform(2, 2, qRgb(50, 20, 0));
    // Contrast -100 flattens every channel to 128, and brightness 30 does not move that result.
    QTest::newRow("contrast -100") << uniform(2, 2, qRgb(100, 40, 0))
                                   << EffectParams(ContrastParams{-100, 30})
                                   << uniform(2, 2, qRgb(128, 128, 128));

    const QRgb red = qRgb(255, 0, 0);
    QTest::newRow("hsv hue +120") << uniform(2, 1, red) << EffectParams(HsvParams{120, 0, 0})
                                  << uniform(2, 1, qRgb(0, 255, 0));
    // A hue turn of -180 on pure red reaches the opposite hue, cyan, at the same level: 200 in
    // green and blue.
    QTest::newRow("hsv hue -180 wraps")
        << uniform(1, 1, qRgb(200, 0, 0)) << EffectParams(HsvParams{-180, 0, 0})
        << uniform(1, 1, qRgb(0, 200, 200));
    QTest::newRow("hsv saturation -100")
        << uniform(1, 1, qRgb(200, 100, 50)) << EffectParams(HsvParams{0, -100, 0})
        << uniform(1, 1, qRgb(200, 200, 200));
    QTest::newRow("hsv value +20") << uniform(1, 1, qRgb(100, 40, 0)) << EffectParams(HsvParams{0, 0, 20})
                                   << uniform(1, 1, qRgb(131, 52, 0));
    QTest::newRow("hsv value -100") << uniform(1, 1, qRgb(100, 40, 0)) << EffectParams(HsvParams{0, 0, -100})
                                    << uniform(1, 1, qRgb(0, 0, 0));
    QTest::newRow("hsl hue 180") << uniform(1, 1, qRgb(200, 0, 0)) << EffectParams(HslParams{180, 0, 0})
                                 << uniform(1, 1, qRgb(0, 200, 200));
    QTest::newRow("hsl saturation -100")
        << uniform(1, 1, qRgb(200, 0, 0)) << EffectParams(HslParams{0, -100, 0})
        << uniform(1, 1, qRgb(100, 100, 100));
    QTest::newRow("hsl luminosity +100")
        << uniform(1, 1, qRgb(200, 30, 0)) << EffectParams(HslParams{0, 0, 100})
        << uniform(1, 1, qRgb(255, 255, 255));
    QTest::newRow("hsl luminosity -100")
        << uniform(1, 1, qRgb(200, 30, 0)) << EffectParams(HslParams{0, 0, -100})
        << uniform(1, 1, qRgb(0, 0, 0));
    // Each channel is added and limited: 10 + 5 = 15, 20 − 30 = −10 gives 0, and 30 + 250 = 280
    // gives 255.
    QTest::newRow("rgb limited to 0..255")
        << uniform(1, 1, qRgb(10, 20, 30)) << EffectParams(RgbParams{5, -30, 250})
        << uniform(1, 1, qRgb(15, 0, 255));
    // Each channel becomes 255 × (v / 255)^(1 / gamma). For gamma 2, 64 gives 255 × √(64 / 255) ≈
    // 127.8, which rounds to 128; 0 and 255 are fixed points.
    QTest::newRow("gamma 2 all channels") << uniform(1, 1, qRgb(64, 0, 255)) << EffectParams(GammaParams{2.0})
                                          << uniform(1, 1, qRgb(128, 0, 255));
    // With gamma 0.5, red 128 becomes 255 × (128 / 255)² ≈ 64.3, which rounds to 64. Green and
    // blue are switched off and keep 128.
    QTest::newRow("gamma 0.5 red only")
        << uniform(1, 1, qRgb(128, 128, 128)) << EffectParams(GammaParams{0.5, true, false, false})
        << uniform(1, 1, qRgb(64, 128, 128));

    QTest::newRow("equalize two levels")
        << greys({100, 150, 100, 150}) << EffectParams(EqualizeParams{}) << greys({0, 255, 0, 255});
    // The levels present are spread over the whole scale: the lowest goes to 0, the highest to 255
    // and the middle one to 128.
    QTest::newRow("equalize three levels")
        << greys({50, 100, 200}) << EffectParams(EqualizeParams{}) << greys({0, 128, 255});
    // Only levels inside 100..200 are spread over that range: 120, 150 and 180 become 100, 150 and
    // 200, while 50 and 230 stay. A range given high to low is read the same way.
    QTest::newRow("equalize inside a range")
        << greys({50, 120, 150, 180, 230}) << EffectParams(EqualizeParams{0, 100, 200})
        << greys({50, 100, 150, 200, 230});
    QTest::newRow("equalize range given high to low")
        << greys({50, 120, 150, 180, 230}) << EffectParams(EqualizeParams{0, 200, 100})
        << greys({50, 100, 150, 200, 230});
    // 1 % of the pixels at level 10: left out above 10 per mille, so 100 becomes black.
    {
        QImage img = uniform(10, 10, qRgb(100, 100, 100));
        img = withRect(img, QRect(0, 5, 10, 5), qRgb(200, 200, 200));
        img.setPixel(0, 0, qRgb(10, 10, 10));
        QImage expected = withRect(uniform(10, 10, 0xff000000), QRect(0, 5, 10, 5), qRgb(255, 255, 255));
        // The other levels fill 49 and 50 pixels. They are the only ones counted, so 100 takes
        // black and 200 white, and the dropped level 10 maps to black as well.
        QTest::newRow("equalize threshold drops a rare level")
            << img << EffectParams(EqualizeParams{20, 0, 255}) << expected;
        // Counted, level 10 takes black and 100 lands just under the middle.
        QTest::newRow("equalize threshold 0 counts it")
            << img << EffectParams(EqualizeParams{0, 0, 255})
            << withPixel(
                   withRect(uniform(10, 10, qRgb(126, 126, 126)), QRect(0, 5, 10, 5), qRgb(255, 255, 255)), 0,
                   0, qRgb(0, 0, 0));
    }

    // Sharpen 3 × 3: centre 5 × 120 − 4 × 100; edges 5 × 100 − 120 − 3 × 100 (beyond the
    // border the edge repeats); corners see no centre pixel.
    {
        QImage in = withPixel(uniform(3, 3, qRgb(100, 100, 100)), 1, 1, qRgb(120, 120, 120));
        QImage out = uniform(3, 3, qRgb(100, 100, 100));
        for (QPoint p : {QPoint(1, 0), QPoint(0, 1), QPoint(2, 1), QPoint(1, 2)})
            out.setPixel(p, qRgb(80, 80, 80));
        out.setPixel(1, 1, qRgb(200, 200, 200));
        QTest::newRow("user filter sharpen") << in << EffectParams(userFilterPresets()[1].params) << out;
    }
    // A 3 × 3 mean of a flat colour is that colour, so only the bias shows: 90 → 100, 18 → 28, 0 →
    // 10.
    QTest::newRow("user filter mean plus bias")
        << uniform(4, 3, qRgb(90, 18, 0))
        << EffectParams(UserFilterParams{{1, 1, 1, 1, 1, 1, 1, 1, 1}, 9, 10})
        << uniform(4, 3, qRgb(100, 28, 10));
    // A negative divisor may cancel a negative weight: −1 × 40 / −2 = 20, plus bias 5 gives 25;
    // the zero channels become just the bias, 5.
    QTest::newRow("user filter negative divisor")
        << uniform(2, 2, qRgb(40, 0, 0))
        << EffectParams(UserFilterParams{{0, 0, 0, 0, -1, 0, 0, 0, 0}, -2, 5})
        << uniform(2, 2, qRgb(25, 5, 5));
    // Flat colour comes out black everywhere, the borders included, which shows that repeating the
    // edge keeps border windows flat too.
    QTest::newRow("user filter edges of flat colour")
        << uniform(3, 3, qRgb(90, 18, 200)) << EffectParams(userFilterPresets()[4].params)
        << uniform(3, 3, qRgb(0, 0, 0));

    const QRgb white = qRgb(255, 255, 255), black = qRgb(0, 0, 0);
    // Erosion keeps the darkest value in the 3 × 3 window, so one black pixel spreads to its eight
    // neighbours.
    QTest::newRow("erode grows a dark dot")
        << withPixel(uniform(5, 5, white), 2, 2, black) << EffectParams(MorphParams{MorphKind::Erode, 3})
        << withRect(uniform(5, 5, white), QRect(1, 1, 3, 3), black);
    // Dilation keeps the lightest value in the window. The coloured dot on black spreads with each
    // of its channels unchanged.
    QTest::newRow("dilate grows a light dot")
        << withPixel(uniform(5, 5, black), 2, 2, qRgb(9, 200, 30))
        << EffectParams(MorphParams{MorphKind::Dilate, 3})
        << withRect(uniform(5, 5, black), QRect(1, 1, 3, 3), qRgb(9, 200, 30));
    // Opening is erosion then dilation: a dot smaller than the window disappears, while a dark dot
    // survives it. Closing is the reverse and removes the dark dot.
    QTest::newRow("open removes a light dot")
        << withPixel(uniform(5, 5, black), 2, 2, white) << EffectParams(MorphParams{MorphKind::Open, 3})
        << uniform(5, 5, black);
    QTest::newRow("open keeps a dark dot")
        << withPixel(uniform(5, 5, white), 2, 2, black) << EffectParams(MorphParams{MorphKind::Open, 3})
        << withPixel(uniform(5, 5, white), 2, 2, black);
    QTest::newRow("close removes a dark dot")
        << withPixel(uniform(5, 5, white), 2, 2, black) << EffectParams(MorphParams{MorphKind::Close, 3})
        << uniform(5, 5, white);
    // With an even window, opening must not move what it keeps.
    {
        const QImage square = withRect(uniform(8, 8, black), QRect(3, 3, 2, 2), white);
        // A 2 × 2 window has no centre pixel. If erosion and dilation leaned to different sides,
        // the kept square would come back shifted by a pixel.
        QTest::newRow("open even window keeps place")
            << square << EffectParams(MorphParams{MorphKind::Open, 2}) << square;
        const QImage hole = withRect(uniform(8, 8, white), QRect(3, 3, 2, 2), black);
        QTest::newRow("close even window keeps place")
            << hole << EffectParams(MorphParams{MorphKind::Close, 2}) << hole;
    }
    // The dark dot near the corner: pixels beyond the edge take no part.
    QTest::newRow("erode at the edge")
        << withPixel(uniform(4, 4, white), 0, 0, black) << EffectParams(MorphParams{MorphKind::Erode, 3})
        << withRect(uniform(4, 4, white), QRect(0, 0, 2, 2), black);

    // Window 3 mean around the centre: (8 × 100 + 145) / 9 = 105; the centre moves to
    // 145 + (145 − 105) = 185, its neighbours to 100 − 5 = 95; the rest never see it.
    {
        QImage in = withPixel(uniform(5, 5, qRgb(100, 100, 100)), 2, 2, qRgb(145, 145, 145));
        QImage out = withRect(uniform(5, 5, qRgb(100, 100, 100)), QRect(1, 1, 3, 3), qRgb(95, 95, 95));
        out.setPixel(2, 2, qRgb(185, 185, 185));
        // Amplitude 10 adds the pixel's difference from its mean once; amplitude 50 adds it five
        // times. The centre gets 145 + 5 × 40 = 345, limited to 255, and each neighbour gets 100 −
        // 5 × 5 = 75.
        QTest::newRow("sharpen amplitude 10") << in << EffectParams(SharpenParams{10, 3}) << out;
        QImage strong = withRect(uniform(5, 5, qRgb(100, 100, 100)), QRect(1, 1, 3, 3), qRgb(75, 75, 75));
        strong.setPixel(2, 2, qRgb(255, 255, 255));
        QTest::newRow("sharpen amplitude 50 limited") << in << EffectParams(SharpenParams{50, 3}) << strong;
    }

    // A flat relief under a light straight above (5, 5) of size 4: the light falls on a pixel
    // d pixels away at cos = 4 / √(16 + d²) with strength 1 − d / 4, none from 4 pixels on.
    {
        // Builds the expected bump map result by formula. The quantity is the share of the source
        // colour kept; the rest is the light's colour times the intensity i.
        const auto relief = [](int size, QRgb source, const QColor &light, int quantity) {
            QImage img(size, size, QImage::Format_RGB888);
            const int c = size / 2;
            const double keep = quantity / 100.0;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x) {
                    const double d = std::hypot(x - c, y - c);
                    // At the centre d = 0, so i = 4 / 4 × 1 = 1. At d = 2, i = 4 / √20 × 0.5 ≈
                    // 0.447, so with quantity 0 and light red 200 the pixel gets 89.
                    const double i = d >= 4 ? 0 : 4 / std::sqrt(16 + d * d) * (1 - d / 4);
                    const auto mix = [&](int s, int l) {
                        return int(std::lround(keep * s + (1 - keep) * l * i));
                    };
                    img.setPixel(x, y,
                                 qRgb(mix(qRed(source), light.red()), mix(qGreen(source), light.green()),
                                      mix(qBlue(source), light.blue())));
                }
            return img;
        };
        const QColor light(200, 100, 50);
        // Quantity 0 shows the light alone, so the centre pixel takes the light's colour (200,
        // 100, 50) and pixels 4 or more away go black.
        QTest::newRow("bump map flat relief")
            << uniform(11, 11, qRgb(100, 100, 100)) << EffectParams(BumpMapParams{QPoint(5, 5), 4, light, 0})
            << relief(11, qRgb(100, 100, 100), light, 0);
        // Half source, half light: the centre's red becomes 0.5 × 100 + 0.5 × 200 = 150.
        QTest::newRow("bump map half source")
            << uniform(7, 7, qRgb(100, 80, 60)) << EffectParams(BumpMapParams{QPoint(3, 3), 4, light, 50})
            << relief(7, qRgb(100, 80, 60), light, 50);
    }
}

void EffectsTest::knownOutput()
{
    QFETCH(QImage, input);
    QFETCH(EffectParams, params);
    QFETCH(QImage, expected);
    const QImage out = applyEffect(input, params);
    QCOMPARE(out.format(), QImage::Format_RGB888);
    COMPARE_PIXELS(out, expected);
}

// Amplitude 2, wave length 4: row y moves sideways by 2 sin(π y / 2), column x up or down
// by 2 sin(π x / 2). On a picture that changes along x only, the columns' movement shows
// only where it reaches beyond the top or bottom.
void EffectsTest::waveShiftsRowsAndColumns()
{
    // Red grows by 10 per column and never changes down a column. Any wrong vertical move
    // therefore stays invisible unless it reaches outside.
    QImage ramp(10, 12, QImage::Format_RGB888);
    for (int y = 0; y < ramp.height(); ++y)
        for (int x = 0; x < ramp.width(); ++x)
            ramp.setPixel(x, y, qRgb(10 * x, 0, 0));
    const auto level = [](int x) { return x < 0 || x > 9 ? -1 : 10 * x; }; // -1: outside

    for (bool reflective : {false, true}) {
        // Reflective and non-reflective waves must agree wherever the source stays inside; they
        // differ only where it falls outside.
        const QImage out = apply(ramp, WaveParams{2, 4, 0, reflective, QPoint()});
        for (int y = 2; y < 10; ++y) // rows whose columns stay inside when moved by 2
            for (int x = 0; x < 10; ++x) {
                // 2 sin(π y / 2) is 2 for y % 4 == 1, −2 for y % 4 == 3 and 0 for even rows.
                const int shift = y % 4 == 1 ? 2 : y % 4 == 3 ? -2 : 0;
                int source = x + shift;
                // Reflection mirrors about the edge pixel without repeating it: column −1 reads
                // column 1, and column 10 reads 18 − 10 = 8. Outside without reflection is white.
                if (reflective && source < 0)
                    source = -source;
                if (reflective && source > 9)
                    source = 18 - source;
                const int v = level(source);
                const QRgb want = v < 0 ? qRgb(255, 255, 255) : qRgb(v, 0, 0);
                QVERIFY2(out.pixel(x, y) == want, qPrintable(QStringLiteral("reflective %1 at (%2, %3): %4")
                                                                 .arg(reflective)
                                                                 .arg(x)
                                                                 .arg(y)
                                                                 .arg(QColor(out.pixel(x, y)).name())));
            }
        // Row 0, column 1 comes from row 2; column 3 from row −2, outside.
        QCOMPARE(out.pixel(1, 0), qRgb(10, 0, 0));
        // Row 2 has no sideways shift, so column 1 keeps level 1, which is red 10. Row −2 reflects
        // to row 2, giving red 30 at column 3, or white without reflection.
        QCOMPARE(out.pixel(3, 0), reflective ? qRgb(30, 0, 0) : qRgb(255, 255, 255));
    }
    // The phase moves the wave: a quarter period later row 0 moves by the full amplitude.
    const QImage later = apply(ramp, WaveParams{2, 4, 90, false, QPoint()});
    // A 90° phase shifts row 4 like row 1 without phase, by 2: pixel 4 reads column 6, which is
    // red 60.
    QCOMPARE(later.pixel(4, 4), qRgb(60, 0, 0));
    // So does moving the phase origin by one row.
    const QImage moved = apply(ramp, WaveParams{2, 4, 0, false, QPoint(0, -1)});
    // Moving the origin up by one row makes row 4 move like row 5, which is also a shift of 2, so
    // the result is again red 60.
    QCOMPARE(moved.pixel(4, 4), qRgb(60, 0, 0));
}

// On a ramp, a magnifying lens shows at each pixel a point nearer its centre: the centre and
// everything outside the circle stay, and a stronger glass pulls further in.
void EffectsTest::lensPullsTowardsItsCentre()
{
    QImage ramp(41, 41, QImage::Format_RGB888);
    for (int y = 0; y < ramp.height(); ++y)
        for (int x = 0; x < ramp.width(); ++x)
            ramp.setPixel(x, y, qRgb(5 * x, 5 * y, 100));
    // Both lenses share their centre and size, so only the refraction differs between the two
    // results.
    const QImage weak = apply(ramp, LensParams{QPoint(20, 20), 12, 1.5});
    const QImage strong = apply(ramp, LensParams{QPoint(20, 20), 12, 3.0});
    for (int y = 0; y < 41; ++y)
        for (int x = 0; x < 41; ++x) {
            const double d = std::hypot(x - 20, y - 20);
            // The centre pixel and everything at or beyond the radius must be untouched, checked
            // here on the weak lens only.
            if (d >= 12 || d == 0) {
                QCOMPARE(weak.pixel(x, y), ramp.pixel(x, y));
                continue;
            }
            // Along row 20 the green level is the centre's own 100. Red then measures the pull on
            // its own, and the green check proves no vertical move.
            if (y != 20)
                continue;
            // Along the middle row, red between the centre's and the pixel's own level.
            const int own = 5 * x, centre = 100, w = qRed(weak.pixel(x, y)), s = qRed(strong.pixel(x, y));
            QVERIFY2(std::abs(w - centre) < std::abs(own - centre), qPrintable(QString::number(x)));
            QVERIFY2(std::abs(s - centre) < std::abs(w - centre), qPrintable(QString::number(x)));
            QCOMPARE(qGreen(weak.pixel(x, y)), 100);
        }
}

// A 1-bit page gives what its colour copy gives (1-bit again after morphology).
void EffectsTest::monoPage_data()
{
    QTest::addColumn<EffectParams>("params");
    for (const auto &[name, params] : changingSettings())
        QTest::newRow(name) << params;
    QTest::newRow("morph erode 4") << EffectParams(MorphParams{MorphKind::Erode, 4});
    QTest::newRow("morph close 5") << EffectParams(MorphParams{MorphKind::Close, 5});
}

void EffectsTest::monoPage()
{
    QFETCH(EffectParams, params);
    const QImage mono = markedMono(37, 11);
    // The colour copy is the reference: each effect must treat a 1-bit page exactly like its
    // 24-bit conversion.
    const QImage colour = mono.convertToFormat(QImage::Format_RGB888);
    const QImage fromMono = applyEffect(mono, params);
    const QImage fromColour = applyEffect(colour, params);
    // Morphology's 1-bit result is converted only for the comparison, because its own format has
    // to stay Format_Mono.
    if (effectOf(params) == peMorph) {
        QCOMPARE(fromMono.format(), QImage::Format_Mono);
        COMPARE_PIXELS(fromMono.convertToFormat(QImage::Format_RGB888), fromColour);
    } else {
        QCOMPARE(fromMono.format(), QImage::Format_RGB888);
        COMPARE_PIXELS(fromMono, fromColour);
    }
    // A 1-bit page stored with white as 0 means the same page.
    QImage inverted = mono;
    // Flipping every bit and swapping the two table colours leaves what the page shows unchanged.
    // The effect must read the colour table, not the raw bit values.
    inverted.invertPixels();
    inverted.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    COMPARE_PIXELS(applyEffect(inverted, params).convertToFormat(QImage::Format_RGB888),
                   fromColour.convertToFormat(QImage::Format_RGB888));
}

// Only the region changes, and inside it the result is the effect on the region alone
// (positions stay page positions).
void EffectsTest::regionOnly_data()
{
    QTest::addColumn<EffectParams>("params");
    QTest::addColumn<bool>("mono");
    for (const auto &[name, params] : changingSettings()) {
        QTest::addRow("%s colour", name) << params << false;
        QTest::addRow("%s 1-bit", name) << params << true;
    }
}

void EffectsTest::regionOnly()
{
    QFETCH(EffectParams, params);
    QFETCH(bool, mono);
    const QImage page = mono ? markedMono(23, 14) : noise(23, 14);
    // The region lies inside the 23 × 14 page on all sides, so pixels on every side of it are
    // checked for staying unchanged.
    const QRect region(3, 2, 11, 9);
    const QImage out = applyEffect(page, params, region);
    const QImage before = page.convertToFormat(out.format());
    QCOMPARE(out.format(), mono && effectOf(params) == peMorph ? QImage::Format_Mono : QImage::Format_RGB888);
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (!region.contains(x, y))
                QVERIFY2(out.pixel(x, y) == before.pixel(x, y),
                         qPrintable(QStringLiteral("%1, %2").arg(x).arg(y)));
    // translated() moves positions given in page pixels, such as the lens or bump light centre, so
    // the cut-out region alone is treated as it is within the page.
    const QImage alone = applyEffect(page.copy(region), translated(params, -region.topLeft()));
    COMPARE_PIXELS(out.copy(region), alone);
    // On the 1-bit page, a change inside the region is not required.
    if (!mono) // black and white alone may be fixed points (equalization, gamma)
        QVERIFY(out.copy(region) != before.copy(region));
    // A region reaching beyond the page is cut to it.
    const QImage beyond = applyEffect(page, params, QRect(10, 5, 100, 100));
    // The clipped region starts at (10, 5), so (9, 4), just above and to the left of it, must be
    // untouched.
    QCOMPARE(beyond.size(), page.size());
    QCOMPARE(beyond.pixel(9, 4), before.pixel(9, 4));
}

void EffectsTest::settingsOutsideRangesAreLimited()
{
    const QImage img = noise(9, 7);
    // Out-of-range values are clamped: each RGB shift to ±255, the morph window to 64, gamma to 10
    // and the wave length up to 2.
    COMPARE_PIXELS(apply(img, RgbParams{999, -999, 256}), apply(img, RgbParams{255, -255, 255}));
    COMPARE_PIXELS(apply(img, MorphParams{MorphKind::Dilate, 500}),
                   apply(img, MorphParams{MorphKind::Dilate, 64}));
    // A sharpen window of 0, like a window of 1, is expected to leave every pixel unchanged.
    COMPARE_PIXELS(apply(img, SharpenParams{0, 0}), img);
    // A divisor of 0 divides by 1 rather than by nothing.
    COMPARE_PIXELS(apply(img, UserFilterParams{{0, 0, 0, 0, 1, 0, 0, 0, 0}, 0, 0}), img);
    // A gamma that is not a number leaves the picture as it was instead of spreading NaN into the
    // channels.
    COMPARE_PIXELS(apply(img, GammaParams{std::nan(""), true, true, true}), img);
    COMPARE_PIXELS(apply(img, GammaParams{100.0}), apply(img, GammaParams{10.0}));
    COMPARE_PIXELS(apply(img, WaveParams{5, 0, 0, true, QPoint()}),
                   apply(img, WaveParams{5, 2, 0, true, QPoint()}));
    // Empty and null images pass through.
    QVERIFY(apply(QImage(), HsvParams{10, 0, 0}).isNull());
}

void EffectsTest::logLines()
{
    QCOMPARE(logLine(ContrastParams{25, -10}), QStringLiteral("Contrast 25 Brightness -10"));
    QCOMPARE(logLine(EffectParams(ContrastParams{-100, 100})),
             QStringLiteral("Contrast -100 Brightness 100"));
    QCOMPARE(logLine(ContrastParams{0, 0}), QStringLiteral("Contrast 0 Brightness 0"));
    // Only the contrast line may be read back as one: every other line starts differently,
    // and each is one line of single-space separated items.
    for (const auto &[name, params] : changingSettings()) {
        const QString line = logLine(params);
        QVERIFY2(!line.contains(QLatin1String("  ")) && !line.contains(QLatin1Char('\n')) &&
                     line == line.trimmed(),
                 qPrintable(line));
        if (effectOf(params) != peContrast)
            QVERIFY2(!line.startsWith(QLatin1String("contrast"), Qt::CaseInsensitive), qPrintable(line));
    }
    QCOMPARE(logLine(GammaParams{2.2, true, false, true}), QStringLiteral("Gamma 2.2 Red 1 Green 0 Blue 1"));
}

void EffectsTest::effectNumbers_data()
{
    QTest::addColumn<int>("effect");
    for (PreviewEffect e : {peContrast, peHSV, peHSL, peRGB, peUserFilt, peEqualize, peBumpMap, peLens,
                            peWave, peMorph, peGamma, peSharpen})
        QTest::addRow("%d", int(e)) << int(e);
}

// Every effect of a dialog page has default settings that name it.
void EffectsTest::effectNumbers()
{
    QFETCH(int, effect);
    const PreviewEffect e = PreviewEffect(effect);
    QCOMPARE(effectOf(*defaultParams(e)), e);
    // These are compile-time checks, so a changed effect bit or pixel flag stops the build instead
    // of failing a run.
    static_assert(effectBit(peContrast) == 2 && effectBit(peSharpen) == 16384);
    static_assert(isPixelEffect(peLens) && isPixelEffect(peMorph) && !isPixelEffect(peHSV) &&
                  !isPixelEffect(peEqualize));
    static_assert(LensParams::inPixels && !GammaParams::inPixels && SharpenParams::inPixels);
}

// A reduced copy fits the frame, keeps the page's proportions and is colour also for a 1-bit
// page; a region is reduced alone.
void EffectsTest::previewReducedCopy()
{
    QImage page = withRect(uniform(1000, 1400, qRgb(255, 255, 255)), QRect(0, 0, 500, 1400), qRgb(0, 0, 0));
    // The 1000 × 1400 page and the 300 × 420 frame share a ratio, so both sides reduce by exactly
    // 0.3.
    PreviewSource s = previewSource(page, {}, QSize(300, 420), false);
    QCOMPARE(s.image.size(), QSize(300, 420));
    QCOMPARE(s.scale, 0.3);
    QCOMPARE(s.image.pixel(10, 10), qRgb(0, 0, 0));
    QCOMPARE(s.image.pixel(290, 10), qRgb(255, 255, 255));

    const QImage mono = page.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
    // The region's 1400 rows fit 420 at scale 0.3, so its 200 columns become 60. Page columns 400
    // to 499 are black and 500 on are white, which puts the change near preview column 30.
    s = previewSource(mono, QRect(400, 0, 200, 1400), QSize(300, 420), false);
    QCOMPARE(s.image.format(), QImage::Format_RGB888);
    QCOMPARE(s.image.size(), QSize(60, 420));
    QCOMPARE(s.origin, QPoint(400, 0));
    QCOMPARE(s.image.pixel(5, 100), qRgb(0, 0, 0));
    QCOMPARE(s.image.pixel(55, 100), qRgb(255, 255, 255));

    // Never enlarged.
    s = previewSource(page, QRect(10, 10, 50, 40), QSize(300, 420), false);
    // A 50 × 40 region already fits the frame, so the scale stays 1 instead of enlarging it.
    QCOMPARE(s.image.size(), QSize(50, 40));
    QCOMPARE(s.scale, 1.0);
}

// A pixel effect previewed on a 1:1 part of the page gives what the final apply gives there
// (away from the part's edges, where the part lacks the page's neighbours).
void EffectsTest::previewPartMatchesFinalApply_data()
{
    QTest::addColumn<EffectParams>("params");
    QTest::addColumn<int>("margin");
    QTest::newRow("lens") << EffectParams(LensParams{QPoint(130, 95), 20, 2.5}) << 0;
    QTest::newRow("wave") << EffectParams(WaveParams{3, 17, 40, false, QPoint()}) << 4;
    QTest::newRow("bump map") << EffectParams(BumpMapParams{QPoint(120, 100), 60, QColor(250, 200, 100), 30})
                              << 1;
    QTest::newRow("sharpen") << EffectParams(SharpenParams{30, 7}) << 4;
    QTest::newRow("morph 1-bit") << EffectParams(MorphParams{MorphKind::Erode, 5}) << 3;
}

void EffectsTest::previewPartMatchesFinalApply()
{
    QFETCH(EffectParams, params);
    QFETCH(int, margin);
    const QImage page = effectOf(params) == peMorph ? markedMono(300, 200) : noise(300, 200);
    const QRect region(20, 10, 250, 180);
    // The final true asks for a 1:1 part the size of the frame around the given point. Centred on
    // (130, 95), the 60 × 50 part starts at (100, 70).
    const PreviewSource s = previewSource(page, region, QSize(60, 50), true, QPoint(130, 95));
    QCOMPARE(s.image.size(), QSize(60, 50));
    QCOMPARE(s.origin, QPoint(100, 70));
    QCOMPARE(s.image.format(), page.format());
    const QImage frame = applyEffect(s.image, translated(params, -s.origin));
    const QImage applied = applyEffect(page, params, region);
    // The margin covers how far each effect reads neighbours beyond a pixel, where the part lacks
    // the page's pixels and may differ from the full apply.
    const QRect inner = QRect(QPoint(0, 0), s.image.size()).adjusted(margin, margin, -margin, -margin);
    COMPARE_PIXELS(frame.copy(inner), applied.copy(inner.translated(s.origin)));

    // Near the region's corner the part stays inside the region.
    const PreviewSource corner = previewSource(page, region, QSize(60, 50), true, QPoint(0, 0));
    // Centred on (0, 0), the part would start at (−30, −25); it is pushed back to the region's
    // corner (20, 10).
    QCOMPARE(corner.origin, region.topLeft());
}

void EffectsTest::filterFileRoundTrip_data()
{
    QTest::addColumn<UserFilterParams>("params");
    for (const UserFilterPreset &preset : userFilterPresets())
        QTest::newRow(qPrintable(preset.name)) << preset.params;
    // The extremes of each field, the divisor and bias included, must survive saving and loading.
    QTest::newRow("limits") << UserFilterParams{{-999, 999, 0, 1, -1, 2, 3, 4, 5}, -9999, -255};
}

void EffectsTest::filterFileRoundTrip()
{
    QFETCH(UserFilterParams, params);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A non-ASCII file name checks that the path is encoded both for writing and for reading.
    const QString path = dir.filePath(QStringLiteral("滤镜.txt"));
    saveFilterFile(path, params);
    QCOMPARE(loadFilterFile(path), params);
    // Saving again replaces the file.
    saveFilterFile(path, UserFilterParams{});
    QCOMPARE(loadFilterFile(path), UserFilterParams{});
    // Exactly one file is left in the folder, so the save leaves nothing behind beside its target.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

void EffectsTest::filterFileVariantsAccepted()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("f.txt"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Accepted here: '#' comment lines, CRLF and LF mixed, blank lines, leading and trailing
    // blanks, tabs, a '+' sign and a last line without a line break.
    f.write(
        "# my filter\r\n\r\ndigitizer-filter 1\r\n  1\t2 3 \r\n+4 -5 6\r\n\n# middle\n7 8 9\r\ndivisor -3");
    f.close();
    // The file has no bias line, so the bias comes back as 0.
    QCOMPARE(loadFilterFile(path), (UserFilterParams{{1, 2, 3, 4, -5, 6, 7, 8, 9}, -3, 0}));
}

void EffectsTest::malformedFilterFile_data()
{
    QTest::addColumn<QByteArray>("content"); // "-" for no file at all
    QTest::addColumn<QString>("message");    // a part of the error's text
    // Three valid rows, each in the middle of the file, so rows that break later lines fail only
    // where meant.
    const QByteArray rows = "0 -1 0\n-1 5 -1\n0 -1 0\n";
    QTest::newRow("missing file") << QByteArray("-") << QStringLiteral("无法打开滤镜文件");
    QTest::newRow("empty file") << QByteArray() << QStringLiteral("不是滤镜文件");
    QTest::newRow("other text") << QByteArray("hello\n") << QStringLiteral("不是滤镜文件");
    QTest::newRow("picture bytes") << QByteArray("\x89PNG\r\n\x1a\n\0\0", 10)
                                   << QStringLiteral("不是滤镜文件");
    // The header must read version 1; a correct body after version 2 is still refused.
    QTest::newRow("version 2") << QByteArray("digitizer-filter 2\n") + rows + "divisor 1\n"
                               << QStringLiteral("版本“2”不受支持");
    QTest::newRow("two rows only") << QByteArray("digitizer-filter 1\n0 1 0\n1 1 1\n")
                                   << QStringLiteral("缺少滤镜值的第 3 行");
    QTest::newRow("four values") << QByteArray("digitizer-filter 1\n0 1 0 1\n1 1 1\n0 1 0\ndivisor 1\n")
                                 << QStringLiteral("第 2 行：应为三个整数");
    QTest::newRow("not a number") << QByteArray("digitizer-filter 1\n0 1 0\n1 x 1\n0 1 0\ndivisor 1\n")
                                  << QStringLiteral("第 3 行：“x”不是整数");
    QTest::newRow("fraction") << QByteArray("digitizer-filter 1\n0 1 0\n1 1.5 1\n0 1 0\ndivisor 1\n")
                              << QStringLiteral("“1.5”不是整数");
    QTest::newRow("value out of range")
        << QByteArray("digitizer-filter 1\n0 1 0\n1 1000 1\n0 1 0\ndivisor 1\n")
        << QStringLiteral("滤镜值 1000 超出范围（-999 到 999）");
    // 99999999999 does not fit an int and shares the "not an integer" fragment with the fraction
    // row, instead of wrapping into some value.
    QTest::newRow("huge number") << QByteArray(
                                        "digitizer-filter 1\n0 1 0\n1 99999999999 1\n0 1 0\ndivisor 1\n")
                                 << QStringLiteral("不是整数");
    QTest::newRow("no divisor") << QByteArray("digitizer-filter 1\n") + rows << QStringLiteral("缺少除数");
    QTest::newRow("divisor 0") << QByteArray("digitizer-filter 1\n") + rows + "divisor 0\n"
                               << QStringLiteral("第 5 行：除数不能为 0");
    QTest::newRow("divisor out of range") << QByteArray("digitizer-filter 1\n") + rows + "divisor 10000\n"
                                          << QStringLiteral("除数 10000 超出范围");
    QTest::newRow("divisor misspelt") << QByteArray("digitizer-filter 1\n") + rows + "divider 2\n"
                                      << QStringLiteral("应为“divisor 整数”");
    QTest::newRow("bias out of range") << QByteArray("digitizer-filter 1\n") + rows + "divisor 1\nbias 300\n"
                                       << QStringLiteral("偏移 300 超出范围");
    QTest::newRow("bias without value") << QByteArray("digitizer-filter 1\n") + rows + "divisor 1\nbias\n"
                                        << QStringLiteral("第 6 行：应为“bias 整数”");
    QTest::newRow("extra line") << QByteArray("digitizer-filter 1\n") + rows + "divisor 1\nbias 0\n1 2 3\n"
                                << QStringLiteral("第 7 行：多余的内容“1 2 3”");
    // 70000 comment characters after a valid header: the size alone is rejected, before any row is
    // read.
    QTest::newRow("too large") << QByteArray("digitizer-filter 1\n") + QByteArray(70000, '#')
                               << QStringLiteral("文件过大");
}

void EffectsTest::malformedFilterFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("bad.filter"));
    if (content != "-") {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // If loadFilterFile throws, the assignment never runs, so current keeps the preset that was
    // loaded before.
    const UserFilterParams held = userFilterPresets()[2].params;
    UserFilterParams current = held;
    try {
        current = loadFilterFile(path);
        // Reaching this line means the file was accepted, which fails the row.
        QFAIL("no error");
    } catch (const Error &e) {
        QVERIFY2(e.message().contains(message), qPrintable(e.message()));
        QVERIFY2(e.message().contains(QLatin1String("bad.filter")), qPrintable(e.message()));
    }
    // A failed load must leave the settings in use as they were.
    QCOMPARE(current, held);
}

// A pipe or a device chosen as a filter file is refused at once instead of blocking the
// dialog on a read that may never end.
void EffectsTest::filterFileNotARegularFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString fifo = dir.filePath(QStringLiteral("pipe.flt"));
    // A named pipe opened for reading waits for a writer, and /dev/zero never reaches end of file.
    // Both must be refused, not read.
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    const QString device = dir.filePath(QStringLiteral("zero.flt"));
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), device));
    for (const QString &path : {fifo, device}) {
        // Loading runs on its own thread so that a blocked open or read cannot hang the test past
        // the 10-second check.
        auto loading = std::async(std::launch::async, [&path] {
            try {
                loadFilterFile(path);
            } catch (const Error &e) {
                return e.message();
            }
            return QStringLiteral("<no error>");
        });
        if (loading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // Let the blocked open go on, so that the test can end.
            const int writer = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
            // Opening the pipe's write end lets a reader waiting in open on the pipe go on, so
            // that wait() can return.
            if (writer >= 0)
                ::close(writer);
            loading.wait();
            QFAIL(qPrintable(path + QStringLiteral(" blocked the reader")));
        }
        const QString message = loading.get();
        // The refusal must name the file, as in malformedFilterFile, and use the same "not a
        // filter file" fragment.
        QVERIFY2(message.contains(QStringLiteral("不是滤镜文件")) &&
                     message.contains(QFileInfo(path).fileName()),
                 qPrintable(message));
    }
}

// A refused or failed save leaves the existing file as it was.
void EffectsTest::failedSaveLeavesTarget()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("keep.filter"));
    saveFilterFile(path, userFilterPresets()[1].params);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();

    // Divisor 0, a weight of 1000 and bias 256 are each outside what loading accepts, so saving
    // refuses them as well.
    for (const UserFilterParams &bad : {UserFilterParams{{0, 0, 0, 0, 1, 0, 0, 0, 0}, 0, 0},
                                        UserFilterParams{{0, 0, 0, 0, 1000, 0, 0, 0, 0}, 1, 0},
                                        UserFilterParams{{0, 0, 0, 0, 1, 0, 0, 0, 0}, 1, 256}})
        QVERIFY_THROWS_EXCEPTION(Error, saveFilterFile(path, bad));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
    f.close();
    // QDir::Hidden also counts dot-files, so no leftover file from a refused save, visible or
    // hidden, may remain next to the target.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);

    // A missing folder has to throw Error too, instead of failing silently.
    QVERIFY_THROWS_EXCEPTION(
        Error, saveFilterFile(dir.filePath(QStringLiteral("no/such/folder/f.filter")), UserFilterParams{}));
}

QTEST_GUILESS_MAIN(EffectsTest)
#include "test_effects.moc"

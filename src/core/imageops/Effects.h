#pragma once
// The effects of the effect dialogs: for each one a parameter type with its ranges, one
// pure function that applies it, and the line the dialog adds to its log when the operator
// accepts. The dialog calls the same function for its preview frames and for the final
// apply, so the preview shows what OK gives.
//
// Every function here is pure, image in, image out, and may be called from any thread at
// the same time (the OpenCV calls inside may use OpenCV's own worker threads). Parameters
// outside their ranges are brought to the nearest limit before use (see clamped()).
//
// Formats: an effect that works on grey levels returns a 24-bit colour image
// (QImage::Format_RGB888) also for a 1-bit page and also when its settings change nothing,
// so the result's format depends only on the effect. The morphological filters keep a 1-bit
// page 1-bit. With a non-empty `region`, only the pixels inside it change (a 1-bit page
// still becomes colour as a whole); the pixels outside keep their colours.
//
// Preview: effects whose settings are in pixels (inPixels, isPixelEffect()) must be
// previewed on a 1:1 part of the page; the others may be previewed on a reduced copy.
// previewSource() makes either. Positions (lens centre, light of the bump map, phase origin
// of the wave) are page coordinates; translated() moves them into the coordinates of a
// part cut from the page.
#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <array>
#include <optional>
#include <variant>
#include <vector>

namespace dz::imageops
{

// The effects of the dialog, numbered as the dialog's effect set numbers them (one bit per
// value, see effectBit()). peAll stands for the dialog that offers every effect; peFFT is
// never offered; peRotate is applied by imageops::rotate (ImageOps.h), through
// applyEffectSettings (PreviewSettings.h), not here.
enum PreviewEffect : int {
    peAll = 0,
    peContrast = 1,
    peHSV = 2,
    peHSL = 3,
    peRGB = 4,
    peUserFilt = 5,
    peEqualize = 6,
    peBumpMap = 7,
    peLens = 8,
    peWave = 9,
    peMorph = 10,
    peRotate = 11,
    peFFT = 12,
    peGamma = 13,
    peSharpen = 14,
};

// The effect set holding only `effect` (the contrast dialog's set is 2).
constexpr quint32 effectBit(PreviewEffect effect)
{
    return quint32(1) << int(effect);
}

// True when the effect's settings are lengths in page pixels, so that only a 1:1 part of the
// page previews it faithfully.
constexpr bool isPixelEffect(PreviewEffect effect)
{
    switch (effect) {
    case peUserFilt:
    case peBumpMap:
    case peLens:
    case peWave:
    case peMorph:
    case peSharpen:
        return true;
    default:
        return false;
    }
}

// Contrast and brightness, each -100 to 100, exactly as the quick contrast computes them.
// Both 0 change nothing.
struct ContrastParams {
    static constexpr PreviewEffect effect = peContrast;
    static constexpr bool inPixels = false;
    static constexpr int minValue = -100, maxValue = 100;
    int contrast = 0;
    int brightness = 0;

    ContrastParams clamped() const;
    bool isIdentity() const { return contrast == 0 && brightness == 0; }
    bool operator==(const ContrastParams &) const = default;
};

// Hue turned by -180 to 180 degrees; saturation and value changed by -100 to 100 percent:
// negative values scale towards 0 (-100 gives grey, or black for the value), positive
// values move the same fraction of the way to the full amount.
struct HsvParams {
    static constexpr PreviewEffect effect = peHSV;
    static constexpr bool inPixels = false;
    static constexpr int minHue = -180, maxHue = 180, minValue = -100, maxValue = 100;
    int hue = 0;
    int saturation = 0;
    int value = 0;

    HsvParams clamped() const;
    bool isIdentity() const { return hue == 0 && saturation == 0 && value == 0; }
    bool operator==(const HsvParams &) const = default;
};

// As HsvParams in the hue-saturation-luminosity model: luminosity -100 gives black and 100
// white.
struct HslParams {
    static constexpr PreviewEffect effect = peHSL;
    static constexpr bool inPixels = false;
    static constexpr int minHue = -180, maxHue = 180, minValue = -100, maxValue = 100;
    int hue = 0;
    int saturation = 0;
    int luminosity = 0;

    HslParams clamped() const;
    bool isIdentity() const { return hue == 0 && saturation == 0 && luminosity == 0; }
    bool operator==(const HslParams &) const = default;
};

// A value from -255 to 255 added to each channel, the sum limited to 0..255.
struct RgbParams {
    static constexpr PreviewEffect effect = peRGB;
    static constexpr bool inPixels = false;
    static constexpr int minValue = -255, maxValue = 255;
    int red = 0;
    int green = 0;
    int blue = 0;

    RgbParams clamped() const;
    bool isIdentity() const { return red == 0 && green == 0 && blue == 0; }
    bool operator==(const RgbParams &) const = default;
};

// A 3 × 3 filter: each channel becomes the sum of its neighbourhood weighted by `values`
// (row by row, the centre is values[4]) divided by `divisor`, plus `bias`, rounded and
// limited to 0..255. Pixels beyond the image's edge repeat the edge pixel. The divisor is
// never 0 (clamped() makes it 1).
struct UserFilterParams {
    static constexpr PreviewEffect effect = peUserFilt;
    static constexpr bool inPixels = true;
    static constexpr int minValue = -999, maxValue = 999;
    static constexpr int minDivisor = -9999, maxDivisor = 9999;
    static constexpr int minBias = -255, maxBias = 255;
    std::array<int, 9> values{0, 0, 0, 0, 1, 0, 0, 0, 0};
    int divisor = 1;
    int bias = 0;

    UserFilterParams clamped() const;
    bool isIdentity() const;
    bool operator==(const UserFilterParams &) const = default;
};

// A named filter the dialog offers; the name is shown to the operator.
struct UserFilterPreset {
    QString name;
    UserFilterParams params;
};

// The offered filters, the unchanged image first, then sharpen, blur, Gaussian blur, edges
// and emboss.
const std::vector<UserFilterPreset> &userFilterPresets();

// Reads a filter file (format in README.md, "User filter files"). Throws dz::Error with a
// message naming the file and, where it applies, the line, when the file cannot be read, is
// not a filter file, is incomplete or has extra content, or holds a value outside its range
// or a divisor of 0. Nothing else happens on failure: the caller keeps its filter.
UserFilterParams loadFilterFile(const QString &path);

// Writes `params` as a filter file. The target is replaced only once the whole new file is
// written (a temporary file in the same folder, then renamed); on any failure it is left as
// it was and dz::Error is thrown. Parameters outside their ranges or a divisor of 0 are
// refused with dz::Error before anything is written.
void saveFilterFile(const QString &path, const UserFilterParams &params);

// Histogram equalization of the levels from `low` to `high` (0 to 255): the levels in that
// range are spread over it so that each output level holds about as many pixels; levels
// outside it stay. The histogram pools the three channels of the pixels being changed, and
// one table serves all three, so greys stay grey. A level holding at most `threshold` per
// mille (0 to 100) of the pixels in the range is left out of the count, so that a few stray
// pixels do not take up output levels. low == high changes nothing; low > high are swapped.
struct EqualizeParams {
    static constexpr PreviewEffect effect = peEqualize;
    static constexpr bool inPixels = false;
    static constexpr int minThreshold = 0, maxThreshold = 100, minLevel = 0, maxLevel = 255;
    int threshold = 0;
    int low = 0;
    int high = 255;

    EqualizeParams clamped() const;
    bool isIdentity() const { return low == high; }
    bool operator==(const EqualizeParams &) const = default;
};

// A relief lit by a coloured light: the grey levels are read as heights, a light stands
// `size` pixels above `light` (page coordinates) and reaches `size` pixels around it, its
// brightness falling off linearly. The result mixes `quantity` percent of the source with
// the rest of the lit relief; quantity 100 changes nothing.
struct BumpMapParams {
    static constexpr PreviewEffect effect = peBumpMap;
    static constexpr bool inPixels = true;
    static constexpr int minSize = 1, maxSize = 20000, minQuantity = 0, maxQuantity = 100;
    QPoint light{0, 0};
    int size = 400;
    QColor colour{255, 255, 255};
    int quantity = 100;

    BumpMapParams clamped() const;
    BumpMapParams translated(const QPoint &offset) const;
    bool isIdentity() const { return quantity == 100; }
    bool operator==(const BumpMapParams &) const = default;
};

// A glass half-sphere of radius `size` pixels laid on the page with its centre at `centre`
// (page coordinates); each pixel under it shows what a vertical ray refracted by glass of
// index `refraction` (1.0 to 5.0) meets on the page, which magnifies the middle. Refraction
// 1.0 or size 0 changes nothing; pixels outside the circle never change.
struct LensParams {
    static constexpr PreviewEffect effect = peLens;
    static constexpr bool inPixels = true;
    static constexpr int minSize = 0, maxSize = 10000;
    static constexpr double minRefraction = 1.0, maxRefraction = 5.0;
    QPoint centre{0, 0};
    int size = 200;
    double refraction = 1.0;

    LensParams clamped() const;
    LensParams translated(const QPoint &offset) const;
    bool isIdentity() const { return size == 0 || refraction == 1.0; }
    bool operator==(const LensParams &) const = default;
};

// Ripples: the pixel at page position (x, y) shows the one at
//   (x + amplitude · sin(2π (y − phaseOrigin.y) / waveLength + phase),
//    y + amplitude · sin(2π (x − phaseOrigin.x) / waveLength + phase)),
// amplitude 0 to 200 pixels, wave length 2 to 1000 pixels, phase 0 to 359 degrees. A point
// beyond the edge of the part being changed is mirrored back into it when `reflective`,
// otherwise it shows white paper. Amplitude 0 changes nothing.
struct WaveParams {
    static constexpr PreviewEffect effect = peWave;
    static constexpr bool inPixels = true;
    static constexpr int minAmplitude = 0, maxAmplitude = 200, minWaveLength = 2, maxWaveLength = 1000;
    static constexpr int minPhase = 0, maxPhase = 359;
    int amplitude = 0;
    int waveLength = 40;
    int phase = 0;
    bool reflective = false;
    QPoint phaseOrigin{0, 0};

    WaveParams clamped() const;
    WaveParams translated(const QPoint &offset) const;
    bool isIdentity() const { return amplitude == 0; }
    bool operator==(const WaveParams &) const = default;
};

// Minimum and maximum filters over a square window of 1 to 64 pixels, per channel. Erode
// takes the darkest level of the window (dark writing on white paper gets bolder), dilate
// the lightest; open is erode then dilate (removes light specks), close dilate then erode
// (removes dark specks). Pixels beyond the edge are left out of the window. A window of 1
// changes nothing. A 1-bit page stays 1-bit.
enum class MorphKind { Erode, Dilate, Open, Close };

struct MorphParams {
    static constexpr PreviewEffect effect = peMorph;
    static constexpr bool inPixels = true;
    static constexpr int minWindow = 1, maxWindow = 64;
    MorphKind kind = MorphKind::Erode;
    int window = 1;

    MorphParams clamped() const;
    bool isIdentity() const { return window == 1; }
    bool operator==(const MorphParams &) const = default;
};

// Gamma correction of the chosen channels: level v becomes 255 · (v / 255)^(1 / gamma),
// rounded; gamma 0.1 to 10.0, above 1 lightens. Gamma 1 or no channel changes nothing.
struct GammaParams {
    static constexpr PreviewEffect effect = peGamma;
    static constexpr bool inPixels = false;
    static constexpr double minGamma = 0.1, maxGamma = 10.0;
    double gamma = 1.0;
    bool red = true;
    bool green = true;
    bool blue = true;

    GammaParams clamped() const;
    bool isIdentity() const { return gamma == 1.0 || (!red && !green && !blue); }
    bool operator==(const GammaParams &) const = default;
};

// Unsharp masking: each level moves away from the mean of the square window around it
// (1 to 64 pixels, edge pixels repeated beyond the edge) by amplitude / 10 times the
// difference, amplitude 1 to 50. A window of 1 changes nothing.
struct SharpenParams {
    static constexpr PreviewEffect effect = peSharpen;
    static constexpr bool inPixels = true;
    static constexpr int minAmplitude = 1, maxAmplitude = 50, minWindow = 1, maxWindow = 64;
    int amplitude = 10;
    int window = 1;

    SharpenParams clamped() const;
    bool isIdentity() const { return window == 1; }
    bool operator==(const SharpenParams &) const = default;
};

// The changed image; see the top of this file for formats and `region`.
QImage apply(const QImage &image, const ContrastParams &params, const QRect &region = {});
QImage apply(const QImage &image, const HsvParams &params, const QRect &region = {});
QImage apply(const QImage &image, const HslParams &params, const QRect &region = {});
QImage apply(const QImage &image, const RgbParams &params, const QRect &region = {});
QImage apply(const QImage &image, const UserFilterParams &params, const QRect &region = {});
QImage apply(const QImage &image, const EqualizeParams &params, const QRect &region = {});
QImage apply(const QImage &image, const BumpMapParams &params, const QRect &region = {});
QImage apply(const QImage &image, const LensParams &params, const QRect &region = {});
QImage apply(const QImage &image, const WaveParams &params, const QRect &region = {});
QImage apply(const QImage &image, const MorphParams &params, const QRect &region = {});
QImage apply(const QImage &image, const GammaParams &params, const QRect &region = {});
QImage apply(const QImage &image, const SharpenParams &params, const QRect &region = {});

// The log line of an accepted effect: the effect's name, then each setting's name and value,
// separated by single spaces, whole numbers in decimal with a minus sign when negative. The
// contrast line is "Contrast <contrast> Brightness <brightness>"; no other line starts with
// the word Contrast.
QString logLine(const ContrastParams &params);
QString logLine(const HsvParams &params);
QString logLine(const HslParams &params);
QString logLine(const RgbParams &params);
QString logLine(const UserFilterParams &params);
QString logLine(const EqualizeParams &params);
QString logLine(const BumpMapParams &params);
QString logLine(const LensParams &params);
QString logLine(const WaveParams &params);
QString logLine(const MorphParams &params);
QString logLine(const GammaParams &params);
QString logLine(const SharpenParams &params);

// Any one effect's settings, for code that handles every effect alike.
using EffectParams =
    std::variant<ContrastParams, HsvParams, HslParams, RgbParams, UserFilterParams, EqualizeParams,
                 BumpMapParams, LensParams, WaveParams, MorphParams, GammaParams, SharpenParams>;

// The default settings of `effect`; none for peAll, peRotate and peFFT.
std::optional<EffectParams> defaultParams(PreviewEffect effect);
PreviewEffect effectOf(const EffectParams &params);
// apply() for whichever effect `params` holds (a name of its own: with a std::variant
// argument, an unqualified apply would also find std::apply).
QImage applyEffect(const QImage &image, const EffectParams &params, const QRect &region = {});
QString logLine(const EffectParams &params);
// Positions moved by `offset`; settings without positions are returned as they are.
EffectParams translated(const EffectParams &params, const QPoint &offset);

// What a preview frame is computed on, cut from the page once when the dialog opens.
struct PreviewSource {
    QImage image;       // the page's format for a 1:1 part, 24-bit colour for a reduced copy
    QPoint origin;      // page position of the image's top-left pixel
    double scale = 1.0; // preview pixels per page pixel (1 for a 1:1 part)
};

// For an effect in pixels, the 1:1 part of at most `frame` pixels of `region` (the whole page
// when empty) centred as near `focus` as the region allows (the region's centre without one);
// apply the effect to it with translated(params, -origin). Otherwise the whole region reduced
// to fit into `frame` (never enlarged). A null page gives a null image.
PreviewSource previewSource(const QImage &page, const QRect &region, const QSize &frame, bool inPixels,
                            const std::optional<QPoint> &focus = std::nullopt);

} // namespace dz::imageops

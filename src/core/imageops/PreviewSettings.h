#pragma once
// What an effect dialog hands back: the settings of one effect, for the free rotation as
// well as for the effects of Effects.h, with the one function that applies them. The preview
// frames and the command that applies an accepted effect both call applyEffectSettings(), so
// the preview shows what the command will do.
//
// Pure functions, callable from any thread.
#include "core/imageops/Effects.h"

#include <QImage>
#include <QRect>
#include <QString>
#include <variant>
#include <vector>

namespace dz
{

// The free rotation with flips (imageops::rotate): a positive angle turns counter-clockwise,
// -180 to 180 degrees in hundredths.
struct RotateSettings {
    static constexpr double minAngle = -180.0, maxAngle = 180.0;
    double angle = 0.0;
    bool flipHorizontal = false;
    bool flipVertical = false;

    // The angle limited to its range and rounded to hundredths.
    RotateSettings clamped() const;
    bool operator==(const RotateSettings &) const = default;
};

using PreviewSettings = std::variant<imageops::EffectParams, RotateSettings>;

imageops::PreviewEffect effectOf(const PreviewSettings &settings);

// `image` with the effect applied, only inside `region` when it is not empty. The rotation
// without a region turns the whole image, which grows to hold it; with a region its
// contents turn inside it (imageops::rotate).
QImage applyEffectSettings(const QImage &image, const PreviewSettings &settings, const QRect &region = {});

// Marks the call on a copy of a region smaller than the page.
struct RegionCopy {
    explicit RegionCopy() = default;
};
inline constexpr RegionCopy regionCopy{};

// What applyEffectSettings(page, settings, region) puts into a region smaller than the
// page, computed on `part`, a copy of that region (reduced or not): the rotation turns the
// part's contents inside it and keeps its size. Positions in `settings` are the part's.
QImage applyEffectSettings(const QImage &part, const PreviewSettings &settings, RegionCopy);

// The log line of an accepted effect (imageops::logLine); for the rotation
// "Rotate <angle> FlipH <0|1> FlipV <0|1>", the angle in decimals without trailing zeros.
QString logLine(const PreviewSettings &settings);

// The pages an effect set shows, in the dialog's order: peAll stands for every effect
// (contrast, HSV, HSL, RGB, user filter, equalization, bump map, lens, wave, morphology,
// rotation, gamma, sharpen); peFFT and unknown values are left out, as are repeats.
std::vector<imageops::PreviewEffect> dialogPages(const std::vector<imageops::PreviewEffect> &effects);

} // namespace dz

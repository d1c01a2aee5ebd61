/*
 * Applies a PreviewSettings variant in one place. Effect parameters go to the imageops effect
 * functions; rotation settings are clamped, then passed to the rotation functions. The same
 * variant also gives the log line, and an effect list gives the dialog's pages.
 */
#include "core/imageops/PreviewSettings.h"
#include "core/imageops/ImageOps.h"

#include <algorithm>
#include <cmath>

namespace dz
{

using namespace imageops;

RotateSettings RotateSettings::clamped() const
{
    RotateSettings out = *this;
    // A NaN or infinite angle becomes 0, and other angles are limited to -180..180: 200 gives 180,
    // and 12.3456 gives 1234.56 hundredths, which rounds to 12.35.
    const double limited = std::isfinite(angle) ? std::clamp(angle, minAngle, maxAngle) : 0.0;
    out.angle = std::round(limited * 100.0) / 100.0;
    return out;
}

PreviewEffect effectOf(const PreviewSettings &settings)
{
    if (const auto *params = std::get_if<EffectParams>(&settings))
        return imageops::effectOf(*params);
    // Settings that are not EffectParams hold RotateSettings, the variant's only other type.
    return peRotate;
}

QImage applyEffectSettings(const QImage &image, const PreviewSettings &settings, const QRect &region)
{
    if (const auto *params = std::get_if<EffectParams>(&settings))
        return applyEffect(image, *params, region);
    // Clamped the same way as in logLine(), so the logged angle is the one applied.
    const RotateSettings r = std::get<RotateSettings>(settings).clamped();
    return rotate(image, r.angle, r.flipHorizontal, r.flipVertical, region);
}

QImage applyEffectSettings(const QImage &part, const PreviewSettings &settings, RegionCopy)
{
    if (const auto *params = std::get_if<EffectParams>(&settings))
        return applyEffect(part, *params);
    const RotateSettings r = std::get<RotateSettings>(settings).clamped();
    // Unlike rotate() on a whole image, which grows it, rotateInside() keeps the part's size.
    return rotateInside(part, r.angle, r.flipHorizontal, r.flipVertical);
}

QString logLine(const PreviewSettings &settings)
{
    if (const auto *params = std::get_if<EffectParams>(&settings))
        return imageops::logLine(*params);
    const RotateSettings r = std::get<RotateSettings>(settings).clamped();
    // Adding 0.0 turns a negative zero into a plain one.
    return QStringLiteral("Rotate %1 FlipH %2 FlipV %3")
        .arg(QString::number(r.angle + 0.0, 'g', 10))
        .arg(int(r.flipHorizontal))
        .arg(int(r.flipVertical));
}

std::vector<PreviewEffect> dialogPages(const std::vector<PreviewEffect> &effects)
{
    // The dialog's page order; peAll expands to this list, and a value not in it yields no page.
    static const std::vector<PreviewEffect> every{peContrast, peHSV,     peHSL,    peRGB,  peUserFilt,
                                                  peEqualize, peBumpMap, peLens,   peWave, peMorph,
                                                  peRotate,   peGamma,   peSharpen};
    std::vector<PreviewEffect> pages;
    for (PreviewEffect e : effects) {
        const std::vector<PreviewEffect> wanted =
            e == peAll
                ? every
                : (std::find(every.begin(), every.end(), e) != every.end() ? std::vector{e}
                                                                           : std::vector<PreviewEffect>{});
        for (PreviewEffect w : wanted) {
            // Keeps first occurrences only: {peGamma, peAll} gives gamma, then every other effect
            // in order, with no second gamma.
            if (std::find(pages.begin(), pages.end(), w) == pages.end())
                pages.push_back(w);
        }
    }
    return pages;
}

} // namespace dz

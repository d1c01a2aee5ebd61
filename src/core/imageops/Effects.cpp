// Handling every effect alike, and the source images of preview frames.
#include "core/imageops/Effects.h"
#include "core/imageops/EffectsSupport.h"
#include "core/page/PageImage.h"

#include <algorithm>
#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace dz::imageops
{

std::optional<EffectParams> defaultParams(PreviewEffect effect)
{
    // Each case returns the type's default member values; for example, peContrast gives contrast 0
    // and brightness 0, which change nothing.
    switch (effect) {
    case peContrast:
        return ContrastParams{};
    case peHSV:
        return HsvParams{};
    case peHSL:
        return HslParams{};
    case peRGB:
        return RgbParams{};
    case peUserFilt:
        return UserFilterParams{};
    case peEqualize:
        return EqualizeParams{};
    case peBumpMap:
        return BumpMapParams{};
    case peLens:
        return LensParams{};
    case peWave:
        return WaveParams{};
    case peMorph:
        return MorphParams{};
    case peGamma:
        return GammaParams{};
    case peSharpen:
        return SharpenParams{};
    case peAll:
    case peRotate:
    case peFFT:
        break;
    }
    return std::nullopt;
}

PreviewEffect effectOf(const EffectParams &params)
{
    // The effect number comes from the held type's static member, so no separate table has to
    // match the variant's order.
    return std::visit([](const auto &p) { return std::decay_t<decltype(p)>::effect; }, params);
}

QImage applyEffect(const QImage &image, const EffectParams &params, const QRect &region)
{
    // Overload resolution picks the apply() for the held type, with the same region.
    return std::visit([&](const auto &p) { return apply(image, p, region); }, params);
}

QString logLine(const EffectParams &params)
{
    return std::visit([](const auto &p) { return logLine(p); }, params);
}

EffectParams translated(const EffectParams &params, const QPoint &offset)
{
    return std::visit(
        [&](const auto &p) -> EffectParams {
            // Checked per alternative at compile time: only types with a translated() member move
            // their positions; the others are copied as they are.
            if constexpr (requires { p.translated(offset); })
                return p.translated(offset);
            else
                return p;
        },
        params);
}

PreviewSource previewSource(const QImage &page, const QRect &region, const QSize &frame, bool inPixels,
                            const std::optional<QPoint> &focus)
{
    if (page.isNull() || frame.isEmpty())
        return {};
    const QRect area = effectiveRegion(page, region);
    if (area.isEmpty())
        return {};
    // Frame 400 × 300, area 1000 × 800 at (0, 0), focus (50, 50): w 400, h 300, x clamped from
    // -150 into 0..600 gives 0, so the part never leaves the area.
    if (inPixels) {
        const int w = std::min(frame.width(), area.width());
        const int h = std::min(frame.height(), area.height());
        const QPoint centre = focus.value_or(area.center());
        const int x = std::clamp(centre.x() - w / 2, area.left(), area.right() - w + 1);
        const int y = std::clamp(centre.y() - h / 2, area.top(), area.bottom() - h + 1);
        const QImage viewFormat = toViewFormat(page);
        return {viewFormat.copy(x, y, w, h), QPoint(x, y), 1.0};
    }
    // Area 2000 × 1000 in frame 500 × 500 gives scale 0.25 and size 500 × 250; a small area keeps
    // scale 1.
    const double scale =
        std::min({1.0, double(frame.width()) / area.width(), double(frame.height()) / area.height()});
    const QSize size(std::max(1, int(std::lround(area.width() * scale))),
                     std::max(1, int(std::lround(area.height() * scale))));
    // Reduced straight from the page's own pixels, so that no full-size colour copy is made.
    QImage held;
    cv::Mat source;
    // A 1-bit page has only the region copied and unpacked, so its image already starts at the
    // area's corner; a colour page is converted whole and cut afterwards.
    if (isBlackWhite(page)) {
        held = detail::unpackMono(normalizeMono(page.copy(area)));
        source = detail::matOf(held);
    } else {
        held = toColour(page);
        source = detail::matOf(held)(cv::Rect(area.x(), area.y(), area.width(), area.height()));
    }
    cv::Mat reduced;
    cv::resize(source, reduced, cv::Size(size.width(), size.height()), 0, 0, cv::INTER_AREA);
    QImage out = detail::newColourImage(size);
    cv::Mat dst = detail::writableMatOf(out);
    // Grey levels from a 1-bit page are turned into three equal channels, so the reduced copy is
    // always 24-bit colour.
    if (reduced.channels() == 1)
        cv::cvtColor(reduced, dst, cv::COLOR_GRAY2RGB);
    else
        reduced.copyTo(dst);
    return {out, area.topLeft(), scale};
}

} // namespace dz::imageops

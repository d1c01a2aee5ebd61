// The effects that map each pixel's colour on its own: contrast (the quick contrast's
// function), HSV, HSL, RGB, gamma and equalization. Level-by-level effects go through a
// 256-entry table (cv::LUT); the colour models convert a band at a time to floating point
// so that a round trip loses nothing.
#include "core/imageops/Effects.h"
#include "core/imageops/EffectsSupport.h"
#include "core/imageops/ImageOps.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace dz::imageops
{

using detail::applyColourEffect;
using detail::matOf;
using detail::newColourImage;
using detail::writableMatOf;

namespace
{

// A 256-entry table per channel applied to a colour part.
QImage mapLevels(const QImage &part, const std::array<std::array<uchar, 256>, 3> &tables)
{
    cv::Mat lut(1, 256, CV_8UC3);
    for (int v = 0; v < 256; ++v)
        lut.at<cv::Vec3b>(0, v) = cv::Vec3b(tables[0][size_t(v)], tables[1][size_t(v)], tables[2][size_t(v)]);
    QImage out = newColourImage(part.size());
    cv::Mat dst = writableMatOf(out);
    cv::LUT(matOf(part), lut, dst);
    return out;
}

std::array<uchar, 256> identityTable()
{
    std::array<uchar, 256> t{};
    for (int v = 0; v < 256; ++v)
        t[size_t(v)] = uchar(v);
    return t;
}

// A share from 0 to 1 changed by `percent` (-100 to 100): towards 0 when negative, towards 1
// by the same fraction of the remaining way when positive.
inline float shifted(float share, float percent)
{
    const float d = percent / 100.0f;
    return d < 0 ? share * (1.0f + d) : share + (1.0f - share) * d;
}

inline float turnedHue(float hue, float degrees)
{
    float h = hue + degrees;
    if (h < 0)
        h += 360.0f;
    else if (h >= 360.0f)
        h -= 360.0f;
    return h;
}

// Converts a part band by band into a three-channel floating-point colour model (levels
// 0 to 1, hue in degrees), lets `adjust` change each pixel's three values, and back.
template <class Adjust> QImage adjustInModel(const QImage &part, int toModel, int fromModel, Adjust adjust)
{
    QImage out = newColourImage(part.size());
    const cv::Mat src = matOf(part);
    cv::Mat dst = writableMatOf(out);
    const int rows = part.height();
    cv::parallel_for_(cv::Range(0, detail::bandCount(rows)), [&](const cv::Range &bands) {
        cv::Mat levels, model;
        for (int b = bands.start; b < bands.end; ++b) {
            const cv::Range r = detail::bandRows(b, rows);
            src.rowRange(r).convertTo(levels, CV_32FC3, 1.0 / 255.0);
            cv::cvtColor(levels, model, toModel);
            for (int y = 0; y < model.rows; ++y) {
                auto *px = model.ptr<cv::Vec3f>(y);
                for (int x = 0; x < model.cols; ++x)
                    adjust(px[x]);
            }
            cv::cvtColor(model, levels, fromModel);
            cv::Mat target = dst.rowRange(r);
            levels.convertTo(target, CV_8UC3, 255.0);
        }
    });
    return out;
}

} // namespace

// Contrast ---------------------------------------------------------------------------

ContrastParams ContrastParams::clamped() const
{
    return {std::clamp(contrast, minValue, maxValue), std::clamp(brightness, minValue, maxValue)};
}

QImage apply(const QImage &image, const ContrastParams &params, const QRect &region)
{
    // The quick contrast's own function: what the operator accepts here is what the quick
    // contrast later gives with the same settings.
    const ContrastParams p = params.clamped();
    return adjustBrightnessContrastSaturation(image, p.brightness, p.contrast, 0, region);
}

QString logLine(const ContrastParams &p)
{
    return QStringLiteral("Contrast %1 Brightness %2").arg(p.contrast).arg(p.brightness);
}

// HSV --------------------------------------------------------------------------------

HsvParams HsvParams::clamped() const
{
    return {std::clamp(hue, minHue, maxHue), std::clamp(saturation, minValue, maxValue),
            std::clamp(value, minValue, maxValue)};
}

QImage apply(const QImage &image, const HsvParams &params, const QRect &region)
{
    return applyColourEffect(image, params, region, [](const QImage &part, const HsvParams &p, QPoint) {
        const float h = float(p.hue), s = float(p.saturation), v = float(p.value);
        return adjustInModel(part, cv::COLOR_RGB2HSV, cv::COLOR_HSV2RGB, [=](cv::Vec3f &hsv) {
            hsv[0] = turnedHue(hsv[0], h);
            hsv[1] = shifted(hsv[1], s);
            hsv[2] = shifted(hsv[2], v);
        });
    });
}

QString logLine(const HsvParams &p)
{
    return QStringLiteral("HSV Hue %1 Saturation %2 Value %3").arg(p.hue).arg(p.saturation).arg(p.value);
}

// HSL --------------------------------------------------------------------------------

HslParams HslParams::clamped() const
{
    return {std::clamp(hue, minHue, maxHue), std::clamp(saturation, minValue, maxValue),
            std::clamp(luminosity, minValue, maxValue)};
}

QImage apply(const QImage &image, const HslParams &params, const QRect &region)
{
    return applyColourEffect(image, params, region, [](const QImage &part, const HslParams &p, QPoint) {
        const float h = float(p.hue), s = float(p.saturation), l = float(p.luminosity);
        // OpenCV's order is hue, luminosity, saturation.
        return adjustInModel(part, cv::COLOR_RGB2HLS, cv::COLOR_HLS2RGB, [=](cv::Vec3f &hls) {
            hls[0] = turnedHue(hls[0], h);
            hls[1] = shifted(hls[1], l);
            hls[2] = shifted(hls[2], s);
        });
    });
}

QString logLine(const HslParams &p)
{
    return QStringLiteral("HSL Hue %1 Saturation %2 Luminosity %3")
        .arg(p.hue)
        .arg(p.saturation)
        .arg(p.luminosity);
}

// RGB --------------------------------------------------------------------------------

RgbParams RgbParams::clamped() const
{
    return {std::clamp(red, minValue, maxValue), std::clamp(green, minValue, maxValue),
            std::clamp(blue, minValue, maxValue)};
}

QImage apply(const QImage &image, const RgbParams &params, const QRect &region)
{
    return applyColourEffect(image, params, region, [](const QImage &part, const RgbParams &p, QPoint) {
        std::array<std::array<uchar, 256>, 3> tables{};
        const int add[3] = {p.red, p.green, p.blue};
        for (size_t c = 0; c < 3; ++c)
            for (int v = 0; v < 256; ++v)
                tables[c][size_t(v)] = uchar(std::clamp(v + add[c], 0, 255));
        return mapLevels(part, tables);
    });
}

QString logLine(const RgbParams &p)
{
    return QStringLiteral("RGB Red %1 Green %2 Blue %3").arg(p.red).arg(p.green).arg(p.blue);
}

// Gamma ------------------------------------------------------------------------------

GammaParams GammaParams::clamped() const
{
    GammaParams c = *this;
    c.gamma = std::isfinite(gamma) ? std::clamp(gamma, minGamma, maxGamma) : 1.0;
    return c;
}

QImage apply(const QImage &image, const GammaParams &params, const QRect &region)
{
    return applyColourEffect(image, params, region, [](const QImage &part, const GammaParams &p, QPoint) {
        std::array<uchar, 256> corrected{};
        for (int v = 0; v < 256; ++v)
            corrected[size_t(v)] = uchar(std::lround(255.0 * std::pow(v / 255.0, 1.0 / p.gamma)));
        const std::array<uchar, 256> same = identityTable();
        return mapLevels(part,
                         {p.red ? corrected : same, p.green ? corrected : same, p.blue ? corrected : same});
    });
}

QString logLine(const GammaParams &p)
{
    return QStringLiteral("Gamma %1 Red %2 Green %3 Blue %4")
        .arg(QString::number(p.gamma, 'g', 4))
        .arg(int(p.red))
        .arg(int(p.green))
        .arg(int(p.blue));
}

// Equalization -----------------------------------------------------------------------

EqualizeParams EqualizeParams::clamped() const
{
    EqualizeParams c{std::clamp(threshold, minThreshold, maxThreshold), std::clamp(low, minLevel, maxLevel),
                     std::clamp(high, minLevel, maxLevel)};
    if (c.low > c.high)
        std::swap(c.low, c.high);
    return c;
}

QImage apply(const QImage &image, const EqualizeParams &params, const QRect &region)
{
    return applyColourEffect(image, params, region, [](const QImage &part, const EqualizeParams &p, QPoint) {
        std::array<qint64, 256> histogram{};
        const int bytes = part.width() * 3;
        for (int y = 0; y < part.height(); ++y) {
            const uchar *line = part.constScanLine(y);
            for (int i = 0; i < bytes; ++i)
                ++histogram[line[i]];
        }
        qint64 inRange = 0;
        for (int v = p.low; v <= p.high; ++v)
            inRange += histogram[size_t(v)];
        // Levels at or below the threshold count as empty.
        const qint64 ignored = inRange * p.threshold / 1000;
        std::array<qint64, 256> cumulative{};
        qint64 sum = 0, first = -1;
        for (int v = p.low; v <= p.high; ++v) {
            const qint64 n = histogram[size_t(v)];
            if (n > ignored) {
                sum += n;
                if (first < 0)
                    first = n;
            }
            cumulative[size_t(v)] = sum;
        }
        std::array<uchar, 256> table = identityTable();
        // The first counted level goes to `low`, the last to `high`, the rest by their share
        // of the pixels between; a single counted level leaves the range as it is.
        const qint64 spread = sum - first;
        if (first >= 0 && spread > 0) {
            const qint64 width = p.high - p.low;
            for (int v = p.low; v <= p.high; ++v) {
                const qint64 above = std::max<qint64>(0, cumulative[size_t(v)] - first);
                table[size_t(v)] = uchar(p.low + (2 * above * width + spread) / (2 * spread));
            }
        }
        return mapLevels(part, {table, table, table});
    });
}

QString logLine(const EqualizeParams &p)
{
    return QStringLiteral("Equalize Threshold %1 Low %2 High %3").arg(p.threshold).arg(p.low).arg(p.high);
}

} // namespace dz::imageops

// The effects with a position on the page: bump map, lens and wave. Positions are page
// coordinates, so each computation is told where its part lies on the page. Lens and wave
// move pixels: they compute for every target pixel where its colour comes from and let
// cv::remap sample there (bilinear), a band of rows at a time so that the maps stay small.
#include "core/imageops/Effects.h"
#include "core/imageops/EffectsSupport.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

namespace dz::imageops
{

using detail::applyColourEffect;
using detail::matOf;
using detail::newColourImage;
using detail::writableMatOf;

// Bump map ---------------------------------------------------------------------------

BumpMapParams BumpMapParams::clamped() const
{
    BumpMapParams c = *this;
    c.size = std::clamp(size, minSize, maxSize);
    c.quantity = std::clamp(quantity, minQuantity, maxQuantity);
    // An invalid colour becomes white, so the blend always has a usable light colour.
    if (!c.colour.isValid())
        c.colour = QColor(255, 255, 255);
    return c;
}

BumpMapParams BumpMapParams::translated(const QPoint &offset) const
{
    BumpMapParams c = *this;
    // Moves the light by the same offset as the page, keeping it over the same pixels.
    c.light += offset;
    return c;
}

QImage apply(const QImage &image, const BumpMapParams &params, const QRect &region)
{
    return applyColourEffect(
        image, params, region, [](const QImage &part, const BumpMapParams &p, QPoint origin) {
            // How steep a difference of grey levels makes the surface: a full black-to-white step
            // between two pixels tilts it by about 63 degrees.
            constexpr float kRelief = 1.0f / 128.0f;
            cv::Mat heights;
            // The relief comes from the grey level of each pixel, computed once for the whole part
            // before the bands run.
            cv::cvtColor(matOf(part), heights, cv::COLOR_RGB2GRAY);
            const cv::Mat src = matOf(part);
            QImage out = newColourImage(part.size());
            cv::Mat dst = writableMatOf(out);
            const int w = part.width(), h = part.height();
            // The light's page position made relative to the part: light (500, 300) with the part
            // at (400, 200) gives (100, 100).
            const float lx = float(p.light.x() - origin.x()), ly = float(p.light.y() - origin.y());
            // size is both the light's height above the page and the distance beyond which it
            // lights nothing.
            const float lz = float(p.size), reach = float(p.size);
            // quantity is the percent of the original pixel kept: 30 gives keep 0.3 and lit 0.7
            // for the light's share.
            const float keep = float(p.quantity) / 100.0f, lit = 1.0f - keep;
            const float colour[3] = {float(p.colour.red()), float(p.colour.green()), float(p.colour.blue())};
            // Bands run in parallel; each reads the shared grey and source levels and writes only
            // its own rows of dst.
            cv::parallel_for_(cv::Range(0, detail::bandCount(h)), [&](const cv::Range &bands) {
                for (int b = bands.start; b < bands.end; ++b) {
                    const cv::Range rows = detail::bandRows(b, h);
                    for (int y = rows.start; y < rows.end; ++y) {
                        // The rows above and below are clamped at the part's top and bottom, so an
                        // edge row uses itself as its missing neighbour.
                        const uchar *above = heights.ptr<uchar>(std::max(0, y - 1));
                        const uchar *here = heights.ptr<uchar>(y);
                        const uchar *below = heights.ptr<uchar>(std::min(h - 1, y + 1));
                        const uchar *in = src.ptr<uchar>(y);
                        uchar *o = dst.ptr<uchar>(y);
                        const float dy = ly - float(y);
                        for (int x = 0; x < w; ++x) {
                            // A central difference clamped at the edges: at x = 0 it is here[1] -
                            // here[0].
                            const float gx =
                                float(here[std::min(w - 1, x + 1)]) - float(here[std::max(0, x - 1)]);
                            const float gy = float(below[x]) - float(above[x]);
                            const float nx = -gx * kRelief, ny = -gy * kRelief;
                            const float dx = lx - float(x);
                            const float flat = std::sqrt(dx * dx + dy * dy);
                            float intensity = 0;
                            // Outside the reach intensity stays 0, leaving only keep times the
                            // original pixel.
                            if (flat < reach) {
                                // Dot product of the surface normal (nx, ny, 1) with the vector
                                // (dx, dy, lz) to the light; a non-positive value means the
                                // surface faces away and stays unlit.
                                const float dot = nx * dx + ny * dy + lz;
                                if (dot > 0) {
                                    const float norms =
                                        std::sqrt((nx * nx + ny * ny + 1.0f) * (flat * flat + lz * lz));
                                    // The cosine of the angle between normal and light, faded
                                    // linearly to zero at the reach: a flat pixel right under the
                                    // light has dot = lz and norms = lz, so intensity is 1.
                                    intensity = dot / norms * (1.0f - flat / reach);
                                }
                            }
                            for (int c = 0; c < 3; ++c)
                                o[3 * x + c] = cv::saturate_cast<uchar>(keep * float(in[3 * x + c]) +
                                                                        lit * intensity * colour[c]);
                        }
                    }
                }
            });
            return out;
        });
}

QString logLine(const BumpMapParams &p)
{
    return QStringLiteral("BumpMap X %1 Y %2 Size %3 Colour %4 Quantity %5")
        .arg(p.light.x())
        .arg(p.light.y())
        .arg(p.size)
        .arg(p.colour.name())
        .arg(p.quantity);
}

// Lens -------------------------------------------------------------------------------

LensParams LensParams::clamped() const
{
    LensParams c = *this;
    c.size = std::clamp(size, minSize, maxSize);
    // A non-finite refraction becomes 1; with refraction 1, eta is 1, k equals cosIn, `along` is 0
    // and every pixel maps to itself.
    c.refraction = std::isfinite(refraction) ? std::clamp(refraction, minRefraction, maxRefraction) : 1.0;
    return c;
}

LensParams LensParams::translated(const QPoint &offset) const
{
    LensParams c = *this;
    // Moves the lens centre by the same offset as the page.
    c.centre += offset;
    return c;
}

QImage apply(const QImage &image, const LensParams &params, const QRect &region)
{
    return applyColourEffect(
        image, params, region, [](const QImage &part, const LensParams &p, QPoint origin) {
            // The result starts as a copy of the part, so every pixel outside the lens box keeps
            // its colour.
            QImage out = part.copy();
            const QPoint centre = p.centre - origin;
            // The square of side 2 × size + 1 around the centre (21 × 21 for size 10), cut to the
            // part; the maps are only this large.
            const QRect box = QRect(centre.x() - p.size, centre.y() - p.size, 2 * p.size + 1, 2 * p.size + 1)
                                  .intersected(part.rect());
            // A lens wholly outside the part leaves the copy unchanged.
            if (box.isEmpty())
                return out;
            // A vertical ray meets the half-sphere where its normal is (dx, dy, z) / R, is bent by
            // Snell's law into the glass and travels on to the page at the sphere's base.
            const double radius = p.size, eta = 1.0 / p.refraction;
            cv::Mat mapX(box.height(), box.width(), CV_32F), mapY(box.height(), box.width(), CV_32F);
            for (int y = 0; y < box.height(); ++y) {
                float *mx = mapX.ptr<float>(y);
                float *my = mapY.ptr<float>(y);
                const int py = box.y() + y;
                const double dy = py - centre.y();
                for (int x = 0; x < box.width(); ++x) {
                    const int px = box.x() + x;
                    const double dx = px - centre.x();
                    const double r2 = dx * dx + dy * dy;
                    // Each pixel first maps to itself, which is what pixels outside the circle
                    // keep.
                    mx[x] = float(px);
                    my[x] = float(py);
                    if (r2 >= radius * radius)
                        continue;
                    // z is the sphere's height above the pixel, and z / radius the cosine between
                    // the vertical ray and the normal.
                    const double z = std::sqrt(radius * radius - r2);
                    const double cosIn = z / radius;
                    // The refracted angle's cosine from Snell's law, using sin² = 1 - cosIn².
                    const double k = std::sqrt(1.0 - eta * eta * (1.0 - cosIn * cosIn));
                    const double along =
                        (eta * cosIn - k) / radius;     // the refracted ray's share of the normal
                    const double tz = -eta + along * z; // negative: into the page
                    // The travel along the refracted ray that brings it down by z to the sphere's
                    // base.
                    const double t = z / -tz;
                    // The pixel samples from a point moved along its own radial direction from the
                    // centre, by t × along times its offset.
                    mx[x] = float(px + t * along * dx);
                    my[x] = float(py + t * along * dy);
                }
            }
            // A view of out limited to the box, so remap writes only the lens square.
            cv::Mat dst = writableMatOf(out)(cv::Rect(box.x(), box.y(), box.width(), box.height()));
            // remap reads the whole part, so samples may come from outside the box; beyond the
            // part's edge the edge pixels are repeated.
            cv::remap(matOf(part), dst, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
            return out;
        });
}

QString logLine(const LensParams &p)
{
    // The refraction is logged with at most 4 significant digits.
    return QStringLiteral("Lens X %1 Y %2 Size %3 Refraction %4")
        .arg(p.centre.x())
        .arg(p.centre.y())
        .arg(p.size)
        .arg(QString::number(p.refraction, 'g', 4));
}

// Wave -------------------------------------------------------------------------------

WaveParams WaveParams::clamped() const
{
    WaveParams c = *this;
    c.amplitude = std::clamp(amplitude, minAmplitude, maxAmplitude);
    c.waveLength = std::clamp(waveLength, minWaveLength, maxWaveLength);
    c.phase = std::clamp(phase, minPhase, maxPhase);
    return c;
}

WaveParams WaveParams::translated(const QPoint &offset) const
{
    WaveParams c = *this;
    // Moves the point where the wave's phase is counted from by the same offset as the page.
    c.phaseOrigin += offset;
    return c;
}

QImage apply(const QImage &image, const WaveParams &params, const QRect &region)
{
    return applyColourEffect(
        image, params, region, [](const QImage &part, const WaveParams &p, QPoint origin) {
            const int w = part.width(), h = part.height();
            // The horizontal shift depends on the row only and the vertical one on the column only.
            const double step = 2.0 * std::numbers::pi / p.waveLength;
            const double phase = p.phase * std::numbers::pi / 180.0;
            std::vector<float> shiftX(static_cast<size_t>(h)), shiftY(static_cast<size_t>(w));
            for (int y = 0; y < h; ++y)
                shiftX[size_t(y)] =
                    float(p.amplitude * std::sin(step * (origin.y() + y - p.phaseOrigin.y()) + phase));
            for (int x = 0; x < w; ++x)
                shiftY[size_t(x)] =
                    float(p.amplitude * std::sin(step * (origin.x() + x - p.phaseOrigin.x()) + phase));
            // A reflective wave mirrors the part at its edges; otherwise samples outside the part
            // take the constant border, white from the Scalar passed to remap.
            const int border = p.reflective ? cv::BORDER_REFLECT_101 : cv::BORDER_CONSTANT;
            const cv::Mat src = matOf(part);
            QImage out = newColourImage(part.size());
            cv::Mat dst = writableMatOf(out);
            cv::parallel_for_(cv::Range(0, detail::bandCount(h)), [&](const cv::Range &bands) {
                // Each thread keeps its own maps; create reallocates only when a band's size
                // differs, as the last band can be shorter than kBandRows.
                cv::Mat mapX, mapY;
                for (int b = bands.start; b < bands.end; ++b) {
                    const cv::Range rows = detail::bandRows(b, h);
                    mapX.create(rows.size(), w, CV_32F);
                    mapY.create(rows.size(), w, CV_32F);
                    for (int y = rows.start; y < rows.end; ++y) {
                        float *mx = mapX.ptr<float>(y - rows.start);
                        float *my = mapY.ptr<float>(y - rows.start);
                        const float sx = shiftX[size_t(y)];
                        for (int x = 0; x < w; ++x) {
                            // Within a row every pixel samples from the same horizontal shift,
                            // while the vertical shift changes from column to column.
                            mx[x] = float(x) + sx;
                            my[x] = float(y) + shiftY[size_t(x)];
                        }
                    }
                    cv::Mat target = dst.rowRange(rows);
                    // Only the band's rows of dst are written, but samples are read from the whole
                    // part, so shifts may cross into other bands.
                    cv::remap(src, target, mapX, mapY, cv::INTER_LINEAR, border, cv::Scalar::all(255));
                }
            });
            return out;
        });
}

QString logLine(const WaveParams &p)
{
    // The reflective flag is logged as 0 or 1.
    return QStringLiteral("Wave Amplitude %1 WaveLength %2 Phase %3 Reflective %4")
        .arg(p.amplitude)
        .arg(p.waveLength)
        .arg(p.phase)
        .arg(int(p.reflective));
}

} // namespace dz::imageops

// The neighbourhood effects: the 3 × 3 user filter, the morphological filters and sharpen.
// Their cost must not grow with the square of the window: OpenCV's rectangular minimum and
// maximum run a row pass and a column pass, and its box filter keeps running sums.
#include "core/imageops/Effects.h"
#include "core/imageops/EffectsSupport.h"
#include "core/page/PageImage.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace dz::imageops
{

using detail::applyColourEffect;
using detail::matOf;
using detail::newColourImage;
using detail::writableMatOf;

// User filter ------------------------------------------------------------------------

UserFilterParams UserFilterParams::clamped() const
{
    UserFilterParams c;
    for (size_t i = 0; i < values.size(); ++i)
        c.values[i] = std::clamp(values[i], minValue, maxValue);
    // A divisor of zero becomes 1 instead of being clamped, so the kernel weights below are never
    // divided by zero; any other divisor is brought into its range.
    c.divisor = divisor == 0 ? 1 : std::clamp(divisor, minDivisor, maxDivisor);
    c.bias = std::clamp(bias, minBias, maxBias);
    return c;
}

bool UserFilterParams::isIdentity() const
{
    // Counts as identity only when the nine values equal those of default-constructed params, the
    // divisor is 1 and the bias is 0; applyColourEffect then returns the colour page without
    // filtering.
    return values == UserFilterParams{}.values && divisor == 1 && bias == 0;
}

QImage apply(const QImage &image, const UserFilterParams &params, const QRect &region)
{
    return applyColourEffect(
        image, params, region, [](const QImage &part, const UserFilterParams &p, QPoint) {
            // The nine values fill the kernel row by row (index 5 goes to row 1, column 2), and
            // each is divided by the divisor here, so no separate division follows the weighted
            // sum.
            cv::Mat kernel(3, 3, CV_32F);
            for (int i = 0; i < 9; ++i)
                kernel.at<float>(i / 3, i % 3) = float(p.values[size_t(i)]) / float(p.divisor);
            QImage out = newColourImage(part.size());
            cv::Mat dst = writableMatOf(out);
            // Depth -1 keeps the output 8-bit, so sums are saturated to 0..255 after the bias is
            // added; the default anchor is the kernel centre, and replicated borders let edge
            // pixels see copies of themselves instead of black.
            cv::filter2D(matOf(part), dst, -1, kernel, cv::Point(-1, -1), double(p.bias),
                         cv::BORDER_REPLICATE);
            return out;
        });
}

QString logLine(const UserFilterParams &p)
{
    QString line = QStringLiteral("UserFilter");
    for (int v : p.values)
        line += QLatin1Char(' ') + QString::number(v);
    return line + QStringLiteral(" Divisor %1 Bias %2").arg(p.divisor).arg(p.bias);
}

// Morphological filters --------------------------------------------------------------

namespace
{

// 1-bit rows as 0/255 bytes and back (bit 1 is white, most significant bit first).
const std::array<std::array<uchar, 8>, 256> &unpackTable()
{
    // Built once, at first use, by a function-local static, which C++ initializes only once even
    // with several threads.
    static const auto table = [] {
        std::array<std::array<uchar, 8>, 256> t{};
        for (int b = 0; b < 256; ++b)
            for (int i = 0; i < 8; ++i)
                t[size_t(b)][size_t(i)] = (b >> (7 - i)) & 1 ? 255 : 0;
        return t;
    }();
    return table;
}

// Minimum (erode) or maximum over the window. For an even window the opening and closing
// steps take mirrored anchors, so that together they do not shift the image by a pixel.
void morph(const cv::Mat &src, cv::Mat &dst, MorphKind kind, int window)
{
    const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(window, window));
    const cv::Point anchor(window / 2, window / 2);
    // For window 4 the anchor is (2, 2) and the mirrored anchor (1, 1), so the second step cancels
    // the first one's shift; for an odd window such as 5 both are (2, 2).
    const cv::Point mirrored(window - 1 - window / 2, window - 1 - window / 2);
    switch (kind) {
    case MorphKind::Erode:
        cv::erode(src, dst, kernel, anchor);
        break;
    case MorphKind::Dilate:
        cv::dilate(src, dst, kernel, anchor);
        break;
    case MorphKind::Open: {
        cv::Mat step;
        cv::erode(src, step, kernel, anchor);
        cv::dilate(step, dst, kernel, mirrored);
        break;
    }
    case MorphKind::Close: {
        cv::Mat step;
        cv::dilate(src, step, kernel, anchor);
        cv::erode(step, dst, kernel, mirrored);
        break;
    }
    }
}

QString kindName(MorphKind kind)
{
    switch (kind) {
    case MorphKind::Erode:
        return QStringLiteral("Erode");
    case MorphKind::Dilate:
        return QStringLiteral("Dilate");
    case MorphKind::Open:
        return QStringLiteral("Open");
    case MorphKind::Close:
        return QStringLiteral("Close");
    }
    // Reached only for a kind outside the four cases, which then logs an empty name.
    return {};
}

} // namespace

namespace detail
{

QImage unpackMono(const QImage &mono)
{
    QImage grey(mono.size(), QImage::Format_Grayscale8);
    // Width 21 gives 2 whole bytes of eight pixels and 5 pixels from a third byte.
    const int whole = mono.width() / 8;
    const int rest = mono.width() % 8;
    const auto &table = unpackTable();
    for (int y = 0; y < mono.height(); ++y) {
        const uchar *src = mono.constScanLine(y);
        uchar *dst = grey.scanLine(y);
        for (int b = 0; b < whole; ++b)
            std::memcpy(dst + b * 8, table[src[b]].data(), 8);
        if (rest)
            std::memcpy(dst + whole * 8, table[src[whole]].data(), size_t(rest));
    }
    return grey;
}

QImage packMono(const QImage &grey)
{
    QImage mono = makeMonoImage(grey.width(), grey.height());
    const int w = grey.width();
    for (int y = 0; y < grey.height(); ++y) {
        const uchar *src = grey.constScanLine(y);
        uchar *dst = mono.scanLine(y);
        for (int x0 = 0; x0 < w; x0 += 8) {
            uchar bits = 0;
            // n limits the last group to the pixels left: width 21 at x0 = 16 gives n = 5, and the
            // low three bits stay 0.
            const int n = std::min(8, w - x0);
            for (int i = 0; i < n; ++i)
                bits |= uchar((src[x0 + i] >> 7) << (7 - i));
            dst[x0 / 8] = bits;
        }
    }
    return mono;
}

} // namespace detail

MorphParams MorphParams::clamped() const
{
    MorphParams c = *this;
    c.window = std::clamp(window, minWindow, maxWindow);
    // A kind outside the range Erode..Close, for example one cast from a stored number, falls back
    // to Erode.
    if (int(kind) < int(MorphKind::Erode) || int(kind) > int(MorphKind::Close))
        c.kind = MorphKind::Erode;
    return c;
}

QImage apply(const QImage &image, const MorphParams &params, const QRect &region)
{
    // Unlike applyColourEffect, a black-and-white page stays 1-bit, so its parts reach the lambda
    // as Format_Mono and come back packed.
    const QImage page = isBlackWhite(image) ? normalizeMono(image) : toColour(image);
    const MorphParams p = params.clamped();
    // A null page or settings that change nothing return the converted page without running any
    // filter.
    if (page.isNull() || p.isIdentity())
        return page;
    return applyInRegion(page, region, [&](const QImage &part) {
        if (part.format() == QImage::Format_Mono) {
            QImage grey = detail::unpackMono(part);
            cv::Mat m = writableMatOf(grey), result;
            // m shares grey's pixels; morph writes into a separate result, which is copied back
            // into grey so that packMono reads the filtered levels.
            morph(m, result, p.kind, p.window);
            result.copyTo(m);
            return detail::packMono(grey);
        }
        QImage out = newColourImage(part.size());
        cv::Mat dst = writableMatOf(out);
        // Colour parts are filtered straight into out's pixels, with no unpacking.
        morph(matOf(part), dst, p.kind, p.window);
        return out;
    });
}

QString logLine(const MorphParams &p)
{
    return QStringLiteral("Morph %1 Window %2").arg(kindName(p.kind)).arg(p.window);
}

// Sharpen ----------------------------------------------------------------------------

SharpenParams SharpenParams::clamped() const
{
    return {std::clamp(amplitude, minAmplitude, maxAmplitude), std::clamp(window, minWindow, maxWindow)};
}

QImage apply(const QImage &image, const SharpenParams &params, const QRect &region)
{
    return applyColourEffect(image, params, region, [](const QImage &part, const SharpenParams &p, QPoint) {
        const cv::Mat src = matOf(part);
        cv::Mat mean;
        // A box mean over the window with the centre as anchor and replicated edges, so pixels
        // near the border average copies of the edge instead of black.
        cv::blur(src, mean, cv::Size(p.window, p.window), cv::Point(-1, -1), cv::BORDER_REPLICATE);
        // v + k (v - mean) = (1 + k) v - k mean, rounded and limited to 0..255.
        const double k = p.amplitude / 10.0;
        QImage out = newColourImage(part.size());
        cv::Mat dst = writableMatOf(out);
        // addWeighted saturates to 8-bit: amplitude 10 gives k = 1, so v = 200 with mean 150
        // becomes 250, while v = 220 with mean 100 would give 340 and is limited to 255.
        cv::addWeighted(src, 1.0 + k, mean, -k, 0.0, dst);
        return out;
    });
}

QString logLine(const SharpenParams &p)
{
    return QStringLiteral("Sharpen Amplitude %1 Window %2").arg(p.amplitude).arg(p.window);
}

} // namespace dz::imageops

/*
 * Computes the page view's zoom arithmetic as stateless free functions over Qt value types: the
 * zoomed page's extent, the scroll bars a zoom needs, fit zooms, wheel and click steps, anchored
 * scroll offsets and selection rectangles. The fit-width and fit-height zooms go through
 * layoutFor, which goes through zoomedExtent, so they share its rounding and bound.
 */
#include "core/view/ZoomMath.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace dz
{

namespace
{
// 2^50 screen pixels: beyond any real zoom, and far enough from the 64-bit limit that
// offsets and sums stay exact.
constexpr double kMaxExtent = 1125899906842624.0;
} // namespace

MouseInteractItems normalizeMouseInteract(MouseInteractItems current, MouseInteractItems requested)
{
    // Bits outside the three items are dropped. Example: current miScroll, requested
    // miScroll|miSelect gives added = miSelect, so miScroll is cleared and the result is miSelect
    // alone.
    MouseInteractItems result = requested & (miZoom | miScroll | miSelect);
    const MouseInteractItems added = result & ~current;
    if (added.testFlag(miScroll))
        result &= ~MouseInteractItems(miSelect);
    if (added.testFlag(miSelect)) {
        result &= ~MouseInteractItems(miScroll);
        result |= miSelect;
    }
    return result;
}

qint64 zoomedExtent(qint64 imageLength, double zoom)
{
    // The negated test also rejects a NaN zoom; 1 keeps every extent non-zero.
    if (imageLength <= 0 || !(zoom > 0))
        return 1;
    // Clamping before llround keeps the rounding inside 64-bit range. Example: 3000 pixels at zoom
    // 150 gives 4500.
    const double len = std::min(double(imageLength) * zoom / 100.0, kMaxExtent);
    return std::max<qint64>(1, std::llround(len));
}

ViewportLayout layoutFor(QSize area, QSize image, double zoom, ScrollBarExtents bars)
{
    const qint64 w = zoomedExtent(image.width(), zoom);
    const qint64 h = zoomedExtent(image.height(), zoom);
    bool hBar = w > area.width();
    bool vBar = h > area.height();
    // A bar narrows the other direction, which may then need its own bar too.
    for (int pass = 0; pass < 2; ++pass) {
        if (!vBar && hBar)
            vBar = h > area.height() - bars.horizontal;
        if (!hBar && vBar)
            hBar = w > area.width() - bars.vertical;
    }
    ViewportLayout out;
    out.horizontalBar = hBar;
    out.verticalBar = vBar;
    out.clientWidth = std::max(0, area.width() - (vBar ? bars.vertical : 0));
    out.clientHeight = std::max(0, area.height() - (hBar ? bars.horizontal : 0));
    return out;
}

double fitWholeZoom(QSize area, QSize image)
{
    if (area.width() <= 0 || area.height() <= 0 || image.width() <= 0 || image.height() <= 0)
        return 0;
    return 100.0 * std::min(double(area.width()) / image.width(), double(area.height()) / image.height());
}

double fitWidthZoom(QSize area, QSize image, ScrollBarExtents bars)
{
    if (area.width() <= 0 || area.height() <= 0 || image.width() <= 0 || image.height() <= 0)
        return 0;
    const double first = 100.0 * area.width() / image.width();
    // Example: area 800×600, image 1000×2000, vertical bar 16: first is 80, the page is 1600 high
    // so the bar appears, and the result is 78.4.
    const int client = layoutFor(area, image, first, bars).clientWidth;
    // A bar as wide as the area leaves no client, so the first zoom is kept.
    if (client <= 0)
        return first;
    return 100.0 * client / image.width();
}

double fitHeightZoom(QSize area, QSize image, ScrollBarExtents bars)
{
    if (area.width() <= 0 || area.height() <= 0 || image.width() <= 0 || image.height() <= 0)
        return 0;
    const double first = 100.0 * area.height() / image.height();
    const int client = layoutFor(area, image, first, bars).clientHeight;
    if (client <= 0)
        return first;
    return 100.0 * client / image.height();
}

double wheelStep(double zoom)
{
    // Example: zoom 50 steps by 4; zoom 6 rounds 0.48 to 0, so it steps by 1.
    return std::max(1.0, std::round(zoom * 0.08));
}

double wheelZoom(double zoom, int notches)
{
    // With zero notches the loop does not run and the zoom is returned unchanged.
    const int dir = notches > 0 ? 1 : -1;
    for (int i = 0; i != notches; i += dir) {
        const double next = zoom + dir * wheelStep(zoom);
        if (!(next > 0))
            break;
        zoom = next;
    }
    return zoom;
}

double clickZoomIn(double zoom)
{
    if (zoom >= 100)
        return zoom + 100;
    // Below 100 the next larger stop is taken. Example: 30 becomes 33.
    static constexpr std::array<double, 8> steps{2, 5, 10, 25, 33, 50, 75, 100};
    for (double s : steps)
        if (s > zoom)
            return s;
    return 100;
}

double clickZoomOut(double zoom)
{
    // Example: 150 becomes 100 through the list, 250 becomes 150; at 2 or below the result stays
    // 2.
    if (zoom >= 200)
        return zoom - 100;
    static constexpr std::array<double, 8> steps{100, 75, 50, 33, 25, 10, 5, 2};
    for (double s : steps)
        if (s < zoom)
            return s;
    return 2;
}

qint64 anchoredOffset(double imageCoord, double zoom, double clientCoord, qint64 extent, int client)
{
    // The largest scroll offset; zero or less means the page fits and is centred.
    const qint64 range = extent - client;
    if (range <= 0)
        return 0;
    // Example: image coordinate 400 at zoom 50 placed at client 100 wants offset 100.
    const double want = imageCoord * zoom / 100.0 - clientCoord;
    if (!(want > 0))
        return 0;
    if (want >= double(range))
        return range;
    return std::llround(want);
}

qint64 pageOrigin(qint64 extent, int client, qint64 offset)
{
    // Integer division floors, so an odd leftover pixel falls to the right or bottom.
    if (extent <= client)
        return (client - extent) / 2;
    return -offset;
}

QRect rectFromCorners(qint64 x1, qint64 y1, qint64 x2, qint64 y2, QSize image)
{
    const auto clampTo = [](qint64 v, int hi) { return int(std::clamp<qint64>(v, 0, std::max(0, hi))); };
    const int left = clampTo(std::min(x1, x2), image.width());
    const int right = clampTo(std::max(x1, x2), image.width());
    const int top = clampTo(std::min(y1, y2), image.height());
    const int bottom = clampTo(std::max(y1, y2), image.height());
    // Example: corners (50,10) and (20,30) give QRect(20, 10, 30, 20).
    return QRect(left, top, right - left, bottom - top);
}

} // namespace dz

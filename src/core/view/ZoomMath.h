#pragma once
// Zoom and layout arithmetic of the page view, free of widgets so that it can be checked
// number by number. Zooms are percentages: 100 shows one image pixel per screen pixel.
#include <QFlags>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace dz
{

// What dragging and clicking do in the page view.
enum MouseInteractItem : unsigned {
    miZoom = 1,   // a click zooms in (left) or out (right)
    miScroll = 2, // dragging with the left button pans
    miSelect = 4, // dragging with the left button draws a rectangular selection
};
Q_DECLARE_FLAGS(MouseInteractItems, MouseInteractItem)
Q_DECLARE_OPERATORS_FOR_FLAGS(MouseInteractItems)

// The set that results when `requested` replaces `current`: a newly added miScroll drops
// miSelect and a newly added miSelect drops miScroll (pan and select exclude each other);
// miZoom combines with either; removing a member leaves the others alone. When both are
// added at once, miSelect is applied last and wins.
MouseInteractItems normalizeMouseInteract(MouseInteractItems current, MouseInteractItems requested);

// Width (vertical bar) and height (horizontal bar) a scroll bar takes from the view.
struct ScrollBarExtents {
    int vertical = 0;
    int horizontal = 0;
};

// The client area left for the page once the scroll bars its zoom needs are shown.
struct ViewportLayout {
    int clientWidth = 0;
    int clientHeight = 0;
    bool horizontalBar = false;
    bool verticalBar = false;
};

// Length in screen pixels of `imageLength` image pixels at `zoom`, rounded to whole pixels,
// at least 1, and bounded so that huge zooms stay far inside 64-bit range.
qint64 zoomedExtent(qint64 imageLength, double zoom);

// Which scroll bars `image` at `zoom` needs inside `area` (the view without scroll bars).
ViewportLayout layoutFor(QSize area, QSize image, double zoom, ScrollBarExtents bars);

// The largest zoom that shows the whole image inside `area`; 0 for an empty area or image.
double fitWholeZoom(QSize area, QSize image);
// Image width to the client width: first against the whole area, then once more against the
// client width that the first zoom leaves (a vertical bar it brings in is allowed for).
double fitWidthZoom(QSize area, QSize image, ScrollBarExtents bars);
// The same with heights, allowing for a horizontal bar.
double fitHeightZoom(QSize area, QSize image, ScrollBarExtents bars);

// One wheel notch: 8 % of the zoom, to the nearest whole number, at least 1.
double wheelStep(double zoom);
// The zoom after `notches` notches (positive zooms in), one step at a time. A result of zero
// or less is not a zoom: the last valid one is kept.
double wheelZoom(double zoom, int notches);

// Click zoom: left click and right click.
double clickZoomIn(double zoom);
double clickZoomOut(double zoom);

// Scroll offset (in screen pixels of the zoomed page) that puts image coordinate
// `imageCoord` at client coordinate `clientCoord`, limited to the scroll range. 0 when the
// page is not larger than the client area (it is centred then).
qint64 anchoredOffset(double imageCoord, double zoom, double clientCoord, qint64 extent, int client);

// Where the zoomed page starts in client coordinates: centred when it is smaller than the
// client area, else shifted by the scroll offset.
qint64 pageOrigin(qint64 extent, int client, qint64 offset);

// The rectangle spanned by two corner points (min and max of each coordinate), limited to
// the image; its right and bottom edges are exclusive, so (0,0)-(w,h) is the whole image.
QRect rectFromCorners(qint64 x1, qint64 y1, qint64 x2, qint64 y2, QSize image);

} // namespace dz

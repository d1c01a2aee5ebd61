/*
 * Shows one page image from the working copy m_copy at a zoom given in percent, with a selection
 * rectangle drawn as marching ants with eight grips, and turns mouse and wheel input into panning,
 * zooming and selection edits. Scroll offsets are kept as 64-bit pixel counts in m_offX/m_offY.
 * relayout() derives the client area and scroll bar visibility from the page size and zoom, clamps
 * the offsets and mirrors them onto the int scroll bars. Bar movements flow back through
 * scrollContentsBy(). A mouse press records the starting state, later moves turn a pending press
 * into a drag kind that dragTo() applies, and the release either finishes the selection or acts as
 * a click.
 */
#include "widgets/view/PageView.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <limits>

namespace dz
{

namespace
{

// Side of one checker square in pixels; the brush tile holds 2 x 2 squares.
constexpr int kChessSquare = 16;
constexpr int kGripRadius = 4; // half the side of a grip square, in screen pixels
// The ants phase advances once per tick through 8 steps, so one dash period of 4 on and 4 off
// takes 8 ticks, about 960 ms.
constexpr int kAntsIntervalMs = 120;
constexpr int kAutoScrollMs = 30;
constexpr qint64 kMaxBarSteps = qint64(1) << 30; // scroll bars hold int values

// Built once, on first use: a 32 x 32 tile in the view background with grey squares on its
// diagonal, so that tiling it gives a checkerboard.
const QBrush &chessBrush()
{
    static const QBrush brush = [] {
        QPixmap tile(2 * kChessSquare, 2 * kChessSquare);
        tile.fill(PageView::background());
        QPainter p(&tile);
        const QColor grey(224, 224, 224);
        p.fillRect(kChessSquare, 0, kChessSquare, kChessSquare, grey);
        p.fillRect(0, kChessSquare, kChessSquare, kChessSquare, grey);
        p.end();
        return QBrush(tile);
    }();
    return brush;
}

} // namespace

PageView::PageView(QWidget *parent) : QAbstractScrollArea(parent)
{
    // Both bars start hidden; relayout() turns each one on only when its layout needs it.
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport is not cleared before painting; paintEvent() draws the background itself.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // Tracking delivers moves without a button held, so the cursor can change shape over grips and
    // the selection.
    viewport()->setMouseTracking(true);
    m_renderer.setImage(m_copy.image());
    connect(&m_copy, &WorkingCopy::changed, this, &PageView::copyChanged);
    connect(&m_copy, &WorkingCopy::selectionChanged, this, &PageView::copySelectionChanged);
    m_antsTimer.setInterval(kAntsIntervalMs);
    // Each tick repaints only a ring around the outline, reaching kGripRadius + 1 pixels inside
    // and outside it, which covers the dashed line and the grips but not the inside.
    connect(&m_antsTimer, &QTimer::timeout, this, [this] {
        // Modulo 8 because an offset of 8 gives the same picture as 0 with the 4 + 4 dash pattern.
        m_antsPhase = (m_antsPhase + 1) % 8;
        const QRect outline = selectionInClient();
        if (!outline.isNull()) {
            const QRegion ring = QRegion(outline.adjusted(-kGripRadius - 1, -kGripRadius - 1, kGripRadius + 1,
                                                          kGripRadius + 1)) -
                                 QRegion(outline.adjusted(kGripRadius + 1, kGripRadius + 1, -kGripRadius - 1,
                                                          -kGripRadius - 1));
            viewport()->update(ring);
        }
    });
    m_autoScroll.setInterval(kAutoScrollMs);
    connect(&m_autoScroll, &QTimer::timeout, this, &PageView::autoScrollStep);
    // A point outside the viewport hits no grip, so this sets the cursor that fits the interaction
    // flags alone.
    updateCursor(QPoint(-1, -1));
    relayout();
}

PageView::~PageView()
{
    // Disconnecting first means nothing the copy emits while its loading is cancelled reaches this
    // view as it is destroyed.
    disconnect(&m_copy, nullptr, this, nullptr);
    m_copy.cancelLoading();
}

// ---- image ------------------------------------------------------------------------------

void PageView::copyChanged(WorkingCopy::Change change, int quarterTurns)
{
    // Each kind of change updates the renderer, and the layout only where the page size may
    // differ. A preview update changes only pixels, so it skips relayout().
    switch (change) {
    case WorkingCopy::Change::Assigned:
        m_renderer.setImage(m_copy.image());
        // A new image drops any gesture in progress and shows its top-left corner; the offsets are
        // reset before relayout() clamps them.
        m_drag = Drag::None;
        m_offX = m_offY = 0;
        relayout();
        updateAntsTimer();
        break;
    case WorkingCopy::Change::Loading:
        m_renderer.setPreview(m_copy.preview());
        relayout();
        break;
    case WorkingCopy::Change::Preview:
        m_renderer.setPreview(m_copy.preview());
        break;
    case WorkingCopy::Change::Loaded:
        m_renderer.setImage(m_copy.image());
        relayout();
        break;
    case WorkingCopy::Change::Edited:
        m_renderer.setImage(m_copy.image());
        relayout();
        updateAntsTimer();
        break;
    case WorkingCopy::Change::Turned:
        // The renderer gets the turn count and the current scale (zoom 150 gives 1.5) along with
        // the turned image.
        m_renderer.setImageTurned(m_copy.image(), quarterTurns, m_zoom / 100.0);
        relayout();
        updateAntsTimer();
        break;
    }
    // Every kind of change ends with a full repaint.
    requestRepaint();
}

void PageView::copySelectionChanged()
{
    updateAntsTimer();
    requestRepaint();
    Q_EMIT selectionChanged();
}

void PageView::refresh()
{
    requestRepaint();
}

// ---- zoom -------------------------------------------------------------------------------

void PageView::setZoom(double zoom)
{
    // Rejects zero, negative, infinite and NaN zooms (NaN fails zoom > 0).
    if (!(zoom > 0) || !std::isfinite(zoom))
        return;
    // The image point under the centre of the client area is remembered so that the offsets can
    // bring it back to the centre after the zoom; setScrollOffset() clamps them where the range is
    // too small.
    const QPointF centre(m_layout.clientWidth / 2.0, m_layout.clientHeight / 2.0);
    const QPointF imagePoint = clientToImage(centre);
    m_zoom = zoom;
    relayout();
    // The centre is taken again because relayout() can change the client size when a bar appears
    // or disappears.
    const QPointF newCentre(m_layout.clientWidth / 2.0, m_layout.clientHeight / 2.0);
    setScrollOffset(anchoredOffset(imagePoint.x(), m_zoom, newCentre.x(),
                                   zoomedExtent(pageSize().width(), m_zoom), m_layout.clientWidth),
                    anchoredOffset(imagePoint.y(), m_zoom, newCentre.y(),
                                   zoomedExtent(pageSize().height(), m_zoom), m_layout.clientHeight));
    requestRepaint();
}

void PageView::setZoomAt(double zoom, QPointF imagePoint, QPointF clientPoint)
{
    if (!(zoom > 0) || !std::isfinite(zoom))
        return;
    // Places imagePoint at clientPoint; fit() passes (0, 0) for both to show the page from its
    // top-left corner.
    m_zoom = zoom;
    relayout();
    setScrollOffset(anchoredOffset(imagePoint.x(), m_zoom, clientPoint.x(),
                                   zoomedExtent(pageSize().width(), m_zoom), m_layout.clientWidth),
                    anchoredOffset(imagePoint.y(), m_zoom, clientPoint.y(),
                                   zoomedExtent(pageSize().height(), m_zoom), m_layout.clientHeight));
    requestRepaint();
}

void PageView::fit()
{
    if (isEmpty())
        return;
    const double z = fitWholeZoom(areaWithoutBars(), pageSize());
    // When the fit yields no positive zoom, the view is left unchanged.
    if (z > 0)
        setZoomAt(z, QPointF(0, 0), QPointF(0, 0));
}

// A fitted page is shown from its top-left corner: the start of the text for a width fit.
void PageView::fitToWidth()
{
    if (isEmpty())
        return;
    const double z = fitWidthZoom(areaWithoutBars(), pageSize(), barExtents());
    if (z > 0)
        setZoomAt(z, QPointF(0, 0), QPointF(0, 0));
}

void PageView::fitToHeight()
{
    if (isEmpty())
        return;
    const double z = fitHeightZoom(areaWithoutBars(), pageSize(), barExtents());
    if (z > 0)
        setZoomAt(z, QPointF(0, 0), QPointF(0, 0));
}

// ---- painting lock ------------------------------------------------------------------------

void PageView::lockPaint()
{
    // Locks nest through a counter; only the first one disables updates.
    if (m_paintLock++ == 0)
        viewport()->setUpdatesEnabled(false);
}

void PageView::unlockPaint()
{
    // An unlock with no lock held is ignored, so the counter never goes below zero.
    if (m_paintLock == 0)
        return;
    if (--m_paintLock == 0) {
        viewport()->setUpdatesEnabled(true);
        // The last unlock repaints the whole viewport, since updates requested while locked were
        // not painted.
        viewport()->update();
    }
}

void PageView::requestRepaint()
{
    viewport()->update();
}

void PageView::requestRepaint(const QRect &clientRect)
{
    viewport()->update(clientRect);
}

// ---- geometry ---------------------------------------------------------------------------

QSize PageView::areaWithoutBars() const
{
    const QMargins m = viewportMargins();
    return contentsRect().marginsRemoved(m).size();
}

ScrollBarExtents PageView::barExtents() const
{
    // Styles whose scroll bars float over the contents take no room from the page.
    QStyleOption opt;
    opt.initFrom(this);
    ScrollBarExtents e;
    // An overlap of 0 means the bar takes room beside the page; extents stay zero for bars that
    // float over it.
    if (style()->pixelMetric(QStyle::PM_ScrollView_ScrollBarOverlap, &opt, verticalScrollBar()) == 0)
        e.vertical = verticalScrollBar()->sizeHint().width();
    if (style()->pixelMetric(QStyle::PM_ScrollView_ScrollBarOverlap, &opt, horizontalScrollBar()) == 0)
        e.horizontal = horizontalScrollBar()->sizeHint().height();
    return e;
}

void PageView::relayout()
{
    // Changing the bar policies below can lead back here through resizeEvent(); the flag makes
    // such a nested call return at once.
    if (m_inLayout)
        return;
    m_inLayout = true;
    m_layout = layoutFor(areaWithoutBars(), pageSize(), m_zoom, barExtents());
    setHorizontalScrollBarPolicy(m_layout.horizontalBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(m_layout.verticalBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    const qint64 rangeX = scrollRangeX();
    const qint64 rangeY = scrollRangeY();
    // The offsets are clamped to the new ranges: zooming out so that the vertical range drops from
    // 800 to 200 moves an offset of 500 to 200.
    m_offX = std::clamp<qint64>(m_offX, 0, rangeX);
    m_offY = std::clamp<qint64>(m_offY, 0, rangeY);
    syncScrollBars();
    m_inLayout = false;
}

qint64 PageView::scrollRangeX() const
{
    return std::max<qint64>(0, zoomedExtent(pageSize().width(), m_zoom) - m_layout.clientWidth);
}

qint64 PageView::scrollRangeY() const
{
    return std::max<qint64>(0, zoomedExtent(pageSize().height(), m_zoom) - m_layout.clientHeight);
}

void PageView::syncScrollBars()
{
    // Set while writing the bars, so that scrollContentsBy() does not read the rounded bar values
    // back into the offsets.
    m_syncingBars = true;
    const auto sync = [](QScrollBar *bar, qint64 range, qint64 offset, int client, double &unit) {
        // Ranges above 2^30 pixels are scaled into bar steps: a range of 2^31 gives a unit of 2.0
        // and a bar maximum of 2^30. The page step is the client size and the single step 20
        // pixels, both in those units.
        unit = range > kMaxBarSteps ? double(range) / double(kMaxBarSteps) : 1.0;
        bar->setRange(0, int(std::llround(double(range) / unit)));
        bar->setPageStep(std::max(1, int(client / unit)));
        bar->setSingleStep(std::max(1, int(20 / unit)));
        bar->setValue(int(std::llround(double(offset) / unit)));
    };
    sync(horizontalScrollBar(), scrollRangeX(), m_offX, m_layout.clientWidth, m_barUnitX);
    sync(verticalScrollBar(), scrollRangeY(), m_offY, m_layout.clientHeight, m_barUnitY);
    m_syncingBars = false;
}

// The deltas are ignored; the offsets are read back from the bar values instead.
void PageView::scrollContentsBy(int, int)
{
    if (m_syncingBars)
        return;
    const qint64 rangeX = scrollRangeX();
    const qint64 rangeY = scrollRangeY();
    const auto fromBar = [](QScrollBar *bar, double unit, qint64 range) {
        // A bar at its maximum maps to the exact range, so rounding through the unit cannot leave
        // the last pixels of a huge page unreachable.
        if (bar->value() >= bar->maximum())
            return range;
        return std::clamp<qint64>(std::llround(bar->value() * unit), 0, range);
    };
    m_offX = fromBar(horizontalScrollBar(), m_barUnitX, rangeX);
    m_offY = fromBar(verticalScrollBar(), m_barUnitY, rangeY);
    requestRepaint();
}

QPoint PageView::scrollOffset() const
{
    // Offsets above the int range are reported as INT_MAX.
    const auto lim = [](qint64 v) { return int(std::min<qint64>(v, std::numeric_limits<int>::max())); };
    return QPoint(lim(m_offX), lim(m_offY));
}

void PageView::setScrollOffset(qint64 x, qint64 y)
{
    const qint64 rangeX = scrollRangeX();
    const qint64 rangeY = scrollRangeY();
    x = std::clamp<qint64>(x, 0, rangeX);
    y = std::clamp<qint64>(y, 0, rangeY);
    // An unchanged offset causes no bar sync and no repaint.
    if (x == m_offX && y == m_offY)
        return;
    m_offX = x;
    m_offY = y;
    syncScrollBars();
    requestRepaint();
}

QRectF PageView::pageRectInClient() const
{
    const double s = m_zoom / 100.0;
    // ox/oy is the client position of the page's top-left corner, derived from the zoomed size,
    // the client size and the offset.
    const qint64 ox = pageOrigin(zoomedExtent(pageSize().width(), m_zoom), m_layout.clientWidth, m_offX);
    const qint64 oy = pageOrigin(zoomedExtent(pageSize().height(), m_zoom), m_layout.clientHeight, m_offY);
    return QRectF(double(ox), double(oy), pageSize().width() * s, pageSize().height() * s);
}

QPointF PageView::clientToImage(QPointF p) const
{
    const QRectF page = pageRectInClient();
    const double s = m_zoom / 100.0;
    // Inverse of imageToClient(): at zoom 200 with the page's left edge at -50, client x 150 maps
    // to image x 100.
    return QPointF((p.x() - page.left()) / s, (p.y() - page.top()) / s);
}

QPointF PageView::imageToClient(QPointF p) const
{
    const QRectF page = pageRectInClient();
    const double s = m_zoom / 100.0;
    return QPointF(page.left() + p.x() * s, page.top() + p.y() * s);
}

void PageView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

// ---- painting -----------------------------------------------------------------------------

void PageView::paintEvent(QPaintEvent *event)
{
    QPainter p(viewport());
    const QRect clip = event->rect();
    const QRectF page = pageRectInClient();
    // Rectangle by rectangle: the outline's animation repaints a thin ring, not its inside.
    for (const QRect &r : event->region()) {
        if (!page.contains(QRectF(r)))
            p.fillRect(r, chessBrush());
        m_renderer.paint(p, page, r);
    }

    if (!m_copy.hasSelection())
        return;
    const QRect sel = selectionInClient();
    // The outline is skipped when it, widened by the grips, misses the repainted area.
    if (sel.isNull() ||
        !sel.intersects(clip.adjusted(-kGripRadius - 1, -kGripRadius - 1, kGripRadius + 1, kGripRadius + 1)))
        return;
    // The half-pixel shift and the width minus one put the 1-pixel line on pixel centres inside
    // the selection's last column and row.
    const QRectF outline(sel.left() + 0.5, sel.top() + 0.5, std::max(0, sel.width() - 1),
                         std::max(0, sel.height() - 1));
    // A solid white line under black dashes keeps the outline visible on any image; the dash
    // offset follows the ants phase.
    p.setPen(QPen(Qt::white, 1));
    p.drawRect(outline);
    QPen ants(Qt::black, 1, Qt::CustomDashLine);
    ants.setDashPattern({4, 4});
    ants.setDashOffset(m_antsPhase);
    p.setPen(ants);
    p.drawRect(outline);
    if (m_interact.testFlag(miSelect)) {
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(Qt::white);
        // Grips sit at the corners and edge midpoints; the centre (1, 1) is skipped, leaving 8
        // squares of 2 * kGripRadius pixels.
        const int xs[3] = {sel.left(), sel.left() + sel.width() / 2, sel.left() + sel.width()};
        const int ys[3] = {sel.top(), sel.top() + sel.height() / 2, sel.top() + sel.height()};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                if (i != 1 || j != 1)
                    p.drawRect(
                        QRect(xs[i] - kGripRadius, ys[j] - kGripRadius, 2 * kGripRadius, 2 * kGripRadius));
    }
}

QRect PageView::selectionInClient() const
{
    if (!m_copy.hasSelection())
        return QRect();
    const QRect selection = m_copy.selectedRect();
    const QPointF tl = imageToClient(QPointF(selection.left(), selection.top()));
    const QPointF br =
        imageToClient(QPointF(selection.left() + selection.width(), selection.top() + selection.height()));
    // Far outside the client area the outline is not drawn; keep the numbers in int range.
    const auto lim = [](double v) { return int(std::clamp(std::round(v), -1.0e6, 1.0e6)); };
    const int l = lim(tl.x()), t = lim(tl.y()), r = lim(br.x()), b = lim(br.y());
    // Width and height are at least 1, so even a selection far smaller than a pixel gives a
    // non-null rectangle.
    return QRect(l, t, std::max(1, r - l), std::max(1, b - t));
}

void PageView::showEvent(QShowEvent *event)
{
    QAbstractScrollArea::showEvent(event);
    updateAntsTimer();
}

void PageView::hideEvent(QHideEvent *event)
{
    QAbstractScrollArea::hideEvent(event);
    updateAntsTimer();
}

void PageView::updateAntsTimer()
{
    // The animation runs only while there is a selection and the view is visible; the show and
    // hide events call this again.
    if (m_copy.hasSelection() && isVisible())
        m_antsTimer.start();
    else
        m_antsTimer.stop();
}

// ---- mouse ----------------------------------------------------------------------------------

void PageView::setMouseInteract(MouseInteractItems items)
{
    // Any gesture in progress is dropped, and the cursor is set for where the pointer is now.
    m_interact = normalizeMouseInteract(m_interact, items);
    m_drag = Drag::None;
    m_autoScroll.stop();
    updateCursor(viewport()->mapFromGlobal(QCursor::pos()));
    requestRepaint();
}

// Returns the edge bits of the grip under pos, two bits for a corner, or 0. A hit is within
// kGripRadius in both axes, a 9 x 9 pixel square. On a tiny selection whose grips overlap, the
// first grip in loop order wins.
unsigned PageView::gripAt(QPoint pos) const
{
    if (!m_copy.hasSelection() || !m_interact.testFlag(miSelect))
        return 0;
    const QRect sel = selectionInClient();
    const int xs[3] = {sel.left(), sel.left() + sel.width() / 2, sel.left() + sel.width()};
    const int ys[3] = {sel.top(), sel.top() + sel.height() / 2, sel.top() + sel.height()};
    const unsigned xEdge[3] = {Left, 0, Right};
    const unsigned yEdge[3] = {Top, 0, Bottom};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            if (i == 1 && j == 1)
                continue;
            if (std::abs(pos.x() - xs[i]) <= kGripRadius && std::abs(pos.y() - ys[j]) <= kGripRadius)
                return xEdge[i] | yEdge[j];
        }
    return 0;
}

void PageView::updateCursor(QPoint pos)
{
    Qt::CursorShape shape = Qt::ArrowCursor;
    if (m_interact.testFlag(miSelect)) {
        // While resizing, the cursor follows the grabbed grip and not the pointer.
        const unsigned g = m_drag == Drag::ResizeSelection ? m_gripEdges : gripAt(pos);
        if (g == (Left | Top) || g == (Right | Bottom))
            shape = Qt::SizeFDiagCursor;
        else if (g == (Right | Top) || g == (Left | Bottom))
            shape = Qt::SizeBDiagCursor;
        else if (g == Left || g == Right)
            shape = Qt::SizeHorCursor;
        else if (g == Top || g == Bottom)
            shape = Qt::SizeVerCursor;
        else if (m_drag == Drag::MoveSelection ||
                 (m_copy.hasSelection() && selectionInClient().contains(pos)))
            shape = Qt::SizeAllCursor;
        else
            shape = Qt::CrossCursor;
    } else if (m_interact.testFlag(miScroll)) {
        shape = m_drag == Drag::Pan ? Qt::ClosedHandCursor : Qt::OpenHandCursor;
    } else if (m_interact.testFlag(miZoom)) {
        shape = Qt::PointingHandCursor;
    }
    viewport()->setCursor(shape);
}

void PageView::mousePressEvent(QMouseEvent *event)
{
    // A second button during a drag is ignored; the same button again means its release was
    // lost (a popup took the mouse), so a new gesture starts.
    if (m_drag != Drag::None && event->button() != m_pressButton)
        return;
    // The press state is kept for dragTo(): the offsets for panning, and the image point and the
    // selection for moving and resizing.
    m_autoScroll.stop();
    m_drag = Drag::None;
    const QPoint pos = event->position().toPoint();
    const Qt::MouseButton button = event->button();
    m_pressPos = pos;
    m_lastPos = pos;
    m_pressImage = clientToImage(QPointF(pos));
    m_pressOffX = m_offX;
    m_pressOffY = m_offY;
    m_pressSelection = m_copy.hasSelection() ? m_copy.selectedRect() : QRect();
    m_pressButton = button;
    m_moved = false;
    m_gripEdges = 0;
    // A left press on a grip resizes and one inside the selection moves it. Anywhere else it is
    // pending, to become a new selection or a pan on movement, or a click on release.
    if (button == Qt::LeftButton) {
        if (m_interact.testFlag(miSelect)) {
            m_gripEdges = gripAt(pos);
            if (m_gripEdges)
                m_drag = Drag::ResizeSelection;
            else if (m_copy.hasSelection() && selectionInClient().contains(pos))
                m_drag = Drag::MoveSelection;
            else
                m_drag = Drag::Pending;
        } else if (m_interact & (miScroll | miZoom)) {
            m_drag = Drag::Pending;
        }
    } else if (button == Qt::RightButton && m_interact.testFlag(miZoom)) {
        // A right press counts only for zooming and becomes a zoom-out click on release.
        m_drag = Drag::Pending;
    }
    // A press that starts no gesture goes to the base class.
    if (m_drag != Drag::None)
        event->accept();
    else
        QAbstractScrollArea::mousePressEvent(event);
}

void PageView::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    if (m_drag == Drag::None) {
        updateCursor(pos);
        return;
    }
    // m_moved stays set once the pointer has left the press point, even if it comes back, so the
    // release is then not a click.
    if (pos != m_pressPos)
        m_moved = true;
    m_lastPos = pos;
    // Only a left press turns into a drag; a right pending press stays pending, which dragTo()
    // ignores.
    if (m_drag == Drag::Pending && m_moved && m_pressButton == Qt::LeftButton) {
        if (m_interact.testFlag(miSelect))
            m_drag = Drag::NewSelection;
        else if (m_interact.testFlag(miScroll))
            m_drag = Drag::Pan;
        updateCursor(pos);
    }
    dragTo(pos);
    const bool selecting =
        m_drag == Drag::NewSelection || m_drag == Drag::MoveSelection || m_drag == Drag::ResizeSelection;
    // The auto-scroll timer runs only while a selection drag has the pointer outside the client
    // area; autoScrollStep() uses the last pointer position.
    const bool outside =
        pos.x() < 0 || pos.y() < 0 || pos.x() >= m_layout.clientWidth || pos.y() >= m_layout.clientHeight;
    if (selecting && outside) {
        if (!m_autoScroll.isActive())
            m_autoScroll.start();
    } else {
        m_autoScroll.stop();
    }
}

void PageView::dragTo(QPoint pos)
{
    switch (m_drag) {
    case Drag::None:
    case Drag::Pending:
        return;
    case Drag::Pan:
        // Panning subtracts the pointer's movement from the offsets at press: dragging 30 pixels
        // right lowers the horizontal offset by 30.
        setScrollOffset(m_pressOffX - (pos.x() - m_pressPos.x()), m_pressOffY - (pos.y() - m_pressPos.y()));
        return;
    case Drag::NewSelection: {
        const QPointF ip = clientToImage(QPointF(pos));
        // The rectangle comes from the press point and the current point in image pixels, rounded,
        // together with the page size.
        setSelectionRect(rectFromCorners(std::llround(m_pressImage.x()), std::llround(m_pressImage.y()),
                                         std::llround(ip.x()), std::llround(ip.y()), pageSize()));
        return;
    }
    case Drag::MoveSelection: {
        const QPointF ip = clientToImage(QPointF(pos));
        // Moving shifts the rectangle by the pointer's movement in image pixels and keeps it on
        // the page: width 200 at x 700 on a 1000-pixel page, moved by +200, stops at x 800.
        const qint64 dx = std::llround(ip.x() - m_pressImage.x());
        const qint64 dy = std::llround(ip.y() - m_pressImage.y());
        const QRect &r = m_pressSelection;
        const qint64 x = std::clamp<qint64>(r.x() + dx, 0, std::max(0, pageSize().width() - r.width()));
        const qint64 y = std::clamp<qint64>(r.y() + dy, 0, std::max(0, pageSize().height() - r.height()));
        setSelectionRect(QRect(int(x), int(y), r.width(), r.height()));
        return;
    }
    case Drag::ResizeSelection: {
        const QPointF ip = clientToImage(QPointF(pos));
        const QRect &r = m_pressSelection;
        // Only the grabbed edges follow the pointer; the other edges keep their values from the
        // press. 64-bit values keep left + width from overflowing.
        qint64 l = r.left(), t = r.top(), rr = qint64(r.left()) + r.width(), b = qint64(r.top()) + r.height();
        if (m_gripEdges & Left)
            l = std::llround(ip.x());
        if (m_gripEdges & Right)
            rr = std::llround(ip.x());
        if (m_gripEdges & Top)
            t = std::llround(ip.y());
        if (m_gripEdges & Bottom)
            b = std::llround(ip.y());
        setSelectionRect(rectFromCorners(l, t, rr, b, pageSize()));
        return;
    }
    }
}

void PageView::autoScrollStep()
{
    if (m_drag != Drag::NewSelection && m_drag != Drag::MoveSelection && m_drag != Drag::ResizeSelection) {
        m_autoScroll.stop();
        return;
    }
    const QPoint pos = m_lastPos;
    // The further past the edge, the faster.
    const auto beyond = [](int v, int size) { return v < 0 ? v : (v >= size ? v - size + 1 : 0); };
    const int dx = beyond(pos.x(), m_layout.clientWidth);
    const int dy = beyond(pos.y(), m_layout.clientHeight);
    if (dx == 0 && dy == 0) {
        m_autoScroll.stop();
        return;
    }
    setScrollOffset(m_offX + dx, m_offY + dy);
    // After scrolling, the same viewport point lies over another image point, so the selection is
    // updated again.
    dragTo(pos);
}

void PageView::mouseReleaseEvent(QMouseEvent *event)
{
    // A release with no gesture, or of another button than the pressed one, goes to the base
    // class.
    if (m_drag == Drag::None || event->button() != m_pressButton) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    const QPoint pos = event->position().toPoint();
    const Drag drag = m_drag;
    m_drag = Drag::None;
    m_autoScroll.stop();
    // A release at the press point with no movement is a click. Click zoom comes first and keeps
    // the clicked image point under the pointer.
    if (!m_moved && pos == m_pressPos) {
        if (m_interact.testFlag(miZoom) && !isEmpty()) {
            const double z = m_pressButton == Qt::RightButton ? clickZoomOut(m_zoom) : clickZoomIn(m_zoom);
            setZoomAt(z, clientToImage(QPointF(pos)), QPointF(pos));
        } else if (drag == Drag::Pending && m_pressButton == Qt::LeftButton &&
                   m_interact.testFlag(miSelect)) {
            deselect(); // a click beside the selection drops it
        }
    } else if (drag == Drag::NewSelection || drag == Drag::MoveSelection || drag == Drag::ResizeSelection) {
        m_copy.selectionDone();
    }
    updateCursor(pos);
    event->accept();
}

void PageView::wheelEvent(QWheelEvent *event)
{
    event->accept();
    // Wheel deltas add up until a full notch of 120: three events of 50 give 1 notch and keep 30.
    // Division truncates toward zero, so -150 gives -1 notch and keeps -30.
    m_wheelAccum += event->angleDelta().y();
    const int notches = m_wheelAccum / 120;
    m_wheelAccum -= notches * 120;
    if (notches == 0 || isEmpty())
        return;
    setZoom(wheelZoom(m_zoom, notches));
}

// ---- selection --------------------------------------------------------------------------------

void PageView::setSelectionRect(const QRect &r)
{
    const QRect before = selectionInClient();
    // When setSelection() reports false, nothing is repainted.
    if (!m_copy.setSelection(r))
        return;
    // The padding covers the grips, which reach kGripRadius beyond the outline. Both the old and
    // the new areas are repainted, so the old outline is erased.
    const int pad = kGripRadius + 2;
    if (!before.isNull())
        requestRepaint(before.adjusted(-pad, -pad, pad, pad));
    const QRect after = selectionInClient();
    if (!after.isNull())
        requestRepaint(after.adjusted(-pad, -pad, pad, pad));
    updateAntsTimer();
}

} // namespace dz

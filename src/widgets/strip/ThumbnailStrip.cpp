/*
 * Draws a PageList as a grid of cells in a vertically scrolled viewport. Each cell's position is
 * computed from its index, and only the rows visibleRange reports are painted. Mouse and key input
 * become PageList user* calls through userGesture, which reports exceptions and keeps the current
 * page in view. Page drags start only while moveSelectedRequested is connected. They carry a token
 * checked on enter, move and drop, and auto-scroll near the edges. m_programmaticScroll marks
 * code-driven scrolling, which emits no viewChanged; PageList notifications are ignored while its
 * updates are locked.
 */
#include "widgets/strip/ThumbnailStrip.h"

#include "core/document/PageList.h"
#include "widgets/dialogs/Messages.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMetaMethod>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <exception>

namespace dz
{

namespace
{

const QColor kSelectionColor(255, 0, 0);
const QColor kOtherSelectedColor(255, 140, 140);
const QColor kCellColor(181, 181, 255);
constexpr int kShadowDepth = 4;
// The first auto-scroll step comes after 250 ms; autoScrollStep shortens the period as the drag
// keeps scrolling.
constexpr int kAutoScrollPeriod = 250;
constexpr int kAutoScrollTopZone = 24;
constexpr int kAutoScrollBottomZone = 25;
// Each auto-scroll step moves the view by a cell's height minus one border.
constexpr int kAutoScrollStep = ThumbnailStrip::ThumbHeight - ThumbnailStrip::VertBorder;
constexpr int kAutoScrollMaxSteps = 50;
// The insertion line stops this many pixels short of each side of the cell.
constexpr int kMarkerInset = 10;

} // namespace

ThumbnailStrip::ThumbnailStrip(PageList &list, QWidget *parent) : QAbstractScrollArea(parent), m_list(list)
{
    setFrameShape(QFrame::StyledPanel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAcceptDrops(true);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // Moves without a button held too: the window names a marked page under the pointer.
    viewport()->setMouseTracking(true);
    // The arrow buttons and the wheel scroll a quarter row per step.
    verticalScrollBar()->setSingleStep(RowHeight / 4);

    m_autoScroll.setInterval(kAutoScrollPeriod);
    connect(&m_autoScroll, &QTimer::timeout, this, &ThumbnailStrip::onAutoScrollTimer);

    connect(&m_list, &PageList::layoutChanged, this, &ThumbnailStrip::onLayoutChanged);
    connect(&m_list, &PageList::selectionChanged, this, &ThumbnailStrip::onSelectionChanged);
    connect(&m_list, &PageList::thumbnailChanged, this, &ThumbnailStrip::onThumbnailChanged);
    updateScrollBars();
}

ThumbnailStrip::~ThumbnailStrip() = default;

QSize ThumbnailStrip::sizeHint() const
{
    // The main window places the strip at 129 pixels.
    return QSize(129, 400);
}

QSize ThumbnailStrip::minimumSizeHint() const
{
    // At least one column plus the left border wide and one row high.
    return QSize(ColumnWidth + HorizBorder, RowHeight);
}

// --- geometry ---

int ThumbnailStrip::imageX(int index) const
{
    if (index < 0 || index >= m_list.count())
        return 0;
    // Content coordinates, before scrolling. An index outside the list gives 0.
    return HorizBorder + (index % GridWidth) * ColumnWidth;
}

int ThumbnailStrip::imageY(int index) const
{
    if (index < 0 || index >= m_list.count())
        return 0;
    return VertBorder + (index / GridWidth) * RowHeight;
}

int ThumbnailStrip::viewY() const
{
    return verticalScrollBar()->value();
}

int ThumbnailStrip::contentHeight() const
{
    // Rows round up: with a grid width of 2, five pages need three rows.
    const int rows = (m_list.count() + GridWidth - 1) / GridWidth;
    return VertBorder + rows * RowHeight;
}

int ThumbnailStrip::insertingPoint(int x, int y) const
{
    // Unlike indexAt, borders are not subtracted and every point maps to a slot. The column is
    // clamped to GridWidth, so a point right of the last column means after that row. The result
    // is capped at count, meaning the end of the document.
    const int column = std::min((x + horizontalScrollBar()->value()) / ColumnWidth, GridWidth);
    const int row = (y + viewY()) / RowHeight;
    return std::min(column + row * GridWidth, m_list.count());
}

int ThumbnailStrip::indexAt(const QPoint &pos) const
{
    const int cx = pos.x() + horizontalScrollBar()->value();
    const int cy = pos.y() + viewY();
    // Points in the borders, in the gaps between cells, or past the last page give -1.
    if (cx < HorizBorder || cy < VertBorder)
        return -1;
    const int column = (cx - HorizBorder) / ColumnWidth;
    const int row = (cy - VertBorder) / RowHeight;
    if (column >= GridWidth || (cx - HorizBorder) % ColumnWidth >= ThumbWidth ||
        (cy - VertBorder) % RowHeight >= ThumbHeight)
        return -1;
    const int index = row * GridWidth + column;
    return index < m_list.count() ? index : -1;
}

QRect ThumbnailStrip::cellRect(int index) const
{
    if (index < 0 || index >= m_list.count())
        return QRect();
    // Viewport coordinates, with scrolling subtracted.
    return QRect(imageX(index) - horizontalScrollBar()->value(), imageY(index) - viewY(), ThumbWidth,
                 ThumbHeight);
}

std::pair<int, int> ThumbnailStrip::visibleRange() const
{
    const int count = m_list.count();
    const int top = viewY();
    const int bottom = top + viewport()->height(); // exclusive
    // A row is visible while its cell, or the shadow reaching below it, meets [top, bottom).
    const int above = top - VertBorder - ThumbHeight - kShadowDepth;
    const int firstRow = above < 0 ? 0 : above / RowHeight + 1;
    // The last row is the one whose top, VertBorder + r·RowHeight, is at or above the last
    // viewport pixel.
    const int below = bottom - 1 - VertBorder;
    if (count == 0 || below < 0 || firstRow * GridWidth >= count)
        return {-1, -1};
    const int lastRow = below / RowHeight;
    if (lastRow < firstRow)
        return {-1, -1};
    // The last row may be partly filled, so the last index is capped at count − 1.
    return {firstRow * GridWidth, std::min(lastRow * GridWidth + GridWidth - 1, count - 1)};
}

int ThumbnailStrip::fullyVisibleRows() const
{
    // At least 1, so Page Up and Page Down always move.
    return std::max(1, viewport()->height() / RowHeight);
}

void ThumbnailStrip::setViewY(int y)
{
    scrollProgrammatically(y);
}

void ThumbnailStrip::scrollProgrammatically(int y)
{
    // The previous flag value is restored, not cleared, so nested calls keep an outer programmatic
    // scroll intact. scrollContentsBy sees the flag during setValue.
    const bool was = m_programmaticScroll;
    m_programmaticScroll = true;
    verticalScrollBar()->setValue(y);
    m_programmaticScroll = was;
}

void ThumbnailStrip::centerSelected()
{
    const int current = m_list.currentIndex();
    if (current < 0)
        return;
    // The target may fall outside the range; QScrollBar clamps it.
    scrollProgrammatically(imageY(current) + ThumbHeight / 2 - viewport()->height() / 2);
}

void ThumbnailStrip::ensureVisible(int index)
{
    if (index < 0 || index >= m_list.count())
        return;
    const int top = imageY(index);
    const int bottom = top + ThumbHeight;
    const int height = viewport()->height();
    // Scrolls only as far as needed to show the whole cell with a border's margin; a cell already
    // in view causes no scroll.
    if (top < viewY())
        scrollProgrammatically(top - VertBorder);
    else if (bottom > viewY() + height)
        scrollProgrammatically(bottom + VertBorder - height);
}

void ThumbnailStrip::updateScrollBars()
{
    QScrollBar *bar = verticalScrollBar();
    const int height = viewport()->height();
    const bool was = m_programmaticScroll;
    m_programmaticScroll = true;
    // The range lets the bottom of the last row reach the viewport bottom. The flag is set because
    // a smaller range can clamp the value and move the view.
    bar->setRange(0, std::max(0, contentHeight() - height));
    bar->setPageStep(std::max(1, height));
    m_programmaticScroll = was;
}

// --- model notifications ---

void ThumbnailStrip::onLayoutChanged()
{
    if (m_list.updateLocked())
        return;
    // The insertion marker is cleared on any reordering.
    m_marker = -1;
    // The pending press holds a page uid, so it survives reordering and is dropped only when that
    // page is gone.
    if (m_pendingPress >= 0 && m_list.indexOfUid(PageList::Uid(m_pendingPress)) < 0)
        m_pendingPress = -1;
    updateScrollBars();
    followCurrentPage();
    viewport()->update();
}

void ThumbnailStrip::onSelectionChanged()
{
    if (m_list.updateLocked())
        return;
    followCurrentPage();
    viewport()->update();
}

void ThumbnailStrip::followCurrentPage()
{
    // A page made current by the program (an appended scan, a loaded file) is brought
    // into view once; afterwards the operator may scroll away from it freely.
    const PageList::Uid current = m_list.pageUid(m_list.currentIndex());
    // Compares uids, so only a change of the current page scrolls; repeated notifications for the
    // same page leave the operator's scroll position alone.
    if (current == m_shownCurrent)
        return;
    m_shownCurrent = current;
    ensureVisible(m_list.currentIndex());
}

void ThumbnailStrip::onThumbnailChanged(int index)
{
    if (m_list.updateLocked())
        return;
    const QRect cell = cellRect(index);
    // The repaint covers the cell and its shadow.
    if (cell.isValid())
        viewport()->update(cell.adjusted(0, 0, kShadowDepth, kShadowDepth));
}

// --- interaction ---

void ThumbnailStrip::setMouseInteractSelect(bool on)
{
    m_mouseSelect = on;
    // Turning selection off cancels a deferred release selection.
    if (!on)
        m_pendingPress = -1;
}

void ThumbnailStrip::setInteractive(bool on)
{
    m_interactive = on;
    if (!on)
        m_pendingPress = -1;
}

void ThumbnailStrip::afterUserSelection()
{
    ensureVisible(m_list.currentIndex());
}

void ThumbnailStrip::userGesture(const std::function<void()> &gesture)
{
    // The window shows the selected page from pageSelected; an error there must not
    // escape through the event loop.
    try {
        gesture();
    } catch (const std::exception &e) {
        showApplicationError(e);
    }
    // Runs even after an exception, so the current page is still brought into view.
    afterUserSelection();
}

void ThumbnailStrip::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    // Every left press cancels a deferred release selection.
    m_pendingPress = -1;
    if (!m_interactive || !m_mouseSelect)
        return;
    const int index = indexAt(event->position().toPoint());
    if (index < 0)
        return;
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (mods & Qt::ControlModifier) {
        // Ctrl is checked before Shift, so Ctrl+Shift+click toggles.
        userGesture([&] { m_list.userToggle(index); });
    } else if (mods & Qt::ShiftModifier) {
        int anchor = m_list.anchorIndex();
        // Without an anchor the range starts at the current page, or at the clicked page when
        // there is none.
        if (anchor < 0)
            anchor = m_list.currentIndex() >= 0 ? m_list.currentIndex() : index;
        userGesture([&] { m_list.userSelectRange(anchor, index); });
    } else if (m_list.isSelected(index) && m_list.selectionCount() > 1) {
        // The selection stays as it is until the release, so a drag can carry all of it.
        m_pendingPress = qint64(m_list.pageUid(index));
    } else {
        userGesture([&] { m_list.userSelect(index); });
    }
}

void ThumbnailStrip::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second click of a double-click is handled as another press.
    mousePressEvent(event);
}

void ThumbnailStrip::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    const qint64 pending = m_pendingPress;
    m_pendingPress = -1;
    // The release does something only for a deferred press on a multi-page selection.
    if (pending < 0 || !m_interactive || !m_mouseSelect)
        return;
    const int index = m_list.indexOfUid(PageList::Uid(pending));
    if (index < 0)
        return;
    userGesture([&] { m_list.userSelect(index); });
}

void ThumbnailStrip::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    if (!m_interactive)
        return;
    // Emitted for every move, buttons held or not, because the viewport tracks the mouse.
    emit mouseMoved(event->buttons(), event->modifiers(), event->position().toPoint());
    // Starts on the first move with the left button held while moves are connected; beginDrag
    // ignores repeats during a drag.
    if ((event->buttons() & Qt::LeftButton) && movesPages())
        beginDrag();
}

void ThumbnailStrip::keyPressEvent(QKeyEvent *event)
{
    const int count = m_list.count();
    const int current = m_list.currentIndex();
    int target = -1;
    switch (event->key()) {
    case Qt::Key_Left:
        // With no current page every navigation key except End goes to page 0. End on an empty
        // list gives -1, and the count check below returns before it is used.
        target = current < 0 ? 0 : current - 1;
        break;
    case Qt::Key_Right:
        target = current < 0 ? 0 : current + 1;
        break;
    case Qt::Key_Up:
        target = current < 0 ? 0 : current - GridWidth;
        break;
    case Qt::Key_Down:
        target = current < 0 ? 0 : current + GridWidth;
        break;
    case Qt::Key_PageUp:
        target = current < 0 ? 0 : current - fullyVisibleRows() * GridWidth;
        break;
    case Qt::Key_PageDown:
        target = current < 0 ? 0 : current + fullyVisibleRows() * GridWidth;
        break;
    case Qt::Key_Home:
        target = 0;
        break;
    case Qt::Key_End:
        target = count - 1;
        break;
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
    // The key is accepted even when nothing happens, so it does not reach the parent.
    if (!m_interactive || count == 0)
        return;
    // For example, Left on page 0 stays on 0, and Page Down near the end lands on the last page.
    target = std::clamp(target, 0, count - 1);
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (mods & Qt::ShiftModifier) {
        int anchor = m_list.anchorIndex();
        if (anchor < 0)
            anchor = current >= 0 ? current : target;
        userGesture([&] { m_list.userSelectRange(anchor, target); });
    } else if (mods & Qt::ControlModifier) {
        userGesture([&] { m_list.userExtend(target); });
    } else {
        userGesture([&] { m_list.userSelect(target); });
    }
    // Emitted after every handled navigation key, even if the selection did not change.
    emit viewChanged(NavigatedView);
}

void ThumbnailStrip::scrollContentsBy(int, int)
{
    viewport()->update();
    // Scrolls made by the operator are the only ones reported, as ScrolledView.
    if (!m_programmaticScroll)
        emit viewChanged(ScrolledView);
}

void ThumbnailStrip::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
    rebuildBackground();
}

void ThumbnailStrip::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        rebuildBackground();
    if (event->type() == QEvent::FontChange)
        viewport()->update();
}

// --- painting ---

void ThumbnailStrip::rebuildBackground()
{
    const QSize size = viewport()->size();
    // An empty viewport leaves a null pixmap; paintEvent rebuilds it when the size no longer
    // matches.
    if (size.isEmpty()) {
        m_background = QPixmap();
        return;
    }
    m_background = QPixmap(size);
    const QColor face = palette().color(QPalette::Button);
    QPainter p(&m_background);
    QLinearGradient gradient(0, 0, 0, size.height());
    // A vertical gradient from a lighter to a darker button colour, following the palette.
    gradient.setColorAt(0.0, face.lighter(112));
    gradient.setColorAt(1.0, face.darker(118));
    p.fillRect(QRect(QPoint(0, 0), size), gradient);
    viewport()->update();
}

void ThumbnailStrip::paintEvent(QPaintEvent *event)
{
    QPainter p(viewport());
    const QRect area = event->rect();
    // Rebuilt lazily, for example when painting comes before the first resize.
    if (m_background.size() != viewport()->size())
        rebuildBackground();
    // Only the exposed rectangle is copied from the cached background.
    p.drawPixmap(area, m_background, area);

    const auto [first, last] = visibleRange();
    if (first >= 0) {
        const int current = m_list.currentIndex();
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        for (int i = first; i <= last; ++i) {
            const QRect cell = cellRect(i);
            // Cells whose rectangle, shadow included, misses the exposed area are skipped.
            if (!cell.adjusted(0, 0, kShadowDepth, kShadowDepth).intersects(area))
                continue;
            // The hook is called once for each cell actually painted, just before it is drawn.
            if (m_cellPaintHook)
                m_cellPaintHook(i);
            paintCell(p, i, cell, current);
        }
    }

    const int count = m_list.count();
    // Valid marker positions are 0..count; count, meaning the end, only when there are pages.
    if (m_marker >= 0 && (m_marker < count || (m_marker == count && count > 0))) {
        // The line marks the top edge of the cell the pages will be put in front of; for
        // the end of the document it goes into the gap below the last cell.
        int x = imageX(m_marker);
        int y = imageY(m_marker);
        if (m_marker == count) {
            x = imageX(count - 1);
            // For the end position the line sits halfway into the border gap below the last cell.
            y = imageY(count - 1) + ThumbHeight + VertBorder / 2;
        }
        x -= horizontalScrollBar()->value();
        y -= viewY();
        p.setPen(QPen(kSelectionColor, 2));
        p.drawLine(x + kMarkerInset, y, x + ThumbWidth - kMarkerInset, y);
    }
}

void ThumbnailStrip::paintCell(QPainter &p, int index, const QRect &cell, int current)
{
    // Soft shadow: layers of fading dark grey below and right of the cell.
    for (int k = kShadowDepth; k >= 1; --k)
        p.fillRect(cell.translated(k, k), QColor(0, 0, 0, 18 + 10 * (kShadowDepth - k)));

    const bool selected = m_list.isSelected(index);
    p.fillRect(cell, selected ? palette().color(QPalette::Button) : kCellColor);

    const QFontMetrics metrics(font());
    const int textHeight = metrics.height();
    // The text line sits at the bottom of the cell inside the frame margins, and the picture fills
    // the space from UpperGap down to the text.
    const QRect textRect(cell.x() + SelectionWidth, cell.y() + ThumbHeight - BottomGap - textHeight,
                         ThumbWidth - 2 * SelectionWidth, textHeight);
    const QRect imageArea(cell.x() + SelectionWidth, cell.y() + UpperGap, ThumbWidth - 2 * SelectionWidth,
                          textRect.top() - cell.y() - UpperGap);

    QImage thumb;
    // A thumbnail that throws leaves the cell without a picture.
    try {
        thumb = m_list.thumbnail(index);
    } catch (const std::exception &) {
        // An unreadable page shows an empty cell; the error surfaces when the page is used.
    }
    if (!thumb.isNull() && imageArea.height() > 0) {
        QSize size = thumb.size();
        // Thumbnails are only ever scaled down, keeping their aspect ratio and never below 1 × 1,
        // then centred in the picture area.
        if (size.width() > imageArea.width() || size.height() > imageArea.height())
            size = size.scaled(imageArea.size(), Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
        const QRect target(imageArea.x() + (imageArea.width() - size.width()) / 2,
                           imageArea.y() + (imageArea.height() - size.height()) / 2, size.width(),
                           size.height());
        p.drawImage(target, thumb);
    }

    p.setPen(palette().color(QPalette::Text));
    const QString info = m_list.infoText(index);
    if (!info.isEmpty()) {
        const QString shown = metrics.elidedText(info, Qt::ElideRight, imageArea.width());
        // The info label's light backing is 4 pixels wider than its text and sits at the top of
        // the picture area.
        const int w = metrics.horizontalAdvance(shown) + 4;
        const QRect back(imageArea.x() + (imageArea.width() - w) / 2, imageArea.y(), w, textHeight);
        p.fillRect(back, QColor(255, 255, 255, 170));
        p.drawText(back, Qt::AlignCenter, shown);
    }
    const QString bottom = m_list.bottomText(index);
    if (!bottom.isEmpty())
        p.drawText(textRect, Qt::AlignHCenter | Qt::AlignVCenter,
                   metrics.elidedText(bottom, Qt::ElideRight, textRect.width()));

    if (m_list.hasBlankMark(index)) {
        // A page called blank: a red band across the top of its picture, named.
        const QRect band(imageArea.x(), imageArea.y() + textHeight, imageArea.width(), textHeight + 2);
        p.fillRect(band, QColor(200, 30, 30, 210));
        p.setPen(Qt::white);
        p.drawText(band, Qt::AlignCenter, QStringLiteral("空白页"));
        p.setPen(palette().color(QPalette::Text));
    }

    // The current page gets a thick red frame, inset by half the pen width so it stays inside the
    // cell. Other selected pages get a thin pink frame.
    if (index == current) {
        QPen pen(kSelectionColor, SelectionWidth);
        pen.setJoinStyle(Qt::MiterJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(cell).adjusted(SelectionWidth / 2.0, SelectionWidth / 2.0, -SelectionWidth / 2.0,
                                         -SelectionWidth / 2.0));
    } else if (selected) {
        QPen pen(kOtherSelectedColor, 2);
        pen.setJoinStyle(Qt::MiterJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(cell).adjusted(1, 1, -1, -1));
    }
}

// --- dragging pages ---

void ThumbnailStrip::setInsertMarker(int index)
{
    // Repaints only when the marker actually moves.
    if (m_marker == index)
        return;
    m_marker = index;
    viewport()->update();
}

QString ThumbnailStrip::dragMimeType()
{
    return QStringLiteral("application/x-digitizer-pages");
}

QMimeData *ThumbnailStrip::makeDragData() const
{
    auto *mime = new QMimeData;
    mime->setData(dragMimeType(), m_dragToken);
    return mime;
}

int ThumbnailStrip::autoScrollInterval() const
{
    return m_autoScroll.interval();
}

bool ThumbnailStrip::autoScrollStep(const QPoint &pos)
{
    QScrollBar *bar = verticalScrollBar();
    int delta = 0;
    // The scroll bar is part of the strip: the pointer over it scrolls too.
    const int x = viewport()->mapTo(this, pos).x();
    // The pointer's x is taken in strip coordinates so the scroll bar counts. The top zone is 24
    // pixels and the bottom zone 25, and auto-scrolling happens only when the view can scroll.
    if (bar->maximum() > 0 && x >= 0 && x < width()) {
        if (pos.y() <= kAutoScrollTopZone)
            delta = -kAutoScrollStep;
        else if (pos.y() > viewport()->height() - kAutoScrollBottomZone)
            delta = kAutoScrollStep;
    }
    // Leaving the edge zones resets the acceleration.
    if (delta == 0) {
        m_autoScrollSteps = 0;
        m_autoScroll.setInterval(kAutoScrollPeriod);
        return false;
    }
    bar->setValue(bar->value() + delta);
    ++m_autoScrollSteps;
    // Every fifth step cuts the period by a quarter, up to step 50: 250, 188, 141, 106, 80, 60,
    // 45, 34, 26, 20, 15 ms.
    if (m_autoScrollSteps % 5 == 0 && m_autoScrollSteps <= kAutoScrollMaxSteps)
        m_autoScroll.setInterval(qRound(m_autoScroll.interval() * 0.75));
    return true;
}

void ThumbnailStrip::onAutoScrollTimer()
{
    // A tick after the drag has ended stops the timer.
    if (!m_dragging) {
        m_autoScroll.stop();
        return;
    }
    autoScrollStep(viewport()->mapFromGlobal(QCursor::pos()));
}

void ThumbnailStrip::beginDrag()
{
    if (m_dragging)
        return;
    m_dragging = true;
    // Turning mouse selection off drops a deferred press, so the release after a drag leaves the
    // selection as it was.
    setMouseInteractSelect(false);
    m_autoScrollSteps = 0;
    m_autoScroll.setInterval(kAutoScrollPeriod);
    m_autoScroll.start();

    auto *drag = new QDrag(this);
    drag->setMimeData(makeDragData());
    // exec blocks in a nested event loop; a drop on this strip emits moveSelectedRequested before
    // exec returns.
    drag->exec(Qt::MoveAction);

    // Cleans up only if nothing else ended the drag during exec.
    if (m_dragging)
        endDrag();
}

void ThumbnailStrip::endDrag()
{
    m_dragging = false;
    m_autoScroll.stop();
    m_autoScroll.setInterval(kAutoScrollPeriod);
    m_autoScrollSteps = 0;
    setInsertMarker(-1);
    setMouseInteractSelect(true);
}

bool ThumbnailStrip::movesPages() const
{
    // Dragging and dropping pages depend entirely on whether a receiver is connected to the move
    // signal.
    return isSignalConnected(QMetaMethod::fromSignal(&ThumbnailStrip::moveSelectedRequested));
}

bool ThumbnailStrip::isOwnDrag(const QDropEvent *event) const
{
    // Pages dragged from another strip (another window, another running program) would
    // move this strip's selected pages: only this strip's own drags are taken.
    return event->mimeData() && event->mimeData()->data(dragMimeType()) == m_dragToken;
}

void ThumbnailStrip::dragEnterEvent(QDragEnterEvent *event)
{
    // Only this strip's drags of pages; other drags (files, text, other strips) are refused.
    if (isOwnDrag(event))
        event->acceptProposedAction();
    else
        event->ignore();
}

void ThumbnailStrip::dragMoveEvent(QDragMoveEvent *event)
{
    // As with any control that handles drag-over, the drop is accepted unless the
    // receiver refuses it.
    if (!isOwnDrag(event) || !movesPages()) {
        // Ignoring the move refuses the drop at this position.
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    const QPoint pos = event->position().toPoint();
    // The line follows the pointer, repainting only when the insertion slot changes.
    setInsertMarker(insertingPoint(pos.x(), pos.y()));
}

void ThumbnailStrip::dropEvent(QDropEvent *event)
{
    if (!isOwnDrag(event) || !movesPages()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    const QPoint pos = event->position().toPoint();
    // The receiver moves the selected pages; endDrag clears the marker once exec returns.
    emit moveSelectedRequested(insertingPoint(pos.x(), pos.y()));
}

void ThumbnailStrip::contextMenuEvent(QContextMenuEvent *event)
{
    if (!m_interactive) {
        event->ignore();
        return;
    }
    // As on the desktop: a page outside the selection becomes the selection; on a selected
    // page the selection stays as it is.
    const int index = event->reason() == QContextMenuEvent::Mouse ? indexAt(event->pos()) : -1;
    if (index >= 0 && !m_list.isSelected(index))
        userGesture([this, index] { m_list.userSelect(index); });
    event->accept();
    // The menu is requested even over empty space, at the event's global position.
    emit pageMenuRequested(event->globalPos());
}

} // namespace dz

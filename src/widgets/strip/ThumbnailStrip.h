#pragma once
// The vertical strip of page thumbnails beside the page view. It shows a PageList and
// turns the operator's clicks and keys into the list's selection gestures; the list owns
// every page and the selection, the strip owns only geometry and scrolling.
//
// One column of cells of ThumbWidth x ThumbHeight pixels, HorizBorder / VertBorder apart.
// Cell i's top-left corner in content coordinates is (imageX(i), imageY(i)); the visible
// area starts viewY() pixels down the content. Only the cells inside the visible area are
// painted, so a long document paints as fast as a short one.
#include <QAbstractScrollArea>
#include <QColor>
#include <QTimer>
#include <QUuid>
#include <functional>

class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QMimeData;
class QPainter;

namespace dz
{

class PageList;

class ThumbnailStrip : public QAbstractScrollArea
{
    Q_OBJECT
  public:
    static constexpr int ThumbWidth = 100;
    static constexpr int ThumbHeight = 110;
    static constexpr int HorizBorder = 4;
    static constexpr int VertBorder = 10;
    static constexpr int UpperGap = 6;
    static constexpr int BottomGap = 6;
    static constexpr int TextMargin = 0;
    static constexpr int GridWidth = 1;
    static constexpr int SelectionWidth = 4;
    static constexpr int RowHeight = ThumbHeight + VertBorder;
    static constexpr int ColumnWidth = ThumbWidth + HorizBorder;

    // Change codes passed with viewChanged().
    enum ViewChange { ScrolledView = 0, NavigatedView = 1 };

    explicit ThumbnailStrip(PageList &list, QWidget *parent = nullptr);
    ~ThumbnailStrip() override;

    PageList &pageList() const { return m_list; }

    // --- geometry (content coordinates) ---
    int imageX(int index) const; // 0 for an index that is not a page
    int imageY(int index) const; // 0 for an index that is not a page
    int viewY() const;           // vertical scroll offset
    void setViewY(int y);        // scrolls programmatically (clamped), no viewChanged()
    int contentHeight() const;
    // The index pages dropped at viewport point (x, y) would take: the cell row under the
    // point, one more right of the column, never more than the page count.
    int insertingPoint(int x, int y) const;
    // The page whose cell is under a viewport point, or -1.
    int indexAt(const QPoint &viewportPos) const;
    // Cell of page `index` in viewport coordinates (empty for a non-page index).
    QRect cellRect(int index) const;
    // Pages whose cells intersect the visible area: first..last, or (-1, -1) for none.
    std::pair<int, int> visibleRange() const;
    // Number of rows that fit completely into the visible area (at least 1).
    int fullyVisibleRows() const;

    // Scrolls so that the current page's cell is in the middle, as far as the range allows.
    void centerSelected();
    // Scrolls the least amount that shows cell `index` completely.
    void ensureVisible(int index);

    // --- interaction ---
    // Clicks select pages while on (the default); off during a drag of pages.
    void setMouseInteractSelect(bool on);
    bool mouseInteractSelect() const { return m_mouseSelect; }
    // Off while the program is busy: scrolling still works, selection gestures are ignored.
    void setInteractive(bool on);
    bool isInteractive() const { return m_interactive; }

    // --- dragging pages ---
    // Draws the red insertion line at the top edge of cell `index`, or below the last cell
    // for index = page count (-1: none). A change of the page layout removes it.
    void setInsertMarker(int index);
    int insertMarker() const { return m_marker; }
    // Starts a drag of the selected pages from the strip: marks the strip as dragging,
    // turns click selection off, starts the automatic scrolling near its upper and lower
    // edges and runs the drag until it is dropped or cancelled; then ends it. A movement
    // with the left button held starts it when something takes moveSelectedRequested.
    // Over the strip the insertion line shows where the pages would go; a drop of this
    // strip's own drag raises moveSelectedRequested.
    void beginDrag();
    // Ends the dragging mark and the automatic scrolling, removes the insertion line and
    // turns click selection back on.
    void endDrag();
    bool isDragging() const { return m_dragging; }
    // The data type a drag of pages carries. Its data identifies the strip that started the
    // drag: a strip takes only its own drags, never one from another strip or program.
    static QString dragMimeType();
    // The data of a drag of this strip's selected pages (the caller owns it).
    QMimeData *makeDragData() const;
    // Current period of the automatic scrolling timer in ms (250 at rest).
    int autoScrollInterval() const;
    // One tick of the automatic scrolling, for the pointer at viewport point `pos`.
    // Returns true when it scrolled.
    bool autoScrollStep(const QPoint &pos);

    // Test hook: called with the index of every cell a paint draws.
    void setCellPaintHook(std::function<void(int)> hook) { m_cellPaintHook = std::move(hook); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  signals:
    // Mouse movement over the strip (viewport coordinates), with the buttons held.
    // The visible part moved: scrolled by the operator (ScrolledView) or brought the
    // current page into view after a navigation key (NavigatedView).
    void viewChanged(int code);
    void mouseMoved(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, const QPoint &pos);
    // The selected pages were dropped before page `insertAt` (the page count: after the
    // last page); the receiver moves them there.
    void moveSelectedRequested(int insertAt);
    // The right button (or the menu key) asked for the pages' menu at `globalPos`, after a
    // page under the pointer that was not selected became the selection.
    void pageMenuRequested(const QPoint &globalPos);

  protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

  private:
    void onLayoutChanged();
    void onSelectionChanged();
    void onThumbnailChanged(int index);
    void updateScrollBars();
    void followCurrentPage();
    void scrollProgrammatically(int y);
    void afterUserSelection();
    void userGesture(const std::function<void()> &gesture);
    void paintCell(QPainter &p, int index, const QRect &cell, int current);
    void rebuildBackground();
    void onAutoScrollTimer();
    bool isOwnDrag(const QDropEvent *event) const;
    // Whether a drop would be taken: someone moves the pages it asks for.
    bool movesPages() const;

    PageList &m_list;
    bool m_mouseSelect = true;
    bool m_interactive = true;
    bool m_programmaticScroll = false;
    qint64 m_pendingPress = -1; // page uid of a plain press inside a multi-selection, decided on release
    quint64 m_shownCurrent = 0; // current page the strip last brought into view
    int m_marker = -1;
    bool m_dragging = false;
    int m_autoScrollSteps = 0;
    QTimer m_autoScroll;
    QPixmap m_background;
    const QByteArray m_dragToken = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    std::function<void(int)> m_cellPaintHook;
};

} // namespace dz

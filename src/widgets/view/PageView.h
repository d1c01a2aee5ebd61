#pragma once
// The large page view: shows the working copy of the current page at a zoom in per cent,
// pans, draws a rectangular selection on it and zooms by clicks and the mouse wheel. The
// working copy (pixels, decoding, selection) is a WorkingCopy the view owns and follows;
// the image and selection functions here are its, for the view's users.
// User-interface thread only.
#include "core/editing/WorkingCopy.h"
#include "core/view/PageRenderer.h"
#include "core/view/ZoomMath.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QTimer>

#include <functional>

namespace dz
{

class PageView : public QAbstractScrollArea
{
    Q_OBJECT
  public:
    explicit PageView(QWidget *parent = nullptr);
    ~PageView() override;

    // The colour outside the page (under the chessboard) and of a blanked image.
    static QColor background() { return WorkingCopy::background(); }

    // The working copy the view shows; the corrections work on it.
    WorkingCopy &workingCopy() { return m_copy; }
    const WorkingCopy &workingCopy() const { return m_copy; }

    // --- image -------------------------------------------------------------------------
    // Takes a copy of img as the working copy: 1-bit stays 1-bit, everything else becomes
    // 24-bit RGB. Removes the selection and repaints; the zoom stays.
    void assign(const QImage &img) { m_copy.assign(img); }
    // Like assign(), for a page of `size` whose pixels are still to be decoded: the view
    // lays out for that size (so the fits and the zoom can be applied) and paints white
    // until startLoading() gives a preview.
    void assignLoading(QSize size) { m_copy.assignLoading(size); }
    // Paints `preview` (a reduced copy of the page being assigned) and has `load` (which
    // gives the pixels; it may throw dz::Error) run on a thread of the view's own. The
    // pixels take the preview's place when they arrive; image() waits for them.
    void startLoading(const QImage &preview, std::function<QImage()> load)
    {
        m_copy.startLoading(preview, std::move(load));
    }
    // Whether the view paints a preview while the page's pixels are being decoded.
    bool isLoading() const { return m_copy.isLoading(); }
    // Waits for the decoding still running or queued, if any, and forgets it. For the owner
    // of what the decoding reads, before it goes.
    void cancelLoading() { m_copy.cancelLoading(); }
    // The working copy; waits for a page being decoded (assignLoading) and throws
    // dz::Error when its decoding failed.
    const QImage &image() const { return m_copy.image(); }
    // Replaces the working copy after an edit (same conversion as Assign). The selection is
    // kept, limited to the new image, and dropped when nothing of it is left.
    void setImage(const QImage &img) { m_copy.setImage(img); }
    // Replaces the working copy by `turned`, which is the present one turned by
    // `quarterTurns` × 90 degrees (positive: counter-clockwise); the reduced copies the
    // painting uses are turned rather than made again. The selection is removed.
    void setImageTurned(const QImage &turned, int quarterTurns)
    {
        m_copy.setImageTurned(turned, quarterTurns);
    }
    // Counts the edits that gave the working copy other pixels (setImage, setImageTurned,
    // blank); an edit that leaves every pixel as it was, and assign(), do not count. Two
    // readings tell whether the page shown has changed between them.
    quint64 editCount() const { return m_copy.editCount(); }
    // Narrower than 2 pixels and lower than 2 pixels.
    bool isEmpty() const { return m_copy.isEmpty(); }
    // 1 × 1 pixel in the present pixel format, white; removes the selection; repaints.
    void blank() { m_copy.blank(); }
    // Repaints.
    void refresh();

    // --- zoom --------------------------------------------------------------------------
    double zoom() const { return m_zoom; }
    // Keeps the image point at the centre of the view in place; zero or less is ignored.
    void setZoom(double zoom);
    // Sets the zoom so that `imagePoint` ends up under the client point `clientPoint`.
    void setZoomAt(double zoom, QPointF imagePoint, QPointF clientPoint);
    // The three fits; an empty view is left alone. Margins: none; the view has no frame.
    // Fit uses the whole client area without scroll bars; FitToWidth and FitToHeight compute
    // twice, the second time with the client area the first zoom leaves. A fitted page is
    // shown from its top-left corner.
    void fit();
    void fitToWidth();
    void fitToHeight();

    // --- painting lock -----------------------------------------------------------------
    // A counter: nothing is painted while it is above zero; the view repaints once when it
    // returns to zero.
    void lockPaint();
    void unlockPaint();
    int paintLockCount() const { return m_paintLock; }

    // --- mouse -------------------------------------------------------------------------
    MouseInteractItems mouseInteract() const { return m_interact; }
    // Applies the set with the pan/select exclusion (see normalizeMouseInteract).
    void setMouseInteract(MouseInteractItems items);

    // --- selection (image coordinates) ---------------------------------------------------
    void deselect() { m_copy.deselect(); }
    bool hasSelection() const { return m_copy.hasSelection(); }
    // x, y, width, height of the selection; the whole image when nothing is selected.
    QRect selectedRect() const { return m_copy.selectedRect(); }
    // Replaces the selection by the rectangle with corners (x1, y1) and (x2, y2), limited to
    // the image; (0, 0)-(width, height) selects all. An empty rectangle removes it.
    void select(int x1, int y1, int x2, int y2) { m_copy.select(x1, y1, x2, y2); }

    // --- geometry ------------------------------------------------------------------------
    // Image coordinates of a client (viewport) point and back.
    QPointF clientToImage(QPointF p) const;
    QPointF imageToClient(QPointF p) const;
    // Where the whole page lies in client coordinates.
    QRectF pageRectInClient() const;
    // The present scroll offset in screen pixels of the zoomed page.
    // (Limited to the int range; only zooms far beyond any use exceed it.)
    QPoint scrollOffset() const;
    void setScrollOffset(qint64 x, qint64 y);
    // The client area without scroll bars and the room the bars take.
    QSize areaWithoutBars() const;
    ScrollBarExtents barExtents() const;

  Q_SIGNALS:
    // The selection was made, moved, resized or removed.
    void selectionChanged();

  protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

  private:
    enum class Drag { None, Pending, Pan, NewSelection, MoveSelection, ResizeSelection };
    // Edges a grip moves: bit 0 left, 1 top, 2 right, 3 bottom.
    enum Edge : unsigned { Left = 1, Top = 2, Right = 4, Bottom = 8 };

    // The working copy's pixels or selection changed.
    void copyChanged(WorkingCopy::Change change, int quarterTurns);
    void copySelectionChanged();
    void relayout();
    void syncScrollBars();
    // How far the page scrolls at the present zoom and layout (0 where it fits).
    qint64 scrollRangeX() const;
    qint64 scrollRangeY() const;
    void requestRepaint();
    void requestRepaint(const QRect &clientRect);
    QRect selectionInClient() const;
    unsigned gripAt(QPoint clientPos) const;
    void updateCursor(QPoint clientPos);
    void dragTo(QPoint clientPos);
    void autoScrollStep();
    void setSelectionRect(const QRect &r);
    void updateAntsTimer();

    // The page's size, also while its pixels are being decoded.
    QSize pageSize() const { return m_copy.size(); }

    WorkingCopy m_copy;
    PageRenderer m_renderer;
    double m_zoom = 100;
    qint64 m_offX = 0; // scroll offset in zoomed-page pixels
    qint64 m_offY = 0;
    ViewportLayout m_layout;
    bool m_inLayout = false;
    bool m_syncingBars = false;
    double m_barUnitX = 1; // zoomed-page pixels per scroll-bar step (above 1 only for huge pages)
    double m_barUnitY = 1;
    int m_paintLock = 0;

    MouseInteractItems m_interact = miScroll;
    Drag m_drag = Drag::None;
    Qt::MouseButton m_pressButton = Qt::NoButton;
    QPoint m_pressPos;    // client coordinates
    QPointF m_pressImage; // image point under the press
    QPoint m_lastPos;     // latest pointer position during a drag
    qint64 m_pressOffX = 0;
    qint64 m_pressOffY = 0;
    QRect m_pressSelection; // the selection when the drag began
    unsigned m_gripEdges = 0;
    bool m_moved = false;
    int m_wheelAccum = 0;

    QTimer m_antsTimer;
    int m_antsPhase = 0;
    QTimer m_autoScroll;
};

} // namespace dz

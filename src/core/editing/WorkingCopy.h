#pragma once
// The working copy of the page being edited: its pixels (a large page's decoded off the
// user-interface thread while a reduced copy stands in), the count of the edits that changed
// them and the rectangular selection on them. The page view shows it and sets its selection;
// the corrections read and replace its pixels, so they need no view. 1-bit pixels stay 1-bit,
// all others become 24-bit RGB. User-interface thread only.
#include <QColor>
#include <QImage>
#include <QObject>
#include <QRect>
#include <QThreadPool>

#include <functional>
#include <memory>

namespace dz
{

class WorkingCopy : public QObject
{
    Q_OBJECT
  public:
    // What replaced the pixels, so that whoever shows them knows what to redo.
    enum class Change {
        Assigned, // another page (or a blank one): shown from its top-left corner
        Loading,  // a page whose pixels are still to be decoded: size() is known
        Preview,  // the reduced copy shown while decoding arrived (preview())
        Loaded,   // the decoded pixels took the preview's place, or the decoding was dropped
        Edited,   // an edit replaced the pixels
        Turned,   // the pixels were turned by quarter turns
    };
    Q_ENUM(Change)

    explicit WorkingCopy(QObject *parent = nullptr);
    ~WorkingCopy() override;

    // The colour of a blanked or whitened page.
    static QColor background() { return Qt::white; }

    // Takes a copy of img; removes the selection.
    void assign(const QImage &img);
    // Like assign(), for a page of `size` whose pixels are still to be decoded.
    void assignLoading(QSize size);
    // Keeps `preview` (a reduced copy of the page being assigned) and has `load` (which
    // gives the pixels; it may throw dz::Error) run on a thread of its own. The pixels take
    // the preview's place when they arrive; image() waits for them.
    void startLoading(const QImage &preview, std::function<QImage()> load);
    bool isLoading() const { return m_loading != nullptr; }
    // Waits for the decoding still running or queued, if any, and forgets it. For the owner
    // of what the decoding reads, before it goes.
    void cancelLoading();
    // The pixels; waits for a page being decoded and throws dz::Error when that failed.
    const QImage &image() const;
    // The reduced copy that stands in while the pixels are decoded (white before it comes).
    const QImage &preview() const { return m_preview; }
    // The page's size, also while its pixels are being decoded.
    QSize size() const;
    // Narrower than 2 pixels and lower than 2 pixels.
    bool isEmpty() const;

    // Replaces the pixels after an edit. The selection is kept, limited to the new image,
    // and dropped when nothing of it is left.
    void setImage(const QImage &img);
    // Replaces the pixels by `turned`, the present ones turned by `quarterTurns` × 90
    // degrees (positive: counter-clockwise). The selection is removed.
    void setImageTurned(const QImage &turned, int quarterTurns);
    // 1 × 1 pixel in the present pixel format, white; removes the selection.
    void blank();
    // Counts the edits that gave the copy other pixels (setImage, setImageTurned, blank);
    // an edit that leaves every pixel as it was, and assign(), do not count. Two readings
    // tell whether the page has changed between them.
    quint64 editCount() const { return m_editCount; }

    // --- selection (image coordinates) ---------------------------------------------------
    bool hasSelection() const { return m_hasSelection; }
    // x, y, width, height of the selection; the whole image when nothing is selected.
    QRect selectedRect() const;
    // Replaces the selection by the rectangle with corners (x1, y1) and (x2, y2), limited to
    // the image; (0, 0)-(width, height) selects all. An empty rectangle removes it.
    void select(int x1, int y1, int x2, int y2);
    void deselect();
    // Sets the selection without announcing it, for a drag that announces it when it ends;
    // false when nothing changed. An empty rectangle removes it.
    bool setSelection(const QRect &r);
    // Announces the selection setSelection() made.
    void selectionDone() { Q_EMIT selectionChanged(); }

  Q_SIGNALS:
    // The pixels were replaced; `quarterTurns` only for Change::Turned.
    void changed(dz::WorkingCopy::Change change, int quarterTurns);
    // The selection was made, moved, resized or removed.
    void selectionChanged();

  private:
    struct Loading;
    void takeImage(const QImage &img);
    void startDecoding(const std::shared_ptr<Loading> &loading);
    void loadingDone(const std::shared_ptr<Loading> &loading);
    void finishLoading();

    QImage m_image;
    QImage m_preview;
    quint64 m_editCount = 0;
    std::shared_ptr<Loading> m_loading;
    QSize m_loadingSize;
    QThreadPool m_loader;
    bool m_hasSelection = false;
    QRect m_selection; // right/bottom exclusive through width/height
};

} // namespace dz

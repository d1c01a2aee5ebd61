#pragma once
// Draws a page image at any scale without ever rescaling the whole page per frame.
//
// At half size and below the page is drawn from reduced copies (factor 2, 4, 8, ... of the
// page), each made once with an area filter on first use and kept until the image changes;
// a frame well between two sizes blends the copies on either side. Only the visible part is
// converted and resampled for a frame, so a frame costs about the same on a 1 × 1 page and
// on a 20000 × 20000 page. A black-and-white page is reduced to grey levels, so text stays
// readable when shrunk.
#include <QImage>
#include <QRectF>
#include <utility>
#include <vector>

namespace cv
{
class Mat;
}

class QPainter;

namespace dz
{

class PageRenderer
{
  public:
    // Takes a shallow copy of the image (QImage shares its pixels). Drops reduced copies.
    void setImage(const QImage &img);
    // Takes `img`, which is the present image turned by `quarterTurns` × 90 degrees (positive:
    // counter-clockwise), and turns the reduced copies a frame at `scale` draws from instead
    // of making them again; other copies are dropped (made again when a zoom needs them).
    void setImageTurned(const QImage &img, int quarterTurns, double scale);
    const QImage &image() const { return m_image; }
    // Paints `preview`, a reduced copy of the page, scaled to the page's rectangle until
    // setImage() gives the page itself. Drops the image and the reduced copies.
    void setPreview(const QImage &preview);
    bool showsPreview() const { return m_image.isNull() && !m_preview.isNull(); }

    // Paints the part of the page that lies in `clip`; `pageRect` is where the whole page lies
    // on the paint device (its width over the image width is the scale).
    void paint(QPainter &painter, const QRectF &pageRect, const QRect &clip);

    // Index of the reduced copy used at `scale` (1 = full size): the largest k with
    // 2^k <= 1/scale, and 0 for the page itself.
    int levelFor(double scale) const;
    // Makes the reduced copies a frame at `scale` draws from, where they do not exist yet.
    void prepare(double scale);
    // Number of reduced copies held at present (for tests and measurements).
    int cachedLevels() const;

    // Area-filtered reduction by an integer factor to ceil(w / factor) × ceil(h / factor);
    // partial blocks at the right and bottom edge are padded with white. Format_Mono becomes
    // Format_Grayscale8 (bit 0 black, 1 white), Grayscale8 stays, the rest becomes RGB888.
    static QImage reduce(const QImage &src, int factor);

  private:
    struct Level {
        QImage image;
        double scaleX = 1; // level pixels per page pixel
        double scaleY = 1;
    };
    const Level &level(int k);
    bool paintLevel(QPainter &painter, int k, const QRectF &pageRect, const QRectF &visible,
                    const QRect &clip);
    // The levels a frame at `scale` draws from: the first, and the second blended in
    // (-1 when none is).
    std::pair<int, int> levelsFor(double scale) const;
    // Level k resampled for the device pixels `device` of the `visible` part of a page drawn
    // at `pageRect` below full size (8-bit grey or RGB; empty when nothing of it is visible);
    // false when the level cannot be made.
    bool sampleLevel(int k, const QRectF &pageRect, const QRectF &visible, const QRect &device,
                     cv::Mat &sampled);

    QImage m_image;
    QImage m_preview;
    QImage m_previewScaled;      // the preview at the size it was last painted, Format_RGB32
    std::vector<Level> m_levels; // index k: reduction by 2^k; null image = not made yet
};

} // namespace dz

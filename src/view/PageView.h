/*
 * Holds a page image and a zoom value. IsEmpty counts an image as empty only when it is under 2
 * pixels in both directions, so both a null image and the 1×1 white Blank image are empty. setZoom
 * ignores values that are not positive, and the zoom starts at 100.
 */
#pragma once
// Placeholder until the page view lands.
#include <QImage>
#include <QWidget>

namespace dz {
class PageView : public QWidget {
    Q_OBJECT
public:
    explicit PageView(QWidget *parent = nullptr) : QWidget(parent) {}
    void Assign(const QImage &img) { m_image = img; }
    const QImage &image() const { return m_image; }
    void setImage(const QImage &img) { m_image = img; }
    bool IsEmpty() const { return m_image.width() < 2 && m_image.height() < 2; }
    void Blank() { m_image = QImage(1, 1, QImage::Format_RGB888); m_image.fill(Qt::white); }
    double Zoom() const { return m_zoom; }
    void setZoom(double z) { if (z > 0) m_zoom = z; }
    void Fit() {}
    void FitToWidth() {}
    void FitToHeight() {}
    void LockPaint() {}
    void UnLockPaint() {}
private:
    QImage m_image;
    double m_zoom = 100;
};
}

/*
 * Sets up a horizontal zoom slider running from 1 to 300 and starting at 100. After the base class
 * has handled a left-button release or a navigation-key release, it emits movementEnded.
 */
#include "widgets/controls/ZoomSlider.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace dz
{

ZoomSlider::ZoomSlider(QWidget *parent) : QSlider(Qt::Horizontal, parent)
{
    setRange(1, 300);
    setValue(100);
    setSingleStep(1);
    setPageStep(2);
    setTickPosition(QSlider::NoTicks);
    setTracking(true);
}

void ZoomSlider::mouseReleaseEvent(QMouseEvent *event)
{
    QSlider::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton)
        emit movementEnded();
}

void ZoomSlider::keyReleaseEvent(QKeyEvent *event)
{
    QSlider::keyReleaseEvent(event);
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        // Holding a key down sends repeated releases; skipping the auto-repeated ones gives a
        // single movementEnded when the key is finally let go.
        if (!event->isAutoRepeat())
            emit movementEnded();
        break;
    default:
        break;
    }
}

} // namespace dz

#pragma once
// The zoom slider. Besides value changes it reports the end of every movement by the
// operator (mouse release, key release), also when the position did not change.
#include <QSlider>

namespace dz
{

class ZoomSlider : public QSlider
{
    Q_OBJECT
  public:
    explicit ZoomSlider(QWidget *parent = nullptr);

  signals:
    void movementEnded();

  protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
};

} // namespace dz

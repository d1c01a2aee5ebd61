#pragma once
// A setting of an effect page: a slider with a spin box beside it, both showing the same
// value. Whole numbers, or decimals with a fixed number of places (the slider then counts
// in steps of the last place). valueChanged is emitted once per change, whichever of the
// two the operator used. User-interface thread only.
#include <QWidget>

class QDoubleSpinBox;
class QSlider;

namespace dz
{

class NumberControl : public QWidget
{
    Q_OBJECT
  public:
    NumberControl(double minimum, double maximum, int decimals, QWidget *parent = nullptr);

    double value() const;
    int intValue() const;
    // Brought into the range and rounded to the places shown.
    void setValue(double value);
    void setRange(double minimum, double maximum);

    QSlider *slider() const { return m_slider; }
    QDoubleSpinBox *spinBox() const { return m_spin; }

  signals:
    void valueChanged(double value);

  private:
    void sliderMoved(int position);
    void spinChanged(double value);

    QSlider *m_slider;
    QDoubleSpinBox *m_spin;
    double m_unit; // value of one slider step
};

} // namespace dz

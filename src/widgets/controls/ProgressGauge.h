#pragma once
// The status bar's progress gauge: a percentage shown as a bar and as text.
#include <QWidget>

namespace dz
{

class ProgressGauge : public QWidget
{
    Q_OBJECT
  public:
    explicit ProgressGauge(QWidget *parent = nullptr);
    int percent() const { return m_percent; }
    // Holds an unsigned 16-bit number; anything outside 0..65535 throws dz::Error.
    // Repaints at once.
    void setPercent(int percent);

    static QColor barColor() { return QColor(0, 123, 247); }

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    int m_percent = 0;
};

} // namespace dz

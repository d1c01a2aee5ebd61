/*
 * Keeps a slider and a spin box on one value. The spin box holds the value, and the slider holds
 * it as a whole count of m_unit steps. Each side's change handler moves the other side with that
 * side's signals blocked, so the two never feed back into each other, and then emits valueChanged
 * once.
 */
#include "widgets/effects/NumberControl.h"

#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QSlider>
#include <algorithm>
#include <cmath>

namespace dz
{

// m_unit is 10^-decimals, so with 2 decimals one slider step is 0.01 and a range of 0 to 5 becomes
// slider positions 0 to 500.
NumberControl::NumberControl(double minimum, double maximum, int decimals, QWidget *parent)
    : QWidget(parent), m_slider(new QSlider(Qt::Horizontal, this)), m_spin(new QDoubleSpinBox(this)),
      m_unit(std::pow(10.0, -decimals))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_slider, 1);
    layout->addWidget(m_spin);
    m_spin->setDecimals(decimals);
    m_spin->setSingleStep(decimals > 0 ? 0.1 : 1.0);
    m_spin->setAlignment(Qt::AlignRight);
    m_spin->setMinimumWidth(72);
    m_slider->setTracking(true);
    setRange(minimum, maximum);
    connect(m_slider, &QSlider::valueChanged, this, &NumberControl::sliderMoved);
    connect(m_spin, &QDoubleSpinBox::valueChanged, this, &NumberControl::spinChanged);
}

double NumberControl::value() const
{
    return m_spin->value();
}

int NumberControl::intValue() const
{
    // Rounds half away from zero: 2.5 gives 3 and -2.5 gives -3.
    return int(std::lround(m_spin->value()));
}

void NumberControl::setValue(double value)
{
    m_spin->setValue(value);
}

void NumberControl::setRange(double minimum, double maximum)
{
    const QSignalBlocker spinBlock(m_spin);
    const QSignalBlocker sliderBlock(m_slider);
    m_spin->setRange(minimum, maximum);
    m_slider->setRange(int(std::lround(minimum / m_unit)), int(std::lround(maximum / m_unit)));
    const int span = m_slider->maximum() - m_slider->minimum();
    // The page step is a twentieth of the span, at least 1: a span of 500 gives 25, and a span of
    // 10 gives 10/20 = 0, raised to 1.
    m_slider->setPageStep(std::max(1, span / 20));
    // Both widgets are blocked, so a value that the new range clamps changes without any
    // valueChanged.
    m_slider->setValue(int(std::lround(m_spin->value() / m_unit)));
}

void NumberControl::sliderMoved(int position)
{
    {
        const QSignalBlocker block(m_spin);
        m_spin->setValue(position * m_unit);
    }
    // Emits the spin box's value rather than position * m_unit, so listeners get the number the
    // spin box shows after its own rounding.
    emit valueChanged(m_spin->value());
}

void NumberControl::spinChanged(double value)
{
    {
        const QSignalBlocker block(m_slider);
        // Blocked so that sliderMoved does not run and emit a second valueChanged for the same
        // change.
        m_slider->setValue(int(std::lround(value / m_unit)));
    }
    emit valueChanged(value);
}

} // namespace dz

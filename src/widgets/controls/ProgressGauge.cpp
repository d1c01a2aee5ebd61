/*
 * Stores a percentage and paints it as a bar over the button colour, with the number centred as
 * text.
 */
#include "widgets/controls/ProgressGauge.h"

#include "core/common/Error.h"

#include <QPainter>

namespace dz
{

ProgressGauge::ProgressGauge(QWidget *parent) : QWidget(parent)
{
    // paintEvent covers every pixel itself, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ProgressGauge::setPercent(int percent)
{
    if (percent < 0 || percent > 65535)
        throw Error(QStringLiteral("进度值超出范围（%1）").arg(percent));
    if (percent == m_percent)
        return;
    m_percent = percent;
    repaint();
}

void ProgressGauge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Button));
    // Only the bar is capped at 100: at 150 it fills the whole width while the text still reads
    // "150%", and at 40 on a 300-pixel gauge it is 120 pixels wide.
    const int shown = std::min(m_percent, 100);
    const int barWidth = int(qint64(width()) * shown / 100);
    if (barWidth > 0)
        p.fillRect(QRect(0, 0, barWidth, height()), barColor());
    p.setPen(palette().color(QPalette::WindowText));
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, QStringLiteral("%1%").arg(m_percent));
}

} // namespace dz

/*
 * Draws known words into a page image and reports where each word lands, so recognised text can be
 * checked against the truth. sampleLines supplies mixed Chinese and Latin words, and
 * renderTextPage lays them out and converts the page to the wanted format. withoutSpaces strips
 * white space, so texts can be compared however the engine split them.
 */
#include "support/TextPages.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include <cmath>

namespace dz::test
{

QList<QStringList> sampleLines()
{
    return {
        {QStringLiteral("合同编号"), QStringLiteral("HT2024"), QStringLiteral("0815")},
        {QStringLiteral("Contract"), QStringLiteral("number"), QStringLiteral("4711")},
        {QStringLiteral("扫描文档"), QStringLiteral("Invoice"), QStringLiteral("付款")},
    };
}

QImage renderTextPage(const QList<QStringList> &lines, int dpi, double pointSize, QImage::Format format,
                      QList<DrawnWord> *drawn, double widthInches, double turnDegrees)
{
    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    // The pixel size comes from the points at the page's dpi and is never below 4: 12 points at
    // 300 dpi gives 50 px.
    font.setPixelSize(std::max(4, int(std::lround(pointSize * dpi / 72.0))));
    const QFontMetrics metrics(font);
    const int margin = dpi / 3;
    // Each text line takes two font heights. The page height is two margins of a third of an inch
    // plus one such step per line.
    const int lineStep = metrics.height() * 2;
    const int width = int(std::lround(widthInches * dpi));
    const int height = margin * 2 + lineStep * int(lines.size());

    QImage page(width, height, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        QPainter painter(&page);
        // Antialiasing is off for Mono output, so the threshold conversion sees solid black edges.
        painter.setRenderHint(QPainter::TextAntialiasing, format != QImage::Format_Mono);
        painter.setFont(font);
        painter.setPen(Qt::black);
        if (turnDegrees != 0) {
            painter.translate(width / 2.0, height / 2.0);
            painter.rotate(turnDegrees);
            painter.translate(-width / 2.0, -height / 2.0);
        }
        // Words are separated by two space widths.
        const int space = metrics.horizontalAdvance(QLatin1Char(' ')) * 2;
        int baseline = margin + metrics.ascent();
        for (const QStringList &line : lines) {
            int x = margin;
            for (const QString &word : line) {
                painter.drawText(x, baseline, word);
                if (drawn)
                    drawn->append({word, metrics.tightBoundingRect(word).translated(x, baseline)});
                x += metrics.horizontalAdvance(word) + space;
            }
            baseline += lineStep;
        }
    }
    QImage out = format == QImage::Format_Mono
                     ? page.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither | Qt::MonoOnly)
                     : page.convertToFormat(format);
    // Resolution is stored in dots per metre: 300 dpi gives 300/0.0254 = 11811.
    const int dpm = int(std::lround(dpi / 0.0254));
    out.setDotsPerMeterX(dpm);
    out.setDotsPerMeterY(dpm);
    return out;
}

QString withoutSpaces(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        if (!c.isSpace())
            out.append(c);
    }
    return out;
}

} // namespace dz::test

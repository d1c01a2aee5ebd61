#pragma once
// Pages with known text for the text recognition tests: words drawn with a Chinese font at
// a given resolution and point size, and where each word's ink lies.
#include <QImage>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

namespace dz::test
{

struct DrawnWord {
    QString text;
    QRect box; // in the page's pixels
};

// A few lines of Chinese and English words (contract numbers among them).
QList<QStringList> sampleLines();

// A white page `widthInches` wide with `lines` drawn in black at `pointSize`, one text line
// every two line heights; `format` Mono, Grayscale8 or RGB32; the page records `dpi`.
// `turnDegrees` turns the drawn text about the page's centre (the boxes are then those of
// the unturned words). `drawn`, when given, receives every word.
QImage renderTextPage(const QList<QStringList> &lines, int dpi, double pointSize, QImage::Format format,
                      QList<DrawnWord> *drawn = nullptr, double widthInches = 4.5, double turnDegrees = 0);

// The text without any white space, to compare recognised Chinese text (which the engine
// may split into single characters) with the truth.
QString withoutSpaces(const QString &text);

} // namespace dz::test

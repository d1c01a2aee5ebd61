#pragma once
// The text recognised on one page: its words with their boxes, grouped into lines in
// reading order, and the same text as one PDF page of invisible text made by the
// recognition engine, ready to be laid over the page's picture when a PDF is written.
//
// Boxes are in the pixels of the page image that was recognised (imageSize), whatever
// size the engine read it at. A value type; any thread.
#include <QByteArray>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <optional>

namespace dz
{

struct RecognizedWord {
    QString text;
    QRect box;
    float confidence = 0; // 0..100, as the engine gives it
};

struct RecognizedLine {
    QRect box;
    QList<RecognizedWord> words;
};

struct PageText {
    QSize imageSize;
    QList<RecognizedLine> lines; // reading order
    // One page whose only content is the text in render mode 3 (invisible), its media box
    // the page's size at its resolution; empty when nothing was recognised.
    QByteArray textPdf;

    // The words of each line separated by blanks, the lines by newlines.
    QString plainText() const;

    // The form kept beside the page in the page store. parse() takes any bytes (a file
    // left by an earlier run may be cut or foreign) and gives nothing for what it cannot
    // read.
    QByteArray serialize() const;
    static std::optional<PageText> parse(const QByteArray &data);
};

} // namespace dz

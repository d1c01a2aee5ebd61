/*
 * Joins recognised words into plain text and turns a PageText into bytes and back. serialize
 * writes a magic number, a version, the image size, each line's box and words, then the text PDF.
 * parse reads the same fields in the same order, so the two must change together. parse returns
 * nothing on a stream error, a wrong magic or version, a count out of range, or bytes left over.
 */
#include "core/page/PageText.h"

#include <QDataStream>
#include <QIODevice>

namespace dz
{

namespace
{

constexpr quint32 kMagic = 0x445a5458; // "DZTX"
constexpr quint16 kVersion = 1;
// Far above any real page; a count beyond these marks foreign bytes.
constexpr qint32 kMaxLines = 100000;
constexpr qint32 kMaxWords = 100000;

} // namespace

QString PageText::plainText() const
{
    // A line without words gives an empty line, and a page without lines gives an empty string.
    QStringList out;
    out.reserve(lines.size());
    for (const RecognizedLine &line : lines) {
        QStringList words;
        words.reserve(line.words.size());
        for (const RecognizedWord &w : line.words)
            words.append(w.text);
        out.append(words.join(QLatin1Char(' ')));
    }
    return out.join(QLatin1Char('\n'));
}

QByteArray PageText::serialize() const
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    // The stream version is fixed, so the bytes do not depend on the Qt version that runs.
    out.setVersion(QDataStream::Qt_6_4);
    out << kMagic << kVersion << imageSize << qint32(lines.size());
    for (const RecognizedLine &line : lines) {
        out << line.box << qint32(line.words.size());
        for (const RecognizedWord &w : line.words)
            out << w.text << w.box << w.confidence;
    }
    out << textPdf;
    return data;
}

std::optional<PageText> PageText::parse(const QByteArray &data)
{
    QDataStream in(data);
    in.setVersion(QDataStream::Qt_6_4);
    quint32 magic = 0;
    quint16 version = 0;
    in >> magic >> version;
    // Empty or short input fails here, because the stream status is no longer Ok after reading
    // past the end.
    if (in.status() != QDataStream::Ok || magic != kMagic || version != kVersion)
        return std::nullopt;
    PageText text;
    qint32 lineCount = 0;
    in >> text.imageSize >> lineCount;
    // The count is checked before the loop, so bytes from another source cannot make it run past
    // the cap.
    if (in.status() != QDataStream::Ok || lineCount < 0 || lineCount > kMaxLines)
        return std::nullopt;
    for (qint32 i = 0; i < lineCount; ++i) {
        RecognizedLine line;
        qint32 wordCount = 0;
        in >> line.box >> wordCount;
        // Each line's word count is bounded the same way before its words are read.
        if (in.status() != QDataStream::Ok || wordCount < 0 || wordCount > kMaxWords)
            return std::nullopt;
        for (qint32 k = 0; k < wordCount; ++k) {
            RecognizedWord w;
            in >> w.text >> w.box >> w.confidence;
            if (in.status() != QDataStream::Ok)
                return std::nullopt;
            line.words.append(std::move(w));
        }
        text.lines.append(std::move(line));
    }
    in >> text.textPdf;
    // Bytes left after the text PDF mean the data is not exactly one record.
    if (in.status() != QDataStream::Ok || !in.atEnd())
        return std::nullopt;
    return text;
}

} // namespace dz

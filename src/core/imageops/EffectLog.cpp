/*
 * Splits comma-separated text into items and reads the quick-contrast settings from a log whose
 * first item is CONTRAST. learnContrastFromLog joins the log lines, hands them to splitCommaText
 * and reads items 1 and 3 through wholeNumber, which throws dz::Error for a missing or non-numeric
 * item.
 */
#include "core/imageops/EffectLog.h"

#include "core/common/Error.h"

namespace dz
{

namespace
{

// Every code unit at or below the space splits items as a comma does, so tabs and line breaks
// count too.
bool isSeparator(QChar c)
{
    return c.unicode() <= u' ';
}

int wholeNumber(const QStringList &items, int index)
{
    if (index >= items.size())
        throw Error(QStringLiteral("List index out of bounds (%1)").arg(index));
    bool ok = false;
    const int value = items.at(index).toInt(&ok);
    if (!ok)
        throw Error(QStringLiteral("'%1' is not a valid integer value").arg(items.at(index)));
    return value;
}

} // namespace

QStringList splitCommaText(const QString &text)
{
    QStringList items;
    const qsizetype n = text.size();
    qsizetype i = 0;
    auto skipBlanks = [&] {
        while (i < n && isSeparator(text[i]))
            ++i;
    };
    skipBlanks();
    while (i < n) {
        QString item;
        // A closing quote ends the item; text right after it starts a new item, so "a"b gives a
        // and b. An unclosed quote takes the rest of the text.
        if (text[i] == u'"') {
            ++i;
            while (i < n) {
                if (text[i] == u'"') {
                    if (i + 1 < n && text[i + 1] == u'"') {
                        item += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text[i++];
            }
        } else {
            while (i < n && text[i] != u',' && !isSeparator(text[i]))
                item += text[i++];
        }
        items.append(item);
        skipBlanks();
        // Runs of separators without a comma make one split, while two commas leave an empty item
        // between them: "a,,b" gives a, an empty item, b.
        if (i < n && text[i] == u',') {
            ++i;
            skipBlanks();
            if (i == n)
                items.append(QString()); // a comma at the end leaves an empty last item
        }
    }
    return items;
}

void learnContrastFromLog(const QStringList &log, int &contrast, int &brightness)
{
    // A log line "Contrast 20 Brightness -5" splits into four items, so contrast becomes 20 and
    // brightness -5.
    const QStringList items = splitCommaText(log.join(QLatin1Char('\n')));
    if (items.isEmpty() || items.first().toUpper() != QLatin1String("CONTRAST"))
        return;
    contrast = wholeNumber(items, 1);
    brightness = wholeNumber(items, 3);
}

} // namespace dz

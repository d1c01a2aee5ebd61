#pragma once
// Reading the effect dialog's log after the contrast dialog: the accepted contrast and
// brightness become the quick-contrast settings.
#include <QString>
#include <QStringList>

namespace dz
{

// Splits text as comma-separated text: items are separated by commas and by every
// character at or below the space; a double-quoted item may hold such characters (a
// doubled quote inside it stands for one).
QStringList splitCommaText(const QString &text);

// Reads the log lines (joined by line breaks, then split as comma-separated text): when
// the first item is "CONTRAST" (any case), `contrast` becomes item 1 read as a whole
// number, then `brightness` item 3; item 2 is not looked at. Otherwise nothing changes. A
// missing item throws "List index out of bounds (%d)", an item that is no whole number
// "'%s' is not a valid integer value"; a value read before the failure stays set.
void learnContrastFromLog(const QStringList &log, int &contrast, int &brightness);

} // namespace dz

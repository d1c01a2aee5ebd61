/*
 * Reads and edits a settings file line by line, keeping each line's own break so a rewrite gives
 * back every untouched byte. readString scans for the wanted section and returns the first
 * matching key's value. readInteger passes that value through parseInteger. writeString reads the
 * whole file and replaces the key's line, adds it to the section, or adds a new section at the
 * end. It then writes the result through QSaveFile and throws Error on any failure.
 */
#include "core/settings/IniFile.h"

#include "core/common/Error.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSaveFile>
#include <limits>

namespace dz
{

namespace
{

// Guards against reading a huge or endless file into memory: a settings file is small.
constexpr qint64 kMaxIniSize = 16 * 1024 * 1024;

// Keeping the line ending apart from the text lets a rewrite restore "\r\n", "\n" or a missing
// final break exactly.
struct Line {
    QByteArray text;   // without the line break
    QByteArray ending; // "\n", "\r\n" or "" for a last line without one
};

QList<Line> splitLines(const QByteArray &data)
{
    QList<Line> lines;
    qsizetype start = 0;
    // An empty file gives no lines, and a final "\n" does not produce an extra empty line.
    while (start < data.size()) {
        const qsizetype nl = data.indexOf('\n', start);
        if (nl < 0) {
            lines.append({data.mid(start), QByteArray()});
            break;
        }
        qsizetype end = nl;
        QByteArray ending("\n");
        // Only a "\r" directly before "\n" counts as part of the break; a lone "\r" elsewhere
        // stays in the text.
        if (end > start && data[end - 1] == '\r') {
            --end;
            ending = "\r\n";
        }
        lines.append({data.mid(start, end - start), ending});
        start = nl + 1;
    }
    return lines;
}

QByteArray asciiLower(QByteArray s)
{
    for (char &c : s) {
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    }
    return s;
}

// The section name of a "[name]" line, or none.
std::optional<QByteArray> sectionOf(const QByteArray &line)
{
    const QByteArray t = line.trimmed();
    // The first "]" closes the name, so "[a] x" gives "a", and "[]" gives an empty name.
    if (t.size() >= 2 && t.startsWith('[')) {
        const qsizetype close = t.indexOf(']');
        if (close > 0)
            return t.mid(1, close - 1).trimmed();
    }
    return std::nullopt;
}

// The key of a "key=value" line (trimmed), or none for other lines.
std::optional<QByteArray> keyOf(const QByteArray &line)
{
    const QByteArray t = line.trimmed();
    if (t.isEmpty() || t.startsWith(';') || t.startsWith('['))
        return std::nullopt;
    const qsizetype eq = t.indexOf('=');
    // eq <= 0 also rejects "=x", so a line with an empty key is never treated as a key.
    if (eq <= 0)
        return std::nullopt;
    return t.left(eq).trimmed();
}

QByteArray valueOf(const QByteArray &line)
{
    const qsizetype eq = line.indexOf('=');
    // Only called on lines keyOf accepted, so an "=" is present. Matching outer quotes are removed
    // ("\"a b\"" gives a b), while mismatched quotes stay.
    QByteArray v = line.mid(eq + 1).trimmed();
    if (v.size() >= 2 && ((v.startsWith('"') && v.endsWith('"')) || (v.startsWith('\'') && v.endsWith('\''))))
        v = v.mid(1, v.size() - 2);
    return v;
}

bool readFile(const QString &path, QByteArray &data)
{
    QFileInfo info(path);
    if (!info.isFile())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // At most kMaxIniSize bytes are read; anything beyond that is not seen by readString.
    data = file.read(kMaxIniSize);
    return true;
}

} // namespace

IniFile::IniFile(const QString &path) : m_path(path) {}

std::optional<QString> IniFile::readString(const QString &section, const QString &key) const
{
    QByteArray data;
    if (!readFile(m_path, data))
        return std::nullopt;
    const QByteArray wantSection = asciiLower(section.toUtf8());
    const QByteArray wantKey = asciiLower(key.toUtf8());
    bool inSection = false;
    for (const Line &line : splitLines(data)) {
        if (auto s = sectionOf(line.text)) {
            // A later header with the same name re-enters the section, so keys in any block of
            // that section are found; the first match wins.
            inSection = asciiLower(*s) == wantSection;
            continue;
        }
        if (!inSection)
            continue;
        if (auto k = keyOf(line.text); k && asciiLower(*k) == wantKey)
            return QString::fromUtf8(valueOf(line.text));
    }
    return std::nullopt;
}

std::optional<int> IniFile::parseInteger(const QString &text)
{
    QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    bool negative = false;
    // The sign comes before the base prefix, so "-$10" gives -16.
    if (t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+'))) {
        negative = t.startsWith(QLatin1Char('-'));
        t.remove(0, 1);
    }
    int base = 10;
    if (t.startsWith(QLatin1Char('$'))) {
        base = 16;
        t.remove(0, 1);
    } else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        t.remove(0, 2);
    }
    if (t.isEmpty())
        return std::nullopt;
    // Every remaining character must be a digit of the base, so "12abc" in decimal or a second
    // sign is refused before conversion.
    for (QChar c : std::as_const(t)) {
        const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        const bool hex = base == 16 && ((c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
                                        (c >= QLatin1Char('A') && c <= QLatin1Char('F')));
        if (!digit && !hex)
            return std::nullopt;
    }
    bool ok = false;
    const qulonglong magnitude = t.toULongLong(&ok, base);
    if (!ok)
        return std::nullopt;
    if (base == 16) {
        // Hexadecimal spells the 32-bit pattern, so $FFFFFFFF is -1.
        if (magnitude > std::numeric_limits<quint32>::max())
            return std::nullopt;
        // Hexadecimal reads the 32-bit pattern: "$FFFFFFFF" gives 4294967295, which becomes -1.
        // "$80000000" gives INT_MIN, and "-$80000000" is refused because its negation does not
        // fit.
        const auto value = qint32(quint32(magnitude));
        if (negative && value == std::numeric_limits<int>::min())
            return std::nullopt;
        return negative ? -value : value;
    }
    if (negative) {
        // One more than INT_MAX is allowed here, so "-2147483648" gives INT_MIN.
        if (magnitude > qulonglong(std::numeric_limits<int>::max()) + 1)
            return std::nullopt;
        return int(-qlonglong(magnitude));
    }
    if (magnitude > qulonglong(std::numeric_limits<int>::max()))
        return std::nullopt;
    return int(magnitude);
}

int IniFile::readInteger(const QString &section, const QString &key, int fallback) const
{
    const auto text = readString(section, key);
    if (!text)
        return fallback;
    return parseInteger(*text).value_or(fallback);
}

void IniFile::writeInteger(const QString &section, const QString &key, int value)
{
    writeString(section, key, QString::number(value));
}

void IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    auto fail = [this](const QString &reason) {
        throw Error(QStringLiteral("无法写入设置文件“%1”：%2").arg(m_path, reason));
    };
    QFileInfo info(m_path);
    if (info.exists() && !info.isFile())
        fail(QStringLiteral("不是一个文件"));

    QByteArray data;
    if (info.exists()) {
        QFile in(m_path);
        if (!in.open(QIODevice::ReadOnly))
            fail(in.errorString());
        // A file over the limit is refused rather than cut short, since writing a cut-short copy
        // back would lose its tail.
        if (in.size() > kMaxIniSize)
            fail(QStringLiteral("文件过大"));
        data = in.readAll();
    }
    QList<Line> lines = splitLines(data);
    // Uses the first ending found in the file; a new file, or one whose only line has no break,
    // gets "\r\n".
    QByteArray eol = "\r\n";
    for (const Line &l : std::as_const(lines)) {
        if (!l.ending.isEmpty()) {
            eol = l.ending;
            break;
        }
    }

    const QByteArray wantSection = asciiLower(section.toUtf8());
    const QByteArray wantKey = asciiLower(key.toUtf8());
    // The whole line is replaced using the caller's spelling of the key, so the old spacing,
    // quotes and key case on that line are not kept.
    const QByteArray newLine = key.toUtf8() + '=' + value.toUtf8();

    qsizetype sectionAt = -1;     // index of the section header line
    qsizetype lastInSection = -1; // last non-blank line of the section
    bool replaced = false;
    bool inSection = false;
    // The loop stops at the first header after the matching section, so only the first block with
    // that name is edited.
    for (qsizetype i = 0; i < lines.size() && !replaced; ++i) {
        if (auto s = sectionOf(lines[i].text)) {
            if (inSection)
                break;
            inSection = asciiLower(*s) == wantSection;
            if (inSection) {
                sectionAt = i;
                // lastInSection starts at the header, so a section with no keys gets the new key
                // directly below its header.
                lastInSection = i;
            }
            continue;
        }
        if (!inSection)
            continue;
        if (!lines[i].text.trimmed().isEmpty())
            lastInSection = i;
        if (auto k = keyOf(lines[i].text); k && asciiLower(*k) == wantKey) {
            lines[i].text = newLine;
            replaced = true;
        }
    }
    if (!replaced) {
        if (sectionAt >= 0) {
            Line added{newLine, eol};
            // Without this, a new line added after an unterminated last line would be joined onto
            // it.
            if (lines[lastInSection].ending.isEmpty())
                lines[lastInSection].ending = eol;
            // Inserting after the last non-blank line keeps blank lines that separate this section
            // from the next one below the new key.
            lines.insert(lastInSection + 1, added);
        } else {
            if (!lines.isEmpty() && lines.constLast().ending.isEmpty())
                lines.last().ending = eol;
            // A missing section is added at the end of the file, spelled as the caller gave it.
            lines.append({'[' + section.toUtf8() + ']', eol});
            lines.append({newLine, eol});
        }
    }

    QByteArray out;
    out.reserve(data.size() + newLine.size() + 32);
    for (const Line &l : std::as_const(lines))
        out += l.text + l.ending;

    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves the old file in place.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        fail(file.errorString());
    if (file.write(out) != out.size())
        fail(file.errorString());
    if (!file.commit())
        fail(file.errorString());
}

} // namespace dz

#include "core/session/StartLink.h"

#include <QByteArray>

namespace dz
{

namespace
{

bool sameName(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        // Only A–Z are folded, so "HOST" matches "host" but any non-ASCII letter must match
        // exactly.
        const auto fold = [](char16_t u) { return (u >= u'A' && u <= u'Z') ? char16_t(u + 32) : u; };
        if (fold(a[i].unicode()) != fold(b[i].unicode()))
            return false;
    }
    return true;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "%XX" becomes its byte; a "%" not followed by two hex digits stays as it is.
QString decoded(QStringView text)
{
    const QByteArray bytes = text.toUtf8();
    QByteArray out;
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // "i + 2 < size" makes sure both digits exist, so a "%4" at the very end is copied as it
        // stands; "%41" becomes "A".
        if (bytes[i] == '%' && i + 2 < bytes.size() && hexDigit(bytes[i + 1]) >= 0 &&
            hexDigit(bytes[i + 2]) >= 0) {
            out.append(char(hexDigit(bytes[i + 1]) * 16 + hexDigit(bytes[i + 2])));
            i += 2;
        } else {
            out.append(bytes[i]);
        }
    }
    // Decoding works on bytes and rebuilds the string as UTF-8 only at the end, so a character
    // spelled as several %XX bytes comes back as one character.
    return QString::fromUtf8(out);
}

enum class Source { None, Switch, Link };

// A switch on the command line wins over the link.
Source takeValue(const QStringList &args, const QString &switchName, const std::optional<QString> &linked,
                 QString &into)
{
    const SwitchValue given = findSwitch(args, switchName);
    if (given.present) {
        into = given.value;
        return Source::Switch;
    }
    if (linked) {
        into = *linked;
        return Source::Link;
    }
    return Source::None;
}

} // namespace

std::optional<LinkValues> parseStartLink(const QString &argument)
{
    static const QString prefix = QStringLiteral("digitizer://open");
    if (!argument.startsWith(prefix, Qt::CaseInsensitive))
        return std::nullopt;
    QStringView rest = QStringView(argument).mid(prefix.size());
    if (const qsizetype hash = rest.indexOf(QLatin1Char('#')); hash >= 0)
        rest = rest.left(hash);
    if (rest.startsWith(QLatin1Char('/')))
        rest = rest.mid(1);
    if (!rest.isEmpty() && !rest.startsWith(QLatin1Char('?')))
        return std::nullopt; // "digitizer://opener", "digitizer://open/x"
    LinkValues values;
    if (rest.isEmpty())
        return values;
    // mid(1) skips the "?"; an empty piece from "&&" gives an empty key, which matches no name and
    // is ignored.
    for (QStringView pair : rest.mid(1).split(QLatin1Char('&'))) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        const QString key = decoded(eq < 0 ? pair : pair.left(eq));
        const QString value = eq < 0 ? QString() : decoded(pair.mid(eq + 1));
        std::optional<QString> *slot = nullptr;
        if (sameName(key, u"host"))
            slot = &values.host;
        else if (sameName(key, u"docId"))
            slot = &values.docId;
        else if (sameName(key, u"id"))
            slot = &values.sessionId;
        // The first pair wins: "?host=a&host=b" keeps "a"; a later duplicate cannot overwrite it.
        if (slot && !slot->has_value())
            *slot = value;
    }
    return values;
}

StartValues readStartValues(const QStringList &args)
{
    std::optional<LinkValues> link;
    for (const QString &arg : args) {
        // The assignment sits inside the condition, so the loop stops at the first argument that
        // is a link, and later links are ignored.
        if ((link = parseStartLink(arg)))
            break;
    }
    const LinkValues linked = link.value_or(LinkValues{});
    StartValues result;
    const Source host = takeValue(args, QStringLiteral("host"), linked.host, result.session.host);
    // A link without a host key leaves linked.host unset, so hostGiven stays false unless the
    // switch is present.
    result.hostGiven = host != Source::None;
    result.hostFromLink = host == Source::Link;
    takeValue(args, QStringLiteral("docId"), linked.docId, result.session.docId);
    takeValue(args, QStringLiteral("id"), linked.sessionId, result.session.sessionId);
    return result;
}

} // namespace dz

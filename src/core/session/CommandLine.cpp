#include "core/session/CommandLine.h"

namespace dz
{

QString ParamHost;
QString ParamDocId;
QString ParamSessionId;

namespace
{

bool isPrefixChar(QChar c)
{
    return c == QLatin1Char('-') || c == QLatin1Char('/');
}

// Only the ASCII letters are folded; every other character must match exactly.
QChar foldAscii(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') ? QChar(char16_t(u + 32)) : c;
}

bool startsWithName(const QString &arg, const QString &name)
{
    if (arg.size() < 1 + name.size())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (foldAscii(arg[1 + i]) != foldAscii(name[i]))
            return false;
    }
    return true;
}

} // namespace

// An argument matches when it starts with "-" or "/" followed by the name (a prefix
// match). Appended form: the rest is the value, with one ":" directly after the name
// dropped. Exact form: the value is the next argument unless that is missing or starts
// with "-" or "/".
SwitchValue findSwitch(const QStringList &args, const QString &name)
{
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        if (arg.isEmpty() || !isPrefixChar(arg[0]) || !startsWithName(arg, name))
            continue;
        SwitchValue result;
        result.present = true;
        const qsizetype restAt = 1 + name.size();
        if (arg.size() > restAt) {
            QString rest = arg.mid(restAt);
            if (rest.startsWith(QLatin1Char(':')))
                rest.remove(0, 1);
            result.value = rest;
        } else if (i + 1 < args.size() && !args[i + 1].isEmpty() && !isPrefixChar(args[i + 1][0])) {
            result.value = args[i + 1];
        } else if (i + 1 < args.size() && args[i + 1].isEmpty()) {
            result.value = QString();
        }
        return result;
    }
    return {};
}

} // namespace dz

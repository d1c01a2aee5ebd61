#include "core/output/SaveName.h"

namespace dz
{

QString documentExtension(int fileType)
{
    switch (fileType) {
    case 1:
        return QStringLiteral(".tif");
    case 2:
        return QStringLiteral(".pdf");
    default:
        return {};
    }
}

QString replaceExtension(const QString &name, int fileType)
{
    const QString ext = documentExtension(fileType);
    if (ext.isEmpty())
        return name;
    const qsizetype componentStart =
        std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\'))) + 1;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const qsizetype stemEnd = dot >= componentStart ? dot : name.size();
    return name.left(stemEnd) + ext;
}

QString trimFileName(const QString &name)
{
    qsizetype begin = 0;
    qsizetype end = name.size();
    while (begin < end && name.at(begin).unicode() <= 0x20)
        ++begin;
    while (end > begin && name.at(end - 1).unicode() <= 0x20)
        --end;
    return name.mid(begin, end - begin);
}

} // namespace dz

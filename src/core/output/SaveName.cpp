/*
 * Path string helpers that treat both '/' and '\' as folder separators and change only the last
 * component.
 */
#include "core/output/SaveName.h"

namespace dz
{

QString documentExtension(FileType fileType)
{
    switch (fileType) {
    case FileType::TIFF:
        return QStringLiteral(".tif");
    case FileType::PDF:
        return QStringLiteral(".pdf");
    default:
        return {};
    }
}

namespace
{

qsizetype lastComponentStart(const QString &path)
{
    // With no separator, −1 + 1 gives 0. Example: "a/b.c" gives 2.
    return std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\'))) + 1;
}

} // namespace

QString replaceExtension(const QString &name, FileType fileType)
{
    const QString ext = documentExtension(fileType);
    if (ext.isEmpty())
        return name;
    const qsizetype componentStart = lastComponentStart(name);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot before the component start belongs to a folder: "a.d/file" has its dot at 1, before 4,
    // so ".pdf" is appended to give "a.d/file.pdf".
    const qsizetype stemEnd = dot >= componentStart ? dot : name.size();
    return name.left(stemEnd) + ext;
}

bool lacksFileName(const QString &path)
{
    return lastComponentStart(path) == path.size();
}

QString trimFileName(const QString &path)
{
    const qsizetype start = lastComponentStart(path);
    qsizetype begin = start;
    qsizetype end = path.size();
    // Trimming stays within the last component; the folder part is kept as it stands.
    while (begin < end && path.at(begin).unicode() <= 0x20)
        ++begin;
    while (end > begin && path.at(end - 1).unicode() <= 0x20)
        --end;
    return path.left(start) + path.mid(begin, end - begin);
}

} // namespace dz

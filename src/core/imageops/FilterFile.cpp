// The user filter's presets and its files. A filter file is a short text:
//
//   digitizer-filter 1
//   0 -1 0
//   -1 5 -1
//   0 -1 0
//   divisor 1
//   bias 0            (optional)
//
// Blank lines and lines starting with '#' are skipped; spaces and tabs separate the
// numbers. Anything else is an error, reported with the line where it was found.
#include "core/common/Error.h"
#include "core/imageops/Effects.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dz::imageops
{

// Built once on the first call as a function-local static and shared afterwards. The first entry
// keeps UserFilterParams' defaults. In the others the divisor is the sum of the kernel for the
// averaging ones, so a flat area of value v comes out as 9v/9 = v. The sharpen kernel sums to 1
// and the edge kernel to 0, so both use divisor 1.
const std::vector<UserFilterPreset> &userFilterPresets()
{
    static const std::vector<UserFilterPreset> presets{
        {QStringLiteral("原图"), UserFilterParams{}},
        {QStringLiteral("锐化"), UserFilterParams{{0, -1, 0, -1, 5, -1, 0, -1, 0}, 1, 0}},
        {QStringLiteral("模糊"), UserFilterParams{{1, 1, 1, 1, 1, 1, 1, 1, 1}, 9, 0}},
        {QStringLiteral("高斯模糊"), UserFilterParams{{1, 2, 1, 2, 4, 2, 1, 2, 1}, 16, 0}},
        {QStringLiteral("边缘"), UserFilterParams{{-1, -1, -1, -1, 8, -1, -1, -1, -1}, 1, 0}},
        {QStringLiteral("浮雕"), UserFilterParams{{-2, -1, 0, -1, 1, 1, 0, 1, 2}, 1, 0}},
    };
    return presets;
}

namespace
{

// The header word and version: parse() demands them on the first meaningful line, and
// saveFilterFile() writes them the same way.
constexpr auto kMagic = "digitizer-filter";
constexpr int kVersion = 1;
// A filter file is a few dozen bytes; anything much larger is not one.
constexpr qint64 kMaxFileSize = 64 * 1024;

class FilterFileParser
{
  public:
    // Splits on '\n' only; a trailing '\r' from CRLF text is removed later by trimmed() in
    // nextLine().
    FilterFileParser(const QString &path, const QByteArray &text)
        : m_name(QDir::toNativeSeparators(path)), m_lines(QString::fromUtf8(text).split(QLatin1Char('\n')))
    {
    }

    // Reads in a fixed order: header, three value rows, divisor, optional bias, then nothing more.
    // Each step goes through nextLine(), so blank and comment lines may sit between any of them.
    UserFilterParams parse()
    {
        QStringList head = nextLine();
        // Exactly two items: "digitizer-filter 1 x" is rejected here, before the version is looked
        // at.
        if (head.size() != 2 || head[0] != QLatin1String(kMagic))
            throw Error(QStringLiteral("“%1”不是滤镜文件：第一行应为“%2 %3”")
                            .arg(m_name, QLatin1String(kMagic))
                            .arg(kVersion));
        bool ok = false;
        const int version = head[1].toInt(&ok);
        if (!ok || version != kVersion)
            throw Error(QStringLiteral("滤镜文件“%1”的格式版本“%2”不受支持").arg(m_name, head[1]));

        UserFilterParams p;
        for (int row = 0; row < 3; ++row) {
            const QStringList items = nextLine();
            // An empty list means the text ended. The message then names the missing row instead
            // of a line number, since m_next is past the last line by then.
            if (items.isEmpty())
                throw Error(
                    QStringLiteral("滤镜文件“%1”不完整：缺少滤镜值的第 %2 行").arg(m_name).arg(row + 1));
            if (items.size() != 3)
                throw lineError(QStringLiteral("应为三个整数"));
            for (int col = 0; col < 3; ++col)
                p.values[size_t(row * 3 + col)] =
                    number(items[col], UserFilterParams::minValue, UserFilterParams::maxValue,
                           QStringLiteral("滤镜值"));
        }

        const QStringList divisor = nextLine();
        if (divisor.isEmpty())
            throw Error(QStringLiteral("滤镜文件“%1”不完整：缺少除数").arg(m_name));
        if (divisor.size() != 2 || divisor[0] != QLatin1String("divisor"))
            throw lineError(QStringLiteral("应为“divisor 整数”"));
        p.divisor = number(divisor[1], UserFilterParams::minDivisor, UserFilterParams::maxDivisor,
                           QStringLiteral("除数"));
        // The allowed divisor range may contain 0, so zero is refused on its own.
        if (p.divisor == 0)
            throw lineError(QStringLiteral("除数不能为 0"));

        QStringList rest = nextLine();
        // Bias is optional. When that line is not "bias …", it falls through to the check below
        // and is reported as extra content.
        if (!rest.isEmpty() && rest[0] == QLatin1String("bias")) {
            if (rest.size() != 2)
                throw lineError(QStringLiteral("应为“bias 整数”"));
            p.bias =
                number(rest[1], UserFilterParams::minBias, UserFilterParams::maxBias, QStringLiteral("偏移"));
            rest = nextLine();
        }
        if (!rest.isEmpty())
            throw lineError(QStringLiteral("多余的内容“%1”").arg(rest.join(QLatin1Char(' '))));
        return p;
    }

  private:
    // The items of the next line that is neither blank nor a comment; empty at the end.
    QStringList nextLine()
    {
        while (m_next < m_lines.size()) {
            const QString line = m_lines[m_next++].trimmed();
            if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
                continue;
            // trimmed() has already removed outer whitespace, so the split yields no empty items.
            return line.split(QRegularExpression(QStringLiteral("[ \\t]+")));
        }
        // Every later call also lands here, so reading past the end keeps returning empty.
        m_next = m_lines.size() + 1;
        return {};
    }

    Error lineError(const QString &what) const
    {
        return Error(QStringLiteral("滤镜文件“%1”第 %2 行：%3").arg(m_name).arg(m_next).arg(what));
    }

    int number(const QString &item, int min, int max, const QString &what) const
    {
        bool ok = false;
        // toInt() fails both on non-digits and on numbers too large for an int. The range check
        // after it is inclusive at both ends.
        const int v = item.toInt(&ok);
        if (!ok)
            throw lineError(QStringLiteral("“%1”不是整数").arg(item));
        if (v < min || v > max)
            throw lineError(QStringLiteral("%1 %2 超出范围（%3 到 %4）").arg(what).arg(v).arg(min).arg(max));
        return v;
    }

    QString m_name;
    QStringList m_lines;
    qsizetype m_next = 0; // index of the next line; after reading, the 1-based number of the last one
};

} // namespace

UserFilterParams loadFilterFile(const QString &path)
{
    // Opened without blocking and checked before reading: a pipe would wait for a writer
    // and a device may never end, either holding the dialog.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // errno still holds open()'s failure here, since nothing has run in between.
    if (fd < 0)
        throw Error(QStringLiteral("无法打开滤镜文件“%1”：%2")
                        .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(std::strerror(errno))));
    struct stat st = {};
    // Until QFile takes the descriptor, each failure path must close it by hand.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw Error(QStringLiteral("“%1”不是滤镜文件：不是普通文件").arg(QDir::toNativeSeparators(path)));
    }
    QFile file;
    // With AutoCloseHandle, a successful open lets the QFile close the descriptor when destroyed,
    // which also covers the throws below.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw Error(QStringLiteral("无法打开滤镜文件“%1”：%2")
                        .arg(QDir::toNativeSeparators(path), file.errorString()));
    }
    // Reading one byte past the limit lets a file of exactly 64 KiB pass, while any larger one is
    // caught without being read whole.
    const QByteArray text = file.read(kMaxFileSize + 1);
    if (text.size() > kMaxFileSize)
        throw Error(QStringLiteral("“%1”不是滤镜文件：文件过大").arg(QDir::toNativeSeparators(path)));
    if (file.error() != QFileDevice::NoError)
        throw Error(QStringLiteral("无法读取滤镜文件“%1”：%2")
                        .arg(QDir::toNativeSeparators(path), file.errorString()));
    return FilterFileParser(path, text).parse();
}

void saveFilterFile(const QString &path, const UserFilterParams &params)
{
    const QString name = QDir::toNativeSeparators(path);
    // Checked before clamping, which would not catch 0 if 0 lies inside the divisor range.
    if (params.divisor == 0)
        throw Error(QStringLiteral("无法保存滤镜文件“%1”：除数不能为 0").arg(name));
    // Any field outside its range changes under clamping, so inequality means at least one value
    // would be altered.
    if (params.clamped() != params)
        throw Error(QStringLiteral("无法保存滤镜文件“%1”：滤镜值、除数或偏移超出范围").arg(name));

    // Writes the exact layout the parser expects, always including the bias line, even when it is
    // 0.
    QByteArray text = QByteArray(kMagic) + ' ' + QByteArray::number(kVersion) + '\n';
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col)
            text += QByteArray::number(params.values[size_t(row * 3 + col)]) + (col < 2 ? ' ' : '\n');
    }
    text += "divisor " + QByteArray::number(params.divisor) + '\n';
    text += "bias " + QByteArray::number(params.bias) + '\n';

    // QSaveFile writes to a temporary file and replaces the target only on commit(), so a failed
    // save leaves any existing file as it was.
    QSaveFile file(path);
    // The conditions short-circuit, so errorString() describes the step that failed.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        throw Error(QStringLiteral("无法保存滤镜文件“%1”：%2").arg(name, file.errorString()));
}

} // namespace dz::imageops

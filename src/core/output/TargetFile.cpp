#include "core/output/TargetFile.h"

#include "core/common/Error.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace dz
{

TargetFile::TargetFile(const QString &target) : m_target(target)
{
    const QFileInfo info(target);
    const QString shown = QDir::toNativeSeparators(target);
    if (info.isDir())
        throw Error(QStringLiteral("无法创建文件“%1”：同名的文件夹已存在").arg(shown));
    if (!info.dir().exists())
        throw Error(QStringLiteral("无法创建文件“%1”：文件夹不存在").arg(shown));
    m_temp.setFileTemplate(info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                           QStringLiteral(".XXXXXX"));
    if (!m_temp.open())
        throw Error(QStringLiteral("无法创建文件“%1”：%2").arg(shown, m_temp.errorString()));
}

TargetFile::~TargetFile()
{
    if (!m_committed) {
        m_temp.close();
        m_temp.remove();
    }
}

void TargetFile::failWrite(const QString &reason) const
{
    throw Error(QStringLiteral("无法写入文件“%1”：%2").arg(QDir::toNativeSeparators(m_target), reason));
}

void TargetFile::commit()
{
    if (!m_temp.flush())
        failWrite(m_temp.errorString());
    if (::fdatasync(m_temp.handle()) != 0)
        failWrite(QString::fromLocal8Bit(std::strerror(errno)));
    // A replaced file keeps its permissions; a new one gets the usual ones rather than
    // the private ones of a temporary file.
    const QFileInfo old(m_target);
    const QFileDevice::Permissions perms = old.exists() ? QFile::permissions(m_target)
                                                        : QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                              QFileDevice::ReadGroup | QFileDevice::ReadOther;
    m_temp.setPermissions(perms);
    const QString tempName = m_temp.fileName();
    m_temp.close();
    if (std::rename(QFile::encodeName(tempName).constData(), QFile::encodeName(m_target).constData()) != 0)
        throw Error(
            QStringLiteral("无法替换文件“%1”：%2")
                .arg(QDir::toNativeSeparators(m_target), QString::fromLocal8Bit(std::strerror(errno))));
    m_temp.setAutoRemove(false);
    m_committed = true;
}

} // namespace dz

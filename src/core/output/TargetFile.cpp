#include "core/output/TargetFile.h"

#include "core/common/Error.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dz
{

namespace
{

// The kernel's own limit on links followed in one lookup.
constexpr int kMaxLinkHops = 40;

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

// The file `path` finally names when its last component is a symbolic link, possibly
// through further links; the file itself need not exist. Folders on the way are left as
// they are. Returns an empty array with errno set when a link cannot be read or the
// links go round in a loop.
QByteArray followLinks(QByteArray path)
{
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat st = {};
        if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        QByteArray next(PATH_MAX, Qt::Uninitialized);
        const ssize_t n = ::readlink(path.constData(), next.data(), size_t(next.size()));
        if (n < 0)
            return {};
        if (n >= next.size()) {
            errno = ENAMETOOLONG;
            return {};
        }
        next.truncate(n);
        path = next.startsWith('/') ? next : folderOf(path) + '/' + next;
    }
    errno = ELOOP;
    return {};
}

} // namespace

TargetFile::TargetFile(const QString &target) : m_target(target)
{
    const QString shown = QDir::toNativeSeparators(target);
    m_real = followLinks(QFile::encodeName(QFileInfo(target).absoluteFilePath()));
    if (m_real.isEmpty())
        throw Error(QStringLiteral("无法创建文件“%1”：%2").arg(shown, systemError(errno)));
    struct stat st = {};
    if (::stat(m_real.constData(), &st) == 0 && S_ISDIR(st.st_mode))
        throw Error(QStringLiteral("无法创建文件“%1”：同名的文件夹已存在").arg(shown));
    const QByteArray folder = folderOf(m_real);
    if (::stat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw Error(QStringLiteral("无法创建文件“%1”：文件夹不存在").arg(shown));
    checkReplaceable();

    // Created with 0666 so that the umask and the folder's default ACL decide a new
    // file's permissions, as for any file the operator creates.
    const QByteArray prefix = folder + "/." + m_real.mid(folder.size() + 1) + '.';
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        QByteArray name = prefix;
        for (int i = 0; i < 6; ++i)
            name.append(letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)]);
        fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            m_temp = name;
        else if (errno != EEXIST)
            break;
    }
    if (fd < 0)
        throw Error(QStringLiteral("无法创建文件“%1”：%2").arg(shown, systemError(errno)));
    if (!m_file.open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        ::unlink(m_temp.constData());
        throw Error(QStringLiteral("无法创建文件“%1”：%2").arg(shown, m_file.errorString()));
    }
}

TargetFile::~TargetFile()
{
    if (!m_committed) {
        m_file.close();
        ::unlink(m_temp.constData());
    }
}

void TargetFile::checkReplaceable() const
{
    struct stat st = {};
    if (::stat(m_real.constData(), &st) != 0)
        return;
    // access() lets the superuser write anything; a file without any write permission
    // bit is meant to stay as it is all the same.
    if (::access(m_real.constData(), W_OK) != 0 || (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        throw Error(QStringLiteral("无法替换文件“%1”：文件是只读的").arg(QDir::toNativeSeparators(m_target)));
}

void TargetFile::failWrite(const QString &reason) const
{
    throw Error(QStringLiteral("无法写入文件“%1”：%2").arg(QDir::toNativeSeparators(m_target), reason));
}

void TargetFile::commit()
{
    if (!m_file.flush())
        failWrite(m_file.errorString());
    const int fd = m_file.handle();
    if (::fdatasync(fd) != 0)
        failWrite(systemError(errno));
    checkReplaceable();
    struct stat old = {};
    if (::stat(m_real.constData(), &old) == 0 && ::fchmod(fd, old.st_mode & 0777) != 0)
        failWrite(systemError(errno));
    m_file.close();
    if (std::rename(m_temp.constData(), m_real.constData()) != 0)
        throw Error(QStringLiteral("无法替换文件“%1”：%2")
                        .arg(QDir::toNativeSeparators(m_target), systemError(errno)));
    m_committed = true;
}

} // namespace dz

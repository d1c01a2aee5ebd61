#include "core/output/TargetFile.h"

#include "core/common/Error.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace dz
{

namespace
{

// The kernel's own limit on links followed in one lookup.
constexpr int kMaxLinkHops = 40;

// Temporary files are named by this prefix and this many random letters and digits.
constexpr char kTemporaryPrefix[] = ".digitizer-save-";
constexpr int kTemporaryRandom = 8;
// Tries, 10 ms apart, to take the folder's shared lock before a temporary file is made.
constexpr int kFolderLockAttempts = 200;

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
    const bool exists = ::stat(m_real.constData(), &st) == 0;
    // The temporary name is short: a target name the folder cannot take is refused
    // before anything is written.
    if (!exists && errno == ENAMETOOLONG)
        throw Error(QStringLiteral("无法创建文件“%1”：%2").arg(shown, systemError(errno)));
    if (exists && S_ISDIR(st.st_mode))
        throw Error(QStringLiteral("无法创建文件“%1”：同名的文件夹已存在").arg(shown));
    const QByteArray folder = folderOf(m_real);
    if (::stat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw Error(QStringLiteral("无法创建文件“%1”：文件夹不存在").arg(shown));
    // A folder we may write to but not list cannot be opened; the write goes on without
    // the folder's lock, its leftovers and its flush.
    m_folder = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The guard closes the folder when the constructor throws; the destructor does it
    // otherwise.
    auto closeFolder = qScopeGuard([this] {
        if (m_folder >= 0)
            ::close(m_folder);
    });
    checkReplaceable();
    removeLeftovers();

    // A replaced file's bits from the start; a new one's from 0666, so that the umask
    // and the folder's default ACL decide them as for any file the operator creates.
    const bool replacing = ::stat(m_real.constData(), &st) == 0;
    const mode_t mode = replacing ? mode_t(st.st_mode & 0777) : mode_t(0666);
    const int fd = createTemporary(mode);
    if (fd < 0)
        throw Error(QStringLiteral("无法创建文件“%1”：%2").arg(shown, systemError(errno)));
    if ((replacing && ::fchmod(fd, mode) != 0) ||
        !m_file.open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
        const int error = errno;
        ::unlink(m_temp.constData());
        ::close(fd);
        throw Error(QStringLiteral("无法创建文件“%1”：%2").arg(shown, systemError(error)));
    }
    closeFolder.dismiss();
}

TargetFile::~TargetFile()
{
    if (!m_committed) {
        // Unlinked while still locked, so that no other write takes it for a leftover
        // and removes a file of the same name made meanwhile.
        ::unlink(m_temp.constData());
        m_file.close();
    }
    if (m_folder >= 0)
        ::close(m_folder);
}

int TargetFile::createTemporary(mode_t mode)
{
    // Made under a shared lock on the folder and locked before that is released: a write
    // removing leftovers holds the folder exclusively, so it never sees a temporary file
    // that is made but not yet locked. It holds the folder only for one look through it;
    // another program holding it longer costs a short wait, never a save that hangs.
    bool folderLocked = false;
    for (int attempt = 0; attempt < kFolderLockAttempts && !folderLocked; ++attempt) {
        folderLocked = ::flock(m_folder, LOCK_SH | LOCK_NB) == 0;
        if (!folderLocked && errno != EWOULDBLOCK)
            break;
        if (!folderLocked)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const auto unlockFolder = qScopeGuard([&] {
        if (folderLocked)
            ::flock(m_folder, LOCK_UN);
    });
    const QByteArray folder = folderOf(m_real);
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray name = QByteArray(kTemporaryPrefix);
        for (int i = 0; i < kTemporaryRandom; ++i)
            name.append(letters[QRandomGenerator::system()->bounded(int(sizeof letters) - 1)]);
        const QByteArray path = folder + '/' + name;
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return -1;
        }
        m_temp = path;
        ::flock(fd, LOCK_EX | LOCK_NB);
        return fd;
    }
    errno = EEXIST;
    return -1;
}

void TargetFile::removeLeftovers() const
{
    // Only with the folder to ourselves (see createTemporary); when another write holds
    // it, or the file system has no such locks, the leftovers wait for a later write.
    if (::flock(m_folder, LOCK_EX | LOCK_NB) != 0)
        return;
    const auto unlockFolder = qScopeGuard([this] { ::flock(m_folder, LOCK_UN); });
    const int listed = ::dup(m_folder);
    DIR *dir = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!dir) {
        if (listed >= 0)
            ::close(listed);
        return;
    }
    const auto closeDir = qScopeGuard([dir] { ::closedir(dir); });
    const size_t prefixLength = std::strlen(kTemporaryPrefix);
    while (const dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        if (std::strlen(name) != prefixLength + kTemporaryRandom ||
            std::strncmp(name, kTemporaryPrefix, prefixLength) != 0)
            continue;
        const int fd = ::openat(m_folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat opened = {};
        struct stat named = {};
        // A lock we get is held by nobody: the write that made the file has ended without
        // removing it. The name must still lead to the file we locked.
        if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(m_folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == opened.st_ino &&
            named.st_dev == opened.st_dev)
            ::unlinkat(m_folder, name, 0);
        ::close(fd);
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
    // The replaced file's bits again, in case they were changed during the write.
    struct stat old = {};
    if (::stat(m_real.constData(), &old) == 0 && ::fchmod(fd, old.st_mode & 0777) != 0)
        failWrite(systemError(errno));
    // Renamed while still open and locked, so that no other write takes it for a leftover.
    if (std::rename(m_temp.constData(), m_real.constData()) != 0)
        throw Error(QStringLiteral("无法替换文件“%1”：%2")
                        .arg(QDir::toNativeSeparators(m_target), systemError(errno)));
    m_committed = true;
    m_file.close();
    // The new name must outlive a power failure as the data does. File systems that
    // cannot flush a folder say so with EINVAL; that is no failure of the write.
    if (m_folder >= 0 && ::fsync(m_folder) != 0 && errno != EINVAL && errno != EROFS)
        failWrite(systemError(errno));
}

} // namespace dz

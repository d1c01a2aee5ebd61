#include "core/store/StoreFolder.h"

#include "core/common/Error.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dz
{

namespace
{

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

[[noreturn]] void cannotCreate(const QString &reason)
{
    throw Error(QStringLiteral("无法创建页面文件夹：%1").arg(reason));
}

// Mode 0700 on the folder itself. A link in its place is not followed: the folder it
// points to may be shared (a 1777 one), and its mode is not ours to change.
void restrictToOwner(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fchmod(fd, S_IRWXU);
    ::close(fd);
}

} // namespace

StoreFolder::StoreFolder(StoreFolder &&other) noexcept
    : m_path(std::move(other.m_path)), m_fd(std::exchange(other.m_fd, -1))
{
}

StoreFolder &StoreFolder::operator=(StoreFolder &&other) noexcept
{
    if (this != &other) {
        release();
        m_path = std::move(other.m_path);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

StoreFolder::~StoreFolder()
{
    release();
}

StoreFolder StoreFolder::create(const QString &root)
{
    if (!QDir().mkpath(root))
        cannotCreate(QStringLiteral("无法创建“%1”").arg(root));
    // The documents of every run of this user; nobody else needs to list them.
    restrictToOwner(QFile::encodeName(root));

    const QString name = QStringLiteral("%1-%2-%3")
                             .arg(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss")))
                             .arg(::getpid())
                             .arg(QRandomGenerator::system()->generate() & 0xffffff, 6, 16, QLatin1Char('0'));
    const QString hidden = root + QStringLiteral("/.") + name + QStringLiteral(".new");
    const QString visible = root + QLatin1Char('/') + name;
    const QByteArray hiddenPath = QFile::encodeName(hidden);
    if (::mkdir(hiddenPath.constData(), S_IRWXU) != 0)
        cannotCreate(systemError());
    restrictToOwner(hiddenPath);
    // The lock file is made and locked under a name take() never opens, and gets its own
    // name only once it is held: a program searching for left documents meanwhile finds
    // either no lock file or a held one, never a free one to take the folder with.
    const QByteArray newLockPath = QFile::encodeName(hidden + QLatin1Char('/') + newLockFileName());
    const int fd = ::open(newLockPath.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                          S_IRUSR | S_IWUSR);
    if (fd < 0) {
        const QString reason = systemError();
        ::rmdir(hiddenPath.constData());
        cannotCreate(reason);
    }
    StoreFolder folder(hidden, fd);
    const QByteArray lockPath = QFile::encodeName(hidden + QLatin1Char('/') + lockFileName());
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::rename(newLockPath.constData(), lockPath.constData()) != 0) {
        const QString reason = systemError();
        folder.remove();
        cannotCreate(reason);
    }
    if (::rename(hiddenPath.constData(), QFile::encodeName(visible).constData()) != 0) {
        const QString reason = systemError();
        folder.remove();
        cannotCreate(reason);
    }
    folder.m_path = visible;
    return folder;
}

std::optional<StoreFolder> StoreFolder::take(const QString &path)
{
    const QByteArray lockPath = QFile::encodeName(path + QLatin1Char('/') + lockFileName());
    const int fd = ::open(lockPath.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    // Its owner may have deleted the folder between our open and our lock: then the lock
    // we hold is on a file that no longer has this name.
    struct stat held {
    }, named{};
    if (::fstat(fd, &held) != 0 || ::stat(lockPath.constData(), &named) != 0 || held.st_dev != named.st_dev ||
        held.st_ino != named.st_ino) {
        ::close(fd);
        return std::nullopt;
    }
    return StoreFolder(path, fd);
}

bool StoreFolder::removeAbandoned(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isDir() || info.isSymLink() ||
        info.lastModified().secsTo(QDateTime::currentDateTimeUtc()) < kAbandonedAfterSeconds)
        return false;
    const QStringList entries =
        QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (entries.size() > 1 || (entries.size() == 1 && entries.first() != newLockFileName()))
        return false; // not what a half-made folder holds: not ours to judge
    const QByteArray dirPath = QFile::encodeName(path);
    if (entries.isEmpty())
        return ::rmdir(dirPath.constData()) == 0;
    const QByteArray newLockPath = QFile::encodeName(path + QLatin1Char('/') + newLockFileName());
    const int fd = ::open(newLockPath.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    const bool removed = free && ::unlink(newLockPath.constData()) == 0 && ::rmdir(dirPath.constData()) == 0;
    ::close(fd);
    return removed;
}

void StoreFolder::release()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void StoreFolder::remove()
{
    if (m_path.isEmpty())
        return;
    QDir dir(m_path);
    const QStringList entries =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        if (entry == lockFileName())
            continue;
        const QString path = dir.filePath(entry);
        if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
            QDir(path).removeRecursively();
        else
            QFile::remove(path);
    }
    // The lock file goes last, while we still hold it: whoever opens it now finds it gone
    // once it gets the lock.
    QFile::remove(dir.filePath(lockFileName()));
    QDir().rmdir(m_path);
    release();
}

} // namespace dz

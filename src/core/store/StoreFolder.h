#pragma once
// One document folder of the page store, held with an exclusive lock.
//
// Every running program keeps its document in a folder of its own under the store root
// and holds the folder's lock file with flock() for as long as it runs; the kernel drops
// the lock when the program ends in any way, a crash included. A folder whose lock can be
// taken therefore belongs to no running program. Taking it is how a starting program
// claims such a folder, so two programs starting at once never both get the same one.
//
// A new folder is made under a hidden name, its lock file is made and locked under a name
// of its own and only then named "lock", and the folder is renamed to its visible name
// last: no one can take a folder between its creation and its locking, so a search for
// left documents never judges a half-made folder of a running program abandoned.
//
// Threading: an object is used by one thread at a time; separate objects on any threads.
#include <QString>
#include <optional>

namespace dz
{

class StoreFolder
{
  public:
    StoreFolder() = default;
    StoreFolder(StoreFolder &&other) noexcept;
    StoreFolder &operator=(StoreFolder &&other) noexcept;
    StoreFolder(const StoreFolder &) = delete;
    StoreFolder &operator=(const StoreFolder &) = delete;
    // Releases the lock and keeps the folder.
    ~StoreFolder();

    // Makes a new locked folder under root (mode 0700; root and its parents are made when
    // missing, root with mode 0700 too unless it is a symbolic link, whose target keeps its
    // mode). Throws dz::Error ("无法创建页面文件夹：…").
    static StoreFolder create(const QString &root);
    // Takes the lock of an existing folder. Nothing when a running program (this one
    // included) holds it, when it has no lock file, or when it went away meanwhile.
    static std::optional<StoreFolder> take(const QString &path);
    // Deletes a folder that a program crashed while making before its lock file got its name:
    // older than kAbandonedAfterSeconds, holding at most the unnamed lock file, and that
    // file not locked. True when the folder was deleted.
    static bool removeAbandoned(const QString &path);
    // A folder is made in microseconds; one this old that is still unfinished was abandoned.
    static constexpr qint64 kAbandonedAfterSeconds = 3600;

    bool isValid() const { return m_fd >= 0; }
    QString path() const { return m_path; }
    QString filePath(const QString &name) const { return m_path + QLatin1Char('/') + name; }

    // Lets go of the folder: it stays, for a later program to find.
    void release();
    // Deletes the folder with everything in it, the lock file last, and lets go of it.
    void remove();

    static QString lockFileName() { return QStringLiteral("lock"); }
    // The lock file while it is being made, before it is locked.
    static QString newLockFileName() { return QStringLiteral(".lock.new"); }
    // Folder names that are still being made, or were left half made by a crash.
    static bool isUnfinishedName(const QString &name) { return name.startsWith(QLatin1Char('.')); }

  private:
    StoreFolder(QString path, int fd) : m_path(std::move(path)), m_fd(fd) {}

    QString m_path;
    int m_fd = -1;
};

} // namespace dz

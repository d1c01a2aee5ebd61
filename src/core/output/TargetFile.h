#pragma once
// A document file written beside its target under a temporary name and moved over the
// target only when complete: a failed or cancelled write leaves an earlier file of that
// name as it was and leaves no temporary file behind.
//
// What the rename would otherwise change is kept as a direct write would keep it:
//  - a target that is a symbolic link stays a link; the data replaces the file it leads to
//    (the temporary file is made beside that file, so the rename stays in one folder);
//  - an existing read-only target is refused before anything is written, and stays as it
//    was; a file marked read-only is refused for the superuser as well;
//  - a replaced file keeps its permission bits; a new file gets the ones the process's
//    umask (and the folder's default ACL) give a file created with 0666. The temporary
//    file has these bits from its creation, so nobody reads the new contents of a file
//    they may not read.
// The temporary file's name is short and of fixed length, so any target name the folder
// takes can be written. It is locked while it exists; what a killed write left in the
// folder (unlocked temporary files) is removed by the next write to that folder, and the
// folder is flushed after the rename.
// One object per write, used by one thread at a time.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <sys/types.h>

namespace dz
{

class TargetFile
{
  public:
    // Creates the temporary file; throws dz::Error naming the target when the target
    // cannot be replaced (read-only) or the temporary file cannot be created (missing
    // folder, no permission, a folder of that name, ...).
    explicit TargetFile(const QString &target);
    // Removes the temporary file unless it was committed.
    ~TargetFile();
    TargetFile(const TargetFile &) = delete;
    TargetFile &operator=(const TargetFile &) = delete;

    // Opened for reading and writing.
    QFile &device() { return m_file; }
    const QString &target() const { return m_target; }

    // Flushes the data to disk and renames the temporary file over the file the target
    // names (through its links).
    void commit();

    // Throws the "cannot write" error for this target with `reason`.
    [[noreturn]] void failWrite(const QString &reason) const;

  private:
    // Throws the "cannot replace" error when the file the data goes to exists and is
    // read-only.
    void checkReplaceable() const;
    // Removes the temporary files of earlier writes to the folder that nobody holds.
    void removeLeftovers() const;
    // Creates and locks the temporary file with `mode`; returns its descriptor or -1 with
    // errno set.
    int createTemporary(mode_t mode);

    QString m_target;  // the name the caller gave, used in messages
    QByteArray m_real; // the file the data goes to: the target, or where its links lead
    QByteArray m_temp; // the temporary file beside m_real
    int m_folder = -1; // the folder of m_real, opened for locking and flushing
    QFile m_file;
    bool m_committed = false;
};

} // namespace dz

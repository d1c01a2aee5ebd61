#pragma once
// A document file written beside its target under a temporary name and moved over the
// target only when complete: a failed or cancelled write leaves an earlier file of that
// name as it was and leaves no temporary file behind.
#include <QString>
#include <QTemporaryFile>

namespace dz
{

class TargetFile
{
  public:
    // Creates the temporary file in the target's folder; throws dz::Error naming the
    // target when it cannot be created (missing folder, no permission, ...).
    explicit TargetFile(const QString &target);
    // Removes the temporary file unless it was committed.
    ~TargetFile();
    TargetFile(const TargetFile &) = delete;
    TargetFile &operator=(const TargetFile &) = delete;

    // Opened for reading and writing.
    QFile &device() { return m_temp; }
    const QString &target() const { return m_target; }

    // Flushes the data to disk and renames the temporary file over the target.
    void commit();

    // Throws the "cannot write" error for this target with `reason`.
    [[noreturn]] void failWrite(const QString &reason) const;

  private:
    QString m_target;
    QTemporaryFile m_temp;
    bool m_committed = false;
};

} // namespace dz

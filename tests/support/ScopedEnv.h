#pragma once
// Sets an environment variable for the life of the object, then puts back what was there
// (unset if it was unset), also when a test leaves early on a failed check.
#include <QByteArray>
#include <QtGlobal>

namespace dz::test
{

class ScopedEnv
{
  public:
    ScopedEnv(const char *name, const QByteArray &value) : m_name(name), m_saved(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (m_saved.isNull())
            qunsetenv(m_name);
        else
            qputenv(m_name, m_saved);
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

  private:
    const char *m_name;
    QByteArray m_saved;
};

} // namespace dz::test

#pragma once
// Catches whatever the process writes to its standard output and standard error (the file
// descriptors themselves, so libraries that print with fprintf or write are caught as
// well as Qt's messages, which the test framework prints to standard output) between
// construction and finish(). Keep the caught stretch short: a failing check inside it
// prints into the capture.
#include <QByteArray>
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

namespace dz::test
{

class OutputCapture
{
  public:
    OutputCapture()
    {
        if (!m_file.open())
            return;
        std::fflush(stdout);
        std::fflush(stderr);
        m_out = ::dup(1);
        m_err = ::dup(2);
        ::dup2(m_file.handle(), 1);
        ::dup2(m_file.handle(), 2);
    }
    ~OutputCapture() { finish(); }
    OutputCapture(const OutputCapture &) = delete;
    OutputCapture &operator=(const OutputCapture &) = delete;

    // Stops catching and returns what was written.
    QByteArray finish()
    {
        if (m_out < 0)
            return m_caught;
        std::fflush(stdout);
        std::fflush(stderr);
        ::dup2(m_out, 1);
        ::dup2(m_err, 2);
        ::close(m_out);
        ::close(m_err);
        m_out = m_err = -1;
        m_file.seek(0);
        m_caught = m_file.readAll();
        return m_caught;
    }

  private:
    QTemporaryFile m_file;
    int m_out = -1;
    int m_err = -1;
    QByteArray m_caught;
};

} // namespace dz::test

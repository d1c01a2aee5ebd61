#pragma once
// The one exception type a command raises. Its text is what the operator sees in the
// application error display (a trailing "." is added there when needed).
#include <QString>
#include <stdexcept>

namespace dz
{

class Error : public std::runtime_error
{
  public:
    explicit Error(const QString &message) : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &message() const noexcept { return m_message; }

  private:
    QString m_message;
};

// The text of any exception, for the error display.
inline QString errorText(const std::exception &e)
{
    if (auto *own = dynamic_cast<const Error *>(&e))
        return own->message();
    return QString::fromUtf8(e.what());
}

} // namespace dz

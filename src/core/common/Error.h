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
    // An operation that closing the window cancelled ends in silence; a few errors are news
    // the operator needs even then (a scanner that stopped answering keeps its pages but is
    // left behind).
    enum class AtClose { Silent, Shown };

    explicit Error(const QString &message, AtClose atClose = AtClose::Silent)
        : std::runtime_error(message.toStdString()), m_message(message), m_atClose(atClose)
    {
    }
    const QString &message() const noexcept { return m_message; }
    bool shownAtClose() const noexcept { return m_atClose == AtClose::Shown; }

  private:
    QString m_message;
    AtClose m_atClose;
};

// The text of any exception, for the error display.
inline QString errorText(const std::exception &e)
{
    if (auto *own = dynamic_cast<const Error *>(&e))
        return own->message();
    return QString::fromUtf8(e.what());
}

} // namespace dz

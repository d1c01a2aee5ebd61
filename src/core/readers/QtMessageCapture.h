#pragma once
// Keeps what Qt, its image plugins and the libraries behind them (libpng, libtiff inside
// Qt's TIFF plugin) report while an image is read off the terminal: the operator is told
// in Chinese what went wrong, and a message on the console helps no one. What was caught
// stays available as the reason.
//
// The first capture installs a process-wide message handler once; it passes every
// message that arrives while no capture is active on the emitting thread to the handler
// that was installed before it. A handler installed later by someone else replaces it, so
// install your own before the first image is read. It also routes libtiff's process-wide
// messages (those of handles without their own handler) into Qt's messages.
//
// Threading: a capture catches the messages emitted on the thread that created it, while
// it lives; other threads' messages go on as before. Captures nest.
#include <QStringList>

namespace dz
{

class QtMessageCapture
{
  public:
    QtMessageCapture();
    ~QtMessageCapture();
    QtMessageCapture(const QtMessageCapture &) = delete;
    QtMessageCapture &operator=(const QtMessageCapture &) = delete;

    // Messages caught so far, oldest first.
    const QStringList &messages() const { return m_messages; }

  private:
    friend struct QtMessageCaptureHandler;
    QtMessageCapture *m_outer;
    QStringList m_messages;
};

} // namespace dz

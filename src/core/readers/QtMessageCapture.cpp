#include "core/readers/QtMessageCapture.h"

#include <QLoggingCategory>

#include <tiffio.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace dz
{

namespace
{

thread_local QtMessageCapture *t_active = nullptr;
std::atomic<QtMessageHandler> g_next{nullptr};
std::once_flag g_installed;

Q_LOGGING_CATEGORY(lcLibtiff, "dz.libtiff")

// Handles that libtiff opens for others (Qt's TIFF plugin) carry no handler of their own,
// and libtiff's default one prints. Their messages go through Qt's instead, where a
// capture catches them; our own handles keep theirs (core/tiff/TiffIo).
void libtiffToQt(const char *module, const char *fmt, va_list ap)
{
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    if (module && *module)
        qCWarning(lcLibtiff, "%s: %s", module, text);
    else
        qCWarning(lcLibtiff, "%s", text);
}

} // namespace

struct QtMessageCaptureHandler {
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        // A fatal message ends the program; it must be seen.
        if (t_active && type != QtFatalMsg) {
            t_active->m_messages.append(message);
            return;
        }
        if (const QtMessageHandler next = g_next.load())
            next(type, context, message);
    }
};

QtMessageCapture::QtMessageCapture() : m_outer(t_active)
{
    std::call_once(g_installed, [] {
        g_next.store(qInstallMessageHandler(&QtMessageCaptureHandler::handle));
        TIFFSetErrorHandler(libtiffToQt);
        TIFFSetWarningHandler(libtiffToQt);
    });
    t_active = this;
}

QtMessageCapture::~QtMessageCapture()
{
    t_active = m_outer;
    if (m_outer)
        m_outer->m_messages += m_messages;
}

} // namespace dz

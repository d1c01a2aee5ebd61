/*
 * Builds the application title from the executable's name and sends error, information and
 * flag-driven message boxes through prompts(), placing them over the active window where there is
 * one.
 */
#include "widgets/dialogs/Messages.h"

#include "core/common/Error.h"
#include "widgets/dialogs/Prompts.h"

#include <QApplication>
#include <QFileInfo>
#include <QWidget>

namespace dz
{

QString applicationTitleFor(const QString &executablePath)
{
    // Example: "ABC.v2.exe" loses everything from the first dot and becomes "ABC", then "Abc"; a
    // one-character name is left as it is.
    QString name = QFileInfo(executablePath).fileName();
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    if (name.size() > 1)
        name = name.left(1) + name.mid(1).toLower();
    return name;
}

QString applicationTitle()
{
    const QStringList args = QCoreApplication::arguments();
    const QString path = QCoreApplication::applicationFilePath();
    // When Qt reports no executable path, the first command-line argument is used instead; with no
    // arguments either, the title is empty.
    return applicationTitleFor(path.isEmpty() && !args.isEmpty() ? args.first() : path);
}

QString errorDisplayText(const QString &message)
{
    // "Disk full" ends in 'l' (108, above 46) and gains a dot; "Done!" (33) and "(x)" (41) stay as
    // they are, and an empty message stays empty.
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + QLatin1Char('.');
    return message;
}

static QWidget *dialogParent()
{
    // Null when no window of the application is active, which leaves the box without a parent.
    return QApplication::activeWindow();
}

void showApplicationError(const QString &message)
{
    prompts().messageBox(dialogParent(), errorDisplayText(message), applicationTitle(), BoxIcon::Error,
                         BoxButtons::Ok);
}

void showApplicationError(const std::exception &error)
{
    showApplicationError(errorText(error));
}

void showInformation(const QString &text)
{
    prompts().messageBox(dialogParent(), text, applicationTitle(), BoxIcon::None, BoxButtons::Ok);
}

int showMessageBox(QWidget *parent, const QString &text, const QString &caption, int flags)
{
    QApplication::beep();
    // Only the low eight bits count: 0x24 gives Yes and No with the question icon, and 0x10 gives
    // OK with the error icon.
    const BoxButtons buttons = (flags & 0x0F) == 4 ? BoxButtons::YesNo : BoxButtons::Ok;
    BoxIcon icon = BoxIcon::None;
    switch (flags & 0xF0) {
    case 0x10:
        icon = BoxIcon::Error;
        break;
    case 0x20:
        icon = BoxIcon::Question;
        break;
    case 0x30:
        icon = BoxIcon::Warning;
        break;
    case 0x40:
        icon = BoxIcon::Information;
        break;
    default:
        break;
    }
    QWidget *active = QApplication::activeWindow();
    return prompts().messageBox(active ? active : parent, text, caption, icon, buttons);
}

} // namespace dz

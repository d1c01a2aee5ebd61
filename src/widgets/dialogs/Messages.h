#pragma once
// The two ways the operator is told something: the application error display and the
// information message. Both are captioned with the application title.
#include <QString>
#include <exception>

class QWidget;

namespace dz
{

// The application title: the executable's file name without folder and without
// everything from its first "." on; the first character keeps its case, the rest is
// lower case.
QString applicationTitleFor(const QString &executablePath);
QString applicationTitle();

// The text the error display shows for a message: a "." is appended when the code of
// the last character is greater than that of ".".
QString errorDisplayText(const QString &message);

// Modal box with the error icon and OK, captioned with the application title.
void showApplicationError(const QString &message);
void showApplicationError(const std::exception &error);

// Modal box with OK and no icon, captioned with the application title.
void showInformation(const QString &text);

// The window's message box: beeps, then shows `text` under `caption` over the active
// window (else `parent`), with the buttons and icon that `flags` give as the message-box
// routine's flags do (4: Yes and No, else OK; 0x10 error, 0x20 question, 0x30 warning,
// 0x40 information icon). Returns the pressed button (IdOk, IdYes, IdNo).
int showMessageBox(QWidget *parent, const QString &text, const QString &caption, int flags);

} // namespace dz

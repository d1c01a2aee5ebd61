#pragma once
// Every message box and file dialog of the program goes through one Prompts object, so
// tests can answer them without a window. The default object shows the real dialogs.
#include <QLocale>
#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

namespace dz
{

enum class BoxIcon { None, Error, Warning, Information, Question };
// QuotedOk: one button captioned exactly "OK" in every language, for the boxes whose
// button text is given; Ok and YesNo use the standard buttons in the user's language.
enum class BoxButtons { Ok, YesNo, QuotedOk };

// Button identifiers as the message-box routine returns them.
enum DialogResult : int { IdOk = 1, IdCancel = 2, IdYes = 6, IdNo = 7 };

struct OpenFileRequest {
    QString title;                  // empty: the dialog's default title
    QStringList nameFilters;        // "TIF图像(*.TIF) (*.tif)" style entries, shown in this order
    int filterIndex = 1;            // 1-based entry selected when the dialog opens
    bool preview = true;            // show a preview of the highlighted file
    bool hideFilterDetails = false; // show each entry without its "(patterns)" part
};

struct SaveFileRequest {
    QString title;
    QStringList nameFilters;
    int filterIndex = 1; // 1-based
    bool preview = true;
    bool hideFilterDetails = false;
};

struct SaveFileAnswer {
    QString fileName;
    int filterIndex = 1; // 1-based entry selected when the dialog closed
};

class Prompts
{
  public:
    virtual ~Prompts() = default;
    virtual int messageBox(QWidget *parent, const QString &text, const QString &caption, BoxIcon icon,
                           BoxButtons buttons) = 0;
    // A question box with the question icon and buttons captioned `buttons`, the first the
    // default. The box has no way out but its buttons (Esc and the title bar's close do
    // nothing). Returns the index of the pressed button, -1 if it went without one.
    virtual int choose(QWidget *parent, const QString &text, const QString &caption,
                       const QStringList &buttons) = 0;
    // The chosen file's full path, or an empty string when the operator cancelled.
    virtual QString openFile(QWidget *parent, const OpenFileRequest &request) = 0;
    virtual std::optional<SaveFileAnswer> saveFile(QWidget *parent, const SaveFileRequest &request) = 0;
    // Asks for a password: `text` above a hidden entry, OK and Cancel. Nothing when the
    // operator cancelled (as this default answers, for prompts that never ask).
    virtual std::optional<QString> password(QWidget * /*parent*/, const QString & /*text*/,
                                            const QString & /*caption*/)
    {
        return std::nullopt;
    }
};

// Loads Qt's own translations of its standard dialogs and buttons for the user's language
// (simplified Chinese on the operator's machines). Call once after the application object
// exists and before the first window is built. Returns false when none were found.
bool installQtTranslations(const QLocale &locale);

// The program-wide prompts object. setPrompts(nullptr) restores the real dialogs.
Prompts &prompts();
void setPrompts(Prompts *replacement);

} // namespace dz

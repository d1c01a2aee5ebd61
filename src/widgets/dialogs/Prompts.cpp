/*
 * Shows the real dialogs behind the Prompts interface. WidgetPrompts wraps message boxes, button
 * choices, password entry and file dialogs. Its file dialogs remember the folder of the last
 * accepted file and can carry an image preview pane. prompts() returns the replacement that
 * setPrompts installed, or else one WidgetPrompts built on first use. installQtTranslations loads
 * Qt's own dialog translations, at most once for each locale.
 */
#include "widgets/dialogs/Prompts.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QInputDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QTranslator>
#include <QVBoxLayout>

namespace dz
{

namespace
{

// Shows a scaled preview of the file highlighted in a file dialog.
class PreviewPane : public QLabel
{
  public:
    explicit PreviewPane(QWidget *parent) : QLabel(parent)
    {
        // Images are fitted into 212 by 252, which leaves 4 pixels on each side inside the frame.
        setFixedSize(220, 260);
        setAlignment(Qt::AlignCenter);
        setFrameShape(QFrame::StyledPanel);
    }
    void showFile(const QString &path)
    {
        QImageReader reader(path);
        reader.setAutoTransform(true);
        const QSize full = reader.size();
        if (full.isValid()) {
            // When the header gives the size, the reader decodes straight to the fitted size, so
            // 2000 by 1000 becomes 212 by 106 without decoding the full image first.
            reader.setScaledSize(full.scaled(width() - 8, height() - 8, Qt::KeepAspectRatio));
        }
        const QImage img = reader.read();
        // Folders and unreadable files leave the pane empty rather than keeping the previous
        // file's picture.
        if (img.isNull()) {
            setPixmap(QPixmap());
            setText(QString());
            return;
        }
        // This covers readers that report no size up front: a full image is scaled down here only
        // when it exceeds the inner area, and smaller images are shown unscaled.
        setPixmap(QPixmap::fromImage(
            img.width() > width() - 8 || img.height() > height() - 8
                ? img.scaled(width() - 8, height() - 8, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                : img));
    }
};

void attachPreview(QFileDialog &dialog)
{
    // A widget can only be added to Qt's own dialog, so the native dialog is turned off.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    auto *pane = new PreviewPane(&dialog);
    if (auto *grid = qobject_cast<QGridLayout *>(dialog.layout())) {
        // The pane becomes a new rightmost column spanning every row but the last; if the layout
        // is not a grid, the pane is still a child of the dialog but has no place in the layout.
        grid->addWidget(pane, 1, grid->columnCount(), grid->rowCount() - 1, 1);
    }
    QObject::connect(&dialog, &QFileDialog::currentChanged, pane, &PreviewPane::showFile);
}

class WidgetPrompts : public Prompts
{
    // File dialogs open where the operator last opened or saved a file in this run, as the
    // desktop's own dialogs do; the first one opens in the working folder.
    QString m_lastFolder;

    void startInLastFolder(QFileDialog &dialog) const
    {
        // A remembered folder that has since vanished is ignored, so the dialog keeps its default
        // folder.
        if (!m_lastFolder.isEmpty() && QFileInfo(m_lastFolder).isDir())
            dialog.setDirectory(m_lastFolder);
    }
    void rememberFolder(const QString &fileName) { m_lastFolder = QFileInfo(fileName).absolutePath(); }

  public:
    int messageBox(QWidget *parent, const QString &text, const QString &caption, BoxIcon icon,
                   BoxButtons buttons) override
    {
        QMessageBox box(parent);
        box.setWindowTitle(caption);
        box.setText(text);
        switch (icon) {
        case BoxIcon::None:
            box.setIcon(QMessageBox::NoIcon);
            break;
        case BoxIcon::Error:
            box.setIcon(QMessageBox::Critical);
            break;
        case BoxIcon::Warning:
            box.setIcon(QMessageBox::Warning);
            break;
        case BoxIcon::Information:
            box.setIcon(QMessageBox::Information);
            break;
        case BoxIcon::Question:
            box.setIcon(QMessageBox::Question);
            break;
        }
        QAbstractButton *quotedOk = nullptr;
        if (buttons == BoxButtons::YesNo) {
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            box.setDefaultButton(QMessageBox::Yes);
        } else if (buttons == BoxButtons::QuotedOk) {
            // A custom button keeps the caption "OK" untranslated, where a standard button would
            // follow the installed translation.
            quotedOk = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        } else {
            box.setStandardButtons(QMessageBox::Ok);
        }
        const int pressed = box.exec();
        // exec returns no standard-button value for a custom button, so a QuotedOk box reports
        // IdOk however it was closed.
        if (quotedOk)
            return IdOk;
        switch (pressed) {
        case QMessageBox::Yes:
            return IdYes;
        case QMessageBox::No:
            return IdNo;
        case QMessageBox::Ok:
            return IdOk;
        default:
            // Any other result, such as the box closing without a standard button, counts as No
            // for a Yes/No box and as OK otherwise.
            return buttons == BoxButtons::YesNo ? IdNo : IdOk;
        }
    }

    int choose(QWidget *parent, const QString &text, const QString &caption,
               const QStringList &buttons) override
    {
        QMessageBox box(parent);
        box.setWindowTitle(caption);
        box.setText(text);
        box.setIcon(QMessageBox::Question);
        QList<QAbstractButton *> added;
        // No button has the reject role, so the box finds no escape button and cannot be
        // closed without an answer: no choice is made by a stray Esc.
        for (const QString &label : buttons)
            added.append(
                box.addButton(label, added.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::ActionRole));
        if (!added.isEmpty())
            box.setDefaultButton(qobject_cast<QPushButton *>(added.first()));
        box.exec();
        // indexOf gives the clicked button's position in `buttons`, or -1 when the clicked button
        // is none of those added.
        return int(added.indexOf(box.clickedButton()));
    }

    QString openFile(QWidget *parent, const OpenFileRequest &request) override
    {
        QFileDialog dialog(parent, request.title);
        startInLastFolder(dialog);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setOption(QFileDialog::HideNameFilterDetails, request.hideFilterDetails);
        dialog.setNameFilters(request.nameFilters);
        // filterIndex counts from 1, so 2 selects the second entry; 0, or a number past the end of
        // the list, leaves the dialog's own choice.
        if (request.filterIndex >= 1 && request.filterIndex <= request.nameFilters.size())
            dialog.selectNameFilter(request.nameFilters.at(request.filterIndex - 1));
        if (request.preview)
            attachPreview(dialog);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        // Only an accepted file moves the start folder for the next open or save dialog.
        rememberFolder(dialog.selectedFiles().constFirst());
        return dialog.selectedFiles().constFirst();
    }

    std::optional<QString> password(QWidget *parent, const QString &text, const QString &caption) override
    {
        bool ok = false;
        const QString answer =
            QInputDialog::getText(parent, caption, text, QLineEdit::Password, QString(), &ok);
        // Pressing OK with an empty entry still returns an empty string rather than nullopt.
        if (!ok)
            return std::nullopt;
        return answer;
    }

    std::optional<SaveFileAnswer> saveFile(QWidget *parent, const SaveFileRequest &request) override
    {
        QFileDialog dialog(parent, request.title);
        startInLastFolder(dialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // The dialog itself asks nothing when the chosen file already exists.
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
        dialog.setOption(QFileDialog::HideNameFilterDetails, request.hideFilterDetails);
        dialog.setNameFilters(request.nameFilters);
        if (request.filterIndex >= 1 && request.filterIndex <= request.nameFilters.size())
            dialog.selectNameFilter(request.nameFilters.at(request.filterIndex - 1));
        if (request.preview)
            attachPreview(dialog);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        SaveFileAnswer answer;
        answer.fileName = dialog.selectedFiles().constFirst();
        rememberFolder(answer.fileName);
        // Maps the filter active at closing back to a 1-based position. With [filter file, all
        // files], choosing all files gives 1 + 1 = 2. A filter text not in the list gives 0, so
        // the requested index is kept.
        answer.filterIndex = int(request.nameFilters.indexOf(dialog.selectedNameFilter())) + 1;
        if (answer.filterIndex < 1)
            answer.filterIndex = request.filterIndex;
        return answer;
    }
};

} // namespace

bool installQtTranslations(const QLocale &locale)
{
    // Starts as the C locale, so a first call with QLocale::C returns true without loading
    // anything.
    static QLocale installed(QLocale::C);
    // A repeated call for the same locale loads nothing again, so translators do not pile up.
    if (installed == locale)
        return true;
    // Parented to the application object, which deletes it at shutdown; if loading fails it is
    // deleted here and the remembered locale stays unchanged.
    auto *translator = new QTranslator(qApp);
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    installed = locale;
    return true;
}

namespace
{

WidgetPrompts &widgetPrompts()
{
    static WidgetPrompts instance;
    return instance;
}

// Not owned: setPrompts neither deletes the old object nor takes the new one, so a replacement
// must stay alive while it is installed.
Prompts *g_prompts = nullptr;

} // namespace

Prompts &prompts()
{
    return g_prompts ? *g_prompts : widgetPrompts();
}

void setPrompts(Prompts *replacement)
{
    g_prompts = replacement;
}

} // namespace dz

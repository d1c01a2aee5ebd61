#pragma once
// Answers the program's message boxes and file dialogs in tests, and records them.
#include "widgets/dialogs/Prompts.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace dz::test
{

class FakePrompts : public Prompts
{
  public:
    struct Box {
        QString text;
        QString caption;
        BoxIcon icon;
        BoxButtons buttons;
    };

    FakePrompts() { setPrompts(this); }
    ~FakePrompts() override { setPrompts(nullptr); }

    QList<Box> boxes;
    QList<int> boxAnswers;       // taken from the front; default OK / Yes
    std::function<void()> onBox; // runs while a box is shown (what the operator sees then)

    QList<OpenFileRequest> openRequests;
    QStringList openAnswers; // taken from the front; default cancelled

    QList<SaveFileRequest> saveRequests;
    QList<std::optional<SaveFileAnswer>> saveAnswers; // default cancelled

    int messageBox(QWidget *, const QString &text, const QString &caption, BoxIcon icon,
                   BoxButtons buttons) override
    {
        boxes.append({text, caption, icon, buttons});
        if (onBox)
            onBox();
        if (!boxAnswers.isEmpty())
            return boxAnswers.takeFirst();
        return buttons == BoxButtons::YesNo ? IdYes : IdOk;
    }

    struct Choice {
        QString text;
        QString caption;
        QStringList buttons;
    };
    QList<Choice> choices;
    QList<int> choiceAnswers; // taken from the front; default the last button (as closing the box)

    int choose(QWidget *, const QString &text, const QString &caption, const QStringList &buttons) override
    {
        choices.append({text, caption, buttons});
        if (onBox)
            onBox();
        return choiceAnswers.isEmpty() ? int(buttons.size()) - 1 : choiceAnswers.takeFirst();
    }

    QString openFile(QWidget *, const OpenFileRequest &request) override
    {
        openRequests.append(request);
        return openAnswers.isEmpty() ? QString() : openAnswers.takeFirst();
    }

    std::optional<SaveFileAnswer> saveFile(QWidget *, const SaveFileRequest &request) override
    {
        saveRequests.append(request);
        return saveAnswers.isEmpty() ? std::nullopt : saveAnswers.takeFirst();
    }

    struct PasswordRequest {
        QString text;
        QString caption;
    };
    QList<PasswordRequest> passwordRequests;
    QList<std::optional<QString>> passwordAnswers; // taken from the front; default cancelled

    std::optional<QString> password(QWidget *, const QString &text, const QString &caption) override
    {
        passwordRequests.append({text, caption});
        return passwordAnswers.isEmpty() ? std::nullopt : passwordAnswers.takeFirst();
    }
};

} // namespace dz::test

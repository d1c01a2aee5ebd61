/*
 * Builds push and tool buttons that only mirror an Action. Both store the action's hint in the
 * dzHint property and call trigger on click. Tool buttons are checkable but take their pressed
 * state only from the action, through sync on each changed signal.
 */
#include "widgets/controls/ActionButtons.h"

#include "widgets/controls/Action.h"
#include "widgets/controls/Icons.h"

namespace dz
{

ActionPushButton::ActionPushButton(Action *action, QWidget *parent) : QPushButton(parent), m_action(action)
{
    setObjectName(QString());
    setText(action->caption());
    setProperty("dzHint", action->hint());
    // Not an auto-default button, so focusing it in a dialog does not make it the default button.
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, action, &Action::trigger);
}

ActionToolButton::ActionToolButton(Action *action, QWidget *parent, bool showCaption)
    : QToolButton(parent), m_action(action), m_showCaption(showCaption)
{
    setProperty("dzHint", action->hint());
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
    // With a caption each & is doubled, so "A&B" shows literally as A&B; otherwise a 16-pixel
    // image is shown.
    if (showCaption) {
        setToolButtonStyle(Qt::ToolButtonTextOnly);
        // Captions of this bar carry no accelerators.
        setText(QString(action->caption()).replace(QLatin1String("&"), QLatin1String("&&")));
    } else {
        setToolButtonStyle(Qt::ToolButtonIconOnly);
        setIcon(actionImage(action->imageIndex()));
        setIconSize(QSize(16, 16));
    }
    // Checkable only so it can look pressed; the empty nextCheckState leaves that state to sync.
    setCheckable(true);
    connect(this, &QToolButton::clicked, action, &Action::trigger);
    connect(action, &Action::changed, this, &ActionToolButton::sync);
    // Takes the action's current state at once instead of waiting for its first change.
    sync();
}

void ActionToolButton::sync()
{
    setChecked(m_action->isChecked());
}

} // namespace dz

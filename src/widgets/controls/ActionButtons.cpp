#include "widgets/controls/ActionButtons.h"

#include "widgets/controls/Action.h"
#include "widgets/controls/Icons.h"

namespace dz
{

ActionPushButton::ActionPushButton(Action *action, QWidget *parent) : QPushButton(parent), m_action(action)
{
    setObjectName(QString());
    setText(action->Caption);
    setProperty("dzHint", action->Hint);
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, action, &Action::Execute);
}

ActionToolButton::ActionToolButton(Action *action, QWidget *parent, bool showCaption)
    : QToolButton(parent), m_action(action), m_showCaption(showCaption)
{
    setProperty("dzHint", action->Hint);
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
    if (showCaption) {
        setToolButtonStyle(Qt::ToolButtonTextOnly);
        // Captions of this bar carry no accelerators.
        setText(QString(action->Caption).replace(QLatin1String("&"), QLatin1String("&&")));
    } else {
        setToolButtonStyle(Qt::ToolButtonIconOnly);
        setIcon(actionImage(action->ImageIndex));
        setIconSize(QSize(16, 16));
    }
    setCheckable(true);
    connect(this, &QToolButton::clicked, action, &Action::Execute);
    connect(action, &Action::changed, this, &ActionToolButton::sync);
    sync();
}

void ActionToolButton::sync()
{
    setChecked(m_action->Checked());
}

} // namespace dz

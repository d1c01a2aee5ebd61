#include "widgets/controls/Action.h"

namespace dz
{

Action::Action(const QString &name, QObject *parent) : QObject(parent)
{
    setObjectName(name);
}

void Action::setChecked(bool checked)
{
    if (m_checked == checked)
        return;
    m_checked = checked;
    if (checked && GroupIndex > 0 && parent()) {
        for (Action *other : parent()->findChildren<Action *>(QString(), Qt::FindDirectChildrenOnly)) {
            if (other != this && other->GroupIndex == GroupIndex)
                other->setChecked(false);
        }
    }
    emit changed();
}

void Action::Execute()
{
    if (onExecute)
        onExecute(this);
}

} // namespace dz

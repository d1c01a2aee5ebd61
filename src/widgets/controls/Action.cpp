#include "widgets/controls/Action.h"

namespace dz
{

Action::Action(const ActionSpec &spec, QObject *parent)
    : QObject(parent), m_spec(spec), m_checked(spec.checked)
{
    setObjectName(spec.name);
}

void Action::setChecked(bool checked)
{
    if (m_checked == checked)
        return;
    m_checked = checked;
    if (checked && m_spec.groupIndex > 0 && parent()) {
        for (Action *other : parent()->findChildren<Action *>(QString(), Qt::FindDirectChildrenOnly)) {
            if (other != this && other->groupIndex() == m_spec.groupIndex)
                other->setChecked(false);
        }
    }
    emit changed();
}

void Action::trigger()
{
    if (m_dispatcher)
        m_dispatcher(this);
}

} // namespace dz

/*
 * An Action carries its definition, checked state and dispatcher. setChecked applies group
 * exclusion among siblings and signals each real change; trigger only forwards to the dispatcher.
 */
#include "widgets/controls/Action.h"

namespace dz
{

Action::Action(const ActionDefinition &definition, QObject *parent)
    : QObject(parent), m_definition(definition), m_checked(definition.checked)
{
    setObjectName(definition.name);
}

void Action::setChecked(bool checked)
{
    // The early return ends the recursion of uncheck calls and avoids duplicate changed signals.
    if (m_checked == checked)
        return;
    m_checked = checked;
    // Only direct children of the same parent are searched. Checking B in group 2 unchecks A and
    // C, and each of them emits its own changed.
    if (checked && m_definition.groupIndex > 0 && parent()) {
        for (Action *other : parent()->findChildren<Action *>(QString(), Qt::FindDirectChildrenOnly)) {
            if (other != this && other->groupIndex() == m_definition.groupIndex)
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

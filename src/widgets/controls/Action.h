#pragma once
// A command of the main window: caption, hint, category, tag, image and check group, and
// a handler run through the window's one dispatch point.
//
// QAction is not used: a checkable QAction toggles its own checked state when triggered,
// while here only the handlers set it; and its status tips follow Qt's rules, not the
// window's hint inheritance (a widget without a hint shows its parent's).
// User-interface thread only.
#include <QObject>
#include <QString>
#include <functional>

namespace dz
{

struct ActionDefinition {
    QString name;
    QString caption;
    QString hint;
    QString category;
    int tag = 0;
    int imageIndex = -1;
    // Actions of one group index above zero exclude each other when checked; unchecking
    // changes no other action.
    int groupIndex = 0;
    bool checked = false;
    // Whether the command may run while a long operation is under way (it changes
    // nothing the operation reads or writes).
    bool allowedWhileBusy = false;
};

class Action : public QObject
{
    Q_OBJECT
  public:
    Action(const ActionDefinition &definition, QObject *parent);

    QString name() const { return objectName(); }
    QString caption() const { return m_definition.caption; }
    QString hint() const { return m_definition.hint; }
    QString category() const { return m_definition.category; }
    int tag() const { return m_definition.tag; }
    int imageIndex() const { return m_definition.imageIndex; }
    int groupIndex() const { return m_definition.groupIndex; }
    bool allowedWhileBusy() const { return m_definition.allowedWhileBusy; }

    bool isChecked() const { return m_checked; }
    void setChecked(bool checked);

    // Runs the command: hands the action to the dispatcher the window set.
    void trigger();
    void setDispatcher(std::function<void(Action *)> dispatcher) { m_dispatcher = std::move(dispatcher); }

  signals:
    void changed();

  private:
    ActionDefinition m_definition;
    bool m_checked = false;
    std::function<void(Action *)> m_dispatcher;
};

} // namespace dz

#pragma once
// A command of the main window. Unlike QAction it never toggles its own checked state:
// handlers set it themselves. Actions of one group index above zero exclude each other
// when checked; unchecking changes no other action.
#include <QObject>
#include <QString>
#include <functional>

namespace dz
{

class Action : public QObject
{
    Q_OBJECT
  public:
    Action(const QString &name, QObject *parent);

    QString name() const { return objectName(); }
    QString Caption;
    QString Hint;
    QString Category;
    int Tag = 0;
    int ImageIndex = -1;
    int GroupIndex = 0;
    // Whether the command may run while a long operation is under way (it changes
    // nothing the operation reads or writes).
    bool allowedWhileBusy = false;

    bool Checked() const { return m_checked; }
    void setChecked(bool checked);

    // Runs the handler through the window's dispatch point.
    void Execute();

    std::function<void(Action *)> onExecute; // the dispatch point, set by the window

  signals:
    void changed();

  private:
    bool m_checked = false;
};

} // namespace dz

#pragma once
// Buttons that only carry an Action: caption, image and pressed state come from it, a
// click runs it. They never toggle themselves and show no tool tips.
#include <QPushButton>
#include <QToolButton>

namespace dz
{

class Action;

class ActionPushButton : public QPushButton
{
    Q_OBJECT
  public:
    ActionPushButton(Action *action, QWidget *parent);
    Action *action() const { return m_action; }

  private:
    Action *m_action;
};

class ActionToolButton : public QToolButton
{
    Q_OBJECT
  public:
    // showCaption: a caption-only button (tool bar 2); otherwise an image-only one.
    ActionToolButton(Action *action, QWidget *parent, bool showCaption = false);
    Action *action() const { return m_action; }

  protected:
    void nextCheckState() override {}

  private:
    void sync();
    Action *m_action;
    bool m_showCaption;
};

} // namespace dz

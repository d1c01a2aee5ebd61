#pragma once
// The clean-up of pages already in the document, offered by the thumbnail strip's menu:
// straightening, cutting off a feeder's border, finding blank pages (they get a mark),
// deleting the marked pages and clearing marks. Straightening and border removal run as
// one long operation with the gauge over the selected pages, and one undo takes the whole
// step back. User-interface thread only.
#include <QImage>
#include <QPoint>
#include <functional>

class QMenu;
class QWidget;

namespace dz
{

class CurrentPage;
class OperationRunner;
class PageList;
class ProgressGauge;
class UndoStore;

class CleanupCommands
{
  public:
    // `run` runs a chosen menu command the way the window runs its actions (refused while
    // busy, errors shown).
    CleanupCommands(QWidget &window, PageList &pages, CurrentPage &current, UndoStore &undo,
                    OperationRunner &runner, ProgressGauge &gauge,
                    std::function<void(const std::function<void()> &)> run);

    // The strip's menu for the selected pages at `globalPos`; it opens without waiting and
    // goes when closed (its object name is "stripMenu").
    void showMenu(const QPoint &globalPos);

    // "自动纠偏" / "去除黑边": every selected page that changes is replaced, and the undo store
    // holds the step (each changed page's earlier image).
    void straightenSelected();
    void removeBorderSelected();
    // "查找空白页": the selected pages called blank get a mark, the others lose theirs.
    void findBlankSelected();
    // "删除空白页": every marked page of the document is deleted.
    void deleteBlankPages();
    // "清除空白页标记": the selected pages lose their marks.
    void clearMarksSelected();

  private:
    void applyToSelected(const std::function<QImage(const QImage &)> &operation);

    QWidget &m_window;
    PageList &m_pages;
    CurrentPage &m_current;
    UndoStore &m_undo;
    OperationRunner &m_runner;
    ProgressGauge &m_gauge;
    std::function<void(const std::function<void()> &)> m_run;
};

} // namespace dz

#pragma once
// The open commands: "打开TIF(&O)" and "插入图象(&T)", and loading a file's pages into the
// document in front of the current page. User-interface thread only; the reading runs
// through the operation runner on a worker thread.
#include <QString>

class QWidget;

namespace dz
{

class CurrentPage;
class OperationRunner;
class PageList;
class ProgressGauge;

class FileCommands
{
  public:
    FileCommands(QWidget &dialogParent, PageList &pages, CurrentPage &current, OperationRunner &runner,
                 ProgressGauge &gauge);

    // "打开TIF(&O)": the TIFF file dialog, then loadFile().
    void openTiff();
    // "插入图象(&T)": the dialog listing every image format the readers know and PDF, then
    // loadFile().
    void insertImage();

    // Inserts the pages of `fileName` in front of the current page (at the end when none is
    // current), in file order; the first page becomes current and is shown. The file type
    // comes from the name; when nothing could be read into an empty document, the file is
    // read again by its content (every page of a PDF, else the first image), and failing
    // that the document gets one empty page. A PDF that needs a password asks for it until
    // it opens; cancelling that question changes nothing. Throws the open error of a missing file, and the
    // error that ended a load early after the pages read before it are in the document.
    void loadFile(const QString &fileName);

  private:
    void finishLoad();

    QWidget &m_dialogParent;
    PageList &m_pages;
    CurrentPage &m_current;
    OperationRunner &m_runner;
    ProgressGauge &m_gauge;
};

} // namespace dz

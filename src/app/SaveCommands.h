#pragma once
// The save commands, "保存(&S)" and "另存为", the document writer over the page list, and
// the document's remembered file name. User-interface thread only; the writing runs
// through the operation runner on worker threads.
#include "core/page/IOParams.h"

#include <QString>

class QWidget;

namespace dz
{

class OperationRunner;
class PageList;
class ProgressGauge;

// Gives a PDF write the pages' recognised text (OcrCommands).
class PdfTextLayer
{
  public:
    virtual ~PdfTextLayer() = default;
    // Before the write: whether the pages' text goes into the file. May wait as a long
    // operation, and throws to cancel the write.
    virtual bool prepare() = 0;
    // After a write with text: tells the operator which pages have none.
    virtual void written() = 0;
};

class SaveCommands
{
  public:
    SaveCommands(QWidget &dialogParent, PageList &pages, OperationRunner &runner, ProgressGauge &gauge);

    // "保存(&S)": with a remembered name, rewrites that file as PDF without asking;
    // otherwise the save dialog (opening on PDF), and the chosen name is remembered.
    void save();
    // "另存为": the save dialog (opening on TIF); asks first when the document is empty;
    // remembers nothing.
    void saveAs();

    // Writes every page into `fileName` as a TIFF or a PDF file; `fileName` takes
    // the type's extension before anything is written. The gauge shows the progress and
    // returns to 0. A PDF gets the text layer's text, once it has waited for it. Throws when
    // the file cannot be written; an earlier file of that name then stays as it was.
    void writeDocument(QString &fileName, FileType fileType);
    // writeDocument(), and the document counts as saved once the file is written.
    void saveDocument(QString &fileName, FileType fileType);

    // The remembered file name; empty until "保存(&S)" or an upload sets it.
    QString saveFileName() const { return m_saveFileName; }
    void setSaveFileName(const QString &name) { m_saveFileName = name; }

    // The text layer of the PDF files written from now on; none by default.
    void setTextLayer(PdfTextLayer *layer) { m_textLayer = layer; }

  private:
    QWidget &m_dialogParent;
    PageList &m_pages;
    OperationRunner &m_runner;
    ProgressGauge &m_gauge;
    QString m_saveFileName;
    PdfTextLayer *m_textLayer = nullptr;
};

} // namespace dz

#pragma once
// The pages of a document as the document writer reads them. The page list implements
// this; tests and benchmarks use their own in-memory pages.
#include "core/page/IOParams.h"

#include <QByteArray>
#include <QImage>
#include <QSize>

namespace dz
{

// Size and pixel format of a page image, known without its pixels.
struct PageShape {
    QSize size;
    QImage::Format format = QImage::Format_Invalid;
};

class DocumentPages
{
  public:
    virtual ~DocumentPages() = default;
    virtual int pageCount() const = 0;
    // The page's image (see pages/PageImage.h). Called from worker threads, several at once.
    virtual QImage pageImage(int index) const = 0;
    virtual IOParams pageParams(int index) const = 0;
    // Called only on the thread that runs the write.
    virtual void setPageParams(int index, const IOParams &params) = 0;
    // Size and format of the page's image. The PDF writer needs them for every page
    // before it writes the first one; a page store that knows them without loading the
    // pixels should override this. Called only on the thread that runs the write.
    virtual PageShape pageShape(int index) const
    {
        const QImage img = pageImage(index);
        return {img.size(), img.format()};
    }
    // The page's colour image as one baseline JPEG at `quality`, when the pages keep it as
    // JPEG data that can be joined without decoding it; false otherwise (the default), and
    // the writer codes pageImage(). Called from worker threads, several at once.
    virtual bool pageAsJpeg(int index, int quality, QByteArray &jpeg) const
    {
        (void)index;
        (void)quality;
        (void)jpeg;
        return false;
    }
    // The page's recognised text as one PDF page of invisible text (ocr/PageText.h), laid
    // over its picture in a PDF; empty for none (the default). Called only on the thread
    // that runs the write.
    virtual QByteArray pageTextPdf(int index) const
    {
        (void)index;
        return QByteArray();
    }
};

} // namespace dz

#pragma once
// Reads the pages of a PDF file as page images with their per-page parameters.
//
// A page whose visible content is one image lying on the page and spanning it in at least
// one direction (what scanners, our own writer and most scanning programs write) is taken
// over from the image's own data: DCT data is handed out as the JPEG it is, CCITT data as
// a one-page TIFF holding the same coded rows, other codings as their decoded pixels. The
// resolution follows from the image's pixel size and its size on the page; the page's
// /Rotate and the image's placement (turned, mirrored) are applied. Every other page
// (text, drawings, several images, annotations, form fields) is rendered as a viewer
// shows it, at 300 dpi, or at the highest resolution the pixel cap allows for a larger
// page; a rendered page without colour comes out grey.
//
// Pixel formats delivered: Format_Mono {black, white}, Format_Grayscale8 or Format_RGB888,
// upright.
//
// Hostile files: the page count is bounded (kMaxPages), content streams are looked at only
// up to a bounded number of operators, every size is checked against the pixel cap before
// anything is allocated, and a page whose objects are missing or cannot be read counts as
// damaged. The PDF libraries stay behind this class.
//
// Threading: one reader is used by one thread at a time; separate readers may run on
// separate threads.
#include "core/page/IOParams.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <memory>

namespace dz
{

struct PdfPage {
    enum class Data {
        Jpeg,  // `coded` is a JPEG stream as the file held it
        Tiff,  // `coded` is a one-page TIFF (CCITT rows as the file held them)
        Pixels // `image` holds the page
    };
    Data data = Data::Pixels;
    QByteArray coded;
    QImage image;
    IOParams params;
    // The resolution a rendered page was read at when the pixel cap lowered it; 0 when it
    // was not lowered.
    int loweredDpi = 0;
};

class PdfReader
{
  public:
    // Opens the file. A file that cannot be opened for reading throws dz::Error (the same
    // text TiffReader gives). A file that opens but is no readable PDF, needs a password
    // it was not given, or has too many pages is not an error: it has no pages, and
    // needsPassword() / lastError() tell why.
    explicit PdfReader(const QString &path, const QString &password = QString());
    // A PDF held in memory; name is used in parameters and messages only.
    static std::unique_ptr<PdfReader> fromData(const QByteArray &data, const QString &name = QString(),
                                               const QString &password = QString());
    ~PdfReader();
    PdfReader(const PdfReader &) = delete;
    PdfReader &operator=(const PdfReader &) = delete;

    bool needsPassword() const;
    int pageCount() const;

    // Reads page index (from 0). With renderOnly the page is rendered whatever it holds
    // (for a page whose taken-over data turned out not to decode). False for a damaged
    // page: page is then unchanged and lastError() tells why.
    bool readPage(int index, PdfPage &page, bool renderOnly = false);

    // The page count of a page tree whose pages could not all be found (a damaged file):
    // the pages after pageCount() are missing. Equal to pageCount() otherwise.
    int declaredPageCount() const;

    // Largest rendered page (width x height); a larger page is rendered at a lower
    // resolution. Taken-over images above it read as damaged.
    void setMaxPixels(qint64 pixels);

    QString lastError() const;

    static constexpr int kMaxPages = 65535;
    static constexpr int kRenderDpi = 300;

    // "请输入 PDF 文件“/home/a/scan.pdf”的密码：", with the path as the operator gave
    // it (as TiffReader's messages have it)
    static QString passwordPromptText(const QString &path);
    // "页面太大，已按 120 dpi 读入"
    static QString loweredDpiText(int dpi);
    // A page that even at 1 dpi would exceed the pixel cap
    static QString tooLargeText();

  private:
    PdfReader();
    void open(const QString &password);
    bool openParsed();
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace dz

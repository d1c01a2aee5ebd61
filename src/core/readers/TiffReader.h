#pragma once
// Reads the pages of a TIFF file (single or multi-page) into page images with their
// per-page parameters.
//
// Pixel formats delivered: a 1-bit page as Format_Mono in the page convention (0 black,
// 1 white, whatever the file's photometric), a grey page as Format_Grayscale8 (deeper
// samples scaled to 8 bits), everything else as Format_RGB888 (palettes expanded, alpha
// composited over white, CMYK converted). Images come out upright: the file's orientation
// tag is applied to the pixels and kept as found in the parameters.
//
// Hostile files never crash the reader: declared sizes are checked against a pixel cap
// before anything is allocated, and a page that cannot be decoded reads as damaged.
//
// Threading: one reader object is used by one thread at a time; separate readers may run
// on separate threads.
#include "core/page/IOParams.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <memory>

namespace dz
{

class TiffReader
{
  public:
    // Opens the file for reading. A file that cannot be opened throws dz::Error naming the
    // file and the system's reason. A file that opens but holds no readable TIFF is not an
    // error: it has no pages, and lastError() tells why.
    explicit TiffReader(const QString &path);
    // Reads a TIFF held in memory; name is used in parameters and messages only. maxPixels
    // also bounds the largest single allocation libtiff may make for this file.
    static std::unique_ptr<TiffReader> fromData(QByteArray data, const QString &name = QString(),
                                                qint64 maxPixels = kDefaultMaxPixels);
    ~TiffReader();
    TiffReader(const TiffReader &) = delete;
    TiffReader &operator=(const TiffReader &) = delete;

    // Number of images in the file (0 when it is no TIFF). Cyclic directory chains end at
    // the first repeated directory; at most kMaxPages are counted.
    int pageCount() const;

    // Reads image index with its parameters. False for a page that cannot be read (damaged,
    // truncated, larger than the pixel cap, unsupported); image and params are then left
    // unchanged and lastError() tells why.
    bool readPage(int index, QImage &image, IOParams &params);

    // Copies image index without decoding it: a one-page TIFF holding the page's coded
    // strips or tiles and every tag that describes them, so that readPage(0) of
    // fromData(tiff) gives exactly what readPage(index) gives here; params as readPage
    // gives them. False when the page fails readPage's checks or is not one that can be
    // copied safely (see tiff/TiffPageCopy.h); lastError() tells why, and readPage() is
    // then the way to read it.
    bool copyPage(int index, QByteArray &tiff, IOParams &params);

    // Largest page (width x height) the reader accepts; larger pages read as damaged.
    void setMaxPixels(qint64 pixels);
    qint64 maxPixels() const;

    // Why the last readPage() failed, or why the file has no pages: our reason, followed by
    // libtiff's own where it gave one. Meant for the operator (nothingReadText()).
    QString lastError() const;

    static constexpr int kMaxPages = 65535;
    static constexpr qint64 kDefaultMaxPixels = 512LL * 1024 * 1024;

    // Text of the error thrown when a file cannot be opened for reading.
    static QString openErrorText(const QString &path, const QString &reason);
    // What the operator is told when a load stopped at page failedPage (counted from 0,
    // at least 1) after reading the pages before it. path as the operator gave it.
    static QString damagedPageText(const QString &path, int failedPage);
    // What the operator is told when no page of a file could be read; reason is
    // lastError() (or readImageFile()'s reason when the content-based attempt failed too).
    static QString nothingReadText(const QString &path, const QString &reason);

  private:
    TiffReader();
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace dz

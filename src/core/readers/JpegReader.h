#pragma once
// Decodes JPEG data with libjpeg(-turbo), at full size or reduced for thumbnails.
//
// Pixel formats delivered: a grey JPEG as Format_Grayscale8, everything else as
// Format_RGB888 (CMYK and YCCK converted, the inks taken as inverted, the way Adobe's
// writers store them). Images come out upright: the EXIF orientation is applied to the
// pixels. Resolution comes from the JFIF header, else from the EXIF data.
//
// Hostile data never crashes the reader: before anything is allocated, the declared size
// is checked against a pixel cap and what a full decode holds (the image, and for a file
// of several scans, such as a progressive one, the coefficients of the whole image, which
// libjpeg keeps at every output scale) against a memory budget of three bytes per pixel of
// the cap, what the largest colour image it admits takes. Progressive files with an
// absurd number of scans are refused. Damaged or cut data either fails or decodes what is
// there (as a cut photo shows its upper part): a warning alone still gives the image, an
// error never does, whatever warnings came before it. Nothing is printed.
//
// Threading: one reader object is used by one thread at a time; separate readers may run
// on separate threads.
#include "core/readers/TiffReader.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

namespace dz
{

class JpegReader
{
  public:
    // data holds a whole JPEG file; it is shared, not copied.
    explicit JpegReader(QByteArray data, qint64 maxPixels = TiffReader::kDefaultMaxPixels);

    // True when the bytes begin like a JPEG file.
    static bool looksLikeJpeg(const QByteArray &head);

    // Reads the markers and the frame header. False for data that is no JPEG or whose
    // header is damaged; lastError() tells why. read() calls it when needed.
    bool readHeader();

    // After readHeader(): the upright size at full scale, whether the image is grey, its
    // EXIF orientation (1 to 8, 1 when it has none), and its resolution in dots per inch
    // in the upright image's directions (0 when the file states none).
    QSize size() const;
    bool isGrey() const { return m_grey; }
    int orientation() const { return m_orientation; }
    int dpiX() const;
    int dpiY() const;
    // More pixels than the cap allows, or a full decode would hold more than the memory
    // budget; read() refuses such an image.
    bool isTooLarge() const;

    // Decodes the image upright. With atLeast valid, the smallest of 1/2, 1/4 and 1/8
    // whose upright size still covers atLeast in both directions is used, full size when
    // none does. False when it cannot be decoded; image is then left unchanged and
    // lastError() tells why.
    bool read(QImage &image, QSize atLeast = QSize());

    QString lastError() const { return m_error; }

  private:
    static constexpr qint64 kBudgetBytesPerPixel = 3;

    bool fail(const QString &why);
    qint64 memoryBudget() const;
    long memoryLimit() const;
    // What a decode to that output size holds at its peak.
    qint64 decodeBytes(QSize output) const;

    QByteArray m_data;
    qint64 m_maxPixels;
    bool m_headerRead = false;
    bool m_headerOk = false;
    QSize m_stored;
    int m_colourspace = -1;        // libjpeg's J_COLOR_SPACE of the file
    qint64 m_coefficientBytes = 0; // the whole image's coefficients, when several scans need them
    bool m_grey = false;
    int m_orientation = 1;
    int m_dpiX = 0; // as stored
    int m_dpiY = 0;
    QString m_error;
};

} // namespace dz

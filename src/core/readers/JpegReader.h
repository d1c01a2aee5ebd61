#pragma once
// Decodes JPEG data with libjpeg-turbo, at full size or reduced for thumbnails.
//
// Pixel formats delivered: a grey JPEG as Format_Grayscale8, everything else as
// Format_RGB888 (CMYK and YCCK converted, the inks taken as inverted, the way Adobe's
// writers store them). Images come out upright: the EXIF orientation is applied to the
// pixels. Resolution comes from the JFIF header, else from the EXIF data.
//
// Hostile data never crashes the reader: the declared size is checked against a pixel cap
// before anything is allocated, progressive files with an absurd number of scans are
// refused, and damaged or cut data either fails or decodes what is there (as a cut photo
// shows its upper part). Nothing is printed.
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
    // More pixels than the cap allows; read() refuses such an image.
    bool isTooLarge() const;

    // Decodes the image upright. With atLeast valid, the smallest of 1/2, 1/4 and 1/8
    // whose upright size still covers atLeast in both directions is used, full size when
    // none does. False when it cannot be decoded; image is then left unchanged and
    // lastError() tells why.
    bool read(QImage &image, QSize atLeast = QSize());

    QString lastError() const { return m_error; }

  private:
    bool fail(const QString &why);

    QByteArray m_data;
    qint64 m_maxPixels;
    bool m_headerRead = false;
    bool m_headerOk = false;
    QSize m_stored;
    int m_colourspace = -1;
    bool m_grey = false;
    int m_orientation = 1;
    int m_dpiX = 0; // as stored
    int m_dpiY = 0;
    QString m_error;
};

} // namespace dz

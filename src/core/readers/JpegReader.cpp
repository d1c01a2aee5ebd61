#include "core/readers/JpegReader.h"

#include "core/readers/Orientation.h"

#include <turbojpeg.h>

#include <cmath>
#include <cstring>

namespace dz
{

namespace
{

// Resolutions outside this range are typing errors or garbage, not a statement.
constexpr double kMinDpi = 2;
constexpr double kMaxDpi = 1e6;

// A bounded view of bytes whose reads never leave it; out of range reads give 0.
class Bytes
{
  public:
    Bytes(const uchar *data, qsizetype size, bool bigEndian = true) : m_p(data), m_n(size), m_big(bigEndian)
    {
    }
    qsizetype size() const { return m_n; }
    bool has(qsizetype at, qsizetype count) const { return at >= 0 && count >= 0 && at <= m_n - count; }
    uchar u8(qsizetype at) const { return has(at, 1) ? m_p[at] : 0; }
    quint16 u16(qsizetype at) const
    {
        if (!has(at, 2))
            return 0;
        return m_big ? quint16(m_p[at] << 8 | m_p[at + 1]) : quint16(m_p[at + 1] << 8 | m_p[at]);
    }
    quint32 u32(qsizetype at) const
    {
        if (!has(at, 4))
            return 0;
        const quint32 a = u16(at), b = u16(at + 2);
        return m_big ? a << 16 | b : b << 16 | a;
    }
    bool startsWith(qsizetype at, const char *text, qsizetype length) const
    {
        return has(at, length) && std::memcmp(m_p + at, text, size_t(length)) == 0;
    }
    Bytes sub(qsizetype at, qsizetype count) const
    {
        return has(at, count) ? Bytes(m_p + at, count, m_big) : Bytes(m_p, 0, m_big);
    }
    void setBigEndian(bool big) { m_big = big; }

  private:
    const uchar *m_p;
    qsizetype m_n;
    bool m_big;
};

int statedDpi(double dpi)
{
    return std::isfinite(dpi) && dpi >= kMinDpi && dpi <= kMaxDpi ? int(std::lround(dpi)) : 0;
}

struct ExifValues {
    int orientation = 1;
    double xres = 0;
    double yres = 0;
    int unit = 2; // inches when the data does not say
};

// IFD0 of the EXIF data: the orientation and the resolution. tiff is the TIFF structure
// after "Exif\0\0"; every offset in it is checked.
ExifValues parseExif(Bytes tiff)
{
    ExifValues v;
    if (tiff.startsWith(0, "II", 2))
        tiff.setBigEndian(false);
    else if (!tiff.startsWith(0, "MM", 2))
        return v;
    if (tiff.u16(2) != 42)
        return v;
    const qint64 ifd = tiff.u32(4);
    if (!tiff.has(ifd, 2))
        return v;
    const qint64 count = std::min<qint64>(tiff.u16(ifd), (tiff.size() - ifd - 2) / 12);
    auto rational = [&](qint64 entry) {
        const qint64 at = tiff.u32(entry + 8);
        const quint32 den = tiff.u32(at + 4);
        return tiff.has(at, 8) && den ? double(tiff.u32(at)) / den : 0.0;
    };
    for (qint64 i = 0; i < count; ++i) {
        const qint64 entry = ifd + 2 + i * 12;
        const quint16 tag = tiff.u16(entry);
        const quint16 type = tiff.u16(entry + 2);
        constexpr quint16 kShort = 3, kRational = 5;
        if (tag == 0x0112 && type == kShort) {
            const int o = tiff.u16(entry + 8);
            if (o >= 1 && o <= 8)
                v.orientation = o;
        } else if (tag == 0x011A && type == kRational) {
            v.xres = rational(entry);
        } else if (tag == 0x011B && type == kRational) {
            v.yres = rational(entry);
        } else if (tag == 0x0128 && type == kShort) {
            v.unit = tiff.u16(entry + 8);
        }
    }
    return v;
}

struct TjHandle {
    TjHandle() : h(tjInitDecompress()) {}
    ~TjHandle()
    {
        if (h)
            tjDestroy(h);
    }
    TjHandle(const TjHandle &) = delete;
    TjHandle &operator=(const TjHandle &) = delete;
    QString error() const { return QString::fromLocal8Bit(tjGetErrorStr2(h)); }
    tjhandle h;
};

// CMYK samples to RGB over one row. The writers of CMYK JPEG files (Adobe's first) store
// the inks inverted, and every common reader takes them so.
void invertedCmykToRgb(const uchar *src, uchar *dst, int width)
{
    for (int x = 0; x < width; ++x, src += 4, dst += 3) {
        const uint32_t k = src[3];
        for (int c = 0; c < 3; ++c)
            dst[c] = uchar((src[c] * k + 127) / 255);
    }
}

} // namespace

JpegReader::JpegReader(QByteArray data, qint64 maxPixels) : m_data(std::move(data)), m_maxPixels(maxPixels) {}

bool JpegReader::looksLikeJpeg(const QByteArray &head)
{
    return head.size() >= 3 && uchar(head[0]) == 0xFF && uchar(head[1]) == 0xD8 && uchar(head[2]) == 0xFF;
}

bool JpegReader::fail(const QString &why)
{
    m_error = why;
    return false;
}

QSize JpegReader::size() const
{
    return uprightSize(m_stored, m_orientation);
}

int JpegReader::dpiX() const
{
    return uprightSize(QSize(m_dpiX, m_dpiY), m_orientation).width();
}

int JpegReader::dpiY() const
{
    return uprightSize(QSize(m_dpiX, m_dpiY), m_orientation).height();
}

bool JpegReader::isTooLarge() const
{
    return qint64(m_stored.width()) * m_stored.height() > m_maxPixels;
}

bool JpegReader::readHeader()
{
    if (m_headerRead)
        return m_headerOk ? true : fail(m_error);
    m_headerRead = true;
    if (!looksLikeJpeg(m_data))
        return fail(QStringLiteral("不是 JPEG 文件"));

    // The markers before the first scan; libjpeg-turbo reads the frame itself.
    const Bytes b(reinterpret_cast<const uchar *>(m_data.constData()), m_data.size());
    int jfifUnit = 0;
    double jfifX = 0, jfifY = 0;
    ExifValues exif;
    bool haveExif = false;
    qsizetype pos = 2;
    while (b.has(pos, 4) && b.u8(pos) == 0xFF) {
        const uchar marker = b.u8(pos + 1);
        if (marker == 0xFF) { // fill byte
            ++pos;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            pos += 2;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) // start of scan, end of image
            break;
        const qsizetype length = b.u16(pos + 2);
        if (length < 2 || !b.has(pos + 2, length))
            break;
        const Bytes payload = b.sub(pos + 4, length - 2);
        if (marker == 0xE0 && payload.startsWith(0, "JFIF\0", 5) && payload.size() >= 12) {
            jfifUnit = payload.u8(7);
            jfifX = payload.u16(8);
            jfifY = payload.u16(10);
        } else if (marker == 0xE1 && !haveExif && payload.startsWith(0, "Exif\0\0", 6)) {
            exif = parseExif(payload.sub(6, payload.size() - 6));
            haveExif = true;
        }
        pos += 2 + length;
    }
    m_orientation = exif.orientation;
    if (jfifUnit == 1 || jfifUnit == 2) {
        const double scale = jfifUnit == 2 ? 2.54 : 1.0;
        m_dpiX = statedDpi(jfifX * scale);
        m_dpiY = statedDpi(jfifY * scale);
    } else if (haveExif && (exif.unit == 2 || exif.unit == 3)) {
        const double scale = exif.unit == 3 ? 2.54 : 1.0;
        m_dpiX = statedDpi(exif.xres * scale);
        m_dpiY = statedDpi(exif.yres * scale);
    }
    if (!m_dpiX || !m_dpiY)
        m_dpiX = m_dpiY = 0;

    TjHandle tj;
    if (!tj.h)
        return fail(QStringLiteral("JPEG 解码器无法启动"));
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    if (tjDecompressHeader3(tj.h, reinterpret_cast<const uchar *>(m_data.constData()), ulong(m_data.size()),
                            &width, &height, &subsampling, &colourspace) != 0)
        return fail(QStringLiteral("JPEG 文件头已损坏（%1）").arg(tj.error()));
    if (width <= 0 || height <= 0)
        return fail(QStringLiteral("JPEG 图像尺寸为零"));
    m_stored = QSize(width, height);
    m_colourspace = colourspace;
    m_grey = colourspace == TJCS_GRAY;
    m_headerOk = true;
    return true;
}

bool JpegReader::read(QImage &image, QSize atLeast)
{
    if (!readHeader())
        return false;
    if (isTooLarge())
        return fail(QStringLiteral("图像过大（%1 × %2 像素）").arg(size().width()).arg(size().height()));

    // The smallest reduction that still covers the wanted size; libjpeg-turbo then skips
    // most of the inverse transform.
    tjscalingfactor scale{1, 1};
    if (atLeast.isValid()) {
        for (int denom : {8, 4, 2}) {
            const tjscalingfactor f{1, denom};
            const QSize scaled = uprightSize(
                QSize(TJSCALED(m_stored.width(), f), TJSCALED(m_stored.height(), f)), m_orientation);
            if (scaled.width() >= atLeast.width() && scaled.height() >= atLeast.height()) {
                scale = f;
                break;
            }
        }
    }
    const int w = TJSCALED(m_stored.width(), scale);
    const int h = TJSCALED(m_stored.height(), scale);
    const bool cmyk = m_colourspace == TJCS_CMYK || m_colourspace == TJCS_YCCK;

    QImage out(w, h,
               m_grey ? QImage::Format_Grayscale8
               : cmyk ? QImage::Format_RGBX8888 // four bytes a pixel for the inks, converted below
                      : QImage::Format_RGB888);
    if (out.isNull())
        return fail(QStringLiteral("内存不足"));
    TjHandle tj;
    if (!tj.h)
        return fail(QStringLiteral("JPEG 解码器无法启动"));
    const int format = m_grey ? TJPF_GRAY : cmyk ? TJPF_CMYK : TJPF_RGB;
    // A cut or slightly damaged file is a warning: what was there is decoded, the rest grey.
    if (tjDecompress2(tj.h, reinterpret_cast<const uchar *>(m_data.constData()), ulong(m_data.size()),
                      out.bits(), w, int(out.bytesPerLine()), h, format, TJFLAG_LIMITSCANS) != 0 &&
        tjGetErrorCode(tj.h) != TJERR_WARNING)
        return fail(QStringLiteral("JPEG 数据已损坏（%1）").arg(tj.error()));

    if (cmyk) {
        QImage rgb(w, h, QImage::Format_RGB888);
        if (rgb.isNull())
            return fail(QStringLiteral("内存不足"));
        for (int y = 0; y < h; ++y)
            invertedCmykToRgb(out.constScanLine(y), rgb.scanLine(y), w);
        out = std::move(rgb);
    }
    out = uprightImage(out, m_orientation);
    if (dpiX() > 0) {
        // a reduced image covers the same paper with fewer dots
        const double perMetre = double(scale.num) / scale.denom / 0.0254;
        out.setDotsPerMeterX(int(std::lround(dpiX() * perMetre)));
        out.setDotsPerMeterY(int(std::lround(dpiY() * perMetre)));
    }
    image = std::move(out);
    return true;
}

} // namespace dz

#include "core/readers/JpegReader.h"

#include "core/readers/Orientation.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>

// after <cstdio>: the header uses FILE and size_t without including them
#include <jpeglib.h>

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

// More scans than any real encoder writes; each scan of a progressive file makes libjpeg
// go over the whole coefficient buffer again, so a file of tiny scans costs minutes.
constexpr int kMaxScans = 500;

// One libjpeg decompressor over bytes in memory. A fatal error in libjpeg calls onError(),
// which jumps back into the guarded function (guardedHeader(), guardedDecode()) that set
// the jump; only plain data lives in those frames, so nothing is skipped that needed
// destroying. Warnings (a cut file, a stray byte) let decoding go on. Nothing is printed.
struct Decoder {
    Decoder()
    {
        info.err = jpeg_std_error(&errors);
        errors.error_exit = onError;
        errors.emit_message = [](j_common_ptr, int) {};
        errors.output_message = [](j_common_ptr) {};
        progress.progress_monitor = onProgress;
    }
    ~Decoder()
    {
        if (created)
            jpeg_destroy_decompress(&info);
    }
    Decoder(const Decoder &) = delete;
    Decoder &operator=(const Decoder &) = delete;

    static Decoder &of(j_common_ptr c) { return *static_cast<Decoder *>(c->client_data); }
    [[noreturn]] static void onError(j_common_ptr c)
    {
        Decoder &d = of(c);
        (*c->err->format_message)(c, d.message);
        std::longjmp(d.jump, 1);
    }
    static void onProgress(j_common_ptr c)
    {
        Decoder &d = of(c);
        if (c->is_decompressor && reinterpret_cast<j_decompress_ptr>(c)->input_scan_number > kMaxScans) {
            std::snprintf(d.message, sizeof d.message, "more than %d scans", kMaxScans);
            std::longjmp(d.jump, 1);
        }
    }

    QString error() const { return QString::fromLocal8Bit(message); }

    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    jpeg_progress_mgr progress{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = {};
    bool created = false;
};

// Starts a decompressor on the bytes and reads the markers up to the first scan.
bool guardedHeader(Decoder &d, const uchar *data, qsizetype size, long memoryLimit)
{
    if (setjmp(d.jump))
        return false;
    d.info.client_data = &d; // kept by jpeg_create_decompress(), which may fail already
    jpeg_create_decompress(&d.info);
    d.created = true;
    d.info.progress = &d.progress;
    // libjpeg's own limit for its large buffers, behind the budget checked before decoding
    d.info.mem->max_memory_to_use = memoryLimit;
    jpeg_mem_src(&d.info, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&d.info, TRUE) != JPEG_HEADER_OK) {
        std::snprintf(d.message, sizeof d.message, "no image");
        return false;
    }
    return true;
}

// Decodes into rows of bytesPerLine bytes at bits, which hold the output size the scale
// gives; a CMYK row passes through the four-sample buffer row4 and convert().
bool guardedDecode(Decoder &d, J_COLOR_SPACE space, uchar *bits, qsizetype bytesPerLine,
                   void (*convert)(const uchar *, uchar *, int))
{
    if (setjmp(d.jump))
        return false;
    d.info.out_color_space = space;
    jpeg_start_decompress(&d.info);
    const JDIMENSION width = d.info.output_width;
    JSAMPARRAY row4 = convert ? (*d.info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&d.info),
                                                            JPOOL_IMAGE, width * 4, 1)
                              : nullptr;
    // several rows a call where no conversion follows: libjpeg hands out as many as an
    // iMCU row gives without copying them through its own buffer
    constexpr int kRowsPerCall = 16;
    JSAMPROW targets[kRowsPerCall];
    while (d.info.output_scanline < d.info.output_height) {
        const JDIMENSION first = d.info.output_scanline;
        const int count = convert ? 1 : int(std::min<JDIMENSION>(kRowsPerCall, d.info.output_height - first));
        for (int i = 0; i < count; ++i)
            targets[i] = convert ? row4[0] : bits + qsizetype(first + JDIMENSION(i)) * bytesPerLine;
        if (jpeg_read_scanlines(&d.info, targets, JDIMENSION(count)) == 0) {
            std::snprintf(d.message, sizeof d.message, "no more rows");
            return false;
        }
        if (convert)
            convert(row4[0], bits + qsizetype(first) * bytesPerLine, int(width));
    }
    jpeg_finish_decompress(&d.info);
    return true;
}

QSize scaledSize(QSize stored, int denom)
{
    return QSize((stored.width() + denom - 1) / denom, (stored.height() + denom - 1) / denom);
}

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
    return qint64(m_stored.width()) * m_stored.height() > m_maxPixels ||
           decodeBytes(m_stored) > memoryBudget();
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

    Decoder d;
    if (!guardedHeader(d, reinterpret_cast<const uchar *>(m_data.constData()), m_data.size(), memoryLimit()))
        return fail(QStringLiteral("JPEG 文件头已损坏（%1）").arg(d.error()));
    const jpeg_decompress_struct &info = d.info;
    if (info.image_width == 0 || info.image_height == 0)
        return fail(QStringLiteral("JPEG 图像尺寸为零"));
    switch (info.jpeg_color_space) {
    case JCS_GRAYSCALE:
    case JCS_YCbCr:
    case JCS_RGB:
    case JCS_CMYK:
    case JCS_YCCK:
        break;
    default:
        return fail(QStringLiteral("不支持的 JPEG 颜色空间"));
    }
    m_stored = QSize(int(info.image_width), int(info.image_height));
    m_colourspace = info.jpeg_color_space;
    m_grey = info.jpeg_color_space == JCS_GRAYSCALE;
    // A file of several scans (progressive, or components in scans of their own) is
    // decoded through a buffer of every coefficient of the image, kept until the last
    // scan, at every output scale: two bytes per coefficient, in whole blocks of 8 x 8
    // rounded up to whole units of the component's sampling.
    m_coefficientBytes = 0;
    if (jpeg_has_multiple_scans(&d.info)) {
        for (int c = 0; c < info.num_components; ++c) {
            const jpeg_component_info &comp = info.comp_info[c];
            const qint64 h = std::max(1, comp.h_samp_factor), v = std::max(1, comp.v_samp_factor);
            const qint64 columns = (qint64(comp.width_in_blocks) + h - 1) / h * h;
            const qint64 rows = (qint64(comp.height_in_blocks) + v - 1) / v * v;
            m_coefficientBytes += columns * rows * qint64(sizeof(JBLOCK));
        }
    }
    m_headerOk = true;
    return true;
}

qint64 JpegReader::memoryBudget() const
{
    return m_maxPixels * kBudgetBytesPerPixel;
}

long JpegReader::memoryLimit() const
{
    return long(std::min<qint64>(memoryBudget(), std::numeric_limits<long>::max()));
}

qint64 JpegReader::decodeBytes(QSize output) const
{
    // a delivered row is 32-bit aligned, as QImage keeps it
    const qint64 pixelBytes = m_grey ? 1 : 3;
    const qint64 row = (output.width() * pixelBytes + 3) / 4 * 4;
    return row * output.height() + m_coefficientBytes;
}

bool JpegReader::read(QImage &image, QSize atLeast)
{
    if (!readHeader())
        return false;
    if (isTooLarge())
        return fail(QStringLiteral("图像过大（%1 × %2 像素）").arg(size().width()).arg(size().height()));

    // The smallest reduction that still covers the wanted size; libjpeg then skips most
    // of the inverse transform.
    int denom = 1;
    if (atLeast.isValid()) {
        for (int candidate : {8, 4, 2}) {
            const QSize scaled = uprightSize(scaledSize(m_stored, candidate), m_orientation);
            if (scaled.width() >= atLeast.width() && scaled.height() >= atLeast.height()) {
                denom = candidate;
                break;
            }
        }
    }
    const QSize wanted = scaledSize(m_stored, denom);
    const bool cmyk = m_colourspace == JCS_CMYK || m_colourspace == JCS_YCCK;

    QImage out(wanted, m_grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    if (out.isNull())
        return fail(QStringLiteral("内存不足"));
    Decoder d;
    if (!guardedHeader(d, reinterpret_cast<const uchar *>(m_data.constData()), m_data.size(), memoryLimit()))
        return fail(QStringLiteral("JPEG 文件头已损坏（%1）").arg(d.error()));
    d.info.scale_num = 1;
    d.info.scale_denom = unsigned(denom);
    jpeg_calc_output_dimensions(&d.info);
    if (QSize(int(d.info.output_width), int(d.info.output_height)) != wanted)
        return fail(QStringLiteral("JPEG 缩小解码失败"));
    // A cut or slightly damaged file only warns: what was there is decoded, the rest grey.
    // A decode that ended in an error delivers nothing, whatever warnings came before it.
    if (!guardedDecode(d,
                       m_grey ? JCS_GRAYSCALE
                       : cmyk ? JCS_CMYK
                              : JCS_RGB,
                       out.bits(), out.bytesPerLine(), cmyk ? invertedCmykToRgb : nullptr))
        return fail(QStringLiteral("JPEG 数据已损坏（%1）").arg(d.error()));

    out = uprightImage(out, m_orientation);
    if (dpiX() > 0) {
        // a reduced image covers the same paper with fewer dots
        const double perMetre = 1.0 / denom / 0.0254;
        out.setDotsPerMeterX(int(std::lround(dpiX() * perMetre)));
        out.setDotsPerMeterY(int(std::lround(dpiY() * perMetre)));
    }
    image = std::move(out);
    return true;
}

} // namespace dz

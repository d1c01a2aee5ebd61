/*
 * Identifies image files by name or by their first bytes, reads one into a page-convention QImage
 * with its IOParams, and builds the open dialog's filter list. readImageFile picks a decoder from
 * the first four bytes: JPEG goes to JpegReader on the whole file, TIFF to TiffReader's first page
 * with Qt as a second try, and everything else to QImageReader, where PNG data is checked chunk by
 * chunk first. The readers return false with a reason for unreadable data and throw Error with the
 * too-large message for oversized images.
 */
#include "core/readers/ImageFileReader.h"

#include "core/common/Error.h"
#include "core/page/PageImage.h"
#include "core/readers/JpegReader.h"
#include "core/readers/QtMessageCapture.h"
#include "core/readers/TiffReader.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMap>
#include <QPainter>

#include <zlib.h>

#include <cmath>
#include <memory>
#include <mutex>

namespace dz
{

namespace
{

// The suffixes taken as TIFF, fax ones included; they are lower case and compared with lowered
// suffixes.
const QStringList &tiffSuffixes()
{
    static const QStringList list{QStringLiteral("tif"), QStringLiteral("tiff"), QStringLiteral("fax"),
                                  QStringLiteral("g3f"), QStringLiteral("g3n")};
    return list;
}

QString suffixOf(const QString &path)
{
    return QFileInfo(path).suffix().toLower();
}

// Qt's format names that are another spelling of one format.
QString formatGroup(const QString &format)
{
    if (format == QLatin1String("jpg"))
        return QStringLiteral("jpeg");
    if (format == QLatin1String("tif"))
        return QStringLiteral("tiff");
    if (format == QLatin1String("svgz"))
        return QStringLiteral("svg");
    return format;
}

// An II or MM byte-order mark followed by 42 for classic TIFF or 43 for BigTIFF, stored in that
// byte order.
bool looksLikeTiff(const QByteArray &head)
{
    return head.startsWith(QByteArray("II*\0", 4)) || head.startsWith(QByteArray("MM\0*", 4)) ||
           head.startsWith(QByteArray("II+\0", 4)) || head.startsWith(QByteArray("MM\0+", 4));
}

// 0 dots per metre (no resolution stored) gives the default. 11811 gives 299.99 dpi, which rounds
// to 300.
int dpiFromDotsPerMeter(int dpm)
{
    const double dpi = dpm * 0.0254;
    return dpi < 2 ? kDefaultDpi : int(std::lround(dpi));
}

} // namespace

bool isTiffFileName(const QString &path)
{
    return tiffSuffixes().contains(suffixOf(path));
}

// TIFF names are excluded so they take the TIFF path. The rest must match one of Qt's format
// names, so "jpg" and "jpeg" both count when Qt lists both.
bool isStillImageFileName(const QString &path)
{
    const QString suffix = suffixOf(path);
    if (suffix.isEmpty() || isTiffFileName(path))
        return false;
    const auto formats = QImageReader::supportedImageFormats();
    for (const QByteArray &f : formats) {
        if (QString::fromLatin1(f).toLower() == suffix)
            return true;
    }
    return false;
}

// The marker may appear anywhere in the first 1024 bytes, not only at the start.
bool looksLikePdf(const QByteArray &head)
{
    return head.left(1024).contains("%PDF-");
}

FileKind fileKind(const QString &path, KindFrom from)
{
    // By name only the suffix counts, and the file need not exist.
    if (from == KindFrom::Name) {
        if (isTiffFileName(path))
            return FileKind::Tiff;
        if (suffixOf(path) == QLatin1String("pdf"))
            return FileKind::Pdf;
        return isStillImageFileName(path) ? FileKind::StillImage : FileKind::Unknown;
    }
    // Pipes and devices could block for good; folders hold nothing.
    if (!QFileInfo(path).isFile())
        return FileKind::Unknown;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return FileKind::Unknown;
    // peek leaves the read position at the start, so Qt's format probe below still sees the whole
    // header. The checks run in the order TIFF, JPEG, PDF, then any other format Qt can identify
    // by content.
    const QByteArray head = file.peek(1024);
    if (looksLikeTiff(head))
        return FileKind::Tiff;
    if (JpegReader::looksLikeJpeg(head))
        return FileKind::StillImage;
    if (looksLikePdf(head))
        return FileKind::Pdf;
    QtMessageCapture capture;
    return QImageReader::imageFormat(&file).isEmpty() ? FileKind::Unknown : FileKind::StillImage;
}

IOParams jpegFileParams(const QString &path, const JpegReader &jpeg)
{
    IOParams p;
    p.fileType = FileType::Other;
    p.fileName = path;
    p.BitsPerSample = 8;
    p.SamplesPerPixel = jpeg.isGrey() ? 1 : 3;
    p.TIFF_PhotometInterpret = jpeg.isGrey() ? Photometric::MinIsBlack : Photometric::RGB;
    // A JPEG that states no resolution gets the default, each axis on its own.
    p.DpiX = jpeg.dpiX() > 0 ? jpeg.dpiX() : kDefaultDpi;
    p.DpiY = jpeg.dpiY() > 0 ? jpeg.dpiY() : kDefaultDpi;
    return p;
}

QString imageTooLargeText(const QString &path, QSize size)
{
    return QStringLiteral("图像太大：%1（%2 × %3 像素）")
        .arg(QFileInfo(path).fileName(), QString::number(size.width()), QString::number(size.height()));
}

namespace
{

// Sets the reason when one is wanted and returns false, so callers can return its result directly.
bool failWith(QString *reason, const QString &why)
{
    if (reason)
        *reason = why;
    return false;
}

// A JPEG through libjpeg-turbo: no allocation limit of Qt's, and the EXIF orientation
// applied by our own parser.
bool readJpeg(const QString &path, QByteArray bytes, QImage &image, IOParams &params, QString *reason)
{
    // The bytes are moved into the reader. The size check runs after the header and before any
    // pixels, and it throws so that the message names the dimensions.
    JpegReader jpeg(std::move(bytes));
    if (!jpeg.readHeader())
        return failWith(reason, jpeg.lastError());
    if (jpeg.isTooLarge())
        throw Error(imageTooLargeText(path, jpeg.size()));
    QImage img;
    if (!jpeg.read(img))
        return failWith(reason, jpeg.lastError());
    image = std::move(img);
    params = jpegFileParams(path, jpeg);
    return true;
}

// For damaged data, the first message Qt produced during the read replaces errorString when there
// is one.
QString qtReaderReason(const QImageReader &reader, const QStringList &messages)
{
    switch (reader.error()) {
    case QImageReader::UnsupportedFormatError:
        return QStringLiteral("不支持的图像格式");
    case QImageReader::InvalidDataError:
        return QStringLiteral("图像数据已损坏（%1）")
            .arg(messages.isEmpty() ? reader.errorString() : messages.first());
    default:
        return reader.errorString();
    }
}

bool looksLikePng(const QByteArray &head)
{
    return head.startsWith(QByteArray("\x89PNG", 4));
}

// Reads four bytes starting at `at`; callers make sure they lie inside b.
quint32 bigEndian32(const QByteArray &b, qsizetype at)
{
    return quint32(uchar(b[at])) << 24 | quint32(uchar(b[at + 1])) << 16 | quint32(uchar(b[at + 2])) << 8 |
           uchar(b[at + 3]);
}

// Qt's PNG reader leaves libpng's error output on, so a damaged file would print on the
// terminal: the chunks of a PNG file are checked here first (lengths and checksums), which
// finds cut and garbled files before libpng sees them.
bool pngChunksIntact(const QByteArray &png, QString *why)
{
    // pos steps from chunk to chunk. header records that IHDR came first, and data that some IDAT
    // was seen.
    constexpr qsizetype kSignature = 8, kChunkFrame = 12; // length, type, checksum
    bool header = false, data = false;
    qsizetype pos = kSignature;
    while (pos < png.size()) {
        if (png.size() - pos < kChunkFrame) {
            *why = QStringLiteral("PNG 文件不完整");
            return false;
        }
        const quint32 length = bigEndian32(png, pos);
        // The length must fit in what remains after the 12-byte frame. For a 33-byte file whose
        // only chunk is a 13-byte IHDR at pos 8, 13 ≤ 33 − 8 − 12 holds, pos becomes 33 and the
        // loop ends. The file then fails for having no IDAT.
        if (length > quint32(png.size() - pos - kChunkFrame)) {
            *why = QStringLiteral("PNG 文件不完整");
            return false;
        }
        const QByteArray type = png.mid(pos + 4, 4);
        // The checksum covers the type and the data, length + 4 bytes, and is stored right after
        // the data.
        const uLong crc =
            crc32(0, reinterpret_cast<const Bytef *>(png.constData() + pos + 4), uInt(length + 4));
        if (crc != bigEndian32(png, pos + 8 + length)) {
            *why = QStringLiteral("PNG 数据校验错误（%1）").arg(QString::fromLatin1(type.toHex()));
            return false;
        }
        if (!header && type != "IHDR") {
            *why = QStringLiteral("PNG 文件头缺失");
            return false;
        }
        header = true;
        data = data || type == "IDAT";
        pos += kChunkFrame + length;
        // Bytes after IEND are not examined.
        if (type == "IEND")
            break;
    }
    if (!data) {
        *why = QStringLiteral("PNG 文件没有图像数据");
        return false;
    }
    return true;
}

bool readWithQt(const QString &path, QImage &image, IOParams &params, QString *reason,
                const QtMessageCapture &capture)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failWith(reason, file.errorString());
    QBuffer png;
    // A PNG is read whole into memory so its chunks can be checked, then decoded from that buffer
    // instead of the file.
    if (looksLikePng(file.peek(4))) {
        png.setData(file.readAll());
        QString why;
        if (!pngChunksIntact(png.data(), &why))
            return failWith(reason, why);
        png.open(QIODevice::ReadOnly);
    }
    QImageReader reader(png.isOpen() ? static_cast<QIODevice *>(&png) : &file);
    // The content decides the decoder, whatever the suffix, and orientation metadata is applied
    // while reading.
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    // Qt refuses images above its own allocation limit (128 MB by default), which a scan
    // at 600 dpi exceeds; our pixel cap decides instead, checked on the header first so
    // that the refusal names the size.
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > TiffReader::kDefaultMaxPixels)
        throw Error(imageTooLargeText(path, size));
    // The allocation limit is process-wide and set only once. It leaves room for the pixel cap at
    // 8 bytes a pixel, expressed in megabytes.
    static std::once_flag limitSet;
    std::call_once(limitSet, [] {
        constexpr qint64 kDeepestPixelBytes = 8; // 16-bit RGBA
        QImageReader::setAllocationLimit(int((TiffReader::kDefaultMaxPixels * kDeepestPixelBytes) >> 20));
    });
    QImage img = reader.read();
    if (img.isNull())
        return failWith(reason, qtReaderReason(reader, capture.messages()));

    IOParams p;
    p.fileType = FileType::Other;
    p.fileName = path;
    p.DpiX = dpiFromDotsPerMeter(img.dotsPerMeterX());
    p.DpiY = dpiFromDotsPerMeter(img.dotsPerMeterY());

    QImage out;
    switch (img.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
        out = normalizeMono(img);
        p.BitsPerSample = 1;
        p.SamplesPerPixel = 1;
        p.TIFF_PhotometInterpret = Photometric::MinIsWhite;
        break;
    // 16-bit grey is recorded as 16 bits per sample, but the pixels kept are 8-bit.
    case QImage::Format_Grayscale8:
    case QImage::Format_Grayscale16:
        p.BitsPerSample = img.format() == QImage::Format_Grayscale16 ? 16 : 8;
        p.SamplesPerPixel = 1;
        p.TIFF_PhotometInterpret = Photometric::MinIsBlack;
        out = img.convertToFormat(QImage::Format_Grayscale8);
        break;
    default:
        // An Indexed8 image with an all-grey palette and no alpha is treated as greyscale; other
        // indexed images become RGB.
        if (img.format() == QImage::Format_Indexed8 && img.isGrayscale() && !img.hasAlphaChannel()) {
            p.BitsPerSample = 8;
            p.SamplesPerPixel = 1;
            p.TIFF_PhotometInterpret = Photometric::MinIsBlack;
            out = img.convertToFormat(QImage::Format_Grayscale8);
            break;
        }
        // 64-bit formats are recorded as 16 bits per sample, while the pixels kept are 8-bit
        // RGB888.
        p.BitsPerSample = img.depth() == 64 ? 16 : 8;
        p.SamplesPerPixel = 3;
        p.TIFF_PhotometInterpret = Photometric::RGB;
        if (img.hasAlphaChannel()) {
            // Transparent parts become paper white, not whatever colour they hide.
            out = QImage(img.size(), QImage::Format_RGB888);
            out.fill(Qt::white);
            QPainter painter(&out);
            painter.drawImage(0, 0, img);
        } else {
            out = img.convertToFormat(QImage::Format_RGB888);
        }
        break;
    }
    // Conversion or allocation gives a null image when memory runs out.
    if (out.isNull())
        return failWith(reason, QStringLiteral("内存不足"));
    // The image made for alpha compositing starts without the source's resolution, so the source's
    // values are copied onto every result.
    out.setDotsPerMeterX(img.dotsPerMeterX());
    out.setDotsPerMeterY(img.dotsPerMeterY());
    // image and params are assigned only here, so any failure above leaves the caller's values as
    // they were.
    image = out;
    params = p;
    return true;
}

} // namespace

// Existence and file type are checked before opening, giving separate reasons for a missing path
// and for folders, pipes and devices.
bool readImageFile(const QString &path, QImage &image, IOParams &params, QString *reason)
{
    // Folders, pipes and devices hold no image; opening a pipe could block for good.
    const QFileInfo info(path);
    if (!info.exists())
        return failWith(reason, QStringLiteral("文件不存在"));
    if (!info.isFile())
        return failWith(reason, QStringLiteral("不是普通文件"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failWith(reason, file.errorString());
    const QByteArray head = file.peek(4);

    // The capture lives across the Qt read below, and readWithQt takes its messages for the
    // damaged-data reason.
    QtMessageCapture capture;
    if (JpegReader::looksLikeJpeg(head)) {
        const QByteArray bytes = file.readAll();
        // A short read is reported with the device's error instead of being decoded.
        if (bytes.size() != file.size())
            return failWith(reason, file.errorString());
        return readJpeg(path, bytes, image, params, reason);
    }
    // The file is closed before the TIFF reader runs, because TiffReader opens the path itself.
    file.close();

    QString tiffReason;
    if (looksLikeTiff(head)) {
        try {
            TiffReader reader(path);
            // Only the first page is read. For an empty TIFF or a refused page, the TIFF reader's
            // error is kept for the final reason.
            if (reader.pageCount() > 0 && reader.readPage(0, image, params))
                return true;
            tiffReason = reader.lastError();
        } catch (const Error &e) {
            // An Error thrown by the TIFF reader becomes a false return carrying its message.
            return failWith(reason, e.message());
        }
        // Qt's own TIFF support gets one more try at what our reader refused.
    }
    QString qtReason;
    if (readWithQt(path, image, params, &qtReason, capture))
        return true;
    // When the TIFF reader refused the file, its reason wins over Qt's.
    return failWith(reason, tiffReason.isEmpty() ? qtReason : tiffReason);
}

// Builds the filter list: one entry for all images, one per format group, then all files. Qt's
// names are merged through formatGroup, so "jpg" and "jpeg" share one entry, and "tif"/"tiff" join
// the TIFF group's fax patterns without repeats.
QStringList imageOpenDialogFilters()
{
    // format group -> its patterns, TIFF with the fax extensions the TIFF reader takes as well
    QMap<QString, QStringList> groups;
    for (const QString &s : tiffSuffixes())
        groups[QStringLiteral("tiff")].append(QStringLiteral("*.") + s);
    const auto formats = QImageReader::supportedImageFormats();
    for (const QByteArray &f : formats) {
        const QString name = QString::fromLatin1(f).toLower();
        const QString pattern = QStringLiteral("*.") + name;
        QStringList &patterns = groups[formatGroup(name)];
        if (!patterns.contains(pattern))
            patterns.append(pattern);
    }

    // PDF gets only its own pattern, replacing anything Qt listed under that name.
    groups[QStringLiteral("pdf")] = QStringList{QStringLiteral("*.pdf")};
    // TIFF and PDF come first, then the other groups in the map's alphabetical key order.
    QStringList order{QStringLiteral("tiff"), QStringLiteral("pdf")};
    for (auto it = groups.cbegin(); it != groups.cend(); ++it) {
        if (!order.contains(it.key()))
            order.append(it.key());
    }
    QStringList all;
    QStringList entries;
    for (const QString &key : order) {
        const QStringList &patterns = groups[key];
        // The all-images entry collects every group's patterns, PDF included.
        all += patterns;
        const QString label = key == QLatin1String("pdf") ? QStringLiteral("PDF 文件")
                                                          : QStringLiteral("%1图像").arg(key.toUpper());
        entries.append(QStringLiteral("%1 (%2)").arg(label, patterns.join(QLatin1Char(' '))));
    }
    QStringList filters;
    filters.append(QStringLiteral("所有图像 (%1)").arg(all.join(QLatin1Char(' '))));
    filters += entries;
    filters.append(QStringLiteral("所有文件 (*)"));
    return filters;
}

} // namespace dz

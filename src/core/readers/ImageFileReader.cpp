#include "core/readers/ImageFileReader.h"

#include "core/common/Error.h"
#include "core/document/PageImage.h"
#include "core/readers/TiffReader.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMap>
#include <QPainter>

#include <cmath>
#include <memory>

namespace dz
{

namespace
{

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

bool looksLikeTiff(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = f.read(4);
    return head == QByteArray("II*\0", 4) || head == QByteArray("MM\0*", 4) ||
           head == QByteArray("II+\0", 4) || head == QByteArray("MM\0+", 4);
}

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

bool readImageFile(const QString &path, QImage &image, IOParams &params)
{
    // Folders, pipes and devices hold no image; opening a pipe could block for good.
    if (!QFileInfo(path).isFile())
        return false;
    if (looksLikeTiff(path)) {
        try {
            TiffReader reader(path);
            if (reader.pageCount() > 0 && reader.readPage(0, image, params))
                return true;
        } catch (const Error &) {
            return false;
        }
        // Qt's own TIFF support gets one more try at what our reader refused.
    }

    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    QImage img = reader.read();
    if (img.isNull())
        return false;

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
    case QImage::Format_Grayscale8:
    case QImage::Format_Grayscale16:
        p.BitsPerSample = img.format() == QImage::Format_Grayscale16 ? 16 : 8;
        p.SamplesPerPixel = 1;
        p.TIFF_PhotometInterpret = Photometric::MinIsBlack;
        out = img.convertToFormat(QImage::Format_Grayscale8);
        break;
    default:
        if (img.format() == QImage::Format_Indexed8 && img.isGrayscale() && !img.hasAlphaChannel()) {
            p.BitsPerSample = 8;
            p.SamplesPerPixel = 1;
            p.TIFF_PhotometInterpret = Photometric::MinIsBlack;
            out = img.convertToFormat(QImage::Format_Grayscale8);
            break;
        }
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
    if (out.isNull())
        return false;
    out.setDotsPerMeterX(img.dotsPerMeterX());
    out.setDotsPerMeterY(img.dotsPerMeterY());
    image = out;
    params = p;
    return true;
}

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

    QStringList order{QStringLiteral("tiff")};
    for (auto it = groups.cbegin(); it != groups.cend(); ++it) {
        if (it.key() != QLatin1String("tiff"))
            order.append(it.key());
    }
    QStringList all;
    QStringList entries;
    for (const QString &key : order) {
        const QStringList &patterns = groups[key];
        all += patterns;
        entries.append(QStringLiteral("%1图像 (%2)").arg(key.toUpper(), patterns.join(QLatin1Char(' '))));
    }
    QStringList filters;
    filters.append(QStringLiteral("所有图像 (%1)").arg(all.join(QLatin1Char(' '))));
    filters += entries;
    filters.append(QStringLiteral("所有文件 (*)"));
    return filters;
}

} // namespace dz

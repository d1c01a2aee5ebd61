/*
 * Converts a document manifest to and from compact JSON. toJson writes a root object with a kind
 * tag, a version, the origin, the change time in UTC, the current index and one object per page
 * with its I/O parameters. fromJson refuses data that does not parse, has another kind or an
 * unsupported version, and reports the reason through `why`. It then rebuilds the pages, skipping
 * any page the optional filter rejects, and moves the current index to the page's new position.
 */
#include "core/store/DocumentManifest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace dz
{

namespace
{

// Checked on reading, so other JSON files in the folder are refused as "not a manifest".
const QString kKind = QStringLiteral("digitizer-document");

QJsonObject paramsToJson(const IOParams &p)
{
    return QJsonObject{
        {QStringLiteral("bitsPerSample"), p.BitsPerSample},
        {QStringLiteral("samplesPerPixel"), p.SamplesPerPixel},
        {QStringLiteral("dpiX"), p.DpiX},
        {QStringLiteral("dpiY"), p.DpiY},
        {QStringLiteral("tiffCompression"), int(p.TIFF_Compression)},
        {QStringLiteral("tiffPhotometric"), int(p.TIFF_PhotometInterpret)},
        {QStringLiteral("tiffPlanarConfig"), p.TIFF_PlanarConf},
        {QStringLiteral("tiffOrientation"), p.TIFF_Orientation},
        {QStringLiteral("tiffJpegQuality"), p.TIFF_JPEGQuality},
        {QStringLiteral("pdfCompression"), int(p.PDF_Compression)},
        {QStringLiteral("pdfPaperWidth"), p.PDF_PaperWidth},
        {QStringLiteral("pdfPaperHeight"), p.PDF_PaperHeight},
        {QStringLiteral("fileType"), int(p.fileType)},
        {QStringLiteral("fileName"), p.fileName},
    };
}

IOParams paramsFromJson(const QJsonObject &o)
{
    // A value missing from the file keeps the fresh record's.
    IOParams p;
    // toInt returns the fallback when the key is missing or does not hold a whole number, so each
    // field keeps its default.
    auto number = [&o](const char *key, int fallback) { return o.value(QLatin1String(key)).toInt(fallback); };
    p.BitsPerSample = number("bitsPerSample", p.BitsPerSample);
    p.SamplesPerPixel = number("samplesPerPixel", p.SamplesPerPixel);
    p.DpiX = number("dpiX", p.DpiX);
    p.DpiY = number("dpiY", p.DpiY);
    p.TIFF_Compression = TiffCompression(number("tiffCompression", int(p.TIFF_Compression)));
    p.TIFF_PhotometInterpret = Photometric(number("tiffPhotometric", int(p.TIFF_PhotometInterpret)));
    p.TIFF_PlanarConf = number("tiffPlanarConfig", p.TIFF_PlanarConf);
    p.TIFF_Orientation = number("tiffOrientation", p.TIFF_Orientation);
    p.TIFF_JPEGQuality = number("tiffJpegQuality", p.TIFF_JPEGQuality);
    p.PDF_Compression = PdfCompression(number("pdfCompression", int(p.PDF_Compression)));
    p.PDF_PaperWidth = number("pdfPaperWidth", p.PDF_PaperWidth);
    p.PDF_PaperHeight = number("pdfPaperHeight", p.PDF_PaperHeight);
    p.fileType = FileType(number("fileType", int(p.fileType)));
    // Unlike the numbers, a missing fileName becomes an empty string rather than the fresh
    // record's value.
    p.fileName = o.value(QLatin1String("fileName")).toString();
    return p;
}

// `why` is optional; the reason is written only when the caller passed a place for it.
bool refuse(QString *why, const QString &text)
{
    if (why)
        *why = text;
    return false;
}

} // namespace

QByteArray DocumentManifest::toJson() const
{
    QJsonArray list;
    for (const ManifestPage &page : pages) {
        list.append(QJsonObject{
            {QStringLiteral("file"), page.file},
            {QStringLiteral("width"), page.size.width()},
            {QStringLiteral("height"), page.size.height()},
            {QStringLiteral("format"), int(page.format)},
            {QStringLiteral("info"), page.infoText},
            {QStringLiteral("bottom"), page.bottomText},
            {QStringLiteral("params"), paramsToJson(page.params)},
        });
    }
    const QJsonObject root{
        {QStringLiteral("kind"), kKind},
        {QStringLiteral("version"), kVersion},
        {QStringLiteral("docId"), origin.docId},
        {QStringLiteral("host"), origin.host},
        {QStringLiteral("changed"), changed.toUTC().toString(Qt::ISODateWithMs)},
        {QStringLiteral("current"), current},
        {QStringLiteral("pages"), list},
    };
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

std::optional<DocumentManifest>
DocumentManifest::fromJson(const QByteArray &json, QString *why,
                           const std::function<bool(const QString &)> &keepFile)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        refuse(why, QStringLiteral("清单无法解析"));
        return std::nullopt;
    }
    const QJsonObject root = doc.object();
    if (root.value(QLatin1String("kind")).toString() != kKind) {
        refuse(why, QStringLiteral("不是文档清单"));
        return std::nullopt;
    }
    // A missing version reads as 0 and is refused; so is any number above kVersion.
    const int version = root.value(QLatin1String("version")).toInt(0);
    if (version < 1 || version > kVersion) {
        refuse(why, QStringLiteral("清单版本 %1 不受支持").arg(version));
        return std::nullopt;
    }
    DocumentManifest m;
    m.origin.docId = root.value(QLatin1String("docId")).toString();
    m.origin.host = root.value(QLatin1String("host")).toString();
    m.changed = QDateTime::fromString(root.value(QLatin1String("changed")).toString(), Qt::ISODateWithMs);
    const int current = root.value(QLatin1String("current")).toInt(-1);
    const QJsonArray list = root.value(QLatin1String("pages")).toArray();
    // Reserving is only done without a filter, since with one the number of kept pages is not
    // known in advance.
    if (!keepFile)
        m.pages.reserve(list.size());
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QJsonObject o = list[i].toObject();
        const QString file = o.value(QLatin1String("file")).toString();
        if (keepFile && !keepFile(file))
            continue;
        // The stored index refers to the unfiltered list. With current 3 and pages 0 and 2
        // dropped, page 3 is the second kept page, so current becomes 1. If the current page is
        // dropped, current stays -1.
        if (i == current)
            m.current = int(m.pages.size());
        ManifestPage page;
        page.file = file;
        page.size = QSize(o.value(QLatin1String("width")).toInt(), o.value(QLatin1String("height")).toInt());
        const int format = o.value(QLatin1String("format")).toInt();
        // 0 (Format_Invalid) and any number outside Qt's format range both give Format_Invalid.
        page.format =
            format > 0 && format < QImage::NImageFormats ? QImage::Format(format) : QImage::Format_Invalid;
        page.infoText = o.value(QLatin1String("info")).toString();
        page.bottomText = o.value(QLatin1String("bottom")).toString();
        page.params = paramsFromJson(o.value(QLatin1String("params")).toObject());
        m.pages.append(std::move(page));
    }
    if (m.current < -1 || m.current >= m.pages.size())
        m.current = m.pages.isEmpty() ? -1 : 0;
    return m;
}

} // namespace dz

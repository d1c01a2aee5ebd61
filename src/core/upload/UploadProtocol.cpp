/*
 * Builds the multipart/form-data body for an upload and reads the server's reply.
 * buildMultipartFrame uses a boundary from makeBoundary to build a head holding the file part's
 * headers and a tail holding the end of that part, two quoted-printable text fields and the
 * closing delimiter, so the caller can stream the file between them. On the reply side, charsetOf
 * takes the charset from the Content-Type value, decodeReply turns the bytes into text through
 * iconv, and informationForReply parses that text as JSON and maps its "code" and "msg" to the
 * text to show or to a thrown Error.
 */
#include "core/upload/UploadProtocol.h"

#include "core/common/Error.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QLocale>
#include <QMimeDatabase>
#include <QVariant>

#include <cerrno>
#include <iconv.h>

namespace dz::upload
{

QByteArray makeBoundary(const QDateTime &localTime)
{
    // Eight dashes followed by the digits of the time, so the boundary changes from one
    // millisecond to the next.
    return QByteArray("--------") + localTime.toString(QStringLiteral("MMddyyHHmmsszzz")).toLatin1();
}

QByteArray quotedPrintable(const QByteArray &bytes)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    int lineLength = 0;
    // Each byte becomes one token: itself, or "=" and two hex digits, so byte 0xC3 gives "=C3" and
    // "a=b" gives "a=3Db".
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        // A blank that is the final byte is escaped, so a trailing space comes out as "=20".
        const bool last = i + 1 == bytes.size();
        // Blanks pass through except at the end, where a mail transport could strip them.
        const bool literal = (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last);
        char token[3];
        int tokenLength = 1;
        if (literal) {
            token[0] = static_cast<char>(c);
        } else {
            token[0] = '=';
            token[1] = hex[c >> 4];
            token[2] = hex[c & 0xF];
            tokenLength = 3;
        }
        // A soft line break "=" must still fit into the 76 characters of a line.
        if (lineLength + tokenLength > 75) {
            out.append("=\r\n");
            lineLength = 0;
        }
        out.append(token, tokenLength);
        lineLength += tokenLength;
    }
    return out;
}

QByteArray contentTypeForFileName(const QString &fileName)
{
    // Built once and reused by every call; matching by extension only means the file is never
    // opened and need not exist.
    static const QMimeDatabase db;
    const QMimeType type = db.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    // An unknown extension gives no useful type, so the generic binary type is sent explicitly.
    if (!type.isValid() || type.isDefault())
        return "application/octet-stream";
    return type.name().toLatin1();
}

namespace
{

// A file name inside a quoted header parameter: quote and line breaks would end the
// header early, so they are percent-encoded as browsers do.
QByteArray quotedFileName(const QString &fileName)
{
    QByteArray out;
    // Works on the UTF-8 bytes, so non-ASCII characters of the name pass through unchanged and
    // only the three listed bytes are escaped.
    for (const char c : fileName.toUtf8()) {
        if (c == '"')
            out.append("%22");
        else if (c == '\r')
            out.append("%0D");
        else if (c == '\n')
            out.append("%0A");
        else
            out.append(c);
    }
    return out;
}

QByteArray textPart(const QByteArray &boundary, const QByteArray &name, const QByteArray &data)
{
    return "--" + boundary + "\r\n" + "Content-Disposition: form-data; name=\"" + name + "\"\r\n" +
           "Content-Type: text/plain\r\n" + "Content-Transfer-Encoding: quoted-printable\r\n" + "\r\n" +
           quotedPrintable(data) + "\r\n";
}

} // namespace

MultipartFrame buildMultipartFrame(const QByteArray &boundary, const QString &fileName, const QString &docId)
{
    // Only the last path component goes into the header; the directories are never sent.
    const QString shortName = QFileInfo(fileName).fileName();
    MultipartFrame frame;
    frame.boundary = boundary;
    frame.head = "--" + boundary + "\r\n" + "Content-Disposition: form-data; name=\"files\"; filename=\"" +
                 quotedFileName(shortName) + "\"\r\n" + "Content-Type: " + contentTypeForFileName(shortName) +
                 "\r\n" + "Content-Transfer-Encoding: binary\r\n" + "\r\n";
    // The tail opens with CRLF because the streamed file bytes do not end the part themselves.
    frame.tail = "\r\n" + textPart(boundary, "docID", docId.toLatin1()) + textPart(boundary, "type", "1") +
                 "--" + boundary + "--\r\n";
    return frame;
}

QByteArray charsetOf(const QByteArray &contentType)
{
    const QList<QByteArray> params = contentType.split(';');
    // Index 0 is the media type itself; for "text/html; Charset=\"GBK\"" the name is matched
    // case-insensitively and the quotes are stripped, giving "GBK".
    for (qsizetype i = 1; i < params.size(); ++i) {
        const QByteArray param = params[i].trimmed();
        const qsizetype eq = param.indexOf('=');
        if (eq < 0 || param.left(eq).trimmed().toLower() != "charset")
            continue;
        QByteArray value = param.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return {};
}

QString decodeReply(const QByteArray &body, const QByteArray &charset)
{
    if (charset.isEmpty())
        return QString::fromLatin1(body);
    iconv_t cd = iconv_open("UTF-8", charset.constData());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return QString::fromLatin1(body);

    QByteArray out;
    out.reserve(body.size() * 2 + 16);
    char buffer[4096];
    char *in = const_cast<char *>(body.constData());
    size_t inLeft = static_cast<size_t>(body.size());
    while (inLeft > 0) {
        char *dst = buffer;
        size_t dstLeft = sizeof buffer;
        // When the buffer fills, iconv returns -1 with E2BIG; what was converted is appended
        // above, and the loop goes on with the remaining input.
        const size_t rc = iconv(cd, &in, &inLeft, &dst, &dstLeft);
        out.append(buffer, static_cast<qsizetype>(sizeof buffer - dstLeft));
        if (rc != static_cast<size_t>(-1))
            continue;
        if (errno == E2BIG)
            continue;
        // An invalid or cut-off sequence: mark it and go on with the next byte.
        out.append("\xEF\xBF\xBD");
        ++in;
        --inLeft;
        // Resets the conversion state so the next byte is read as the start of a fresh sequence.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    char *dst = buffer;
    size_t dstLeft = sizeof buffer;
    // Flushes any closing shift sequence that a stateful charset still owes.
    iconv(cd, nullptr, nullptr, &dst, &dstLeft);
    out.append(buffer, static_cast<qsizetype>(sizeof buffer - dstLeft));
    iconv_close(cd);
    return QString::fromUtf8(out);
}

namespace
{

QString valueText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        const QVariant v = value.toVariant();
        // A number that the parser kept as an integer is printed exactly, even beyond the range a
        // double holds exactly.
        if (v.typeId() == QMetaType::LongLong)
            return QString::number(v.toLongLong());
        const double d = value.toDouble();
        // Whole numbers are written without decimals or exponent, so 0.0 and 0e5 read "0".
        if (d == static_cast<double>(static_cast<qint64>(d)) && d > -9.0e15 && d < 9.0e15)
            return QString::number(static_cast<qint64>(d));
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Undefined:
        break;
    }
    return {};
}

} // namespace

QString informationForReply(const QString &replyText, bool *accepted)
{
    // Cleared before any throw, so a caller never sees a stale true after a failure.
    if (accepted)
        *accepted = false;
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(replyText.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        throw Error(QStringLiteral("服务器的回答无法识别"));
    const QJsonObject reply = doc.object();
    if (!reply.contains(QLatin1String("code")))
        throw Error(QStringLiteral("服务器的回答缺少“code”"));
    // The code is compared as text, so 0, 0.0 and "0" all count as success, while "00" and false
    // do not.
    if (valueText(reply.value(QLatin1String("code"))) == QLatin1String("0")) {
        if (accepted)
            *accepted = true;
        return QStringLiteral("保存成功");
    }
    if (!reply.contains(QLatin1String("msg")))
        throw Error(QStringLiteral("服务器拒绝了上传，但没有说明原因"));
    // A non-string msg is shown in its JSON form, for example null as "null".
    return valueText(reply.value(QLatin1String("msg")));
}

} // namespace dz::upload

#pragma once
// The wire format of an upload: the multipart body around the file, and the reading of
// the server's answer. No networking here.
#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace dz::upload
{

// "--------" and the local time as month, day, two-digit year, hour, minutes, seconds,
// milliseconds.
QByteArray makeBoundary(const QDateTime &localTime);

// Quoted-printable (RFC 2045) encoding of raw bytes, lines of at most 76 characters.
QByteArray quotedPrintable(const QByteArray &bytes);

// Content type of the "files" part, chosen by the file name's extension.
QByteArray contentTypeForFileName(const QString &fileName);

// The multipart body is the file's bytes between a head and a tail that are small enough
// to build in memory; the file itself is streamed between them.
struct MultipartFrame {
    QByteArray boundary;
    QByteArray head; // delimiter and headers of the "files" part, up to the file's first byte
    QByteArray tail; // end of the file part, the "docID" and "type" parts, closing delimiter
    QByteArray contentType() const { return "multipart/form-data; boundary=" + boundary; }
    qint64 bodySize(qint64 fileSize) const { return head.size() + fileSize + tail.size(); }
};

MultipartFrame buildMultipartFrame(const QByteArray &boundary, const QString &fileName, const QString &docId);

// The charset parameter of a Content-Type header value (empty when there is none).
QByteArray charsetOf(const QByteArray &contentType);

// Reply bytes decoded by the named charset; an unknown or missing charset maps every
// byte to the character of the same number. Undecodable bytes become U+FFFD.
QString decodeReply(const QByteArray &body, const QByteArray &charset);

// What the operator is told about a reply with a success status: the information text.
// Throws dz::Error for a reply that is not a JSON object with a usable "code"/"msg".
// `accepted`, when given, tells whether the server took the document (code 0) or refused
// it with its "msg".
QString informationForReply(const QString &replyText, bool *accepted = nullptr);

} // namespace dz::upload

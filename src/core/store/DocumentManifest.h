#pragma once
// The manifest of a document folder: what a later program needs to put the document back
// together after this one ended without closing it (a crash, a killed session, a power
// cut) or closed it with pages never saved.
//
// A small JSON file beside the page files, versioned: the page order with each page's
// file, size and pixel format, both captions and the I/O parameters; the document id and
// the server address the program was started with (never the session id); the current
// page; the time of the last change. Plain data: copy freely, any thread.
#include "core/page/IOParams.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <functional>
#include <optional>

namespace dz
{

// What a program was started for; kept with its document.
struct DocumentOrigin {
    QString docId;
    QString host;
};

struct ManifestPage {
    QString file; // name inside the folder; empty for an empty page
    QSize size;
    QImage::Format format = QImage::Format_Invalid;
    QString infoText;
    QString bottomText;
    IOParams params;
};

struct DocumentManifest {
    static constexpr int kVersion = 1;

    DocumentOrigin origin;
    QDateTime changed; // the last change of the document
    int current = -1;  // the current page, -1 when none
    QList<ManifestPage> pages;

    QByteArray toJson() const;
    // Nothing for data that is no manifest, or one of a later version; `why` says which.
    // A page whose file `keepFile` turns down (the empty name for a page without a file)
    // is left out before anything is made of it; the current page moves with the rest.
    static std::optional<DocumentManifest>
    fromJson(const QByteArray &json, QString *why = nullptr,
             const std::function<bool(const QString &)> &keepFile = {});

    static QString fileName() { return QStringLiteral("document.json"); }
};

} // namespace dz

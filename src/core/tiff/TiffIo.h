#pragma once
// libtiff on our own storage: an in-memory buffer or a QIODevice, with the library's
// messages caught per handle (no global handler, so coders on several threads and other
// users of libtiff do not mix their messages). Internal to the output writers.
#include <QByteArray>
#include <QString>
#include <string>
#include <tiffio.h>

class QIODevice;

namespace dz::tiffio
{

// A growable file in memory.
struct MemoryFile {
    QByteArray data;
    qint64 pos = 0;
};

// The first error libtiff reported on a handle.
struct ErrorSink {
    std::string message;
    QString text() const { return QString::fromLocal8Bit(message.c_str()); }
};

// Opens libtiff on a memory file or a device; returns nullptr on failure (see sink).
TIFF *openMemory(MemoryFile *file, const char *mode, ErrorSink *sink);
TIFF *openDevice(QIODevice *device, const char *mode, ErrorSink *sink);

} // namespace dz::tiffio

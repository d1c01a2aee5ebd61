#pragma once
// libtiff on our own storage: an in-memory buffer, a QIODevice or a file descriptor, with
// the library's messages caught per handle (no global handler, so coders on several
// threads, the readers and other users of libtiff do not mix their messages and nothing
// reaches the terminal). Shared by the TIFF reader and the output writers; no header that
// widgets include may include this one.
//
// Threading: a handle and its sink belong to one thread at a time.
#include <QByteArray>
#include <QString>
#include <memory>
#include <string>
#include <tiffio.h>

class QIODevice;

namespace dz::tiffio
{

// A growable file in memory. Read handles may map it, so its data must not change while
// such a handle is open.
struct MemoryFile {
    QByteArray data;
    qint64 pos = 0;
};

// The first error libtiff reported on a handle since the sink was last cleared; the first
// one names the cause, later ones mostly its consequences. Warnings are dropped.
struct ErrorSink {
    std::string message;
    QString text() const { return QString::fromLocal8Bit(message.c_str()); }
    bool empty() const { return message.empty(); }
    void clear() { message.clear(); }
};

// Limits of a handle; 0 leaves libtiff's default.
struct OpenLimits {
    qint64 maxSingleAlloc = 0; // bytes libtiff may allocate at once for this handle
};

// Open libtiff on a memory file, a device or a file descriptor; nullptr on failure (the
// sink tells why). A failed openFd leaves the descriptor open; a successful one hands it
// to the handle, which closes it.
TIFF *openMemory(MemoryFile *file, const char *mode, ErrorSink *sink, OpenLimits limits = {});
TIFF *openDevice(QIODevice *device, const char *mode, ErrorSink *sink);
TIFF *openFd(int fd, const QString &name, const char *mode, ErrorSink *sink, OpenLimits limits = {});

// Owns a handle and closes it; closing a write handle writes what libtiff still holds.
struct TiffCloser {
    void operator()(TIFF *tif) const { TIFFClose(tif); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

} // namespace dz::tiffio

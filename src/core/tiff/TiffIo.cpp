#include "core/tiff/TiffIo.h"

#include <QIODevice>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace dz::tiffio
{

namespace
{

int recordError(TIFF *, void *userData, const char *module, const char *fmt, va_list ap)
{
    auto *sink = static_cast<ErrorSink *>(userData);
    if (sink && sink->message.empty()) {
        char buf[512];
        std::vsnprintf(buf, sizeof buf, fmt, ap);
        sink->message = module && *module ? std::string(module) + ": " + buf : std::string(buf);
    }
    return 1;
}

int ignoreWarning(TIFF *, void *, const char *, const char *, va_list)
{
    return 1;
}

struct Options {
    explicit Options(ErrorSink *sink) : opts(TIFFOpenOptionsAlloc())
    {
        TIFFOpenOptionsSetErrorHandlerExtR(opts, recordError, sink);
        TIFFOpenOptionsSetWarningHandlerExtR(opts, ignoreWarning, nullptr);
    }
    ~Options() { TIFFOpenOptionsFree(opts); }
    Options(const Options &) = delete;
    Options &operator=(const Options &) = delete;
    TIFFOpenOptions *opts;
};

tmsize_t memRead(thandle_t h, void *buf, tmsize_t size)
{
    auto *f = static_cast<MemoryFile *>(h);
    const qint64 avail = std::max<qint64>(0, f->data.size() - f->pos);
    const qint64 n = std::min<qint64>(avail, size);
    if (n > 0)
        std::memcpy(buf, f->data.constData() + f->pos, size_t(n));
    f->pos += n;
    return tmsize_t(n);
}

tmsize_t memWrite(thandle_t h, void *buf, tmsize_t size)
{
    auto *f = static_cast<MemoryFile *>(h);
    const qint64 end = f->pos + size;
    if (end > f->data.size()) {
        if (end > f->data.capacity())
            f->data.reserve(std::max<qint64>(end, f->data.capacity() * 2));
        f->data.resize(end);
    }
    std::memcpy(f->data.data() + f->pos, buf, size_t(size));
    f->pos = end;
    return size;
}

toff_t memSeek(thandle_t h, toff_t off, int whence)
{
    auto *f = static_cast<MemoryFile *>(h);
    qint64 base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->data.size() : 0;
    const qint64 pos = base + qint64(off);
    if (pos < 0)
        return toff_t(-1);
    f->pos = pos;
    return toff_t(pos);
}

int memClose(thandle_t)
{
    return 0;
}

toff_t memSize(thandle_t h)
{
    return toff_t(static_cast<MemoryFile *>(h)->data.size());
}

int noMap(thandle_t, void **, toff_t *)
{
    return 0;
}

void noUnmap(thandle_t, void *, toff_t) {}

tmsize_t devRead(thandle_t h, void *buf, tmsize_t size)
{
    return tmsize_t(static_cast<QIODevice *>(h)->read(static_cast<char *>(buf), size));
}

tmsize_t devWrite(thandle_t h, void *buf, tmsize_t size)
{
    return tmsize_t(static_cast<QIODevice *>(h)->write(static_cast<const char *>(buf), size));
}

toff_t devSeek(thandle_t h, toff_t off, int whence)
{
    auto *d = static_cast<QIODevice *>(h);
    qint64 base = whence == SEEK_CUR ? d->pos() : whence == SEEK_END ? d->size() : 0;
    const qint64 pos = base + qint64(off);
    if (pos < 0 || !d->seek(pos))
        return toff_t(-1);
    return toff_t(pos);
}

toff_t devSize(thandle_t h)
{
    return toff_t(static_cast<QIODevice *>(h)->size());
}

} // namespace

TIFF *openMemory(MemoryFile *file, const char *mode, ErrorSink *sink)
{
    Options o(sink);
    return TIFFClientOpenExt("memory", mode, file, memRead, memWrite, memSeek, memClose, memSize, noMap,
                             noUnmap, o.opts);
}

TIFF *openDevice(QIODevice *device, const char *mode, ErrorSink *sink)
{
    Options o(sink);
    return TIFFClientOpenExt("document", mode, device, devRead, devWrite, devSeek, memClose, devSize, noMap,
                             noUnmap, o.opts);
}

} // namespace dz::tiffio

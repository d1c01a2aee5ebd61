/*
 * Connects libtiff's client callbacks to a MemoryFile or a QIODevice, and builds per-handle open
 * options that keep the first error in an ErrorSink and drop warnings. Each open function makes an
 * Options object that is freed when the function returns. The memory callbacks keep their own
 * position in MemoryFile::pos, while the device callbacks use the device's position. Seeks of both
 * kinds go through seekTarget.
 */
#include "core/tiff/TiffIo.h"

#include <QFile>
#include <QIODevice>
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

namespace dz::tiffio
{

namespace
{

int recordError(TIFF *, void *userData, const char *module, const char *fmt, va_list ap)
{
    auto *sink = static_cast<ErrorSink *>(userData);
    // Only the first message is kept until the sink is cleared, and vsnprintf cuts a longer
    // message to the 511 bytes that fit the buffer.
    if (sink && sink->message.empty()) {
        char buf[512];
        std::vsnprintf(buf, sizeof buf, fmt, ap);
        sink->message = module && *module ? std::string(module) + ": " + buf : std::string(buf);
    }
    return 1; // handled: libtiff's global handler (which prints) is not called
}

int ignoreWarning(TIFF *, void *, const char *, const char *, va_list)
{
    return 1;
}

struct Options {
    Options(ErrorSink *sink, OpenLimits limits) : opts(TIFFOpenOptionsAlloc())
    {
        TIFFOpenOptionsSetErrorHandlerExtR(opts, recordError, sink);
        TIFFOpenOptionsSetWarningHandlerExtR(opts, ignoreWarning, nullptr);
        // A limit of 0 or less leaves libtiff's own allocation limit in place.
        if (limits.maxSingleAlloc > 0)
            TIFFOpenOptionsSetMaxSingleMemAlloc(opts, tmsize_t(limits.maxSingleAlloc));
    }
    ~Options() { TIFFOpenOptionsFree(opts); }
    Options(const Options &) = delete;
    Options &operator=(const Options &) = delete;
    TIFFOpenOptions *opts;
};

// The position a seek asks for, or -1 when it lies before the start or beyond what a
// qint64 holds (hostile offsets reach here unchecked).
qint64 seekTarget(qint64 pos, qint64 size, toff_t off, int whence)
{
    // SEEK_SET and any other whence count from 0.
    const qint64 base = whence == SEEK_CUR ? pos : whence == SEEK_END ? size : 0;
    // libtiff passes negative relative offsets as their two's complement.
    const auto delta = static_cast<qint64>(off);
    // Only a positive delta can overflow, because base is a position or a size. For example, pos
    // 100 with SEEK_CUR and off toff_t(-30) gives 70, while off toff_t(-130) gives -30 and so -1.
    if (delta > 0 && base > std::numeric_limits<qint64>::max() - delta)
        return -1;
    const qint64 target = base + delta;
    return target < 0 ? -1 : target;
}

tmsize_t memRead(thandle_t h, void *buf, tmsize_t size)
{
    auto *f = static_cast<MemoryFile *>(h);
    // A read at or past the end returns 0, and a read near the end returns only the bytes that are
    // left.
    if (size <= 0 || f->pos >= f->data.size())
        return 0;
    const qint64 n = std::min<qint64>(f->data.size() - f->pos, size);
    std::memcpy(buf, f->data.constData() + f->pos, size_t(n));
    f->pos += n;
    return tmsize_t(n);
}

tmsize_t memWrite(thandle_t h, void *buf, tmsize_t size)
{
    auto *f = static_cast<MemoryFile *>(h);
    if (size <= 0)
        return 0;
    const qint64 end = f->pos + size;
    if (end > f->data.size()) {
        // Capacity at least doubles, so many small writes do not copy the buffer each time. For
        // example, capacity 4096 and a write ending at 5000 reserves 8192.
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
    const qint64 target = seekTarget(f->pos, f->data.size(), off, whence);
    // libtiff takes toff_t(-1) as a failed seek, and the position stays where it was.
    if (target < 0)
        return toff_t(-1);
    f->pos = target;
    return toff_t(target);
}

// Closes nothing: the MemoryFile or the device stays the caller's and must live until the handle
// is closed.
int noClose(thandle_t)
{
    return 0;
}

toff_t memSize(thandle_t h)
{
    return toff_t(static_cast<MemoryFile *>(h)->data.size());
}

// Reading straight from the buffer spares libtiff a copy of every strip.
int memMap(thandle_t h, void **base, toff_t *size)
{
    auto *f = static_cast<MemoryFile *>(h);
    // Returning 0 leaves libtiff reading through memRead instead.
    if (f->data.isEmpty())
        return 0;
    *base = const_cast<char *>(f->data.constData());
    *size = toff_t(f->data.size());
    return 1;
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
    const qint64 target = seekTarget(d->pos(), d->size(), off, whence);
    // A seek the device refuses also gives -1, as an out-of-range target does.
    if (target < 0 || !d->seek(target))
        return toff_t(-1);
    return toff_t(target);
}

toff_t devSize(thandle_t h)
{
    return toff_t(static_cast<QIODevice *>(h)->size());
}

} // namespace

TIFF *openMemory(MemoryFile *file, const char *mode, ErrorSink *sink, OpenLimits limits)
{
    Options o(sink, limits);
    return TIFFClientOpenExt("memory", mode, file, memRead, memWrite, memSeek, noClose, memSize, memMap,
                             noUnmap, o.opts);
}

TIFF *openDevice(QIODevice *device, const char *mode, ErrorSink *sink)
{
    Options o(sink, {});
    // noMap means a device is never mapped, so all data goes through devRead.
    return TIFFClientOpenExt("document", mode, device, devRead, devWrite, devSeek, noClose, devSize, noMap,
                             noUnmap, o.opts);
}

TIFF *openFd(int fd, const QString &name, const char *mode, ErrorSink *sink, OpenLimits limits)
{
    Options o(sink, limits);
    return TIFFFdOpenExt(fd, QFile::encodeName(name).constData(), mode, o.opts);
}

} // namespace dz::tiffio

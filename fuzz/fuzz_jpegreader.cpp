// Feeds arbitrary bytes to the JPEG reader: the header, a full decode and a reduced one.
// A small pixel cap keeps each input fast and within the fuzzer's memory limit.
#include "TouchBytes.h"
#include "core/readers/JpegReader.h"

#include <QByteArray>
#include <QImage>

#include <cstddef>
#include <cstdint>

namespace
{

// The image must be what the reader promises: touch every byte.
void touch(const QImage &image, QSize expected)
{
    if (image.isNull() || image.size() != expected)
        __builtin_trap();
    dz::fuzz::touchBytes(image);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    constexpr qint64 kFuzzMaxPixels = 1 << 20;
    dz::JpegReader reader(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)), kFuzzMaxPixels);
    if (!reader.readHeader())
        return 0;
    QImage image;
    if (reader.read(image))
        touch(image, reader.size());
    QImage reduced;
    if (reader.read(reduced, QSize(16, 16)) &&
        (reduced.width() > reader.size().width() || reduced.height() > reader.size().height()))
        __builtin_trap();
    return 0;
}

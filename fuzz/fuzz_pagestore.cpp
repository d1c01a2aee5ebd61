// Feeds arbitrary bytes to the page store's decoders, as a page file found in a folder left
// behind could hold them: the first byte picks the coding (a zstd page, a TIFF page, a
// JPEG file, a page's preview), the rest is the file. Each is decoded in full, reduced,
// and described from its header; what the header says must be what the full decode gives.
#include "TouchBytes.h"
#include "core/common/Error.h"
#include "core/readers/JpegReader.h"
#include "core/store/PageCodec.h"
#include "core/store/PagePreview.h"
#include "core/tiff/TiffIo.h"

#include <QByteArray>
#include <QImage>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <tiffio.h>

namespace
{

// Keeps each input fast and within the fuzzer's memory limit: larger pages are legal, but
// cost only time here.
constexpr qint64 kFuzzMaxPixels = 1 << 22;

// Every byte of an image within the cap: a reader that hands out memory it never wrote
// shows under the sanitizers. (A larger image, legal but slow to walk here, is left.)
void touch(const QImage &image)
{
    if (qint64(image.width()) * image.height() > kFuzzMaxPixels)
        return;
    dz::fuzz::touchBytes(image);
}

// The size the data claims, where a quick look finds it; 0 when it claims none.
qint64 claimedPixels(dz::StoredCoding coding, const QByteArray &data)
{
    if (coding == dz::StoredCoding::Pixels && data.size() >= 20 && data.startsWith("DZPX")) {
        qint32 width = 0, height = 0;
        std::memcpy(&width, data.constData() + 12, sizeof width);
        std::memcpy(&height, data.constData() + 16, sizeof height);
        return qint64(width) * height;
    }
    if (coding == dz::StoredCoding::Tiff) {
        dz::tiffio::MemoryFile file;
        file.data = data;
        dz::tiffio::ErrorSink sink;
        TIFF *tif = dz::tiffio::openMemory(&file, "r", &sink);
        if (!tif)
            return 0;
        uint32_t width = 0, height = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
        TIFFClose(tif);
        return qint64(width) * height;
    }
    if (coding == dz::StoredCoding::Jpeg) {
        dz::JpegReader reader(data);
        if (reader.readHeader())
            return qint64(reader.size().width()) * reader.size().height();
    }
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray data(reinterpret_cast<const char *>(bytes) + 1, qsizetype(size - 1));
    if (bytes[0] % 4 == 3) {
        touch(dz::decodePreview(data));
        return 0;
    }
    const dz::StoredCoding coding = bytes[0] % 4 == 0   ? dz::StoredCoding::Pixels
                                    : bytes[0] % 4 == 1 ? dz::StoredCoding::Tiff
                                                        : dz::StoredCoding::Jpeg;
    if (claimedPixels(coding, data) > kFuzzMaxPixels)
        return 0;
    QImage full;
    try {
        full = dz::decodeStored(coding, data);
        touch(full);
    } catch (const dz::Error &) {
    }
    try {
        const QImage reduced = dz::decodeStoredReduced(coding, data, QSize(16, 16));
        touch(reduced);
    } catch (const dz::Error &) {
    }
    try {
        QSize fullSize;
        QImage::Format fullFormat = QImage::Format_Invalid;
        const QImage reduced = dz::decodeStoredReduced(coding, data, QSize(16, 16), fullSize, fullFormat);
        touch(reduced);
        if (!full.isNull() && (full.size() != fullSize || full.format() != fullFormat))
            __builtin_trap();
    } catch (const dz::Error &) {
    }
    QByteArray jpeg;
    if (dz::storedAsJpeg(coding, data, 75, jpeg) && jpeg.isEmpty())
        __builtin_trap();
    return 0;
}

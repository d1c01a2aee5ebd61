// Feeds arbitrary bytes to the TIFF reader: every page it counts is read until one fails.
// A small pixel cap keeps each input fast and within the fuzzer's memory limit.
#include "TouchBytes.h"
#include "core/readers/TiffReader.h"

#include <QByteArray>
#include <QImage>

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    constexpr qint64 kFuzzMaxPixels = 1 << 20;
    constexpr int kFuzzMaxPages = 16;
    auto reader = dz::TiffReader::fromData(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)),
                                           QStringLiteral("fuzz.tif"), kFuzzMaxPixels);
    const int pages = std::min(reader->pageCount(), kFuzzMaxPages);
    for (int i = 0; i < pages; ++i) {
        QImage image;
        dz::IOParams params;
        if (!reader->readPage(i, image, params))
            break;
        // The image must be what the reader promises: touch every byte.
        if (image.isNull())
            __builtin_trap();
        dz::fuzz::touchBytes(image);
    }
    return 0;
}

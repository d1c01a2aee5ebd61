// Feeds arbitrary bytes to the PDF reader: opening (the page tree, a cut file mended),
// then the first pages, taken over or rendered. A small pixel cap keeps each input fast
// and within the fuzzer's memory limit.
#include "TouchBytes.h"
#include "core/readers/PdfReader.h"

#include <QByteArray>
#include <QImage>
#include <algorithm>

#include <cstddef>
#include <cstdint>

namespace
{

// What the reader hands out must be what it promises: touch every byte.
void touch(const dz::PdfPage &page)
{
    if (page.data != dz::PdfPage::Data::Pixels) {
        if (page.coded.isEmpty())
            __builtin_trap();
        return;
    }
    const QImage &image = page.image;
    if (image.isNull() || qint64(image.width()) * image.height() > (1 << 20))
        __builtin_trap();
    dz::fuzz::touchBytes(image);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    constexpr qint64 kFuzzMaxPixels = 1 << 20;
    constexpr int kPagesRead = 3;
    auto reader = dz::PdfReader::fromData(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    reader->setMaxPixels(kFuzzMaxPixels);
    for (int i = 0; i < std::min(reader->pageCount(), kPagesRead); ++i) {
        dz::PdfPage page;
        if (reader->readPage(i, page))
            touch(page);
    }
    return 0;
}

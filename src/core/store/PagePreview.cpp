#include "core/store/PagePreview.h"

#include "core/common/TurboJpeg.h"
#include "core/store/Thumbnail.h"

namespace dz
{

namespace
{

constexpr int kPreviewQuality = 85;

} // namespace

bool wantsPreview(QSize page, QImage::Format format)
{
    if (format == QImage::Format_Mono || format == QImage::Format_MonoLSB || format == QImage::Format_Invalid)
        return false;
    return qint64(page.width()) * page.height() >= kPreviewPixels && coveringFactor(page, kPreviewBox) >= 2;
}

QImage reduceForPreview(const QImage &page)
{
    const int factor = coveringFactor(page.size(), kPreviewBox);
    if (factor < 4 || (page.format() != QImage::Format_RGB888 && page.format() != QImage::Format_Grayscale8))
        return reduceByFactor(page, factor);
    // Every (factor / 2)-th pixel of every (factor / 2)-th row, then halved by averaging:
    // a quarter of the page's rows read instead of all of them, which is what made a
    // scanned page's preview cost a third of its coding. Good enough for a picture shown
    // until the page itself is decoded.
    const int step = factor / 2;
    return reduceByFactor(samplePixels(page, step), factor / step);
}

QByteArray encodePreview(const QImage &reduced)
{
    // One coder and one decoder per thread, kept between pages.
    thread_local const TurboJpeg coder(TurboJpeg::Compress);
    if (!coder || reduced.isNull())
        return QByteArray();
    const bool grey = reduced.format() == QImage::Format_Grayscale8;
    const QImage source = grey || reduced.format() == QImage::Format_RGB888
                              ? reduced
                              : reduced.convertToFormat(QImage::Format_RGB888);
    unsigned char *jpeg = nullptr;
    unsigned long size = 0;
    if (tjCompress2(coder.get(), source.constBits(), source.width(), int(source.bytesPerLine()),
                    source.height(), grey ? TJPF_GRAY : TJPF_RGB, &jpeg, &size,
                    grey ? TJSAMP_GRAY : TJSAMP_420, kPreviewQuality, 0) != 0) {
        tjFree(jpeg);
        return QByteArray();
    }
    QByteArray out(reinterpret_cast<const char *>(jpeg), qsizetype(size));
    tjFree(jpeg);
    return out;
}

QImage decodePreview(const QByteArray &jpeg)
{
    thread_local const TurboJpeg decoder(TurboJpeg::Decompress);
    if (!decoder || jpeg.isEmpty())
        return QImage();
    const auto *data = reinterpret_cast<const unsigned char *>(jpeg.constData());
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    if (tjDecompressHeader3(decoder.get(), data, static_cast<unsigned long>(jpeg.size()), &width, &height,
                            &subsampling, &colourspace) != 0 ||
        width < 1 || height < 1 || qint64(width) * height > kPreviewPixels)
        return QImage();
    const bool grey = colourspace == TJCS_GRAY;
    QImage out(width, height, grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    if (out.isNull() ||
        tjDecompress2(decoder.get(), data, static_cast<unsigned long>(jpeg.size()), out.bits(), width,
                      int(out.bytesPerLine()), height, grey ? TJPF_GRAY : TJPF_RGB, 0) != 0)
        return QImage();
    return out;
}

} // namespace dz

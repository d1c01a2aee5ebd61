#include "core/store/Thumbnail.h"

#include "core/page/PageImage.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <array>
#include <vector>

namespace dz
{

namespace
{

// Samples along each side of a thumbnail pixel, at least, when a colour or grey page is
// sampled rather than read whole.
constexpr int kThumbnailSamples = 8;

// Set bits of every byte value.
constexpr std::array<uchar, 256> kOnes = [] {
    std::array<uchar, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[size_t(i)] = uchar((i & 1) + ((i >> 1) & 1) + ((i >> 2) & 1) + ((i >> 3) & 1) + ((i >> 4) & 1) +
                             ((i >> 5) & 1) + ((i >> 6) & 1) + ((i >> 7) & 1));
    return t;
}();

// A 1-bit page (bit 1 white) reduced by `factor` in both directions to grey levels by
// counting the white pixels of every block: no full-size grey copy is ever made.
QImage reduceMono(const QImage &mono, int factor)
{
    const int ow = std::max(1, mono.width() / factor);
    const int oh = std::max(1, mono.height() / factor);
    const int bw = std::min(factor, mono.width());
    const int bh = std::min(factor, mono.height());
    QImage out(ow, oh, QImage::Format_Grayscale8);
    std::vector<int> acc(size_t(ow), 0);
    // Set bits in the bytes before each byte of a row: the set bits before any column are
    // then one look-up away, and a block's count is the difference at its two edges.
    const int usedBytes = (ow * bw + 7) / 8;
    std::vector<int> before(size_t(usedBytes) + 1, 0);
    const int area = bw * bh;
    for (int oy = 0; oy < oh; ++oy) {
        std::fill(acc.begin(), acc.end(), 0);
        for (int r = 0; r < bh; ++r) {
            const uchar *row = mono.constScanLine(oy * bh + r);
            for (int i = 0; i < usedBytes; ++i)
                before[size_t(i) + 1] = before[size_t(i)] + kOnes[row[i]];
            auto onesBefore = [&](int x) {
                const int k = x & 7;
                return before[size_t(x >> 3)] + (k ? kOnes[row[x >> 3] >> (8 - k)] : 0);
            };
            int left = 0;
            for (int ox = 0; ox < ow; ++ox) {
                const int right = onesBefore((ox + 1) * bw);
                acc[size_t(ox)] += right - left;
                left = right;
            }
        }
        uchar *dst = out.scanLine(oy);
        for (int ox = 0; ox < ow; ++ox)
            dst[ox] = uchar(acc[size_t(ox)] * 255 / area);
    }
    return out;
}

// An 8-bit grey or RGB page reduced by `factor` with OpenCV's integer-factor area path.
QImage reduceBytes(const QImage &source, int factor, int type)
{
    const int ow = std::max(1, source.width() / factor);
    const int oh = std::max(1, source.height() / factor);
    const cv::Mat full(source.height(), source.width(), type, const_cast<uchar *>(source.constBits()),
                       size_t(source.bytesPerLine()));
    const cv::Mat in =
        full(cv::Rect(0, 0, std::min(source.width(), ow * factor), std::min(source.height(), oh * factor)));
    QImage out(ow, oh, type == CV_8UC1 ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    cv::Mat dst(oh, ow, type, out.bits(), size_t(out.bytesPerLine()));
    cv::resize(in, dst, dst.size(), 0, 0, cv::INTER_AREA);
    return out;
}

} // namespace

QImage reduceByFactor(const QImage &page, int factor)
{
    if (page.isNull() || factor < 2)
        return page;
    if (isBlackWhite(page))
        return reduceMono(normalizeMono(page), factor);
    switch (page.format()) {
    case QImage::Format_Grayscale8:
        return reduceBytes(page, factor, CV_8UC1);
    case QImage::Format_RGB888:
        return reduceBytes(page, factor, CV_8UC3);
    case QImage::Format_Grayscale16:
        return reduceBytes(page.convertToFormat(QImage::Format_Grayscale8), factor, CV_8UC1);
    default:
        return reduceBytes(page.convertToFormat(QImage::Format_RGB888), factor, CV_8UC3);
    }
}

QImage samplePixels(const QImage &page, int step)
{
    const QImage source = page.format() == QImage::Format_RGB888 || page.format() == QImage::Format_Grayscale8
                              ? page
                              : page.convertToFormat(QImage::Format_RGB888);
    if (step < 2)
        return source;
    const int type = source.format() == QImage::Format_Grayscale8 ? CV_8UC1 : CV_8UC3;
    const cv::Mat full(source.height(), source.width(), type, const_cast<uchar *>(source.constBits()),
                       size_t(source.bytesPerLine()));
    QImage sampled(std::max(1, source.width() / step), std::max(1, source.height() / step), source.format());
    cv::Mat dst(sampled.height(), sampled.width(), type, sampled.bits(), size_t(sampled.bytesPerLine()));
    cv::resize(full, dst, dst.size(), 0, 0, cv::INTER_NEAREST);
    return sampled;
}

int coveringFactor(QSize page, QSize atLeast)
{
    if (page.isEmpty() || atLeast.isEmpty())
        return 1;
    return std::max(1, std::min(page.width() / atLeast.width(), page.height() / atLeast.height()));
}

QImage makeThumbnail(const QImage &page, QSize box)
{
    if (page.isNull() || page.width() < 1 || page.height() < 1)
        return QImage();
    const QSize target = page.size().scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    if (target.width() >= page.width() && target.height() >= page.height())
        return toViewFormat(page).convertToFormat(QImage::Format_RGB888);

    // First an integer-factor reduction that stays at least as large as the target, then
    // a small final resize; both are cheap compared with one pass over the full page.
    int factor = std::max(1, std::min(page.width() / target.width(), page.height() / target.height()));
    QImage source = page;
    if (!isBlackWhite(page) && factor >= 2 * kThumbnailSamples) {
        // Every pixel of a full page is more than a thumbnail needs: every step-th pixel
        // of every step-th row, still kThumbnailSamples^2 of them for each thumbnail
        // pixel, looks the same and costs a fraction of the page's memory traffic.
        // An odd step, so that the finest patterns (a checkerboard, a 50 % dither) keep
        // both of their colours.
        source = samplePixels(page, (factor / kThumbnailSamples - 1) | 1);
        factor = std::max(1, std::min(source.width() / target.width(), source.height() / target.height()));
    }
    QImage reduced = reduceByFactor(source, factor);
    if (reduced.format() != QImage::Format_Grayscale8 && reduced.format() != QImage::Format_RGB888)
        reduced = toViewFormat(reduced).convertToFormat(QImage::Format_RGB888);
    const int type = reduced.format() == QImage::Format_Grayscale8 ? CV_8UC1 : CV_8UC3;
    QImage out(target, type == CV_8UC1 ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    const cv::Mat in(reduced.height(), reduced.width(), type, const_cast<uchar *>(reduced.constBits()),
                     size_t(reduced.bytesPerLine()));
    cv::Mat dst(out.height(), out.width(), type, out.bits(), size_t(out.bytesPerLine()));
    cv::resize(in, dst, dst.size(), 0, 0, cv::INTER_AREA);
    return out.convertToFormat(QImage::Format_RGB888);
}

} // namespace dz

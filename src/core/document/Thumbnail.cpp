#include "core/document/Thumbnail.h"

#include "core/document/PageImage.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <bit>
#include <vector>

namespace dz
{

namespace
{

// Number of set bits of a most-significant-bit-first row in columns [x0, x1).
int countOnes(const uchar *row, int x0, int x1)
{
    int n = 0;
    int x = x0;
    while (x < x1 && (x & 7)) {
        n += (row[x >> 3] >> (7 - (x & 7))) & 1;
        ++x;
    }
    while (x + 8 <= x1) {
        n += std::popcount(unsigned(row[x >> 3]));
        x += 8;
    }
    while (x < x1) {
        n += (row[x >> 3] >> (7 - (x & 7))) & 1;
        ++x;
    }
    return n;
}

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
    const int area = bw * bh;
    for (int oy = 0; oy < oh; ++oy) {
        std::fill(acc.begin(), acc.end(), 0);
        for (int r = 0; r < bh; ++r) {
            const uchar *row = mono.constScanLine(oy * bh + r);
            for (int ox = 0; ox < ow; ++ox)
                acc[size_t(ox)] += countOnes(row, ox * bw, ox * bw + bw);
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

QImage makeThumbnail(const QImage &page, QSize box)
{
    if (page.isNull() || page.width() < 1 || page.height() < 1)
        return QImage();
    const QSize target = page.size().scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    if (target.width() >= page.width() && target.height() >= page.height())
        return toViewFormat(page).convertToFormat(QImage::Format_RGB888);

    // First an integer-factor reduction that stays at least as large as the target, then
    // a small final resize; both are cheap compared with one pass over the full page.
    const int factor = std::max(1, std::min(page.width() / target.width(), page.height() / target.height()));
    QImage reduced;
    int type = CV_8UC1;
    if (isBlackWhite(page)) {
        reduced = reduceMono(normalizeMono(page), factor);
    } else if (page.format() == QImage::Format_Grayscale8) {
        reduced = reduceBytes(page, factor, CV_8UC1);
    } else if (page.format() == QImage::Format_RGB888) {
        reduced = reduceBytes(page, factor, CV_8UC3);
        type = CV_8UC3;
    } else if (page.format() == QImage::Format_Grayscale16) {
        reduced = reduceBytes(page.convertToFormat(QImage::Format_Grayscale8), factor, CV_8UC1);
    } else {
        reduced = reduceBytes(page.convertToFormat(QImage::Format_RGB888), factor, CV_8UC3);
        type = CV_8UC3;
    }
    QImage out(target, type == CV_8UC1 ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    const cv::Mat in(reduced.height(), reduced.width(), type, const_cast<uchar *>(reduced.constBits()),
                     size_t(reduced.bytesPerLine()));
    cv::Mat dst(out.height(), out.width(), type, out.bits(), size_t(out.bytesPerLine()));
    cv::resize(in, dst, dst.size(), 0, 0, cv::INTER_AREA);
    return out.convertToFormat(QImage::Format_RGB888);
}

} // namespace dz

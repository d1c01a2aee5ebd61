#include "core/document/Thumbnail.h"

#include "core/document/PageImage.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <QtEndian>

#include <bit>
#include <cstring>
#include <vector>

namespace dz
{

namespace
{

// The 64 bits of a most-significant-bit-first row starting at byte `at`, the first bit
// highest; bytes past the row's end read as 0.
inline quint64 load64(const uchar *row, qsizetype at, qsizetype rowBytes)
{
    if (at + 8 <= rowBytes) {
        quint64 v;
        std::memcpy(&v, row + at, 8);
        return qFromBigEndian(v);
    }
    quint64 v = 0;
    for (int i = 0; i < 8; ++i)
        v = v << 8 | (at + i < rowBytes ? row[at + i] : 0);
    return v;
}

// Number of set bits of a most-significant-bit-first row in columns [x0, x1), taken
// up to 56 bits at a time from one unaligned 64-bit load.
int countOnes(const uchar *row, qsizetype rowBytes, int x0, int x1)
{
    int n = 0;
    while (x0 < x1) {
        const int bits = std::min(56, x1 - x0);
        const quint64 v = load64(row, x0 >> 3, rowBytes) << (x0 & 7);
        n += std::popcount(v >> (64 - bits));
        x0 += bits;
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
                acc[size_t(ox)] += countOnes(row, mono.bytesPerLine(), ox * bw, ox * bw + bw);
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
    const int factor = std::max(1, std::min(page.width() / target.width(), page.height() / target.height()));
    QImage reduced = reduceByFactor(page, factor);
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

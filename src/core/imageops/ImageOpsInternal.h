#pragma once
// Helpers shared by the image operations' source files; not for use elsewhere.
#include <QColor>
#include <QImage>

#include <array>

namespace cv
{
class Mat;
}

namespace dz::imageops::detail
{

// A Format_Mono image with a two-entry colour table: turned, cut and filled on its bits
// with the table kept as it is.
bool isPackedMono(const QImage &image);

// The image in the format the operations work on: a packed 1-bit page as it is (shared),
// anything else through toViewFormat().
QImage workingCopy(const QImage &image);

// An OpenCV header over the pixels of a Format_RGB888 (CV_8UC3) or 8-bit (CV_8UC1) image,
// sharing them; the caller includes OpenCV's headers. The read-only one must not be
// written through; the writable one detaches the image first.
cv::Mat readOnlyMat(const QImage &image);
cv::Mat writableMat(QImage &image);

// The colour-table index of a 1-bit image closest in grey to `colour`.
int nearestIndex(const QImage &mono, const QColor &colour);

using ByteTable = std::array<uchar, 256>;

// dst[i] = table[src[i]] for n bytes; src and dst may be the same. `widePermutes` false
// keeps to the portable way even where the processor has a faster one.
void mapBytes(const uchar *src, uchar *dst, qsizetype n, const ByteTable &table, bool widePermutes = true);

// The bits of a 1-bit image as grey levels (CV_8UC1): index 0 as 0, index 1 as 255; and
// back, 128 and above becoming index 1, into an image of the same size.
cv::Mat unpackBits(const QImage &mono);
void packBits(QImage &mono, const cv::Mat &grey);

// A new image of `size` and `format` with `like`'s resolution.
QImage newImageLike(const QImage &like, QSize size, QImage::Format format);

} // namespace dz::imageops::detail

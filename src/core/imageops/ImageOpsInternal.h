#pragma once
// Helpers shared by the image operations' source files; not for use elsewhere.
#include <QColor>
#include <QImage>

#include <opencv2/core/mat.hpp>

namespace dz::imageops::detail
{

// A Format_Mono image with a two-entry colour table: turned, cut and filled on its bits
// with the table kept as it is.
bool isPackedMono(const QImage &image);

// The image in the format the operations work on: a packed 1-bit page as it is (shared),
// anything else through toViewFormat().
QImage workingCopy(const QImage &image);

// An OpenCV header over the pixels of a Format_RGB888 (CV_8UC3) or 8-bit (CV_8UC1)
// image, sharing them. The read-only one must not be written through; the writable one
// detaches the image first.
cv::Mat readOnlyMat(const QImage &image);
cv::Mat writableMat(QImage &image);

// The colour-table index of a 1-bit image closest in grey to `colour`.
int nearestIndex(const QImage &mono, const QColor &colour);

// A new image of `size` and `format` with `like`'s resolution.
QImage newImageLike(const QImage &like, QSize size, QImage::Format format);

} // namespace dz::imageops::detail

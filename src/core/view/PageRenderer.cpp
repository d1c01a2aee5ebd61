#include "core/view/PageRenderer.h"

#include "core/imageops/ImageOps.h"
#include "core/page/PageImage.h"

#include <QPainter>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace dz
{

namespace
{

// Below a quarter of the way to the next smaller copy, its share would not show (bilinear from
// a copy less than 1.2 times the target size still keeps thin lines), so it is not drawn.
constexpr double kBlendFrom = 0.25;

// Mono byte (MSB first) to eight grey bytes: bit 1 is white.
const std::array<std::array<uchar, 8>, 256> &unpackTable()
{
    static const auto table = [] {
        std::array<std::array<uchar, 8>, 256> t{};
        for (int b = 0; b < 256; ++b)
            for (int i = 0; i < 8; ++i)
                t[b][i] = (b >> (7 - i)) & 1 ? 255 : 0;
        return t;
    }();
    return table;
}

QImage reduceMono(const QImage &src, int factor)
{
    const int w = src.width();
    const int h = src.height();
    const int outW = (w + factor - 1) / factor;
    const int outH = (h + factor - 1) / factor;
    QImage out(outW, outH, QImage::Format_Grayscale8);
    if (out.isNull())
        return out;
    const int paddedW = outW * factor;
    // Unpack a band of whole output rows at a time, bounded to a few megabytes.
    const int rowsPerBand = std::max(1, int((4 << 20) / (qint64(paddedW) * factor)));
    cv::Mat band(rowsPerBand * factor, paddedW, CV_8UC1);
    const auto &table = unpackTable();
    const bool lsb = src.format() == QImage::Format_MonoLSB;
    // A mono image whose colour table has white at index 0 is inverted.
    const auto ct = src.colorTable();
    const bool inverted = ct.size() == 2 && qGray(ct[0]) > qGray(ct[1]);
    for (int oy = 0; oy < outH; oy += rowsPerBand) {
        const int outRows = std::min(rowsPerBand, outH - oy);
        for (int r = 0; r < outRows * factor; ++r) {
            uchar *dst = band.ptr<uchar>(r);
            const int sy = oy * factor + r;
            if (sy >= h) {
                std::memset(dst, 255, size_t(paddedW));
                continue;
            }
            const uchar *line = src.constScanLine(sy);
            const int fullBytes = w / 8;
            for (int bx = 0; bx < fullBytes; ++bx) {
                uchar b = line[bx];
                if (lsb) {
                    uchar rev = 0;
                    for (int i = 0; i < 8; ++i)
                        rev |= uchar(((b >> i) & 1) << (7 - i));
                    b = rev;
                }
                if (inverted)
                    b = uchar(~b);
                std::memcpy(dst + bx * 8, table[b].data(), 8);
            }
            for (int x = fullBytes * 8; x < w; ++x) {
                const int bit = lsb ? (line[x >> 3] >> (x & 7)) & 1 : (line[x >> 3] >> (7 - (x & 7))) & 1;
                dst[x] = (bit != 0) != inverted ? 255 : 0;
            }
            std::memset(dst + w, 255, size_t(paddedW - w));
        }
        const cv::Mat in = band.rowRange(0, outRows * factor);
        cv::Mat res(outRows, outW, CV_8UC1, out.scanLine(oy), size_t(out.bytesPerLine()));
        cv::resize(in, res, res.size(), 0, 0, cv::INTER_AREA);
    }
    return out;
}

// Reduces `region` by `factor` into `dst`, padding it with white up to whole blocks.
void reducePadded(const cv::Mat &region, int factor, cv::Mat dst)
{
    cv::Mat padded(dst.rows * factor, dst.cols * factor, region.type(), cv::Scalar::all(255));
    region.copyTo(padded(cv::Rect(0, 0, region.cols, region.rows)));
    cv::resize(padded, dst, dst.size(), 0, 0, cv::INTER_AREA);
}

// Area reduction of an 8-bit image of any channel count to ceil(w / factor) × ceil(h / factor).
void reduceMat(const cv::Mat &in, int factor, cv::Mat res)
{
    const int w = in.cols;
    const int h = in.rows;
    const int outW = res.cols;
    const int outH = res.rows;
    // Whole blocks go straight through the integer-factor path of the area filter; only the
    // partial blocks at the right and bottom edge are copied and padded with white.
    const int fullW = w / factor;
    const int fullH = h / factor;
    if (fullW > 0 && fullH > 0)
        cv::resize(in(cv::Rect(0, 0, fullW * factor, fullH * factor)), res(cv::Rect(0, 0, fullW, fullH)),
                   cv::Size(fullW, fullH), 0, 0, cv::INTER_AREA);
    if (fullW < outW && fullH > 0)
        reducePadded(in(cv::Rect(fullW * factor, 0, w - fullW * factor, fullH * factor)), factor,
                     res(cv::Rect(fullW, 0, 1, fullH)));
    if (fullH < outH)
        reducePadded(in(cv::Rect(0, fullH * factor, w, h - fullH * factor)), factor,
                     res(cv::Rect(0, fullH, outW, 1)));
}

// Grey or 24-bit colour image, reduced.
QImage reduceBytes(const QImage &src, int factor)
{
    const bool grey = src.format() == QImage::Format_Grayscale8;
    const int type = grey ? CV_8UC1 : CV_8UC3;
    const int outW = (src.width() + factor - 1) / factor;
    const int outH = (src.height() + factor - 1) / factor;
    QImage out(outW, outH, src.format());
    if (out.isNull())
        return out;
    const cv::Mat in(src.height(), src.width(), type, const_cast<uchar *>(src.constBits()),
                     size_t(src.bytesPerLine()));
    reduceMat(in, factor, cv::Mat(outH, outW, type, out.bits(), size_t(out.bytesPerLine())));
    return out;
}

} // namespace

QImage PageRenderer::reduce(const QImage &src, int factor)
{
    if (src.isNull() || factor < 1)
        return {};
    if (isBlackWhite(src))
        return reduceMono(src, factor);
    if (src.format() == QImage::Format_Grayscale8 || src.format() == QImage::Format_RGB888)
        return reduceBytes(src, factor);
    return reduceBytes(src.convertToFormat(QImage::Format_RGB888), factor);
}

void PageRenderer::setImage(const QImage &img)
{
    m_image = img;
    m_preview = QImage();
    m_levels.clear();
}

namespace
{

// The preview (RGB888 or Grayscale8) at `size`, as Format_RGB32 for a fast 1:1 draw.
QImage scaledPreview(const QImage &preview, QSize size)
{
    if (preview.isNull() || size.isEmpty())
        return QImage();
    const bool grey = preview.format() == QImage::Format_Grayscale8;
    const QImage src = grey || preview.format() == QImage::Format_RGB888
                           ? preview
                           : preview.convertToFormat(QImage::Format_RGB888);
    const int type = grey ? CV_8UC1 : CV_8UC3;
    const cv::Mat in(src.height(), src.width(), type, const_cast<uchar *>(src.constBits()),
                     size_t(src.bytesPerLine()));
    QImage scaled(size, src.format());
    cv::Mat out(scaled.height(), scaled.width(), type, scaled.bits(), size_t(scaled.bytesPerLine()));
    // The preview is shrunk by less than half or enlarged at most twice (a stored preview is
    // smaller than the zoom may need), where linear sampling is as good as area averaging
    // and several times faster.
    cv::resize(in, out, out.size(), 0, 0, cv::INTER_LINEAR);
    return scaled.convertToFormat(QImage::Format_RGB32);
}

} // namespace

void PageRenderer::setPreview(const QImage &preview)
{
    m_image = QImage();
    m_levels.clear();
    m_preview = preview;
    m_previewScaled = QImage();
}

namespace
{

// A reduced copy turned: colour copies by the page's own tiled turn, grey ones (of 1-bit
// pages) by OpenCV, keeping their format.
QImage turnLevel(const QImage &from, int turns)
{
    if (from.format() == QImage::Format_RGB888)
        return imageops::rotateQuarterTurns(from, turns);
    const cv::Mat src(from.height(), from.width(), CV_8UC1, const_cast<uchar *>(from.constBits()),
                      size_t(from.bytesPerLine()));
    QImage to(turns == 2 ? from.size() : from.size().transposed(), from.format());
    cv::Mat dst(to.height(), to.width(), CV_8UC1, to.bits(), size_t(to.bytesPerLine()));
    // A positive count turns counter-clockwise, like the page.
    cv::rotate(src, dst,
               turns == 1   ? cv::ROTATE_90_COUNTERCLOCKWISE
               : turns == 2 ? cv::ROTATE_180
                            : cv::ROTATE_90_CLOCKWISE);
    return to;
}

} // namespace

void PageRenderer::setImageTurned(const QImage &img, int quarterTurns, double scale)
{
    const int turns = ((quarterTurns % 4) + 4) % 4;
    m_image = img;
    m_preview = QImage();
    if (turns == 0)
        return;
    const auto [first, second] = levelsFor(scale);
    for (size_t k = 0; k < m_levels.size(); ++k) {
        Level &level = m_levels[k];
        if (level.image.isNull())
            continue;
        if (k == 0) {
            // The page itself: already turned.
            level.image = img;
            continue;
        }
        if (int(k) != first && int(k) != second) {
            level.image = QImage(); // cheaper made again, if ever, than turned now
            continue;
        }
        level.image = turnLevel(level.image, turns);
        if (turns != 2)
            std::swap(level.scaleX, level.scaleY);
    }
}

int PageRenderer::levelFor(double scale) const
{
    if (m_image.isNull() || !(scale > 0) || scale > 0.5)
        return 0;
    int k = 0;
    // Never reduce below one pixel in the longer direction.
    const int longer = std::max(m_image.width(), m_image.height());
    while (k < 30 && std::ldexp(1.0, k + 1) * scale <= 1.0 && (longer >> (k + 1)) >= 1)
        ++k;
    return k;
}

std::pair<int, int> PageRenderer::levelsFor(double scale) const
{
    const int k = levelFor(scale);
    const int longer = std::max(m_image.width(), m_image.height());
    if (scale > 0 && scale < 1 && std::log2(std::ldexp(1.0, -k) / scale) > kBlendFrom &&
        (longer >> (k + 1)) >= 1)
        return {k, k + 1};
    return {k, -1};
}

void PageRenderer::prepare(double scale)
{
    if (m_image.isNull())
        return;
    const auto [first, second] = levelsFor(scale);
    level(first);
    if (second >= 0)
        level(second);
}

int PageRenderer::cachedLevels() const
{
    return int(
        std::count_if(m_levels.begin(), m_levels.end(), [](const Level &l) { return !l.image.isNull(); }));
}

const PageRenderer::Level &PageRenderer::level(int k)
{
    if (size_t(k) >= m_levels.size())
        m_levels.resize(size_t(k) + 1);
    if (!m_levels[size_t(k)].image.isNull())
        return m_levels[size_t(k)];
    QImage made;
    if (k == 0) {
        made = m_image;
    } else if (!isBlackWhite(m_image)) {
        // Halving is the fastest path of the area filter; the chain costs about a third more
        // than the first halving alone.
        const QImage finer = level(k - 1).image;
        made = reduce(finer, 2);
    } else {
        // A 1-bit page goes straight to the first copy it needs (a half-size grey copy of a
        // huge page would be four times the page), later copies come from the nearest finer
        // one. Padding with white at every step gives the blocks of one direct reduction.
        int from = k - 1;
        while (from > 0 && m_levels[size_t(from)].image.isNull())
            --from;
        made = reduce(from == 0 ? m_image : m_levels[size_t(from)].image, 1 << (k - from));
    }
    Level &l = m_levels[size_t(k)];
    l.image = made;
    // The blocks at the edges are padded, so the factor is exact.
    l.scaleX = l.scaleY = std::ldexp(1.0, -k);
    return l;
}

namespace
{

// The pixels of `part` as an 8-bit matrix: grey or RGB levels are wrapped without a copy,
// a 1-bit page is unpacked to grey (0 or 255) into `store`.
cv::Mat pixelsOf(const QImage &src, const QRect &part, std::vector<uchar> &store)
{
    if (src.format() == QImage::Format_Grayscale8 || src.format() == QImage::Format_RGB888) {
        const int type = src.format() == QImage::Format_Grayscale8 ? CV_8UC1 : CV_8UC3;
        const cv::Mat all(src.height(), src.width(), type, const_cast<uchar *>(src.constBits()),
                          size_t(src.bytesPerLine()));
        return all(cv::Rect(part.x(), part.y(), part.width(), part.height()));
    }
    const bool plainMono = src.format() == QImage::Format_Mono && src.colorTable() == monoColorTable();
    if (!plainMono) {
        QImage grey = src.copy(part).convertToFormat(QImage::Format_Grayscale8);
        store.assign(grey.constBits(), grey.constBits() + grey.sizeInBytes());
        return cv::Mat(grey.height(), grey.width(), CV_8UC1, store.data(), size_t(grey.bytesPerLine()));
    }
    // Whole bytes from the byte holding the first column, then cut to the part.
    const int firstByte = part.x() / 8;
    const int lastByte = (part.x() + part.width() - 1) / 8;
    const int bytes = lastByte - firstByte + 1;
    store.resize(size_t(bytes) * 8 * size_t(part.height()));
    const auto &table = unpackTable();
    for (int y = 0; y < part.height(); ++y) {
        const uchar *line = src.constScanLine(part.y() + y) + firstByte;
        uchar *dst = store.data() + size_t(y) * size_t(bytes) * 8;
        for (int b = 0; b < bytes; ++b)
            std::memcpy(dst + b * 8, table[line[b]].data(), 8);
    }
    const cv::Mat unpacked(part.height(), bytes * 8, CV_8UC1, store.data());
    return unpacked(cv::Rect(part.x() - firstByte * 8, 0, part.width(), part.height()));
}

} // namespace

namespace
{

// The part of a level that covers `visible` of a page drawn at `pageRect` (sx, sy screen
// pixels per page pixel), widened by a pixel for the filter and snapped outward; empty when
// nothing of it is visible.
QRect levelPart(QSize level, double scaleX, double scaleY, double sx, double sy, const QRectF &pageRect,
                const QRectF &visible)
{
    const double lx0 = (visible.left() - pageRect.left()) / sx * scaleX;
    const double ly0 = (visible.top() - pageRect.top()) / sy * scaleY;
    const double lx1 = (visible.right() - pageRect.left()) / sx * scaleX;
    const double ly1 = (visible.bottom() - pageRect.top()) / sy * scaleY;
    const int x0 = std::max(0, int(std::floor(lx0)) - 1);
    const int y0 = std::max(0, int(std::floor(ly0)) - 1);
    const int x1 = std::min(level.width(), int(std::ceil(lx1)) + 1);
    const int y1 = std::min(level.height(), int(std::ceil(ly1)) + 1);
    if (x1 <= x0 || y1 <= y0)
        return QRect();
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

// Bilinear resampling on an axis-aligned grid: output pixel (i, j) is the source sampled at
// (ax * i + bx, ay * j + by), positions outside the source taking its edge (what warpAffine
// gives for such a matrix with BORDER_REPLICATE), done in two passes: the two source rows
// an output row lies between are mixed over the columns it needs, then sampled along the
// row. Weights in 1/256. `src` is 8-bit with 1 or 3 channels.
cv::Mat resampleAxisAligned(const cv::Mat &src, double ax, double bx, double ay, double by, cv::Size size)
{
    const int cn = src.channels();
    cv::Mat out(size, src.type());
    if (size.empty() || src.empty())
        return out;
    struct Tap {
        int at;     // first source column (times cn) or row
        int weight; // of the second, 0..256
    };
    auto taps = [](int count, double a, double b, int limit) {
        std::vector<Tap> t(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            const double x = a * i + b;
            const double lower = std::floor(x);
            if (lower < 0) {
                t[size_t(i)] = {0, 0};
            } else if (lower >= limit - 1) {
                t[size_t(i)] = {limit - 1, 0};
            } else {
                t[size_t(i)] = {int(lower), int(std::lround((x - lower) * 256))};
                if (t[size_t(i)].weight == 256) // rounds up to the next one
                    t[size_t(i)] = {int(lower) + 1, 0};
            }
        }
        return t;
    };
    std::vector<Tap> columns = taps(size.width, ax, bx, src.cols);
    const std::vector<Tap> rows = taps(size.height, ay, by, src.rows);
    // Only the columns the output reaches are mixed.
    const int first = columns.front().at;
    const int last = std::min(src.cols - 1, columns.back().at + 1);
    for (Tap &t : columns)
        t.at = (t.at - first) * cn;
    const int span = (last - first + 1) * cn;
    cv::parallel_for_(cv::Range(0, size.height), [&](const cv::Range &range) {
        // One pixel more, a copy of the last, so that the second tap of the last column
        // needs no test.
        std::vector<uint16_t> mixed(size_t(span + cn));
        for (int j = range.start; j < range.end; ++j) {
            const Tap r = rows[size_t(j)];
            const uchar *upper = src.ptr<uchar>(r.at) + first * cn;
            const uchar *lower = src.ptr<uchar>(std::min(r.at + 1, src.rows - 1)) + first * cn;
            const int wl = r.weight;
            const int wu = 256 - wl;
            for (int k = 0; k < span; ++k)
                mixed[size_t(k)] = uint16_t(upper[k] * wu + lower[k] * wl);
            for (int c = 0; c < cn; ++c)
                mixed[size_t(span + c)] = mixed[size_t(span - cn + c)];
            // Locals only: stores through `dst` (bytes may alias anything) would otherwise
            // make the compiler load every one of them again for each pixel.
            uchar *dst = out.ptr<uchar>(j);
            const uint16_t *m = mixed.data();
            const Tap *tap = columns.data();
            const int width = size.width;
            if (cn == 3) {
                for (int i = 0; i < width; ++i) {
                    const uint16_t *p = m + tap[i].at;
                    const uint32_t wr = uint32_t(tap[i].weight), wlft = 256 - wr;
                    const uint32_t red = (p[0] * wlft + p[3] * wr + 32768) >> 16;
                    const uint32_t green = (p[1] * wlft + p[4] * wr + 32768) >> 16;
                    const uint32_t blue = (p[2] * wlft + p[5] * wr + 32768) >> 16;
                    dst[3 * i] = uchar(red);
                    dst[3 * i + 1] = uchar(green);
                    dst[3 * i + 2] = uchar(blue);
                }
            } else {
                for (int i = 0; i < width; ++i) {
                    const uint16_t *p = m + tap[i].at;
                    const uint32_t wr = uint32_t(tap[i].weight);
                    dst[i] = uchar((p[0] * (256 - wr) + p[1] * wr + 32768) >> 16);
                }
            }
        }
    });
    return out;
}

// Resampled pixels (8-bit grey or RGB) drawn 1:1 at `at`, widened to Format_RGB32 (in memory
// B, G, R, 0xff) on the way.
void drawSampled(QPainter &painter, QPoint at, const cv::Mat &sampled)
{
    QImage piece(sampled.cols, sampled.rows, QImage::Format_RGB32);
    cv::Mat out(piece.height(), piece.width(), CV_8UC4, piece.bits(), size_t(piece.bytesPerLine()));
    cv::cvtColor(sampled, out, sampled.channels() == 1 ? cv::COLOR_GRAY2BGRA : cv::COLOR_RGB2BGRA);
    painter.drawImage(at, piece);
}

} // namespace

bool PageRenderer::sampleLevel(int k, const QRectF &pageRect, const QRectF &visible, const QRect &device,
                               cv::Mat &sampled)
{
    const Level &lv = level(k);
    if (lv.image.isNull())
        return false;
    const double sx = pageRect.width() / m_image.width();
    const double sy = pageRect.height() / m_image.height();
    const QRect part = levelPart(lv.image.size(), lv.scaleX, lv.scaleY, sx, sy, pageRect, visible);
    if (part.isEmpty()) {
        sampled = cv::Mat();
        return true;
    }
    std::vector<uchar> store;
    const cv::Mat pixels = pixelsOf(lv.image, part, store);
    // Bilinear from a level at most twice the target size touches every source pixel, and
    // the blended smaller level is enlarged smoothly. The samples are taken on the exact
    // screen-pixel grid, so a repaint of any part matches its surroundings to the pixel.
    const double kx = lv.scaleX / sx; // level pixels per screen pixel
    const double ky = lv.scaleY / sy;
    sampled = resampleAxisAligned(pixels, kx, (device.x() + 0.5 - pageRect.left()) * kx - 0.5 - part.x(), ky,
                                  (device.y() + 0.5 - pageRect.top()) * ky - 0.5 - part.y(),
                                  cv::Size(device.width(), device.height()));
    return true;
}

bool PageRenderer::paintLevel(QPainter &painter, int k, const QRectF &pageRect, const QRectF &visible,
                              const QRect &clip)
{
    const Level &lv = level(k);
    const QImage &src = lv.image;
    if (src.isNull())
        return false;
    const double sx = pageRect.width() / m_image.width();
    const double sy = pageRect.height() / m_image.height();
    // A level that meets the screen one to one (25 % from the quarter copy) is copied as is.
    const bool oneToOne = std::abs(lv.scaleX / sx - 1) < 1e-9 && std::abs(lv.scaleY / sy - 1) < 1e-9;
    if (pageRect.width() < m_image.width() && !oneToOne) {
        const QRect device = visible.toAlignedRect().intersected(clip);
        if (device.isEmpty())
            return true;
        cv::Mat sampled;
        if (!sampleLevel(k, pageRect, visible, device, sampled))
            return false;
        if (!sampled.empty())
            drawSampled(painter, device.topLeft(), sampled);
        return true;
    }
    const QRect part = levelPart(src.size(), lv.scaleX, lv.scaleY, sx, sy, pageRect, visible);
    if (part.isEmpty())
        return true;
    std::vector<uchar> store;
    cv::Mat pixels = pixelsOf(src, part, store);
    const QRectF target(pageRect.left() + part.x() / lv.scaleX * sx,
                        pageRect.top() + part.y() / lv.scaleY * sy, part.width() / lv.scaleX * sx,
                        part.height() / lv.scaleY * sy);
    // From full size on, enlarging keeps the pixels sharp so that they can be told apart.
    // (Also the one-to-one case: the page origin is a whole pixel, so this is a plain copy.)
    QImage piece(part.size(), QImage::Format_RGB32);
    cv::Mat out(piece.height(), piece.width(), CV_8UC4, piece.bits(), size_t(piece.bytesPerLine()));
    cv::cvtColor(pixels, out, pixels.channels() == 1 ? cv::COLOR_GRAY2BGRA : cv::COLOR_RGB2BGRA);
    painter.drawImage(target, piece);
    return true;
}

void PageRenderer::paint(QPainter &painter, const QRectF &pageRect, const QRect &clip)
{
    if (showsPreview() && !pageRect.isEmpty()) {
        const QRectF visible = pageRect.intersected(QRectF(clip));
        if (visible.isEmpty())
            return;
        painter.save();
        painter.setClipRect(visible);
        const QSize target(int(std::lround(pageRect.width())), int(std::lround(pageRect.height())));
        if (qint64(target.width()) * target.height() <= 4 * qint64(m_preview.width()) * m_preview.height()) {
            // Scaled once and drawn 1:1 from then on: far cheaper than a smooth transform
            // at every paint.
            if (m_previewScaled.size() != target)
                m_previewScaled = scaledPreview(m_preview, target);
            painter.drawImage(pageRect.topLeft(), m_previewScaled);
        } else { // zoomed in far while the page is being decoded: only the visible part
            painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
            painter.drawImage(pageRect, m_preview);
        }
        painter.restore();
        return;
    }
    if (m_image.isNull() || pageRect.isEmpty())
        return;
    const QRectF visible = pageRect.intersected(QRectF(clip));
    if (visible.isEmpty())
        return;
    const double scale = std::min(pageRect.width() / m_image.width(), pageRect.height() / m_image.height());
    const auto [k, blended] = levelsFor(scale);
    // The next smaller level is blended in by how far the scale lies below this level's
    // (trilinear filtering): thin lines fade into grey evenly instead of flickering between
    // full strength and nothing as the zoom changes.
    const double share = blended < 0 ? 0.0 : std::min(1.0, std::log2(std::ldexp(1.0, -k) / scale));
    painter.save();
    painter.setClipRect(visible);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (blended >= 0 && pageRect.width() < m_image.width()) {
        // Both resampled, mixed in one pass and drawn once: far cheaper than drawing the
        // second with the painter's opacity.
        const QRect device = visible.toAlignedRect().intersected(clip);
        if (device.isEmpty()) {
            painter.restore();
            return;
        }
        cv::Mat first, second;
        if (sampleLevel(k, pageRect, visible, device, first) &&
            sampleLevel(blended, pageRect, visible, device, second) && !first.empty() &&
            first.size == second.size && first.type() == second.type()) {
            cv::addWeighted(first, 1.0 - share, second, share, 0.0, first);
            drawSampled(painter, device.topLeft(), first);
            painter.restore();
            return;
        }
    }
    if (!paintLevel(painter, k, pageRect, visible, clip)) // no memory for the reduced copy
        paintLevel(painter, 0, pageRect, visible, clip);
    if (blended >= 0) {
        painter.setOpacity(share);
        paintLevel(painter, blended, pageRect, visible, clip);
    }
    painter.restore();
}

} // namespace dz

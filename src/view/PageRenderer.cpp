/*
 * Draws a page at any scale from a lazily built cache of reduced copies, one per power-of-two
 * level. setImage replaces the page and empties the cache; levelFor picks a level for a scale,
 * level builds and keeps it, prepare builds it before painting, and paint draws only the visible
 * part. Black-and-white pages are unpacked band by band into grey bytes and then area-averaged, so
 * thin strokes become grey instead of being dropped. Colour pages go through RGB888 in one pass.
 * Each level records its scale against the full page, which paint uses to map between device and
 * level pixels.
 */
#include "view/PageRenderer.h"

#include "pages/PageImage.h"

#include <QPainter>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace dz {

namespace {

// Mono byte (MSB first) to eight grey bytes: bit 1 is white.
const std::array<std::array<uchar, 8>, 256> &unpackTable()
{
    // Built once, on the first call, and shared by every later mono reduction.
    static const auto table = [] {
        std::array<std::array<uchar, 8>, 256> t{};
        // For example, byte 0x81 (bits 10000001) unpacks to 255,0,0,0,0,0,0,255.
        for (int b = 0; b < 256; ++b)
            for (int i = 0; i < 8; ++i)
                t[b][i] = (b >> (7 - i)) & 1 ? 255 : 0;
        return t;
    }();
    return table;
}

// Pads the right and bottom edges with white up to whole factor×factor blocks, so each output
// pixel averages exactly factor² source pixels.
QImage reduceMono(const QImage &src, int factor)
{
    const int w = src.width();
    const int h = src.height();
    // Sizes round up: 1001 columns at factor 4 give 251 output columns that cover 1004 source
    // columns.
    const int outW = (w + factor - 1) / factor;
    const int outH = (h + factor - 1) / factor;
    QImage out(outW, outH, QImage::Format_Grayscale8);
    // If the output cannot be allocated, the null image goes back to the caller.
    if (out.isNull())
        return out;
    const int paddedW = outW * factor;
    // Unpack a band of whole output rows at a time, bounded to a few megabytes.
    const int rowsPerBand = std::max(1, int((4 << 20) / (qint64(paddedW) * factor)));
    cv::Mat band(rowsPerBand * factor, paddedW, CV_8UC1);
    const auto &table = unpackTable();
    // MonoLSB keeps the leftmost pixel in the lowest bit, so its bytes are bit-reversed below
    // before the MSB-first table is used.
    const bool lsb = src.format() == QImage::Format_MonoLSB;
    // A mono image whose colour table has white at index 0 is inverted.
    const auto ct = src.colorTable();
    // Without a two-entry colour table the bits are used as they are, with 1 as white.
    const bool inverted = ct.size() == 2 && qGray(ct[0]) > qGray(ct[1]);
    // Each pass fills the band with outRows·factor unpacked source rows and writes outRows
    // finished output rows.
    for (int oy = 0; oy < outH; oy += rowsPerBand) {
        const int outRows = std::min(rowsPerBand, outH - oy);
        for (int r = 0; r < outRows * factor; ++r) {
            uchar *dst = band.ptr<uchar>(r);
            const int sy = oy * factor + r;
            // Rows past the page bottom are white: 1001 rows at factor 4 give 251 output rows, and
            // source rows 1001 to 1003 are padding.
            if (sy >= h) {
                std::memset(dst, 255, size_t(paddedW));
                continue;
            }
            const uchar *line = src.constScanLine(sy);
            const int fullBytes = w / 8;
            // Whole bytes are expanded eight pixels at a time through the table.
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
            // The w % 8 leftover pixels are read bit by bit; with w = 1001 only x = 1000 is
            // handled here.
            for (int x = fullBytes * 8; x < w; ++x) {
                const int bit = lsb ? (line[x >> 3] >> (x & 7)) & 1 : (line[x >> 3] >> (7 - (x & 7))) & 1;
                // Comparing the bit with inverted flips the sense for a white-at-index-0 colour
                // table.
                dst[x] = (bit != 0) != inverted ? 255 : 0;
            }
            // The padding columns are white, matching the padding rows.
            std::memset(dst + w, 255, size_t(paddedW - w));
        }
        const cv::Mat in = band.rowRange(0, outRows * factor);
        // res wraps rows oy onward of out, and its size and type already match, so the resize
        // writes straight into the output image.
        cv::Mat res(outRows, outW, CV_8UC1, out.scanLine(oy), size_t(out.bytesPerLine()));
        // With an exact integer ratio, INTER_AREA averages each block: a 4×4 block holding four
        // black pixels gives 12·255/16 ≈ 191.
        cv::resize(in, res, res.size(), 0, 0, cv::INTER_AREA);
    }
    return out;
}

// Unlike the mono path there is no padding, so the ratio is not exactly 1/factor and level()
// derives the scale from the real sizes.
QImage reduceColour(const QImage &srcAny, int factor)
{
    const QImage src = srcAny.format() == QImage::Format_RGB888 ? srcAny : srcAny.convertToFormat(QImage::Format_RGB888);
    const int outW = (src.width() + factor - 1) / factor;
    const int outH = (src.height() + factor - 1) / factor;
    QImage out(outW, outH, QImage::Format_RGB888);
    // Returns early when the conversion or the output allocation failed.
    if (out.isNull() || src.isNull())
        return out;
    const cv::Mat in(src.height(), src.width(), CV_8UC3, const_cast<uchar *>(src.constBits()),
                     size_t(src.bytesPerLine()));
    cv::Mat res(outH, outW, CV_8UC3, out.bits(), size_t(out.bytesPerLine()));
    cv::resize(in, res, res.size(), 0, 0, cv::INTER_AREA);
    return out;
}

} // namespace

QImage PageRenderer::reduce(const QImage &src, int factor)
{
    if (src.isNull() || factor < 1)
        return {};
    // Only black-and-white pages take the unpacking path; every other format is reduced in RGB.
    if (isBlackWhite(src))
        return reduceMono(src, factor);
    return reduceColour(src, factor);
}

void PageRenderer::setImage(const QImage &img)
{
    m_image = img;
    // Emptying the cache keeps reductions of the old page from ever being drawn.
    m_levels.clear();
}

// Returns the largest k with 2^(k+1)·scale ≤ 1, so the level stays larger than the drawn size and
// paint only shrinks it by a ratio in (0.5, 1]. Non-positive, NaN and above-0.5 scales give 0.
int PageRenderer::levelFor(double scale) const
{
    if (m_image.isNull() || !(scale > 0) || scale > 0.5)
        return 0;
    int k = 0;
    // Never reduce below one pixel in the longer direction.
    const int longer = std::max(m_image.width(), m_image.height());
    // For example, scale 0.1 gives k = 3 (factor 8, then drawn at 0.8). A page whose longer side
    // is 3 stops at k = 1, because 3 >> 2 is 0.
    while (k < 30 && std::ldexp(1.0, k + 1) * scale <= 1.0 && (longer >> (k + 1)) >= 1)
        ++k;
    return k;
}

void PageRenderer::prepare(double scale)
{
    // Builds the level ahead of time so the next paint at this scale finds it cached.
    level(levelFor(scale));
}

int PageRenderer::cachedLevels() const
{
    // The vector can hold empty slots for levels never built: building only level 3 leaves four
    // entries and a count of 1.
    return int(std::count_if(m_levels.begin(), m_levels.end(), [](const Level &l) { return !l.image.isNull(); }));
}

// Returns a reference into m_levels, which stays valid only until a call with a larger k resizes
// the vector.
const PageRenderer::Level &PageRenderer::level(int k)
{
    if (size_t(k) >= m_levels.size())
        m_levels.resize(size_t(k) + 1);
    Level &l = m_levels[size_t(k)];
    if (!l.image.isNull())
        return l;
    if (k == 0) {
        // Level 0 is the page itself; no reduction is made.
        l.image = m_image;
        return l;
    }
    const int factor = 1 << k;
    // A null result, for example from a failed allocation, is not cached as built, so a later call
    // tries again.
    l.image = reduce(m_image, factor);
    if (isBlackWhite(m_image)) {
        // The padded blocks keep the factor exact.
        l.scaleX = l.scaleY = 1.0 / factor;
    } else if (!l.image.isNull()) {
        l.scaleX = double(l.image.width()) / m_image.width();
        l.scaleY = double(l.image.height()) / m_image.height();
    }
    return l;
}

void PageRenderer::paint(QPainter &painter, const QRectF &pageRect, const QRect &clip)
{
    if (m_image.isNull() || pageRect.isEmpty())
        return;
    // Only the part of the page inside the clip rectangle is copied and drawn.
    const QRectF visible = pageRect.intersected(QRectF(clip));
    if (visible.isEmpty())
        return;
    // Device units per page pixel. The smaller one picks the level, so neither direction is shrunk
    // less than the other.
    const double sx = pageRect.width() / m_image.width();
    const double sy = pageRect.height() / m_image.height();
    const Level *lv = &level(levelFor(std::min(sx, sy)));
    if (lv->image.isNull()) // out of memory for the reduced copy: fall back to the page
        lv = &level(0);
    const QImage &src = lv->image;

    // The visible part in level pixels, widened by a pixel for the filter and snapped outward.
    const double lx0 = (visible.left() - pageRect.left()) / sx * lv->scaleX;
    const double ly0 = (visible.top() - pageRect.top()) / sy * lv->scaleY;
    const double lx1 = (visible.right() - pageRect.left()) / sx * lv->scaleX;
    const double ly1 = (visible.bottom() - pageRect.top()) / sy * lv->scaleY;
    // For example, visible left 60.3 units right of the page, sx 0.3, level 1 at scale 0.5: lx0 =
    // 60.3/0.3·0.5 = 100.5, so x0 = 99. Edges are clamped to the level image.
    const int x0 = std::max(0, int(std::floor(lx0)) - 1);
    const int y0 = std::max(0, int(std::floor(ly0)) - 1);
    const int x1 = std::min(src.width(), int(std::ceil(lx1)) + 1);
    const int y1 = std::min(src.height(), int(std::ceil(ly1)) + 1);
    // After clamping nothing may be left, for example when the visible part lies in rounding slack
    // outside the image.
    if (x1 <= x0 || y1 <= y0)
        return;
    const QRect part(x0, y0, x1 - x0, y1 - y0);

    QImage piece = src.copy(part);
    // RGB32 matches the four-channel OpenCV matrices used for shrinking below.
    if (piece.format() != QImage::Format_RGB32)
        piece = piece.convertToFormat(QImage::Format_RGB32);

    // Maps the level rectangle back to device units. Continuing the example, 99/0.5·0.3 puts the
    // piece 59.4 units right of the page's left edge.
    const QRectF target(pageRect.left() + x0 / lv->scaleX * sx, pageRect.top() + y0 / lv->scaleY * sy,
                        part.width() / lv->scaleX * sx, part.height() / lv->scaleY * sy);
    const QSize shrunk(int(std::lround(target.width())), int(std::lround(target.height())));
    // Only shrinking goes through INTER_AREA; a piece that is enlarged, or in one direction kept,
    // is left to drawImage.
    if (shrunk.width() < part.width() || shrunk.height() < part.height()) {
        // Shrinking averages areas so that thin lines turn grey instead of vanishing.
        QImage out(std::max(1, shrunk.width()), std::max(1, shrunk.height()), QImage::Format_RGB32);
        const cv::Mat in(piece.height(), piece.width(), CV_8UC4, piece.bits(), size_t(piece.bytesPerLine()));
        cv::Mat res(out.height(), out.width(), CV_8UC4, out.bits(), size_t(out.bytesPerLine()));
        cv::resize(in, res, res.size(), 0, 0, cv::INTER_AREA);
        piece = out;
    }
    painter.save();
    // The clip hides the one-pixel margin added around the piece; save and restore give the caller
    // its painter state back.
    painter.setClipRect(visible);
    // Enlarging keeps the pixels sharp so that they can be told apart.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // The piece may still be scaled a little here by the rounding of target to whole pixels.
    painter.drawImage(target, piece);
    painter.restore();
}

} // namespace dz

#include "core/imageops/PageCleanup.h"

#include "core/imageops/Deskew.h"
#include "core/imageops/ImageOpsInternal.h"
#include "core/imageops/PackedBits.h"
#include "core/page/PageImage.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace dz::imageops
{

using namespace detail;

namespace
{

constexpr double kMmPerInch = 25.4;
constexpr double kA4WidthMm = 210.0;

// Straightening turns a page only by more than this many degrees: the measurement's own
// scatter on a level page is a few hundredths, and a turn by that only blurs the page.
constexpr double kMinTurn = 0.1;

// Reduced copies for finding the border: about 0.35 mm a pixel at 300 dpi on A4.
constexpr double kBorderReducedPixels = 500000.0;
// Reduced copies for the blank decision: about 150 dpi, where a pencil stroke of a third of
// a millimetre still keeps most of its contrast.
constexpr double kBlankDpi = 150.0;

// Border: a pixel belongs to a feeder's backing when darker than this share of the paper.
constexpr double kBorderDarkShare = 0.4;
// A bordered side: dark from the edge along nearly all of it...
constexpr double kMinCoveredShare = 0.9;
// ...ending at a straight edge (rows within this many reduced pixels of the fitted line)...
constexpr double kEdgeTolerance = 1.5;
constexpr double kMinStraightShare = 0.85;
// ...never steeper than a sheet can lie askew, nor deeper than a third of the page...
constexpr double kMaxEdgeSlope = 0.36; // tan 20°
// ...and even and colourless, as a feeder's backing is (levels of 0 to 255).
constexpr double kMaxBackingDeviation = 18.0;
constexpr double kMaxBackingChroma = 30.0;
// A sheet smaller than this share of the page either way is not believed.
constexpr double kMinSheetShare = 0.3;

// Blank: the paper's own level is followed over this distance, so shadows and tints broader
// than a stroke are paper, strokes narrower than it are marks.
constexpr double kBackgroundMm = 3.0;
// A mark stands out from the paper around it by at least this many grey levels, and by
// more on noisy paper (a multiple of the paper's noise)...
constexpr double kMinMarkContrast = 32.0;
constexpr double kMaxMarkContrast = 45.0;
constexpr double kNoiseMultiple = 5.0;
// ...or is darker than half the paper's level anywhere.
constexpr double kSolidDarkShare = 0.5;
// A page with more of its sheet marked than this is not blank, however small the marks.
constexpr double kMaxMarkedShare = 0.02;
// Marks this long either way count; dust and specks are smaller.
constexpr double kMinMarkMm = 1.2;
// Left out near the sheet's edges: the edge's shadow and the feeder's border.
constexpr double kEdgeMarginMm = 4.0;
// Punch holes: round, this wide, this close to an edge of the sheet.
constexpr double kHoleMinMm = 4.0;
constexpr double kHoleMaxMm = 9.0;
constexpr double kHoleEdgeMm = 25.0;

// The page in the format the operations keep: 1-bit in the page convention, grey, or
// 24-bit colour.
QImage workPage(const QImage &page)
{
    if (page.format() == QImage::Format_Grayscale8 || page.format() == QImage::Format_RGB888)
        return page;
    if (isBlackWhite(page))
        return normalizeMono(page);
    return toViewFormat(page);
}

double pageDpi(const QImage &page)
{
    const double dpi = page.dotsPerMeterX() * kMmPerInch / 1000.0;
    if (dpi >= 50.0 && dpi <= 1300.0)
        return dpi;
    return page.width() / (kA4WidthMm / kMmPerInch);
}

// A reduced copy of the page: for every block, the average level of its darkest channel,
// so that a red stamp is as dark as black print; colour pages also keep their colours.
struct Reduced {
    cv::Mat dark;        // CV_8UC1
    cv::Mat colour;      // CV_8UC3 (RGB), colour pages only
    double scaleX = 1.0; // page pixels per reduced pixel
    double scaleY = 1.0;
    int restX = 0; // page pixels right of and below the reduced copy's last whole block
    int restY = 0;
};

Reduced reduce(const QImage &page, int factor)
{
    Reduced r;
    factor = std::clamp(factor, 1, std::max(1, std::min(page.width(), page.height())));
    const cv::Size size(std::max(1, page.width() / factor), std::max(1, page.height() / factor));
    r.scaleX = factor;
    r.scaleY = factor;
    r.restX = page.width() - size.width * factor;
    r.restY = page.height() - size.height * factor;
    // Whole blocks only: the last partial column and row of blocks (fewer than `factor`
    // pixels) are left out, which lets OpenCV average whole blocks, several times faster
    // than its general area resampling.
    const cv::Rect blocks(0, 0, size.width * factor, size.height * factor);
    if (page.format() == QImage::Format_Mono) {
        cv::resize(unpackBits(page)(blocks), r.dark, size, 0, 0, cv::INTER_AREA);
    } else if (page.format() == QImage::Format_Grayscale8) {
        cv::resize(readOnlyMat(page)(blocks), r.dark, size, 0, 0, cv::INTER_AREA);
    } else {
        cv::resize(readOnlyMat(page)(blocks), r.colour, size, 0, 0, cv::INTER_AREA);
        r.dark.create(size, CV_8UC1);
        for (int y = 0; y < size.height; ++y) {
            const uchar *src = r.colour.ptr<uchar>(y);
            uchar *dst = r.dark.ptr<uchar>(y);
            for (int x = 0; x < size.width; ++x, src += 3)
                dst[x] = std::min({src[0], src[1], src[2]});
        }
    }
    return r;
}

int factorFor(QSize size, double pixels)
{
    return std::max(1, int(std::sqrt(double(size.width()) * size.height() / pixels)));
}

// The paper's level: what the brightest tenth of the pixels reach; a dark border, a photo
// or a page full of print does not move it.
int paperLevel(const cv::Mat &dark)
{
    std::array<qint64, 256> histogram{};
    for (int y = 0; y < dark.rows; ++y) {
        const uchar *row = dark.ptr<uchar>(y);
        for (int x = 0; x < dark.cols; ++x)
            ++histogram[row[x]];
    }
    const qint64 total = qint64(dark.rows) * dark.cols;
    qint64 seen = 0;
    int level = 255;
    for (; level > 0; --level) {
        seen += histogram[size_t(level)];
        if (seen * 10 >= total)
            break;
    }
    return level;
}

// The paper's colour: the average of the pixels near the paper's level.
cv::Scalar paperColour(const Reduced &r, int paper)
{
    const int floor = std::max(0, paper - 12);
    std::array<double, 3> sum{};
    qint64 count = 0;
    for (int y = 0; y < r.dark.rows; ++y) {
        const uchar *d = r.dark.ptr<uchar>(y);
        const uchar *c = r.colour.empty() ? nullptr : r.colour.ptr<uchar>(y);
        for (int x = 0; x < r.dark.cols; ++x) {
            if (d[x] < floor)
                continue;
            ++count;
            for (int k = 0; k < 3; ++k)
                sum[size_t(k)] += c ? c[3 * x + k] : d[x];
        }
    }
    if (count == 0)
        return cv::Scalar::all(255);
    return cv::Scalar(sum[0] / double(count), sum[1] / double(count), sum[2] / double(count));
}

// One side's border: its inner edge at depth(t) = a + b·t page pixels from the page's edge,
// t running along the side in page pixels (y for the left and right sides, x for the top
// and bottom ones). An unbordered side is the page's edge itself.
struct Side {
    bool bordered = false;
    double a = 0.0;
    double b = 0.0;
};

struct Edges {
    Side top, bottom, left, right;
    bool any() const { return top.bordered || bottom.bordered || left.bordered || right.bordered; }
};

// Fits depth = alpha + beta·i to the rows `rows` by least squares.
bool fitLine(const std::vector<int> &depth, const std::vector<int> &rows, double &alpha, double &beta)
{
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (int i : rows) {
        const double x = i + 0.5;
        const double y = depth[size_t(i)];
        n += 1;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const double det = n * sxx - sx * sx;
    if (n < 2 || det <= 0)
        return false;
    beta = (n * sxy - sx * sy) / det;
    alpha = (sy - beta * sx) / n;
    return true;
}

// The border along the left edge of `dark` (the page turned so that the side examined is on
// the left), each row scanned from the edge inwards to at most `maxDepth` pixels; `dark` and
// `colour` need hold only that strip along the edge.
Side findSide(const cv::Mat &dark, const cv::Mat &colour, int paper, double scaleAlong, double scaleAcross,
              int maxDepth)
{
    Side side;
    const int n = dark.rows;
    if (n < 16 || maxDepth < 2)
        return side;
    const int threshold = int(paper * kBorderDarkShare);
    std::vector<int> depth(size_t(n), 0);
    for (int i = 0; i < n; ++i) {
        const uchar *row = dark.ptr<uchar>(i);
        int d = 0;
        while (d < maxDepth && row[d] < threshold)
            ++d;
        depth[size_t(i)] = d;
    }
    // The corners hold the neighbouring sides' borders: only the middle of the side counts.
    const int first = n / 10;
    const int last = n - n / 10;
    std::vector<int> rows;
    int covered = 0;
    for (int i = first; i < last; ++i) {
        if (depth[size_t(i)] >= 1)
            ++covered;
        if (depth[size_t(i)] < maxDepth)
            rows.push_back(i);
    }
    const int middle = last - first;
    if (covered < kMinCoveredShare * middle)
        return side;
    double alpha = 0, beta = 0;
    for (int round = 0; round < 3; ++round) {
        if (!fitLine(depth, rows, alpha, beta))
            return side;
        std::vector<int> inliers;
        for (int i = first; i < last; ++i) {
            if (std::abs(depth[size_t(i)] - (alpha + beta * (i + 0.5))) <= kEdgeTolerance)
                inliers.push_back(i);
        }
        rows.swap(inliers);
    }
    if (rows.size() < kMinStraightShare * middle || std::abs(beta) > kMaxEdgeSlope)
        return side;

    // A backing is even and without colour; the last two pixels of a run are the edge's blur.
    double sum = 0, sumSquares = 0, chroma = 0;
    qint64 count = 0;
    for (int i : rows) {
        const uchar *row = dark.ptr<uchar>(i);
        const uchar *c = colour.empty() ? nullptr : colour.ptr<uchar>(i);
        for (int x = 0; x + 2 < depth[size_t(i)]; ++x) {
            sum += row[x];
            sumSquares += double(row[x]) * row[x];
            if (c) {
                const uchar *p = c + 3 * x;
                chroma += std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]});
            }
            ++count;
        }
    }
    if (count > 0) {
        const double mean = sum / double(count);
        const double deviation = std::sqrt(std::max(0.0, sumSquares / double(count) - mean * mean));
        if (deviation > kMaxBackingDeviation || chroma / double(count) > kMaxBackingChroma)
            return side;
    }
    side.bordered = true;
    // One reduced pixel inwards, past the blur of the sheet's edge.
    side.a = (alpha + 1.0) * scaleAcross;
    side.b = beta * scaleAcross / scaleAlong;
    return side;
}

Edges findEdges(const Reduced &r, int paper)
{
    // A border is looked for no deeper than a third of the page: only those strips along
    // the edges are turned to the left, not the whole copy.
    Edges e;
    const bool hasColour = !r.colour.empty();
    const int across = r.dark.cols / 3;
    const int along = r.dark.rows / 3;
    const int w = std::min(r.dark.cols, across + 1);
    const int h = std::min(r.dark.rows, along + 1);
    const cv::Range all = cv::Range::all();
    const cv::Range leftCols(0, w), rightCols(r.dark.cols - w, r.dark.cols);
    const cv::Range topRows(0, h), bottomRows(r.dark.rows - h, r.dark.rows);
    cv::Mat dark, colour;
    e.left = findSide(r.dark(all, leftCols), hasColour ? r.colour(all, leftCols) : cv::Mat(), paper, r.scaleY,
                      r.scaleX, across);
    cv::flip(r.dark(all, rightCols), dark, 1);
    if (hasColour)
        cv::flip(r.colour(all, rightCols), colour, 1);
    e.right = findSide(dark, colour, paper, r.scaleY, r.scaleX, across);
    cv::transpose(r.dark(topRows, all), dark);
    if (hasColour)
        cv::transpose(r.colour(topRows, all), colour);
    e.top = findSide(dark, colour, paper, r.scaleX, r.scaleY, along);
    cv::transpose(r.dark(bottomRows, all), dark);
    cv::flip(dark, dark, 1);
    if (hasColour) {
        cv::transpose(r.colour(bottomRows, all), colour);
        cv::flip(colour, colour, 1);
    }
    e.bottom = findSide(dark, colour, paper, r.scaleX, r.scaleY, along);
    // The right and bottom depths count from the copy's last block; the page goes on by
    // the rest.
    if (e.right.bordered)
        e.right.a += r.restX;
    if (e.bottom.bordered)
        e.bottom.a += r.restY;
    return e;
}

struct Corners {
    double x[4];
    double y[4]; // top left, top right, bottom left, bottom right
};

// Where the four edge lines meet, in page pixels.
Corners cornersOf(const Edges &e, double w, double h)
{
    const Side &t = e.top, &b = e.bottom, &l = e.left, &r = e.right;
    Corners c{};
    c.x[0] = (l.a + l.b * t.a) / (1.0 - l.b * t.b);
    c.y[0] = t.a + t.b * c.x[0];
    c.x[1] = (w - r.a - r.b * t.a) / (1.0 + r.b * t.b);
    c.y[1] = t.a + t.b * c.x[1];
    c.x[2] = (l.a + l.b * (h - b.a)) / (1.0 + l.b * b.b);
    c.y[2] = h - b.a - b.b * c.x[2];
    c.x[3] = (w - r.a - r.b * (h - b.a)) / (1.0 - r.b * b.b);
    c.y[3] = h - b.a - b.b * c.x[3];
    return c;
}

// The sheet's bounding box; nothing when no side is bordered or the sheet is not believed.
std::optional<QRect> boundsOf(const Edges &e, QSize size)
{
    if (!e.any())
        return std::nullopt;
    const Corners c = cornersOf(e, size.width(), size.height());
    const int x0 = std::clamp(int(std::floor(std::min(c.x[0], c.x[2]))), 0, size.width());
    const int x1 = std::clamp(int(std::ceil(std::max(c.x[1], c.x[3]))), 0, size.width());
    const int y0 = std::clamp(int(std::floor(std::min(c.y[0], c.y[1]))), 0, size.height());
    const int y1 = std::clamp(int(std::ceil(std::max(c.y[2], c.y[3]))), 0, size.height());
    const QRect rect(x0, y0, x1 - x0, y1 - y0);
    if (rect.width() < kMinSheetShare * size.width() || rect.height() < kMinSheetShare * size.height())
        return std::nullopt;
    return rect;
}

// The x range [from, to) of the row `y` (page pixels) that lies outside the sheet past one
// bordered side, for `c + k·x > 0`.
void outsideRun(double c, double k, int x0, int x1, int &from, int &to)
{
    from = x1;
    to = x1;
    if (k == 0.0) {
        if (c > 0) {
            from = x0;
            to = x1;
        }
        return;
    }
    const double root = -c / k;
    if (k > 0) {
        from = std::clamp(int(std::floor(root)) + 1, x0, x1);
        to = x1;
    } else {
        from = x0;
        to = std::clamp(int(std::ceil(root)), x0, x1);
    }
}

// Every bordered side's runs of one row: (from, to) pairs in page pixels.
std::vector<std::pair<int, int>> outsideRuns(const Edges &e, QSize size, int y, int x0, int x1)
{
    std::vector<std::pair<int, int>> runs;
    const double w = size.width(), h = size.height();
    const auto add = [&](const Side &s, double c, double k) {
        if (!s.bordered)
            return;
        int from = 0, to = 0;
        outsideRun(c, k, x0, x1, from, to);
        if (from < to)
            runs.emplace_back(from, to);
    };
    add(e.top, e.top.a - y, e.top.b);
    add(e.bottom, e.bottom.a - (h - y), e.bottom.b);
    add(e.left, e.left.a + e.left.b * y, -1.0);
    add(e.right, -(w - e.right.a - e.right.b * y), 1.0);
    return runs;
}

} // namespace

QImage straighten(const QImage &page, double *turnedBy)
{
    if (turnedBy)
        *turnedBy = 0.0;
    if (page.isNull())
        return page;
    const QImage work = workPage(page);
    const double angle = measureSkew(work);
    if (std::abs(angle) < kMinTurn)
        return page;
    if (turnedBy)
        *turnedBy = angle;

    const cv::Point2f centre(float(work.width() - 1) / 2.0f, float(work.height() - 1) / 2.0f);
    // OpenCV's positive angles turn counter-clockwise on screen, as the correction's do.
    const cv::Mat map = cv::getRotationMatrix2D(centre, angle, 1.0);
    const cv::Size size(work.width(), work.height());
    if (work.format() == QImage::Format_Mono) {
        cv::Mat grey;
        cv::warpAffine(unpackBits(work), grey, map, size, cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                       cv::Scalar::all(255));
        QImage out = bits::blankMonoLike(work, work.width(), work.height());
        packBits(out, grey);
        return out;
    }
    const Reduced reduced = reduce(work, factorFor(work.size(), kBorderReducedPixels));
    const cv::Scalar paper = paperColour(reduced, paperLevel(reduced.dark));
    QImage out = newImageLike(work, work.size(), work.format());
    cv::Mat dst = writableMat(out);
    cv::warpAffine(readOnlyMat(work), dst, map, size, cv::INTER_LINEAR, cv::BORDER_CONSTANT, paper);
    return out;
}

QRect sheetBounds(const QImage &page)
{
    if (page.width() < 16 || page.height() < 16)
        return page.rect();
    const QImage work = workPage(page);
    const Reduced r = reduce(work, factorFor(work.size(), kBorderReducedPixels));
    return boundsOf(findEdges(r, paperLevel(r.dark)), work.size()).value_or(work.rect());
}

QImage removeBorder(const QImage &page)
{
    if (page.width() < 16 || page.height() < 16)
        return page;
    const QImage work = workPage(page);
    const Reduced r = reduce(work, factorFor(work.size(), kBorderReducedPixels));
    const int level = paperLevel(r.dark);
    const Edges edges = findEdges(r, level);
    const std::optional<QRect> bounds = boundsOf(edges, work.size());
    if (!bounds)
        return page;
    const QRect sheet = *bounds;

    QImage out = newImageLike(work, sheet.size(), work.format());
    const bool mono = work.format() == QImage::Format_Mono;
    if (mono)
        out.setColorTable(work.colorTable());
    const int bytes = mono ? 0 : work.format() == QImage::Format_RGB888 ? 3 : 1;
    const cv::Scalar paper = mono ? cv::Scalar::all(255) : paperColour(r, level);
    const uchar fill[3] = {uchar(std::lround(paper[0])), uchar(std::lround(paper[1])),
                           uchar(std::lround(paper[2]))};
    for (int y = 0; y < sheet.height(); ++y) {
        const int py = sheet.y() + y;
        const uchar *src = work.constScanLine(py);
        uchar *dst = out.scanLine(y);
        if (mono) {
            bits::copy(dst, 0, src, sheet.x(), sheet.width());
        } else {
            std::memcpy(dst, src + qsizetype(sheet.x()) * bytes, size_t(sheet.width()) * size_t(bytes));
        }
        for (const auto &[from, to] :
             outsideRuns(edges, work.size(), py, sheet.x(), sheet.x() + sheet.width())) {
            const int a = from - sheet.x();
            const int n = to - from;
            if (mono) {
                bits::fill(dst, a, n, true);
            } else if (bytes == 1) {
                std::memset(dst + a, fill[0], size_t(n));
            } else {
                for (int x = a; x < a + n; ++x)
                    std::memcpy(dst + 3 * x, fill, 3);
            }
        }
    }
    return out;
}

bool isBlankPage(const QImage &page)
{
    // Too small to judge: doubt keeps the page.
    if (page.width() < 16 || page.height() < 16)
        return false;
    const QImage work = workPage(page);
    const double dpi = pageDpi(work);
    const int factor = std::max(1, int(std::lround(dpi / kBlankDpi)));
    const Reduced r = reduce(work, factor);
    const double reducedDpi = dpi / r.scaleX;
    const double pixelsPerMm = reducedDpi / kMmPerInch;
    const int paper = paperLevel(r.dark);
    const cv::Mat &dark = r.dark;

    // Only the sheet, less a margin along its edges, is looked at.
    const QSize pageSize(work.width(), work.height());
    Edges edges = findEdges(r, paper);
    const std::optional<QRect> bounds = boundsOf(edges, pageSize);
    if (!bounds)
        edges = Edges{};
    const int margin = int(std::lround(kEdgeMarginMm * pixelsPerMm));
    cv::Mat inside(dark.size(), CV_8UC1, cv::Scalar(0));
    const QRect sheet = bounds.value_or(QRect(QPoint(0, 0), pageSize));
    const int sx0 = int(std::ceil(sheet.left() / r.scaleX)) + margin;
    const int sx1 = int(std::floor((sheet.x() + sheet.width()) / r.scaleX)) - margin;
    const int sy0 = int(std::ceil(sheet.top() / r.scaleY)) + margin;
    const int sy1 = int(std::floor((sheet.y() + sheet.height()) / r.scaleY)) - margin;
    for (int y = std::max(0, sy0); y < std::min(dark.rows, sy1); ++y) {
        uchar *row = inside.ptr<uchar>(y);
        if (sx0 < sx1)
            std::memset(row + std::max(0, sx0), 255, size_t(std::min(dark.cols, sx1) - std::max(0, sx0)));
        if (!edges.any())
            continue;
        // The wedges of a skewed sheet, widened by the margin.
        const double py = (y + 0.5) * r.scaleY;
        for (const auto &[from, to] : outsideRuns(edges, pageSize, int(py), 0, pageSize.width())) {
            const int a = std::max(0, int(std::floor(from / r.scaleX)) - margin);
            const int b = std::min(dark.cols, int(std::ceil(to / r.scaleX)) + margin);
            if (a < b)
                std::memset(row + a, 0, size_t(b - a));
        }
    }

    // Darker than half the paper's level is a mark whatever the paper around it: when such
    // pixels alone pass the share a blank page may have, the page is not blank, and the
    // paper's level around the marks need not be found at all (a printed page ends here).
    const int solid = int(paper * kSolidDarkShare);
    qint64 insideCount = 0, solidCount = 0;
    for (int y = 0; y < dark.rows; ++y) {
        const uchar *d = dark.ptr<uchar>(y);
        const uchar *in = inside.ptr<uchar>(y);
        for (int x = 0; x < dark.cols; ++x) {
            insideCount += in[x] != 0;
            solidCount += in[x] != 0 && d[x] < solid;
        }
    }
    if (solidCount > kMaxMarkedShare * double(insideCount))
        return false;

    // The paper's own level, strokes closed over: a closing on a copy reduced by two.
    cv::Mat half, background;
    cv::resize(dark, half, cv::Size(std::max(1, dark.cols / 2), std::max(1, dark.rows / 2)), 0, 0,
               cv::INTER_AREA);
    const int kernel = std::max(3, int(std::lround(kBackgroundMm * pixelsPerMm / 2.0)) | 1);
    cv::morphologyEx(half, half, cv::MORPH_CLOSE,
                     cv::getStructuringElement(cv::MORPH_RECT, {kernel, kernel}));
    cv::blur(half, half, {3, 3});
    cv::resize(half, background, dark.size(), 0, 0, cv::INTER_LINEAR);
    cv::Mat contrast;
    cv::subtract(background, dark, contrast);

    // The paper's noise: the median distance from its own level, inside the sheet.
    cv::Mat distance;
    cv::absdiff(background, dark, distance);
    std::array<qint64, 256> histogram{};
    qint64 total = 0;
    for (int y = 0; y < dark.rows; ++y) {
        const uchar *d = distance.ptr<uchar>(y);
        const uchar *in = inside.ptr<uchar>(y);
        for (int x = 0; x < dark.cols; ++x) {
            if (in[x]) {
                ++histogram[d[x]];
                ++total;
            }
        }
    }
    if (total == 0)
        return false;
    int median = 0;
    for (qint64 seen = 0; median < 255; ++median) {
        seen += histogram[size_t(median)];
        if (2 * seen >= total)
            break;
    }
    const double noise = 1.4826 * median;
    const double threshold = std::clamp(kNoiseMultiple * noise, kMinMarkContrast, kMaxMarkContrast);

    cv::Mat marks(dark.size(), CV_8UC1);
    qint64 marked = 0;
    for (int y = 0; y < dark.rows; ++y) {
        const uchar *d = dark.ptr<uchar>(y);
        const uchar *c = contrast.ptr<uchar>(y);
        const uchar *in = inside.ptr<uchar>(y);
        uchar *m = marks.ptr<uchar>(y);
        for (int x = 0; x < dark.cols; ++x) {
            const bool mark = in[x] && (c[x] > threshold || d[x] < solid);
            m[x] = mark ? 255 : 0;
            marked += mark;
        }
    }
    // A page this full of marks carries something whatever their sizes: no need to sort
    // them out one by one (the costliest step on a printed page).
    if (marked > kMaxMarkedShare * double(total))
        return false;
    cv::Mat labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(marks, labels, stats, centroids, 8, CV_32S);
    const double minMark = kMinMarkMm * pixelsPerMm;
    const double sheetLeft = sheet.left() / r.scaleX, sheetRight = (sheet.x() + sheet.width()) / r.scaleX;
    const double sheetTop = sheet.top() / r.scaleY, sheetBottom = (sheet.y() + sheet.height()) / r.scaleY;
    for (int i = 1; i < n; ++i) {
        const int w = stats.at<int>(i, cv::CC_STAT_WIDTH);
        const int h = stats.at<int>(i, cv::CC_STAT_HEIGHT);
        const int area = stats.at<int>(i, cv::CC_STAT_AREA);
        if (std::max(w, h) < minMark)
            continue;
        // A punch hole: a round dark spot of its size near an edge of the sheet.
        const double wm = w / pixelsPerMm, hm = h / pixelsPerMm;
        const double cx = centroids.at<double>(i, 0), cy = centroids.at<double>(i, 1);
        const double edgeDistance =
            std::min({cx - sheetLeft, sheetRight - cx, cy - sheetTop, sheetBottom - cy}) / pixelsPerMm;
        const bool round = std::abs(wm - hm) <= 0.25 * std::max(wm, hm) && area >= 0.6 * w * h;
        if (round && wm >= kHoleMinMm && wm <= kHoleMaxMm && edgeDistance <= kHoleEdgeMm)
            continue;
        return false;
    }
    return true;
}

} // namespace dz::imageops

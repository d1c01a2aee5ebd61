#include "core/imageops/Deskew.h"

#include "core/imageops/Region.h"
#include "core/page/PageImage.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <optional>
#include <vector>

namespace dz::imageops
{

namespace
{

// The reduced copy has about this many pixels: at 300 dpi an A4 page is reduced by 4, which
// leaves body text about 6 pixels high, its lines apart and most words apart, while
// averaging away single-pixel scanner noise.
constexpr double kReducedPixels = 350000.0;
// Rectangles smaller than this (after reduction) hold no measurable lines.
constexpr int kMinReducedSide = 16;
// Dark components smaller than this many reduced pixels are noise, not print.
constexpr int kMinComponentArea = 3;
// Fewer components than this are not text lines (a few words at most).
constexpr int kMinComponents = 12;
// Solid dark shapes thicker than this many times the height of print are left out.
constexpr int kMaxSolidThickness = 4;
// More dark pixels than this are sampled evenly; it bounds the time of the search.
constexpr qint64 kMaxPoints = 120000;
// A reduced pixel is dark below this share of the paper's brightness.
constexpr double kDarkShareOfPaper = 0.65;
// Coarse search over the whole range in steps narrower than the peak of a line of text,
// then a fine search around the best coarse angle.
constexpr double kCoarseStep = 0.4;
constexpr double kFineStep = 0.02;
// The best coarse angle must make the profile this much sharper than the median angle does.
// Text measured here stands 20 to 100 times above it, scattered marks below 2.
constexpr double kMinPeakRatio = 4.0;

int reductionFactor(const QSize &size)
{
    return std::max(1, int(std::sqrt(double(size.width()) * double(size.height()) / kReducedPixels)));
}

// 8 bytes per 1-bit byte, most significant bit first: 255 for a white pixel, 0 for black.
const std::array<std::uint64_t, 256> &unpackTable()
{
    static const std::array<std::uint64_t, 256> table = [] {
        std::array<std::uint64_t, 256> t{};
        for (int b = 0; b < 256; ++b) {
            std::array<uchar, 8> px{};
            for (int i = 0; i < 8; ++i)
                px[size_t(i)] = (b >> (7 - i)) & 1 ? 255 : 0;
            std::memcpy(&t[size_t(b)], px.data(), 8);
        }
        return t;
    }();
    return table;
}

void unpackMonoRow(const uchar *row, int x0, int count, uchar *dst)
{
    int x = 0;
    if ((x0 & 7) == 0) {
        const auto &table = unpackTable();
        const uchar *src = row + (x0 >> 3);
        for (; x + 8 <= count; x += 8)
            std::memcpy(dst + x, &table[*src++], 8);
    }
    for (; x < count; ++x) {
        const int bit = x0 + x;
        dst[x] = (row[bit >> 3] >> (7 - (bit & 7))) & 1 ? 255 : 0;
    }
}

// The grey levels of `area` of a Mono (0 black), Grayscale8 or RGB888 image, averaged over
// blocks of factor × factor pixels; the last partial row and column of blocks are left out.
cv::Mat reducedGrey(const QImage &image, const QRect &area, int factor)
{
    const int ow = area.width() / factor;
    const int oh = area.height() / factor;
    const int w = ow * factor;
    const int h = oh * factor;
    cv::Mat grey(oh, ow, CV_8UC1);
    if (image.format() == QImage::Format_Mono) {
        // One band of `factor` rows at a time, so no full-size grey copy is made.
        cv::Mat band(factor, w, CV_8UC1);
        for (int oy = 0; oy < oh; ++oy) {
            for (int r = 0; r < factor; ++r)
                unpackMonoRow(image.constScanLine(area.y() + oy * factor + r), area.x(), w,
                              band.ptr<uchar>(r));
            cv::Mat row = grey.row(oy);
            cv::resize(band, row, row.size(), 0, 0, cv::INTER_AREA);
        }
        return grey;
    }
    const bool colour = image.format() == QImage::Format_RGB888;
    const int bytesPerPixel = colour ? 3 : 1;
    const uchar *origin =
        image.constBits() + qsizetype(area.y()) * image.bytesPerLine() + qsizetype(area.x()) * bytesPerPixel;
    const cv::Mat in(h, w, colour ? CV_8UC3 : CV_8UC1, const_cast<uchar *>(origin),
                     size_t(image.bytesPerLine()));
    if (!colour) {
        cv::resize(in, grey, grey.size(), 0, 0, cv::INTER_AREA);
        return grey;
    }
    cv::Mat small;
    cv::resize(in, small, grey.size(), 0, 0, cv::INTER_AREA);
    cv::cvtColor(small, grey, cv::COLOR_RGB2GRAY);
    return grey;
}

// Dark where darker than a share of the paper's brightness, taken as the level the brightest
// tenth of the pixels reach: a dark border or a page full of text does not move it.
cv::Mat darkMask(const cv::Mat &grey)
{
    std::array<int, 256> histogram{};
    for (int y = 0; y < grey.rows; ++y) {
        const uchar *row = grey.ptr<uchar>(y);
        for (int x = 0; x < grey.cols; ++x)
            ++histogram[row[x]];
    }
    const qint64 total = qint64(grey.rows) * grey.cols;
    qint64 seen = 0;
    int paper = 255;
    for (; paper > 0; --paper) {
        seen += histogram[size_t(paper)];
        if (seen * 10 >= total)
            break;
    }
    cv::Mat mask;
    cv::threshold(grey, mask, std::floor(paper * kDarkShareOfPaper), 255, cv::THRESH_BINARY_INV);
    return mask;
}

// Positions of the dark pixels that belong to print, relative to the centre of the copy.
struct InkPoints {
    std::vector<float> x;
    std::vector<float> y;
    int components = 0;
    float radius = 0; // no point is farther from the centre
};

InkPoints printedPoints(const cv::Mat &mask)
{
    cv::Mat labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8, CV_32S);
    struct Component {
        int label, width, height, area;
    };
    std::vector<Component> candidates;
    for (int i = 1; i < n; ++i) {
        const int left = stats.at<int>(i, cv::CC_STAT_LEFT);
        const int top = stats.at<int>(i, cv::CC_STAT_TOP);
        const int width = stats.at<int>(i, cv::CC_STAT_WIDTH);
        const int height = stats.at<int>(i, cv::CC_STAT_HEIGHT);
        const int area = stats.at<int>(i, cv::CC_STAT_AREA);
        // A dark area reaching the edge is the scanner's background around the sheet (or
        // something cut by the edge), never a line of text that can be measured whole.
        const bool atEdge = left == 0 || top == 0 || left + width == mask.cols || top + height == mask.rows;
        if (atEdge || area < kMinComponentArea)
            continue;
        candidates.push_back({i, width, height, area});
    }
    InkPoints ink;
    if (candidates.empty())
        return ink;

    // The height of print: the median height of the components, which on any page with text
    // are mostly letters and words, however much ink a picture holds.
    std::vector<int> heights;
    heights.reserve(candidates.size());
    for (const Component &c : candidates)
        heights.push_back(c.height);
    std::nth_element(heights.begin(), heights.begin() + ptrdiff_t(heights.size() / 2), heights.end());
    const int printHeight = heights[heights.size() / 2];
    std::vector<uchar> keep(size_t(n), 0);
    qint64 keptInk = 0;
    for (const Component &c : candidates) {
        // A solid dark shape much thicker than print is a picture, not text; a slanted line
        // of words is as tall, but thin for its box.
        const bool solid = 3 * qint64(c.area) > qint64(c.width) * c.height;
        if (solid && std::min(c.width, c.height) > kMaxSolidThickness * printHeight)
            continue;
        keep[size_t(c.label)] = 1;
        keptInk += c.area;
        ++ink.components;
    }

    const float cx = float(mask.cols) / 2.0f;
    const float cy = float(mask.rows) / 2.0f;
    ink.radius = std::sqrt(cx * cx + cy * cy) + 1.0f;
    // Very dark pages are sampled: the profile needs the lines, not every pixel of them. The
    // sample is random (a fixed sequence): any regular pattern would add lines of its own.
    const double share = std::min(1.0, double(kMaxPoints) / double(std::max<qint64>(1, keptInk)));
    const auto limit = std::uint32_t(share * 4294967295.0);
    std::uint32_t random = 2463534242u;
    ink.x.reserve(size_t(double(keptInk) * share) + 16);
    ink.y.reserve(size_t(double(keptInk) * share) + 16);
    for (int y = 0; y < labels.rows; ++y) {
        const int *row = labels.ptr<int>(y);
        for (int x = 0; x < labels.cols; ++x) {
            if (!keep[size_t(row[x])])
                continue;
            random ^= random << 13;
            random ^= random >> 17;
            random ^= random << 5;
            if (random <= limit) {
                ink.x.push_back(float(x) + 0.5f - cx);
                ink.y.push_back(float(y) + 0.5f - cy);
            }
        }
    }
    return ink;
}

// Sharpness of the projection profile across lines rising to the right by `degrees`: the
// sum of squared differences between neighbouring one-pixel bins, each point shared
// between its two nearest bins so that the criterion changes smoothly with the angle.
class ProfileCriterion
{
  public:
    explicit ProfileCriterion(const InkPoints &ink)
        : m_ink(ink), m_offset(ink.radius + 1.0f), m_bins(size_t(2.0f * m_offset) + 3, 0.0f)
    {
    }

    double operator()(double degrees)
    {
        const double radians = degrees * std::numbers::pi / 180.0;
        const float s = float(std::sin(radians));
        const float c = float(std::cos(radians));
        std::fill(m_bins.begin(), m_bins.end(), 0.0f);
        const size_t n = m_ink.x.size();
        const float *xs = m_ink.x.data();
        const float *ys = m_ink.y.data();
        float *bins = m_bins.data();
        for (size_t i = 0; i < n; ++i) {
            const float t = ys[i] * c + xs[i] * s + m_offset;
            const int b = int(t);
            const float upper = t - float(b);
            bins[b] += 1.0f - upper;
            bins[b + 1] += upper;
        }
        double sum = 0;
        for (size_t b = 0; b + 1 < m_bins.size(); ++b) {
            const double d = double(m_bins[b + 1]) - double(m_bins[b]);
            sum += d * d;
        }
        return sum;
    }

  private:
    const InkPoints &m_ink;
    float m_offset;
    std::vector<float> m_bins;
};

// The rise angle (degrees) of the text lines, or nothing when there are none to measure.
std::optional<double> riseAngle(const InkPoints &ink)
{
    if (ink.components < kMinComponents)
        return std::nullopt;
    ProfileCriterion criterion(ink);
    // One step beyond the range either way: a best angle there means lines steeper than the
    // range, whose true peak lies outside it.
    const double first = -kMaxMeasuredSkew - kCoarseStep;
    const int coarseSteps = int(std::lround(2.0 * kMaxMeasuredSkew / kCoarseStep)) + 2;
    std::vector<double> coarse(size_t(coarseSteps) + 1);
    for (int i = 0; i <= coarseSteps; ++i)
        coarse[size_t(i)] = criterion(first + i * kCoarseStep);
    const auto bestCoarse = std::max_element(coarse.begin(), coarse.end());
    if (bestCoarse == coarse.begin() || bestCoarse + 1 == coarse.end())
        return std::nullopt;
    const double coarseAngle = first + double(bestCoarse - coarse.begin()) * kCoarseStep;
    // Line structure must stand clearly above the typical angle's; scattered marks (noise,
    // the edges of a photograph) make the criterion nearly flat over the angles.
    std::vector<double> sorted = coarse;
    std::nth_element(sorted.begin(), sorted.begin() + ptrdiff_t(sorted.size() / 2), sorted.end());
    const double median = sorted[sorted.size() / 2];
    if (median <= 0 || *bestCoarse < kMinPeakRatio * median)
        return std::nullopt;

    const int fineHalf = int(std::lround(kCoarseStep / kFineStep));
    std::vector<double> fine(size_t(2 * fineHalf + 1));
    for (int i = -fineHalf; i <= fineHalf; ++i)
        fine[size_t(i + fineHalf)] = criterion(coarseAngle + i * kFineStep);
    const size_t best = size_t(std::max_element(fine.begin(), fine.end()) - fine.begin());
    double angle = coarseAngle + (double(best) - fineHalf) * kFineStep;
    if (best > 0 && best + 1 < fine.size()) {
        // The peak between the samples, from the parabola through the best and its neighbours.
        const double l = fine[best - 1], m = fine[best], r = fine[best + 1];
        const double curvature = l - 2.0 * m + r;
        if (curvature < 0)
            angle += 0.5 * (l - r) / curvature * kFineStep;
    }
    return angle;
}

} // namespace

double measureSkew(const QImage &page, const QRect &region)
{
    if (page.isNull())
        return 0.0;
    const bool direct = page.format() == QImage::Format_RGB888 ||
                        page.format() == QImage::Format_Grayscale8 ||
                        (page.format() == QImage::Format_Mono && page.colorTable() == monoColorTable());
    const QImage image = direct ? page : toViewFormat(page);
    const QRect area = effectiveRegion(image, region);
    const int factor = reductionFactor(area.size());
    if (area.width() / factor < kMinReducedSide || area.height() / factor < kMinReducedSide)
        return 0.0;
    const InkPoints ink = printedPoints(darkMask(reducedGrey(image, area, factor)));
    const std::optional<double> rise = riseAngle(ink);
    if (!rise)
        return 0.0;
    // The rotation turns counter-clockwise for a positive angle: lines rising by r need -r.
    const double correction = std::round(-*rise * 100.0) / 100.0;
    return correction == 0.0 ? 0.0 : correction;
}

} // namespace dz::imageops

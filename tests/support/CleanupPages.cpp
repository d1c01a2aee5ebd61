/*
 * Builds synthetic A4 scans for tests: pages carrying one small mark or paper blemish, pages whose
 * text sheet sits on a dark backing in various ways, and text pages turned by a given angle. The
 * text comes from textPage and is made once per dpi and reused. For mark pages, marks are painted
 * on a white ink layer and paper tone on a separate layer. compose then multiplies the two and
 * adds noise, or thresholds the ink alone into a 1-bit image. Every result carries its dpi as dots
 * per metre.
 */
#include "support/CleanupPages.h"

#include "core/page/PageImage.h"
#include "support/SkewPages.h"

#include <QFont>
#include <QMap>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

namespace dz::test
{

namespace
{

QSize a4(int dpi)
{
    // Millimetres to pixels, rounded; at 300 dpi, 210 / 25.4 × 300 = 2480.3 gives 2480 and 297 mm
    // gives 3507.9, so 3508.
    return {int(210.0 / 25.4 * dpi + 0.5), int(297.0 / 25.4 * dpi + 0.5)};
}

void setDpi(QImage &image, int dpi)
{
    // One inch is 0.0254 m, so 300 dpi becomes lround(11811.02) = 11811 dots per metre on both
    // axes.
    const int dpm = int(std::lround(dpi / 0.0254));
    image.setDotsPerMeterX(dpm);
    image.setDotsPerMeterY(dpm);
}

const QImage &cachedText(int dpi)
{
    // Keyed by dpi; the text page is rendered on the first request for a dpi and later calls
    // return the stored image.
    static QMap<int, QImage> pages;
    if (!pages.contains(dpi))
        pages.insert(dpi, textPage(dpi));
    return pages[dpi];
}

QFont font(int dpi, double points, bool bold = false)
{
    QFont f(QStringLiteral("WenQuanYi Micro Hei"));
    // Points are 1/72 inch, so 12 pt at 300 dpi is a pixel size of 50.
    f.setPixelSize(int(points / 72.0 * dpi + 0.5));
    f.setBold(bold);
    return f;
}

QPen pen(QColor colour, double widthMm, int dpi)
{
    QPen p(colour, mm(widthMm, dpi));
    p.setCapStyle(Qt::RoundCap);
    p.setJoinStyle(Qt::RoundJoin);
    return p;
}

// Scanner noise: a triangular spread of about ±`amplitude` levels on every channel.
void addNoise(QImage &rgb888, int amplitude, unsigned seed)
{
    // A 32-bit xorshift generator seeded from `seed`, so the same seed always gives the same
    // noise.
    quint32 state = seed * 2654435761u + 1u;
    const auto next = [&] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    const int span = 2 * amplitude + 1;
    for (int y = 0; y < rgb888.height(); ++y) {
        uchar *line = rgb888.scanLine(y);
        // Walks bytes, not pixels, so each of the three channels of an RGB888 pixel gets its own
        // random offset.
        for (int x = 0; x < rgb888.width() * 3; ++x) {
            const quint32 r = next();
            // Two uniform draws from 0 to span − 1, one from each half of `r`, summed and shifted
            // give a triangular value in ±2·amplitude. Halving it (truncating) gives the range;
            // amplitude 7 makes span 15, sums 0 to 28, d from −14 to 14 and a change of −7 to 7.
            const int d = int((r & 0xffff) % quint32(span)) + int((r >> 16) % quint32(span)) - 2 * amplitude;
            line[x] = uchar(std::clamp(int(line[x]) + d / 2, 0, 255));
        }
    }
}

// The marks on white (`ink`) times the paper (`paper`), with noise; or the marks alone
// through a scanner's threshold, with a few specks.
QImage compose(const QImage &ink, const QImage &paper, int dpi, bool mono, unsigned seed)
{
    QImage out;
    if (mono) {
        QImage grey = ink.convertToFormat(QImage::Format_Grayscale8);
        out = makeMonoImage(grey.width(), grey.height());
        for (int y = 0; y < grey.height(); ++y) {
            const uchar *g = grey.constScanLine(y);
            uchar *m = out.scanLine(y);
            for (int x = 0; x < grey.width(); ++x) {
                // Grey 185 or lighter sets the pixel's bit; darker pixels keep what makeMonoImage
                // gave them. Bits run most significant first, so x = 10 is byte 1, mask 0x20.
                if (g[x] >= 185)
                    m[x >> 3] = uchar(m[x >> 3] | (0x80 >> (x & 7)));
            }
        }
        addSaltAndPepper(out, 0.0003, seed);
    } else {
        // Reading ink and paper as QRgb needs both to be 32-bit images of the same size, which
        // whitePage provides. Each channel is ink × paper / 255, so mid-grey ink 128 on paper 246
        // gives 123.
        out = QImage(ink.size(), QImage::Format_RGB888);
        for (int y = 0; y < ink.height(); ++y) {
            const QRgb *i = reinterpret_cast<const QRgb *>(ink.constScanLine(y));
            const QRgb *p = reinterpret_cast<const QRgb *>(paper.constScanLine(y));
            uchar *o = out.scanLine(y);
            for (int x = 0; x < ink.width(); ++x) {
                o[3 * x] = uchar(qRed(i[x]) * qRed(p[x]) / 255);
                o[3 * x + 1] = uchar(qGreen(i[x]) * qGreen(p[x]) / 255);
                o[3 * x + 2] = uchar(qBlue(i[x]) * qBlue(p[x]) / 255);
            }
        }
        addNoise(out, 7, seed);
    }
    setDpi(out, dpi);
    return out;
}

QImage whitePage(int dpi, QColor colour = Qt::white)
{
    QImage page(a4(dpi), QImage::Format_RGB32);
    page.fill(colour);
    return page;
}

// A horizontal shadow band across the page (a fold), darkest `depth` levels at its middle.
void foldShadow(QImage &paper, double centreY, double sigma, int depth, double lineWidth, int lineDepth)
{
    for (int y = 0; y < paper.height(); ++y) {
        const double d = (y - centreY) / sigma;
        // A Gaussian darkening across y: at the centre, depth 45 scales by 1 − 45/255 = 0.824, and
        // at one sigma by 1 − 0.176 × 0.607 = 0.893.
        double factor = 1.0 - depth / 255.0 * std::exp(-0.5 * d * d);
        // Pixels within half the line width of the centre are darkened by a further lineDepth;
        // with 45 and 15 the factor is 0.765, turning paper 246 into 188.
        if (std::abs(y - centreY) <= lineWidth / 2)
            factor -= lineDepth / 255.0;
        QRgb *line = reinterpret_cast<QRgb *>(paper.scanLine(y));
        for (int x = 0; x < paper.width(); ++x)
            line[x] = qRgb(int(qRed(line[x]) * factor), int(qGreen(line[x]) * factor),
                           int(qBlue(line[x]) * factor));
    }
}

} // namespace

bool isBlankKind(MarkKind kind)
{
    // Kinds from Noise onward in the enum's order count as blank pages.
    return int(kind) >= int(MarkKind::Noise);
}

QString kindName(MarkKind kind)
{
    // Indexed by the enum's integer value, so this list must follow MarkKind's order.
    static const char *names[] = {"short line",   "page number",   "signature",   "stamp",  "faint pencil",
                                  "tick box",     "small rule",    "noise",       "dust",   "grey stock",
                                  "tinted stock", "bleed-through", "punch holes", "crease", "feeder border"};
    return QString::fromLatin1(names[int(kind)]);
}

QImage markPage(MarkKind kind, int dpi, bool mono, unsigned seed)
{
    // Mixing the kind into the seed gives different placements for different kinds under the same
    // seed, while each (seed, kind) pair always gives the same page.
    QRandomGenerator rng(seed * 7919u + unsigned(kind));
    QImage ink = whitePage(dpi);
    QImage paper = whitePage(dpi, QColor(246, 245, 242));
    const double w = ink.width(), h = ink.height();
    // A uniform random value between lo and hi, used for positions as fractions of the page and
    // for sizes in millimetres.
    const auto at = [&](double lo, double hi) { return lo + (hi - lo) * rng.generateDouble(); };
    {
        // Scoped so the painter ends before compose reads the ink layer.
        QPainter p(&ink);
        p.setRenderHint(QPainter::Antialiasing);
        switch (kind) {
        case MarkKind::ShortLine:
            p.setFont(font(dpi, 12));
            p.setPen(Qt::black);
            p.drawText(QPointF(at(0.2, 0.6) * w, at(0.3, 0.7) * h), QStringLiteral("以下空白"));
            break;
        case MarkKind::PageNumber:
            p.setFont(font(dpi, 10));
            p.setPen(QColor(30, 30, 30));
            p.drawText(QPointF(w / 2 + mm(at(-5, 5), dpi), h - mm(15, dpi)),
                       QString::number(rng.bounded(2, 99)));
            break;
        case MarkKind::Signature: {
            QPainterPath path;
            const QPointF o(at(0.45, 0.6) * w, at(0.6, 0.8) * h);
            path.moveTo(o);
            for (int i = 0; i < 6; ++i)
                path.cubicTo(o + QPointF(mm(6 * i + 3, dpi), -mm(at(4, 10), dpi)),
                             o + QPointF(mm(6 * i + 5, dpi), mm(at(2, 6), dpi)),
                             o + QPointF(mm(6 * i + 6, dpi), -mm(at(0, 3), dpi)));
            p.setPen(pen(QColor(25, 35, 110), 0.5, dpi));
            p.drawPath(path);
            break;
        }
        case MarkKind::Stamp: {
            const QColor red(205, 35, 40);
            const QPointF c(at(0.5, 0.7) * w, at(0.5, 0.8) * h);
            p.setPen(pen(red, 1.0, dpi));
            p.drawEllipse(c, mm(19, dpi), mm(19, dpi));
            p.setFont(font(dpi, 9, true));
            p.drawText(QRectF(c.x() - mm(15, dpi), c.y() - mm(4, dpi), mm(30, dpi), mm(8, dpi)),
                       Qt::AlignCenter, QStringLiteral("审核专用章"));
            break;
        }
        case MarkKind::FaintPencil: {
            QPainterPath path;
            const QPointF o(at(0.15, 0.6) * w, at(0.2, 0.8) * h);
            path.moveTo(o);
            for (int i = 0; i < 8; ++i)
                path.lineTo(o + QPointF(mm(3 * i + 1.5, dpi), -mm(i % 2 ? 3 : 0.5, dpi)));
            p.setPen(pen(QColor(168, 168, 174), 0.3, dpi));
            p.drawPath(path);
            break;
        }
        case MarkKind::TickBox:
            p.setPen(pen(Qt::black, 0.25, dpi));
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRectF(at(0.2, 0.7) * w, at(0.2, 0.8) * h, mm(4, dpi), mm(4, dpi)));
            break;
        case MarkKind::SmallRule: {
            const QPointF start(at(0.2, 0.6) * w, at(0.2, 0.8) * h);
            p.setPen(pen(Qt::black, 0.3, dpi));
            p.drawLine(start, start + QPointF(mm(25, dpi), 0));
            break;
        }
        case MarkKind::Dust:
            p.setPen(Qt::NoPen);
            for (int i = 0; i < 40; ++i) {
                p.setBrush(QColor(60, 60, 60));
                p.drawEllipse(QPointF(at(0.02, 0.98) * w, at(0.02, 0.98) * h), mm(at(0.05, 0.25), dpi),
                              mm(at(0.05, 0.25), dpi));
            }
            break;
        case MarkKind::PunchHoles:
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(45, 45, 48));
            for (double y : {h / 2 - mm(40, dpi), h / 2 + mm(40, dpi)})
                p.drawEllipse(QPointF(mm(at(10, 14), dpi), y), mm(3, dpi), mm(3, dpi));
            break;
        case MarkKind::FeederBorder: {
            // The dark fill is left as a border around a white sheet turned up to ±2° and shrunk
            // to 95 % × 96 % about the page centre.
            ink.fill(QColor(28, 28, 30));
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            p.translate(w / 2, h / 2);
            p.rotate(at(-2, 2));
            p.scale(0.95, 0.96);
            p.translate(-w / 2, -h / 2);
            p.drawRect(QRectF(0, 0, w, h));
            break;
        }
        // The paper kinds and Noise leave the ink layer white.
        default:
            break;
        }
    }
    switch (kind) {
    case MarkKind::GreyStock:
        paper.fill(QColor(200, 200, 197));
        break;
    case MarkKind::TintedStock: {
        static const QColor tints[] = {QColor(250, 236, 190), QColor(212, 228, 250), QColor(250, 220, 226)};
        // The seed picks one of the three tints.
        paper.fill(tints[seed % 3]);
        break;
    }
    case MarkKind::BleedThrough: {
        // The back's text, mirrored and blurred by the paper, a tenth as dark.
        const QImage back = cachedText(dpi)
                                .mirrored(true, false)
                                .scaled(ink.size() / 3, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QPainter p(&paper);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setCompositionMode(QPainter::CompositionMode_Multiply);
        p.setOpacity(0.1);
        p.drawImage(QRectF(QPointF(0, 0), QSizeF(ink.size())), back);
        break;
    }
    case MarkKind::Crease:
        foldShadow(paper, h * (0.4 + 0.2 * rng.generateDouble()), mm(4, dpi), 45, mm(0.3, dpi), 15);
        break;
    default:
        break;
    }
    return compose(ink, paper, dpi, mono, seed);
}

QString kindName(BorderKind kind)
{
    static const char *names[] = {"all round", "skewed",        "two sides",   "one side",
                                  "no border", "photo to edge", "header band", "table rule"};
    return QString::fromLatin1(names[int(kind)]);
}

BorderPage borderPage(BorderKind kind, int dpi, bool mono, double degrees)
{
    const QImage &text = cachedText(dpi);
    QImage page(text.size(), QImage::Format_RGB32);
    const double w = page.width(), h = page.height();
    const QColor backing(28, 28, 30);
    // The sheet's rectangle in page pixels, clipped to the page. Kinds that draw the text unmoved
    // leave it as the whole page.
    QRect sheet = page.rect();
    QPainter p(&page);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    const auto placeSheet = [&](QRectF rect) {
        // Covers the page with the backing and scales the text sheet into `rect`.
        page.fill(backing);
        p.drawImage(rect, text);
        sheet = rect.toAlignedRect().intersected(page.rect());
    };
    switch (kind) {
    case BorderKind::AllRound:
        // Margins of 5 mm left, 4 mm top, 6 mm right and 8 mm bottom.
        placeSheet(QRectF(mm(5, dpi), mm(4, dpi), w - mm(11, dpi), h - mm(12, dpi)));
        break;
    case BorderKind::Skewed: {
        page.fill(backing);
        QTransform t;
        t.translate(w / 2, h / 2);
        t.rotate(-degrees);
        // Turned by −degrees and shrunk about the centre, so backing shows on every side; the
        // sheet is the bounding box of the turned rectangle.
        t.scale(0.88, 0.9);
        t.translate(-w / 2, -h / 2);
        p.setTransform(t);
        p.drawImage(0, 0, text);
        sheet = t.mapRect(QRectF(0, 0, w, h)).toAlignedRect().intersected(page.rect());
        break;
    }
    case BorderKind::TwoSides:
        // Full size but offset, so the sheet runs off the right and bottom edges and backing shows
        // only at the left and top.
        placeSheet(QRectF(mm(7, dpi), mm(5, dpi), w, h));
        break;
    case BorderKind::OneSide:
        placeSheet(QRectF(mm(8, dpi), 0, w, h));
        break;
    case BorderKind::NoBorder:
        p.drawImage(0, 0, text);
        break;
    case BorderKind::PhotoToEdge: {
        p.drawImage(0, 0, text);
        const QImage photo = photoPage(dpi);
        // The lower 45 % is replaced by the same region of photoPage, so the photo reaches the
        // page's edges.
        p.drawImage(QRectF(0, h * 0.55, w, h * 0.45), photo, QRectF(0, h * 0.55, w, h * 0.45));
        break;
    }
    case BorderKind::HeaderBand:
        p.drawImage(0, 0, text);
        p.fillRect(QRectF(0, 0, w, mm(25, dpi)), QColor(22, 32, 88));
        p.setPen(Qt::white);
        p.setFont(font(dpi, 18, true));
        p.drawText(QRectF(mm(15, dpi), 0, w, mm(25, dpi)), Qt::AlignVCenter,
                   QStringLiteral("档案馆 Archive Office Bulletin"));
        break;
    case BorderKind::TableRule:
        p.drawImage(0, 0, text);
        p.fillRect(QRectF(mm(6, dpi), 0, mm(1, dpi), h), Qt::black);
        break;
    }
    // The painter must end before the page is converted.
    p.end();
    QImage out = page.convertToFormat(QImage::Format_RGB888);
    if (mono) {
        out = toMono(out, kind == BorderKind::PhotoToEdge);
        // Fixed seeds, so the same arguments always give the same page.
        addSaltAndPepper(out, 0.0003, 5);
    } else {
        addNoise(out, 6, 3);
    }
    setDpi(out, dpi);
    return {out, sheet};
}

QImage skewedTextPage(int dpi, double degrees, QColor paper, bool mono)
{
    QImage page(a4(dpi), QImage::Format_RGB32);
    page.fill(paper);
    {
        QPainter p(&page);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Multiplying keeps the paper colour under the text's white and wherever the turned text
        // leaves the page uncovered.
        p.setCompositionMode(QPainter::CompositionMode_Multiply);
        p.translate(page.width() / 2.0, page.height() / 2.0);
        p.rotate(-degrees);
        p.translate(-page.width() / 2.0, -page.height() / 2.0);
        p.drawImage(0, 0, cachedText(dpi));
    }
    QImage out = mono ? toMono(page) : page.convertToFormat(QImage::Format_RGB888);
    setDpi(out, dpi);
    return out;
}

} // namespace dz::test

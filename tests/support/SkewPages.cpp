/*
 * Draws synthetic A4 pages for the skew tests and measures them. blankPage gives a white RGB32
 * sheet sized by a4. textPage and risingWordsPage fill it with words laid out through bodyFont and
 * breakLines, and photoPage paints gradients, shapes and grain with no text. turned, toMono and
 * addSaltAndPepper then alter a finished page the way a scanner would, and blankRowsInsideText
 * scores a result by counting empty rows between inked ones. Every random choice comes from a
 * fixed seed, so repeated calls with the same arguments repeat the same choices.
 */
#include "support/SkewPages.h"

#include "core/page/PageImage.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>
#include <cstring>

namespace dz::test
{

namespace
{

// Every page in this file uses this family, so the Latin and the Chinese text share one font.
const QString kFontFamily = QStringLiteral("WenQuanYi Micro Hei");

QSize a4(int dpi)
{
    // A4 is 210 by 297 mm, converted to pixels and rounded to nearest: at 300 dpi, 210/25.4*300 =
    // 2480.3 gives 2480, and 297/25.4*300 = 3507.9 gives 3508.
    return {int(210.0 / 25.4 * dpi + 0.5), int(297.0 / 25.4 * dpi + 0.5)};
}

const QStringList &latinWords()
{
    // Built on the first call and reused afterwards; splitting on single spaces gives the pool
    // that textPage and risingWordsPage draw from by random index.
    static const QStringList words =
        QStringLiteral("the of and a to in is was that for on as with by he at from his an were "
                       "are which this be or has had not first one their its new after who they "
                       "have her she two been other when there all during into school time may "
                       "years more most only over city some world would where later up such used "
                       "many can state about national out known university united then made "
                       "document scanner paper quality archive record register page letter office "
                       "signature county department committee appendix statement hereby pursuant")
            .split(QLatin1Char(' '));
    return words;
}

// Chinese paragraphs take runs of single characters from this string, wrapping round its end.
const QString kChinese =
    QStringLiteral("本文件为档案数字化工作中扫描的纸质材料经整理后按页保存并上传至文档服务器"
                   "各单位应当按照规定的格式和分辨率进行扫描确保图像清晰完整页面端正无遗漏"
                   "对于字迹模糊或者纸张破损的材料应当在备注中说明情况并保留原件以备核对");

QFont bodyFont(int dpi, double points, bool bold = false)
{
    QFont font(kFontFamily);
    // The size is set in pixels rather than points, so glyphs scale with the page's dpi: 11 points
    // at 300 dpi is 11/72*300 = 45.8, rounded to 46 px.
    font.setPixelSize(int(points / 72.0 * dpi + 0.5));
    font.setBold(bold);
    return font;
}

// Words of one paragraph broken into lines no wider than `width`.
QStringList breakLines(const QStringList &words, const QFontMetricsF &metrics, double width,
                       const QString &gap)
{
    QStringList lines;
    QString line;
    for (const QString &word : words) {
        const QString candidate = line.isEmpty() ? word : line + gap + word;
        // A word joins the line while the joined text fits. A word wider than `width` on its own
        // still becomes a line by itself, because the check only applies once the line already
        // holds text.
        if (!line.isEmpty() && metrics.horizontalAdvance(candidate) > width) {
            lines << line;
            line = word;
        } else {
            line = candidate;
        }
    }
    // The last, partly filled line is kept; an empty word list gives no lines.
    if (!line.isEmpty())
        lines << line;
    return lines;
}

QImage blankPage(int dpi)
{
    QImage page(a4(dpi), QImage::Format_RGB32);
    page.fill(Qt::white);
    return page;
}

} // namespace

QImage textPage(int dpi)
{
    QImage page = blankPage(dpi);
    QPainter p(&page);
    p.setPen(Qt::black);
    // There is a 0.8 inch margin on every side, 240 px at 300 dpi; y tracks the current baseline,
    // moving down from the top margin.
    const double margin = dpi * 0.8;
    const double width = page.width() - 2 * margin;
    const double bottom = page.height() - margin;
    double y = margin;

    const QFont heading = bodyFont(dpi, 18, true);
    p.setFont(heading);
    // drawText places text by its baseline, so the heading's ascent is added before drawing, and
    // its descent plus a quarter inch after.
    y += QFontMetricsF(heading).ascent();
    p.drawText(QPointF(margin, y), QStringLiteral("Annual report of the archive office 档案工作年度报告"));
    y += QFontMetricsF(heading).descent() + dpi * 0.25;

    const QFont body = bodyFont(dpi, 11);
    const QFontMetricsF metrics(body);
    const double leading = metrics.height() * 1.3;
    p.setFont(body);
    QRandomGenerator rng(20240611);
    // Paragraphs continue while one more line still fits above the bottom margin.
    for (int paragraph = 0; y + leading < bottom; ++paragraph) {
        QStringList lines;
        // Every fourth paragraph, starting at index 2, is Chinese: 70 to 129 characters from a
        // start of 0 to 19, taken modulo the string length and broken with no gap between them.
        if (paragraph % 4 == 2) {
            const int start = int(rng.bounded(20));
            const int length = 70 + int(rng.bounded(60));
            QStringList characters;
            for (int i = 0; i < length; ++i)
                characters << kChinese.mid((start + i) % kChinese.size(), 1);
            lines = breakLines(characters, metrics, width, QString());
        } else {
            QStringList words;
            // Latin paragraphs hold 40 to 99 random words, joined by single spaces; the first word
            // is capitalised and the last gets a full stop.
            const int count = 40 + int(rng.bounded(60));
            for (int i = 0; i < count; ++i)
                words << latinWords().at(int(rng.bounded(qsizetype(latinWords().size()))));
            words.first()[0] = words.first()[0].toUpper();
            words.last() += QLatin1Char('.');
            lines = breakLines(words, metrics, width, QStringLiteral(" "));
        }
        for (const QString &line : lines) {
            // A paragraph that runs past the bottom margin is cut off here; the outer loop's
            // condition then ends the page.
            if (y + leading > bottom)
                break;
            y += leading;
            p.drawText(QPointF(margin, y), line);
        }
        y += leading * 0.8;
    }
    return page;
}

QImage turned(const QImage &page, double degrees, bool feederBorder)
{
    QImage out(page.size(), QImage::Format_RGB32);
    // The canvas starts black with feederBorder and white without, so whatever the turned sheet
    // leaves uncovered takes that colour.
    out.fill(feederBorder ? Qt::black : Qt::white);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Translating to the centre before rotating and scaling, then back, makes the turn and the
    // shrink happen about the page centre rather than the top-left corner.
    p.translate(page.width() / 2.0, page.height() / 2.0);
    // QPainter's y axis points down, so its positive angles turn clockwise on screen.
    p.rotate(-degrees);
    // Shrinking to 96% leaves a black frame of 2% on every side, even at zero degrees.
    if (feederBorder)
        p.scale(0.96, 0.96);
    p.translate(-page.width() / 2.0, -page.height() / 2.0);
    p.drawImage(0, 0, page);
    p.end();
    // Drawing happened on an RGB32 canvas, so the result is converted back to the input's own
    // format.
    return out.convertToFormat(page.format());
}

QImage toMono(const QImage &page, bool dither)
{
    // MonoOnly keeps the result strictly black and white, and converting to Format_Grayscale8
    // first makes the threshold or the diffusion work on grey levels.
    const Qt::ImageConversionFlags flags = Qt::MonoOnly | (dither ? Qt::DiffuseDither : Qt::ThresholdDither);
    return normalizeMono(
        page.convertToFormat(QImage::Format_Grayscale8).convertToFormat(QImage::Format_Mono, flags));
}

void addSaltAndPepper(QImage &page, double share, unsigned seed)
{
    QRandomGenerator rng(seed);
    // The noise count is a share of the area: 0.01 on a 2480 by 3508 page gives 86998. Positions
    // are drawn independently and may repeat, so fewer distinct pixels can change.
    const qint64 count = qint64(share * page.width() * page.height());
    const bool mono = page.format() == QImage::Format_Mono;
    for (qint64 i = 0; i < count; ++i) {
        const int x = int(rng.bounded(page.width()));
        const int y = int(rng.bounded(page.height()));
        // Odd draws write white and even draws write black, so the two counts differ by at most
        // one.
        const bool white = i & 1;
        uchar *line = page.scanLine(y);
        if (mono) {
            // Format_Mono packs eight pixels per byte with the leftmost pixel in the high bit; a
            // set bit is written for white and a cleared bit for black.
            const uchar bit = uchar(0x80 >> (x & 7));
            line[x >> 3] = white ? uchar(line[x >> 3] | bit) : uchar(line[x >> 3] & ~bit);
        } else {
            // Every other format is written as three bytes per pixel, the RGB888 layout the header
            // names.
            std::memset(line + 3 * x, white ? 255 : 0, 3);
        }
    }
}

QImage photoPage(int dpi)
{
    QImage page = blankPage(dpi);
    const double w = page.width(), h = page.height();
    QPainter p(&page);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    QLinearGradient sky(0, 0, w * 0.3, h);
    sky.setColorAt(0, QColor(170, 205, 240));
    sky.setColorAt(0.55, QColor(120, 150, 110));
    sky.setColorAt(1, QColor(40, 60, 30));
    p.fillRect(page.rect(), sky);
    QRandomGenerator rng(77);
    // Large soft shapes, then many small ones of every size, scattered with no order.
    for (int i = 0; i < 220; ++i) {
        // The first 20 shapes are large, with a radius of 4 to 16 percent of the page height and
        // an opaque rim. The other 200 have a radius of 0.02 to 0.22 inch and a rim that fades to
        // transparent.
        const double r =
            i < 20 ? h * (0.04 + rng.generateDouble() * 0.12) : dpi * (0.02 + rng.generateDouble() * 0.2);
        const QPointF c(rng.generateDouble() * w, rng.generateDouble() * h);
        QRadialGradient blob(c, r);
        const int tone = int(rng.bounded(200));
        blob.setColorAt(0, QColor(tone, tone / 2 + 20, 255 - tone));
        blob.setColorAt(1, QColor(tone / 3, tone / 3, tone / 4, i < 20 ? 255 : 0));
        p.setBrush(blob);
        // The horizontal radius is 0.6 to 1.6 times the vertical one, so shapes range from tall to
        // wide ellipses.
        p.drawEllipse(c, r * (0.6 + rng.generateDouble()), r);
    }
    // Texture: small dark leaves and pebbles of the size of letters, scattered at random.
    for (int i = 0; i < 2500; ++i) {
        const QPointF c(rng.generateDouble() * w, rng.generateDouble() * h);
        // These marks have a radius of 0.01 to 0.05 inch and tones below 70, comparable to letter
        // strokes, so the page offers ink-like marks that form no lines.
        const double r = dpi * (0.01 + rng.generateDouble() * 0.04);
        const int tone = int(rng.bounded(70));
        p.setBrush(QColor(tone, tone + 20, tone / 2));
        p.drawEllipse(c, r * (0.5 + rng.generateDouble()), r);
    }
    // The painter is ended before pixels are changed directly through scanLine.
    p.end();
    // Film grain: a few grey levels of noise on every pixel.
    quint32 state = 12345;
    for (int y = 0; y < page.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(page.scanLine(y));
        for (int x = 0; x < page.width(); ++x) {
            // A linear congruential step from a fixed start. Its top four bits give 0 to 15, so d
            // ranges from -8 to 7; d is added to each channel and the result clamped to 0..255.
            state = state * 1664525u + 1013904223u;
            const int d = int(state >> 28) - 8;
            const QRgb c = line[x];
            line[x] = qRgb(qBound(0, qRed(c) + d, 255), qBound(0, qGreen(c) + d, 255),
                           qBound(0, qBlue(c) + d, 255));
        }
    }
    return page;
}

QImage risingWordsPage(int dpi, double rise)
{
    QImage page = blankPage(dpi);
    QPainter p(&page);
    p.setPen(Qt::black);
    const QFont body = bodyFont(dpi, 11);
    const QFontMetricsF metrics(body);
    p.setFont(body);
    const double margin = dpi * 0.8;
    const double leading = metrics.height() * 1.3;
    const double space = metrics.horizontalAdvance(QLatin1Char(' '));
    QRandomGenerator rng(5);
    // The first baseline sits one inch below the top margin, leaving room for words that climb as
    // the line goes right. Baselines step by 1.3 font heights until they reach the bottom margin.
    for (double baseline = margin + dpi * 1.0; baseline < page.height() - margin; baseline += leading) {
        for (double x = margin;;) {
            const QString word = latinWords().at(int(rng.bounded(qsizetype(latinWords().size()))));
            const double advance = metrics.horizontalAdvance(word);
            // Each line is filled with random words until the next word would cross the right
            // margin.
            if (x + advance > page.width() - margin)
                break;
            // Image y grows downwards: a word further right sits higher, so smaller y.
            p.drawText(QPointF(x, baseline - (x - margin) * rise / 100.0), word);
            // Words advance by their width plus one space. With rise 2, a word starting 500 px
            // right of the margin is drawn 10 px above the baseline.
            x += advance + space;
        }
    }
    return page;
}

int blankRowsInsideText(const QImage &page)
{
    const QImage grey = page.convertToFormat(QImage::Format_Grayscale8);
    int first = -1, last = -1, blank = 0, blankSinceLast = 0;
    for (int y = 0; y < grey.height(); ++y) {
        const uchar *line = grey.constScanLine(y);
        // A row counts as dark when any of its pixels has a grey value below 128.
        const bool dark = std::any_of(line, line + grey.width(), [](uchar v) { return v < 128; });
        if (dark) {
            if (first < 0)
                first = y;
            last = y;
            // Blank rows are counted only once a later dark row closes the gap, so blank rows
            // after the last dark row never count. Example: with dark rows 10, 11 and 15 and all
            // other rows blank, the result is 3.
            blank += blankSinceLast;
            blankSinceLast = 0;
        } else if (first >= 0) {
            ++blankSinceLast;
        }
    }
    // A page with no dark pixels gives 0.
    return last < 0 ? 0 : blank;
}

} // namespace dz::test

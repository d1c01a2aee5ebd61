// Skew measurement on synthetic scans: text turned by known angles in every page format,
// with noise and with a feeder's dark border; the sign of the angle; pages without text;
// measuring inside a rectangle.
#include "core/imageops/Deskew.h"
#include "core/page/PageImage.h"
#include "support/SkewPages.h"

#include <QMap>
#include <QPainter>
#include <QTest>
#include <QTransform>
#include <cmath>
#include <numbers>

using namespace dz;
using namespace dz::imageops;
using namespace dz::test;

namespace
{

enum class Kind { Colour, Mono, Grey, Rgb32, MonoInvertedTable };

// Most pages are A4 at 150 dpi, which keeps the run short; a few are at 300 dpi.
constexpr int kDpi = 150;

const QImage &levelText(int dpi)
{
    static QMap<int, QImage> pages;
    if (!pages.contains(dpi))
        pages.insert(dpi, textPage(dpi));
    return pages[dpi];
}

QImage inFormat(const QImage &page, Kind kind)
{
    switch (kind) {
    case Kind::Mono:
        return toMono(page);
    case Kind::Grey:
        return page.convertToFormat(QImage::Format_Grayscale8);
    case Kind::Rgb32:
        return page.convertToFormat(QImage::Format_RGB32);
    case Kind::MonoInvertedTable: {
        // The same pixels with bit 1 black, as some files store black and white.
        QImage mono = toMono(page);
        mono.invertPixels();
        mono.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
        return mono;
    }
    case Kind::Colour:
        break;
    }
    return page.convertToFormat(QImage::Format_RGB888);
}

// A scan of the text page lying askew by `degrees` (counter-clockwise positive).
QImage scan(int dpi, double degrees, Kind kind, double noise = 0, bool border = false)
{
    QImage page = inFormat(turned(levelText(dpi), degrees, border), kind);
    if (noise > 0)
        addSaltAndPepper(page, noise, unsigned(1000 + degrees * 10));
    return page;
}

double riseDegrees(double risePer100)
{
    return std::atan(risePer100 / 100.0) * 180.0 / std::numbers::pi;
}

} // namespace

Q_DECLARE_METATYPE(Kind)

class DeskewTest : public QObject
{
    Q_OBJECT
  private Q_SLOTS:
    void measuresTurnedText_data();
    void measuresTurnedText();
    void measuresShortLetterInFeederBorder_data();
    void measuresShortLetterInFeederBorder();
    void risingLinesNeedNegativeAngle_data();
    void risingLinesNeedNegativeAngle();
    void turningByTheResultLevelsTheLines_data();
    void turningByTheResultLevelsTheLines();
    void measuresTextBelowPhoto_data();
    void measuresTextBelowPhoto();
    void nothingToMeasureGivesZero_data();
    void nothingToMeasureGivesZero();
    void measuresInsideRegion_data();
    void measuresInsideRegion();
    void tooSmallToMeasure();
};

void DeskewTest::measuresTurnedText_data()
{
    QTest::addColumn<int>("dpi");
    QTest::addColumn<double>("degrees");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<double>("noise");
    QTest::addColumn<bool>("border");
    for (double d : {0.0, 0.3, -0.7, 1.2, 2.5, -4.0, 7.0, -9.5, -12.0, 15.0, -15.0})
        QTest::addRow("colour %g", d) << kDpi << d << Kind::Colour << 0.0 << false;
    for (double d : {0.3, -0.7, 2.5, 7.0, -12.0, 15.0})
        QTest::addRow("mono %g", d) << kDpi << d << Kind::Mono << 0.0 << false;
    for (double d : {-0.7, 4.0, -15.0})
        QTest::addRow("colour noise %g", d) << kDpi << d << Kind::Colour << 0.03 << false;
    for (double d : {0.3, -9.5, 12.0})
        QTest::addRow("mono noise %g", d) << kDpi << d << Kind::Mono << 0.03 << false;
    for (double d : {0.3, -2.5, 7.0, -15.0})
        QTest::addRow("colour border %g", d) << kDpi << d << Kind::Colour << 0.0 << true;
    for (double d : {-0.7, 5.0, 15.0})
        QTest::addRow("mono border noise %g", d) << kDpi << d << Kind::Mono << 0.03 << true;
    // Formats read directly and formats brought to the working format first.
    QTest::newRow("grey 3") << kDpi << 3.0 << Kind::Grey << 0.0 << false;
    QTest::newRow("rgb32 -6") << kDpi << -6.0 << Kind::Rgb32 << 0.0 << false;
    QTest::newRow("mono bit 1 black 1.5") << kDpi << 1.5 << Kind::MonoInvertedTable << 0.0 << false;
    QTest::newRow("colour 300 dpi border noise 2.5") << 300 << 2.5 << Kind::Colour << 0.03 << true;
    QTest::newRow("mono 300 dpi noise -7") << 300 << -7.0 << Kind::Mono << 0.03 << false;
}

void DeskewTest::measuresTurnedText()
{
    QFETCH(int, dpi);
    QFETCH(double, degrees);
    QFETCH(Kind, kind);
    QFETCH(double, noise);
    QFETCH(bool, border);
    const double measured = measureSkew(scan(dpi, degrees, kind, noise, border));
    // Turned counter-clockwise by d, the page needs -d.
    QVERIFY2(std::abs(measured + degrees) <= 0.2, qPrintable(QString::number(measured)));
}

// A heading and three lines of text inside the dark frame of a feeder scan: the frame's
// outer edges are the level edges of the scan, and far longer than the text lines.
void DeskewTest::measuresShortLetterInFeederBorder_data()
{
    QTest::addColumn<double>("degrees");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<double>("noise");
    QTest::newRow("colour 0.3") << 0.3 << Kind::Colour << 0.0;
    QTest::newRow("mono noise 2") << 2.0 << Kind::Mono << 0.03;
    QTest::newRow("colour -5") << -5.0 << Kind::Colour << 0.0;
}

void DeskewTest::measuresShortLetterInFeederBorder()
{
    QFETCH(double, degrees);
    QFETCH(Kind, kind);
    QFETCH(double, noise);
    QImage letter = levelText(kDpi);
    QPainter(&letter).fillRect(0, 2 * kDpi, letter.width(), letter.height(), Qt::white);
    QImage page = inFormat(turned(letter, degrees, true), kind);
    if (noise > 0)
        addSaltAndPepper(page, noise, 17);
    const double measured = measureSkew(page);
    QVERIFY2(std::abs(measured + degrees) <= 0.2, qPrintable(QString::number(measured)));
}

// Words placed ever higher along each line, no rotation involved: lines rising to the right
// need a clockwise turn, a negative angle; falling lines a positive one.
void DeskewTest::risingLinesNeedNegativeAngle_data()
{
    QTest::addColumn<double>("risePer100");
    QTest::newRow("rising") << 5.0;
    QTest::newRow("falling") << -3.0;
}

void DeskewTest::risingLinesNeedNegativeAngle()
{
    QFETCH(double, risePer100);
    const double measured =
        measureSkew(risingWordsPage(kDpi, risePer100).convertToFormat(QImage::Format_RGB888));
    QVERIFY2(std::abs(measured + riseDegrees(risePer100)) <= 0.2, qPrintable(QString::number(measured)));
}

// Measure, then turn the page by the result the way the rotation correction does: the lines
// come out level, with blank rows between them as on the page before it was turned.
void DeskewTest::turningByTheResultLevelsTheLines_data()
{
    QTest::addColumn<double>("degrees");
    QTest::newRow("4") << 4.0;
    QTest::newRow("-9") << -9.0;
}

void DeskewTest::turningByTheResultLevelsTheLines()
{
    QFETCH(double, degrees);
    // The helper turns the way the correction does: by +90 a mark at the right edge goes
    // to the top.
    QImage square(100, 100, QImage::Format_RGB32);
    square.fill(Qt::white);
    QPainter(&square).fillRect(88, 46, 8, 8, Qt::black);
    const QImage quarter = turned(square, 90);
    QCOMPARE(qGray(quarter.pixel(50, 8)), 0);
    QCOMPARE(qGray(quarter.pixel(50, 92)), 255);

    const QImage level = levelText(kDpi);
    const QImage skewed = turned(level, degrees);
    const double measured = measureSkew(skewed.convertToFormat(QImage::Format_RGB888));
    const QImage straightened = turned(skewed, measured);
    const int levelGaps = blankRowsInsideText(level);
    QVERIFY(blankRowsInsideText(skewed) < levelGaps / 4);
    QVERIFY2(blankRowsInsideText(straightened) > levelGaps * 3 / 4,
             qPrintable(QStringLiteral("%1 of %2").arg(blankRowsInsideText(straightened)).arg(levelGaps)));
}

// A photograph over most of the page and a few lines of text below it: the photograph holds
// far more dark pixels than the text, which must still decide the angle.
void DeskewTest::measuresTextBelowPhoto_data()
{
    QTest::addColumn<double>("degrees");
    QTest::addColumn<bool>("mono");
    QTest::newRow("colour 3") << 3.0 << false;
    QTest::newRow("colour -8") << -8.0 << false;
    QTest::newRow("mono dithered 3") << 3.0 << true;
}

void DeskewTest::measuresTextBelowPhoto()
{
    QFETCH(double, degrees);
    QFETCH(bool, mono);
    QImage page = levelText(kDpi);
    const QRect picture(60, 60, page.width() - 120, page.height() - 270);
    QPainter(&page).drawImage(picture, photoPage(kDpi), QRect(QPoint(0, 0), picture.size()));
    const QImage skewed = turned(page, degrees);
    const double measured =
        measureSkew(mono ? toMono(skewed, true) : skewed.convertToFormat(QImage::Format_RGB888));
    QVERIFY2(std::abs(measured + degrees) <= 0.2, qPrintable(QString::number(measured)));
}

void DeskewTest::nothingToMeasureGivesZero_data()
{
    QTest::addColumn<QImage>("page");
    QImage blank(levelText(kDpi).size(), QImage::Format_RGB888);
    blank.fill(Qt::white);
    QImage noisy = blank;
    addSaltAndPepper(noisy, 0.05, 3);
    QImage blankMono = toMono(blank);
    QImage noisyMono = blankMono;
    addSaltAndPepper(noisyMono, 0.05, 4);
    const QImage photo = photoPage(kDpi);
    QImage noisyPhoto = photo.convertToFormat(QImage::Format_RGB888);
    addSaltAndPepper(noisyPhoto, 0.03, 5);
    QTest::newRow("blank colour") << blank;
    QTest::newRow("blank mono") << blankMono;
    QTest::newRow("blank colour noise") << noisy;
    QTest::newRow("blank mono noise") << noisyMono;
    // The straight edges of the frame around an empty skewed sheet are not text lines.
    QTest::newRow("blank sheet in feeder border")
        << toMono(turned(blank.convertToFormat(QImage::Format_RGB32), 6, true));
    QTest::newRow("photo colour") << photo.convertToFormat(QImage::Format_RGB888);
    QTest::newRow("photo colour noise") << noisyPhoto;
    QTest::newRow("photo mono dithered") << toMono(photo, true);
    QTest::newRow("photo in feeder border") << turned(photo, -4, true).convertToFormat(QImage::Format_RGB888);
    // One straight mark is no line of text.
    QImage stroke = blank;
    QPainter painter(&stroke);
    painter.setPen(QPen(Qt::black, 4));
    painter.drawLine(300, 900, 700, 850);
    painter.end();
    QTest::newRow("blank with one pen stroke") << stroke;
    // Lines steeper than the measured range, and a page lying sideways.
    QTest::newRow("text 22") << scan(kDpi, 22, Kind::Colour);
    QTest::newRow("text -30") << scan(kDpi, -30, Kind::Colour);
    QTest::newRow("text sideways")
        << levelText(kDpi).transformed(QTransform().rotate(90)).convertToFormat(QImage::Format_RGB888);
}

void DeskewTest::nothingToMeasureGivesZero()
{
    QFETCH(QImage, page);
    QCOMPARE(measureSkew(page), 0.0);
}

// Two differently skewed halves side by side: a rectangle over one of them measures that
// half only, also when it starts inside a byte of a 1-bit row or reaches beyond the page,
// and gives exactly what a copy of the same pixels gives.
void DeskewTest::measuresInsideRegion_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QRect>("left");
    QTest::addColumn<QRect>("right");
    const QSize size = levelText(kDpi).size();
    const int half = size.width() / 2;
    QTest::newRow("colour") << Kind::Colour << QRect(0, 0, half, size.height())
                            << QRect(half, 0, size.width() - half, size.height());
    QTest::newRow("mono, inside bytes") << Kind::Mono << QRect(13, 40, half - 30, size.height() - 60)
                                        << QRect(half + 5, 21, size.width() - half - 40, size.height() - 90);
    QTest::newRow("grey, beyond the page") << Kind::Grey << QRect(-300, -300, half + 300, size.height() + 600)
                                           << QRect(half + 3, 50, size.width(), size.height());
}

void DeskewTest::measuresInsideRegion()
{
    QFETCH(Kind, kind);
    QFETCH(QRect, left);
    QFETCH(QRect, right);
    QImage page = turned(levelText(kDpi), 6);
    const QImage other = turned(levelText(kDpi), -3);
    const int half = page.width() / 2;
    QPainter(&page).drawImage(QPoint(half, 0), other, QRect(half, 0, other.width() - half, other.height()));
    page = inFormat(page, kind);
    const double leftAngle = measureSkew(page, left);
    const double rightAngle = measureSkew(page, right);
    QVERIFY2(std::abs(leftAngle + 6) <= 0.2, qPrintable(QString::number(leftAngle)));
    QVERIFY2(std::abs(rightAngle - 3) <= 0.2, qPrintable(QString::number(rightAngle)));
    QCOMPARE(measureSkew(page.copy(left.intersected(page.rect()))), leftAngle);
    QCOMPARE(measureSkew(page.copy(right.intersected(page.rect()))), rightAngle);
}

void DeskewTest::tooSmallToMeasure()
{
    const QImage page = scan(kDpi, 5, Kind::Colour);
    QCOMPARE(measureSkew(QImage()), 0.0);
    QCOMPARE(measureSkew(page.copy(0, 0, 1, 1)), 0.0);
    QCOMPARE(measureSkew(page, QRect(page.width() + 10, 0, 500, 500)), 0.0); // outside the page
    QCOMPARE(measureSkew(page, QRect(400, 400, 12, 12)), 0.0);
}

QTEST_MAIN(DeskewTest)
#include "test_deskew.moc"

// Pages with unequal horizontal and vertical resolution are brought to square pixels.
#include "core/page/PageImage.h"
#include "core/scan/ResolutionAdjust.h"

#include <QtTest>

using namespace dz;

class TestScanResolution : public QObject
{
    Q_OBJECT

  private slots:
    // Only one axis changes. A portrait or square image is widened by dpiY/dpiX, and a landscape
    // image is lowered by dpiX/dpiY, with the result truncated. For example, 2480 wide at 300x600
    // becomes 2480*600/300 = 4960, and 1240 high in landscape becomes 1240*300/600 = 620. A zero
    // resolution leaves the size as it is.
    void sizeArithmetic_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("dpiX");
        QTest::addColumn<double>("dpiY");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("portrait 300x600") << QSize(2480, 7016) << 300.0 << 600.0 << QSize(4960, 7016);
        QTest::newRow("landscape 300x600") << QSize(3508, 1240) << 300.0 << 600.0 << QSize(3508, 620);
        QTest::newRow("square counts as portrait") << QSize(100, 100) << 200.0 << 300.0 << QSize(150, 100);
        QTest::newRow("truncated, not rounded")
            << QSize(7, 3) << 300.0 << 200.0 << QSize(7, 4); // 3/200*300=4.5
        QTest::newRow("equal") << QSize(640, 480) << 300.0 << 300.0 << QSize(640, 480);
        QTest::newRow("no vertical") << QSize(640, 480) << 300.0 << 0.0 << QSize(640, 480);
    }

    void sizeArithmetic()
    {
        QFETCH(QSize, size);
        QFETCH(double, dpiX);
        QFETCH(double, dpiY);
        QFETCH(QSize, expected);
        QCOMPARE(adjustedSize(size, dpiX, dpiY), expected);
    }

    // Both a grey page and a 1-bit page come out as RGB888, with both dpi values set to the
    // resolution kept: 600 when a portrait page is widened from 248 to 496, and 300 when a
    // landscape page is lowered from 124 to 62.
    void resamples_data()
    {
        QTest::addColumn<QImage>("image");
        QTest::addColumn<double>("dpiX");
        QTest::addColumn<double>("dpiY");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("dpi");
        // Scaled-down analogues of an A4 portrait and landscape page at 300 x 600 dpi.
        QImage grey(248, 701, QImage::Format_Grayscale8);
        grey.fill(0);
        QImage mono = makeMonoImage(350, 124);
        QTest::newRow("portrait widened") << grey << 300.0 << 600.0 << QSize(496, 701) << 600.0;
        QTest::newRow("landscape lowered") << mono << 300.0 << 600.0 << QSize(350, 62) << 300.0;
    }

    void resamples()
    {
        QFETCH(QImage, image);
        QFETCH(double, dpiX);
        QFETCH(double, dpiY);
        QFETCH(QSize, size);
        QFETCH(double, dpi);
        const AcquiredPage page = adjustResolution({image, dpiX, dpiY, {}});
        QCOMPARE(page.image.size(), size);
        QCOMPARE(page.image.format(), QImage::Format_RGB888);
        QCOMPARE(page.dpiX, dpi);
        QCOMPARE(page.dpiY, dpi);
        // dotsPerMeterX is per metre; multiplying by 0.0254 gives dots per inch.
        QCOMPARE(qRound(page.image.dotsPerMeterX() * 0.0254), qRound(dpi));
        // The black fill must survive resampling at the centre.
        QCOMPARE(qGray(page.image.pixel(size.width() / 2, size.height() / 2)), 0);
    }

    // Widening a black | white page keeps the halves and smooths only the edge.
    void smoothingKeepsTheContent()
    {
        // The left 50 columns are black (3 bytes per RGB888 pixel) and the right 50 white.
        // Doubling the width puts the edge at column 100, and columns 90 and 110 must stay pure,
        // so smoothing may only touch pixels close to the edge.
        QImage img(100, 200, QImage::Format_RGB888);
        img.fill(Qt::white);
        for (int y = 0; y < img.height(); ++y)
            std::memset(img.scanLine(y), 0, 50 * 3);
        const AcquiredPage page = adjustResolution({img, 200, 400, {}});
        QCOMPARE(page.image.size(), QSize(200, 200));
        for (int y : {0, 100, 199}) {
            QCOMPARE(qGray(page.image.pixel(0, y)), 0);
            QCOMPARE(qGray(page.image.pixel(90, y)), 0);
            QCOMPARE(qGray(page.image.pixel(110, y)), 255);
            QCOMPARE(qGray(page.image.pixel(199, y)), 255);
        }
    }

    // adjustResolution must return these pages unchanged in image, format and stated dpi: equal or
    // missing resolutions, an empty image, ratios no scanner gives, and NaN.
    void leftAlone_data()
    {
        QTest::addColumn<QImage>("image");
        QTest::addColumn<double>("dpiX");
        QTest::addColumn<double>("dpiY");
        QImage mono = makeMonoImage(40, 30);
        QImage grey(40, 30, QImage::Format_Grayscale8);
        grey.fill(128);
        QTest::newRow("equal resolutions, 1-bit") << mono << 300.0 << 300.0;
        QTest::newRow("no horizontal resolution") << grey << 0.0 << 600.0;
        QTest::newRow("no vertical resolution") << grey << 300.0 << 0.0;
        QTest::newRow("empty image") << QImage() << 300.0 << 600.0;
        // Stated values no scanner gives: the image is kept as delivered.
        QTest::newRow("absurd ratio") << grey << 1.0 << 1.0e9;
        QTest::newRow("absurd ratio, other way") << grey << 72000.0 << 72.0;
        QTest::newRow("not a number") << grey << std::nan("") << 300.0;
    }

    void leftAlone()
    {
        QFETCH(QImage, image);
        QFETCH(double, dpiX);
        QFETCH(double, dpiY);
        const AcquiredPage page = adjustResolution({image, dpiX, dpiY, {}});
        QCOMPARE(page.image.format(), image.format());
        // QImage equality compares pixels, so this also shows that no resampling took place.
        QCOMPARE(page.image, image);
        QCOMPARE(page.dpiX, dpiX);
        QCOMPARE(page.dpiY, dpiY);
    }
};

QTEST_MAIN(TestScanResolution)
#include "test_scan_resolution.moc"

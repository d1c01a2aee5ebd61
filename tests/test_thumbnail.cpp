/*
 * Tests of thumbnail making and of block reduction. makeThumbnail is expected to scale a page to
 * 96 pixels on its long side and keep pages that are already smaller. It must also return RGB888,
 * average each block for 1-bit, grey and colour input, honour a mono image's colour table, and
 * return a null image for a null page. reduceByFactor is checked by reducing the same random 1-bit
 * page both directly and after conversion to grey, and requiring the two results to agree within
 * one level.
 */
#include "core/page/PageImage.h"
#include "core/store/Thumbnail.h"

#include <QRandomGenerator>
#include <QTest>

using namespace dz;

class ThumbnailTest : public QObject
{
    Q_OBJECT
  private slots:
    void sizeKeepsAspect_data()
    {
        QTest::addColumn<QSize>("page");
        QTest::addColumn<QSize>("thumb");
        // 2480 × 96 / 3508 is about 67.9, and 67 is expected, so the short side is not rounded up.
        QTest::newRow("A4 portrait") << QSize(2480, 3508) << QSize(67, 96);
        QTest::newRow("landscape") << QSize(3508, 2480) << QSize(96, 67);
        // 10 × 96 / 5000 is under 1, yet one column is kept.
        QTest::newRow("tall strip") << QSize(10, 5000) << QSize(1, 96);
        // A page already under 96 on both sides keeps its size.
        QTest::newRow("small page kept") << QSize(40, 30) << QSize(40, 30);
    }
    void sizeKeepsAspect()
    {
        QFETCH(QSize, page);
        QFETCH(QSize, thumb);
        QImage img(page, QImage::Format_RGB888);
        img.fill(Qt::white);
        QCOMPARE(makeThumbnail(img).size(), thumb);
        QCOMPARE(makeThumbnail(img).format(), QImage::Format_RGB888);
    }

    // Left half black, right half white, and a 50 % pattern band: the reduction averages
    // the pixels of each block, for 1-bit, grey and colour pages alike.
    // Pages of scanning size are sampled rather than read whole: the finest pattern still
    // comes out as its mean.
    void averagesBlocks_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("thumbnail");
        // not multiples of the reduction factor
        for (const QSize size : {QSize(1003, 1201), QSize(2549, 3299)}) {
            // 1003 × 96 / 1201 ≈ 80.2 and 2549 × 96 / 3299 ≈ 74.2, both at a height of 96.
            const QSize thumb = size.width() == 1003 ? QSize(80, 96) : QSize(74, 96);
            QTest::addRow("mono %d", size.width()) << int(QImage::Format_Mono) << size << thumb;
            QTest::addRow("grey %d", size.width()) << int(QImage::Format_Grayscale8) << size << thumb;
            QTest::addRow("rgb %d", size.width()) << int(QImage::Format_RGB888) << size << thumb;
        }
    }
    void averagesBlocks()
    {
        QFETCH(int, format);
        QFETCH(QSize, size);
        QFETCH(QSize, thumbnail);
        const int w = size.width(), h = size.height();
        QImage mono = makeMonoImage(w, h);
        for (int y = 0; y < h; ++y) {
            uchar *row = mono.scanLine(y);
            for (int x = 0; x < w; ++x) {
                // Top half: black left of the middle column, white right of it. Bottom half: a
                // checkerboard with half the pixels white. Bits are packed most significant first,
                // as Format_Mono stores them.
                const bool white = y < h / 2 ? x >= w / 2 : ((x + y) & 1);
                if (white)
                    row[x >> 3] |= uchar(0x80 >> (x & 7));
            }
        }
        const QImage page =
            format == QImage::Format_Mono ? mono : mono.convertToFormat(QImage::Format(format));
        const QImage t = makeThumbnail(page);
        QCOMPARE(t.size(), thumbnail);
        // Thumbnail row 10 of 96 lies in the top half and row 80 in the checkerboard, which must
        // average to mid-grey within 3 levels.
        QCOMPARE(qGray(t.pixel(5, 10)), 0);
        QCOMPARE(qGray(t.pixel(t.width() - 6, 10)), 255);
        QVERIFY(qAbs(qGray(t.pixel(40, 80)) - 127) <= 3);
    }

    void invertedMonoTableShowsTheSame()
    {
        QImage img(200, 200, QImage::Format_Mono);
        // fill(0) makes every bit 0, which this table shows as white, so the thumbnail must read
        // colours through the table rather than from the bit value.
        img.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)}); // bit 0 white
        img.fill(0);
        QCOMPARE(qGray(makeThumbnail(img).pixel(10, 10)), 255);
    }

    // A null page gives a null thumbnail rather than failing.
    void emptyPage() { QVERIFY(makeThumbnail(QImage()).isNull()); }

    // Blocks that start and end inside bytes, and blocks wider than a 64-bit word: the 1-bit
    // reduction counts the same pixels the grey one averages.
    void monoReductionCountsEveryPixel_data()
    {
        QTest::addColumn<int>("factor");
        QTest::newRow("3") << 3;
        QTest::newRow("36, as for a 300-dpi page") << 36;
        QTest::newRow("75, wider than a word") << 75;
    }
    void monoReductionCountsEveryPixel()
    {
        QFETCH(int, factor);
        QImage mono = makeMonoImage(613, 389);
        // Seeded with the factor, so each row gets the same random page on every run.
        QRandomGenerator rng(factor);
        for (int y = 0; y < mono.height(); ++y)
            for (int i = 0; i < mono.bytesPerLine(); ++i)
                mono.scanLine(y)[i] = uchar(rng.bounded(256));
        const QImage fromBits = reduceByFactor(mono, factor);
        const QImage fromGrey = reduceByFactor(mono.convertToFormat(QImage::Format_Grayscale8), factor);
        // Partial blocks at the right and bottom are dropped: with factor 36 the result is 17 ×
        // 10, with 75 it is 8 × 5.
        QCOMPARE(fromBits.size(), QSize(613 / factor, 389 / factor));
        QCOMPARE(fromBits.size(), fromGrey.size());
        for (int y = 0; y < fromBits.height(); ++y)
            for (int x = 0; x < fromBits.width(); ++x)
                QVERIFY(qAbs(int(fromBits.constScanLine(y)[x]) - int(fromGrey.constScanLine(y)[x])) <= 1);
    }
};

// No widgets are shown, so no full application is created.
QTEST_GUILESS_MAIN(ThumbnailTest)
#include "test_thumbnail.moc"

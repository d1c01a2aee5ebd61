#include "core/document/PageImage.h"
#include "core/document/Thumbnail.h"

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
        QTest::newRow("A4 portrait") << QSize(2480, 3508) << QSize(67, 96);
        QTest::newRow("landscape") << QSize(3508, 2480) << QSize(96, 67);
        QTest::newRow("tall strip") << QSize(10, 5000) << QSize(1, 96);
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
    void averagesBlocks_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("mono") << int(QImage::Format_Mono);
        QTest::newRow("grey") << int(QImage::Format_Grayscale8);
        QTest::newRow("rgb") << int(QImage::Format_RGB888);
    }
    void averagesBlocks()
    {
        QFETCH(int, format);
        const int w = 1003, h = 1201; // not multiples of the reduction factor
        QImage mono = makeMonoImage(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool white = y < 600 ? x >= w / 2 : ((x + y) & 1);
                mono.setPixel(x, y, white ? 1 : 0);
            }
        const QImage page =
            format == QImage::Format_Mono ? mono : mono.convertToFormat(QImage::Format(format));
        const QImage t = makeThumbnail(page);
        QCOMPARE(t.size(), QSize(80, 96));
        QCOMPARE(qGray(t.pixel(5, 10)), 0);
        QCOMPARE(qGray(t.pixel(74, 10)), 255);
        QVERIFY(qAbs(qGray(t.pixel(40, 80)) - 127) <= 3);
    }

    void invertedMonoTableShowsTheSame()
    {
        QImage img(200, 200, QImage::Format_Mono);
        img.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)}); // bit 0 white
        img.fill(0);
        QCOMPARE(qGray(makeThumbnail(img).pixel(10, 10)), 255);
    }

    void emptyPage() { QVERIFY(makeThumbnail(QImage()).isNull()); }
};

QTEST_GUILESS_MAIN(ThumbnailTest)
#include "test_thumbnail.moc"

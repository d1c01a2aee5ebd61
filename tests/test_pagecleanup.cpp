// The page clean-up operations on synthetic scans of every kind they must tell apart, at
// 200 and 300 dpi, in colour and black and white: the blank-page decision, the border
// found and cut off, and straightening.
#include "core/imageops/Deskew.h"
#include "core/imageops/PageCleanup.h"
#include "core/page/PageImage.h"
#include "core/scan/ScanCleanup.h"
#include "core/store/PageStore.h"
#include "support/CleanupPages.h"

#include <QTemporaryDir>
#include <QTest>
#include <cmath>

using namespace dz;
using namespace dz::imageops;
using namespace dz::test;

// Registering the two enums lets them serve as QTest columns and be read back with QFETCH.
Q_DECLARE_METATYPE(MarkKind)
Q_DECLARE_METATYPE(BorderKind)

namespace
{

// Average grey of a frame `width` pixels wide just inside the image's edges.
double frameGrey(const QImage &image, int width)
{
    // Converting first lets every pixel format be read as one grey byte per pixel.
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    double sum = 0;
    qint64 n = 0;
    for (int y = 0; y < grey.height(); ++y) {
        const uchar *row = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x) {
            // A pixel counts when it lies within width of any edge; for example, a 100×100 image
            // with width 2 has 100·100 − 96·96 = 784 such pixels.
            if (x < width || y < width || x >= grey.width() - width || y >= grey.height() - width) {
                sum += row[x];
                ++n;
            }
        }
    }
    return sum / double(n);
}

} // namespace

// Each slot is one test case; the _data slots build the rows that the slot of the same name runs
// over.
class PageCleanupTest : public QObject
{
    Q_OBJECT
  private Q_SLOTS:
    void blankDecision_data();
    void blankDecision();
    void blankDecisionOnOtherFormats();
    void border_data();
    void border();
    void straightens_data();
    void straightens();
    void textlessPagesUnchangedGreyPagesStayGrey();
    void scannedPagesLeaveTheQueueInOrder();
};

void PageCleanupTest::blankDecision_data()
{
    QTest::addColumn<MarkKind>("kind");
    QTest::addColumn<int>("dpi");
    QTest::addColumn<bool>("mono");
    // One row for every mark kind at both resolutions, in colour and in black and white.
    for (MarkKind kind : kAllMarkKinds) {
        for (int dpi : {200, 300}) {
            for (bool mono : {false, true})
                QTest::addRow("%s %d %s", qPrintable(kindName(kind)), dpi, mono ? "mono" : "colour")
                    << kind << dpi << mono;
        }
    }
}

void PageCleanupTest::blankDecision()
{
    QFETCH(MarkKind, kind);
    QFETCH(int, dpi);
    QFETCH(bool, mono);
    // The blank decision must match what the kind is meant to be, for every row.
    QCOMPARE(isBlankPage(markPage(kind, dpi, mono, 1)), isBlankKind(kind));
}

void PageCleanupTest::blankDecisionOnOtherFormats()
{
    // Grey and 32-bit pages are judged like colour ones; a page too small to judge is kept.
    const QImage pencil = markPage(MarkKind::FaintPencil, 200, false, 3);
    const QImage noise = markPage(MarkKind::Noise, 200, false, 3);
    QVERIFY(!isBlankPage(pencil.convertToFormat(QImage::Format_Grayscale8)));
    QVERIFY(isBlankPage(noise.convertToFormat(QImage::Format_Grayscale8)));
    QVERIFY(!isBlankPage(pencil.convertToFormat(QImage::Format_RGB32)));
    QVERIFY(isBlankPage(noise.convertToFormat(QImage::Format_RGB32)));
    // A null image is also kept, not judged blank.
    QVERIFY(!isBlankPage(QImage(8, 8, QImage::Format_RGB888)));
    QVERIFY(!isBlankPage(QImage()));
}

void PageCleanupTest::border_data()
{
    QTest::addColumn<BorderKind>("kind");
    QTest::addColumn<int>("dpi");
    QTest::addColumn<bool>("mono");
    QTest::addColumn<double>("degrees");
    for (BorderKind kind : kAllBorderKinds) {
        for (int dpi : {200, 300}) {
            for (bool mono : {false, true}) {
                const QString name =
                    QStringLiteral("%1 %2 %3").arg(kindName(kind)).arg(dpi).arg(mono ? "mono" : "colour");
                // Only a skewed sheet is tried at two angles, one in each direction; every other
                // kind runs unturned.
                if (kind == BorderKind::Skewed) {
                    for (double degrees : {-4.0, 2.5})
                        QTest::newRow(qPrintable(name + QStringLiteral(" %1").arg(degrees)))
                            << kind << dpi << mono << degrees;
                } else {
                    QTest::newRow(qPrintable(name)) << kind << dpi << mono << 0.0;
                }
            }
        }
    }
}

void PageCleanupTest::border()
{
    QFETCH(BorderKind, kind);
    QFETCH(int, dpi);
    QFETCH(bool, mono);
    QFETCH(double, degrees);
    // borderPage gives both the scanned image and the rectangle where the sheet really lies within
    // it.
    const BorderPage page = borderPage(kind, dpi, mono, degrees);
    const QRect found = sheetBounds(page.image);
    const QImage cut = removeBorder(page.image);
    // When the sheet fills the whole image there is no border: the bounds are the full image, and
    // removeBorder returns the very same image data, shown by the equal cacheKey.
    if (page.sheet == page.image.rect()) {
        QCOMPARE(found, page.image.rect());
        QCOMPARE(cut.cacheKey(), page.image.cacheKey());
        return;
    }
    // Each found edge may differ from the true sheet edge by at most this tolerance.
    const double tolerance = mm(2.0, dpi);
    QVERIFY2(std::abs(found.left() - page.sheet.left()) <= tolerance &&
                 std::abs(found.top() - page.sheet.top()) <= tolerance &&
                 std::abs(found.right() - page.sheet.right()) <= tolerance &&
                 std::abs(found.bottom() - page.sheet.bottom()) <= tolerance,
             qPrintable(QStringLiteral("found %1,%2 %3x%4, sheet %5,%6 %7x%8")
                            .arg(found.x())
                            .arg(found.y())
                            .arg(found.width())
                            .arg(found.height())
                            .arg(page.sheet.x())
                            .arg(page.sheet.y())
                            .arg(page.sheet.width())
                            .arg(page.sheet.height())));
    // The cut image is exactly the found rectangle, in the input's pixel format.
    QCOMPARE(cut.size(), found.size());
    QCOMPARE(cut.format(), page.image.format());
    // Nothing of the backing is left along the edges, also in a skewed sheet's corners.
    QVERIFY2(frameGrey(cut, int(mm(1.0, dpi))) > 200,
             qPrintable(QString::number(frameGrey(cut, int(mm(1.0, dpi))))));
}

void PageCleanupTest::straightens_data()
{
    QTest::addColumn<int>("dpi");
    QTest::addColumn<double>("degrees");
    QTest::addColumn<bool>("mono");
    QTest::addColumn<QColor>("paper");
    const QColor white(250, 250, 250), tint(236, 226, 190);
    // For each resolution: five angles in both colour and black and white on white paper, plus one
    // tinted colour page at −3.5°.
    for (int dpi : {200, 300}) {
        for (double degrees : {-9.0, -2.7, 0.6, 4.3, 12.5}) {
            QTest::addRow("colour %d %g", dpi, degrees) << dpi << degrees << false << white;
            QTest::addRow("mono %d %g", dpi, degrees) << dpi << degrees << true << white;
        }
        QTest::addRow("tinted %d", dpi) << dpi << -3.5 << false << tint;
    }
}

void PageCleanupTest::straightens()
{
    QFETCH(int, dpi);
    QFETCH(double, degrees);
    QFETCH(bool, mono);
    QFETCH(QColor, paper);
    const QImage page = skewedTextPage(dpi, degrees, paper, mono);
    double turned = 0;
    const QImage straight = straighten(page, &turned);
    QCOMPARE(straight.size(), page.size());
    QCOMPARE(straight.format(), page.format());
    // The turn applied must undo the drawn skew; for example, a page drawn at −2.7° must be turned
    // by between 2.5° and 2.9°.
    QVERIFY2(std::abs(degrees + turned) <= 0.2, qPrintable(QStringLiteral("turned by %1").arg(turned)));
    // Measured again after the turn, the straightened page must show no skew beyond 0.2°.
    QVERIFY(std::abs(measureSkew(straight)) <= 0.2);
    // The corners that came into view have the paper's colour.
    const QColor corner = straight.pixelColor(1, 1);
    // A black-and-white page must fill it with exact white; a colour page must use the paper's
    // colour within 3 per channel, for example near (236,226,190) on tinted paper.
    if (mono) {
        QCOMPARE(corner, QColor(Qt::white));
    } else {
        QVERIFY2(std::abs(corner.red() - paper.red()) <= 3 && std::abs(corner.green() - paper.green()) <= 3 &&
                     std::abs(corner.blue() - paper.blue()) <= 3,
                 qPrintable(corner.name()));
    }
}

void PageCleanupTest::textlessPagesUnchangedGreyPagesStayGrey()
{
    const QImage blank = markPage(MarkKind::Noise, 200, false, 1);
    // Preset to a non-zero value, so the check shows that straighten sets it to 0 for a page
    // without text.
    double turned = 1;
    // An equal cacheKey shows the textless page came back as the same image data, untouched.
    QCOMPARE(straighten(blank, &turned).cacheKey(), blank.cacheKey());
    QCOMPARE(turned, 0.0);
    // A grey page stays grey, straightened and cut as a colour one.
    const QImage grey = skewedTextPage(200, 3.0, Qt::white, false).convertToFormat(QImage::Format_Grayscale8);
    // Straightened, the grey page stays Grayscale8 and loses its skew.
    QCOMPARE(straighten(grey).format(), QImage::Format_Grayscale8);
    QVERIFY(std::abs(measureSkew(straighten(grey))) <= 0.2);
    const BorderPage bordered = borderPage(BorderKind::AllRound, 200, false);
    const QImage greyBordered = bordered.image.convertToFormat(QImage::Format_Grayscale8);
    const QImage cut = removeBorder(greyBordered);
    QCOMPARE(cut.format(), QImage::Format_Grayscale8);
    // The grey copy is cut to the same bounds that are found on the colour original.
    QCOMPARE(cut.size(), sheetBounds(bordered.image).size());
    QVERIFY(frameGrey(cut, int(mm(1.0, 200))) > 200);
}

// A slow page (turned at 300 dpi) ahead of quick ones: the queue's workers finish the later
// pages first, and they still come out in the feeder's order, a dropped blank page in its
// place.
void PageCleanupTest::scannedPagesLeaveTheQueueInOrder()
{
    QTemporaryDir dir;
    PageStore store(dir.path());
    AfterScan after;
    after.straighten = true;
    // Straighten every sheet, and drop any sheet judged blank.
    after.blank = AfterScan::Blank::Delete;
    // In order: a slow 300 dpi skewed colour page, a blank noise page, a page carrying only a page
    // number, and a skewed black-and-white page.
    const QList<QImage> sheets = {
        skewedTextPage(300, 3.0, Qt::white, false), markPage(MarkKind::Noise, 200, true, 1),
        markPage(MarkKind::PageNumber, 200, true, 2), skewedTextPage(200, -2.0, Qt::white, true)};
    std::vector<ScanCleanupQueue::Result> out;
    {
        // The queue lives only in this block and is gone before the results are checked.
        ScanCleanupQueue queue(store, after);
        for (const QImage &sheet : sheets)
            queue.add(sheet);
        // Taken while the slow page is still being done, as the scan command takes them.
        const auto collect = [&] {
            // Each call moves over whatever results are ready so far; collecting repeats until one
            // result per sheet has arrived.
            for (ScanCleanupQueue::Result &r : queue.takeReady())
                out.push_back(std::move(r));
            return out.size() >= size_t(sheets.size());
        };
        // The long timeout leaves room for the slow 300 dpi page.
        QTRY_VERIFY_WITH_TIMEOUT(collect(), 120000);
    }
    QCOMPARE(out.size(), size_t(4));
    // The first sheet comes out first even though it finished last, with its size kept and stored
    // as RGB888.
    QVERIFY(out[0].page && !out[0].blank);
    QCOMPARE(out[0].page->size, sheets[0].size());
    QCOMPARE(out[0].page->format, QImage::Format_RGB888);
    // The dropped blank sheet keeps its place as a result with no page, flagged as blank.
    QVERIFY(!out[1].page && out[1].blank);
    QVERIFY(out[2].page && !out[2].blank);
    // The page-number sheet is kept, stays 1-bit and keeps its size.
    QCOMPARE(out[2].page->format, QImage::Format_Mono);
    QCOMPARE(out[2].page->size, sheets[2].size());
    QVERIFY(out[3].page && !out[3].blank);
    QCOMPARE(out[3].page->size, sheets[3].size());
    // The straightened image read back from the store has no skew beyond 0.2°.
    QVERIFY(std::abs(measureSkew(store.get(out[3].page->id))) <= 0.2);
    // Waits for the store's pending work to finish before the store and its temporary directory
    // are destroyed.
    store.waitIdle();
}

QTEST_MAIN(PageCleanupTest)
#include "test_pagecleanup.moc"

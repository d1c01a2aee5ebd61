// Recognition in the background over a real page list and page store: earliest page
// first, text dropped and renewed when a page changes, kept when it moves or comes back
// after a crash, failures counted, and the workers stopped when it is turned off.
#include "core/document/PageList.h"
#include "core/document/Recovery.h"
#include "core/ocr/TextRecognition.h"
#include "core/store/PageStore.h"
#include "support/TextPages.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

using namespace dz;
using namespace dz::test;

namespace
{

constexpr int kTimeout = 60000;

QImage page(const QString &word)
{
    return renderTextPage({{word, QStringLiteral("合同编号")}}, 200, 12, QImage::Format_Grayscale8);
}

void addPage(PageList &list, const QImage &image)
{
    list.insertPrepared(list.count(), preparePage(list.store(), image));
}

QString textOf(const TextRecognition &ocr, int index)
{
    const std::optional<PageText> text = ocr.pageText(index);
    return text ? withoutSpaces(text->plainText()) : QStringLiteral("<none>");
}

} // namespace

class TestOcrBackground : public QObject
{
    Q_OBJECT
  private slots:
    void readsEveryPageEarliestFirst();
    void changedPageIsReadAgain();
    void pageAddedWhileAResultIsOnItsWay();
    void offStopsTheWorkers();
    void missingLanguageKeepsItOff();
    void failedPagesAreCounted();
    void recoveredDocumentKeepsItsText();
};

void TestOcrBackground::readsEveryPageEarliestFirst()
{
    QTemporaryDir root;
    PageStore store(root.path());
    PageList list(store);
    const QStringList words{QStringLiteral("Alpha"), QStringLiteral("Contract"), QStringLiteral("Invoice")};
    for (const QString &w : words)
        addPage(list, page(w));
    TextRecognition ocr(list);
    ocr.setWorkerCount(1);
    QSignalSpy progress(&ocr, &TextRecognition::progressChanged);
    // One worker reads in page order: whenever the count moves, the pages with text are
    // the first ones.
    QStringList seen;
    connect(&ocr, &TextRecognition::progressChanged, this, [&] {
        QString withText;
        for (int i = 0; i < list.count(); ++i)
            withText += ocr.pageText(i) ? QLatin1Char('x') : QLatin1Char('-');
        seen.append(withText);
    });
    ocr.setEnabled(true);
    QVERIFY(ocr.isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(ocr.isComplete(), kTimeout);
    for (const QString &state : std::as_const(seen))
        QVERIFY2(!state.contains(QStringLiteral("-x")), qPrintable(seen.join(QLatin1Char(' '))));
    QCOMPARE(seen.last(), QStringLiteral("xxx"));
    QCOMPARE(ocr.total(), 3);
    QCOMPARE(progress.last(), QVariantList({3, 3}));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(textOf(ocr, i), words[i] + QStringLiteral("合同编号"));
    QVERIFY(ocr.failedPages().isEmpty());

    // A page added later is read too.
    addPage(list, page(QStringLiteral("Delta")));
    QCOMPARE(ocr.total(), 4);
    QTRY_VERIFY_WITH_TIMEOUT(ocr.isComplete(), kTimeout);
    QCOMPARE(textOf(ocr, 3), QStringLiteral("Delta合同编号"));
}

void TestOcrBackground::changedPageIsReadAgain()
{
    QTemporaryDir root;
    PageStore store(root.path());
    PageList list(store);
    addPage(list, page(QStringLiteral("Alpha")));
    addPage(list, page(QStringLiteral("Contract")));
    TextRecognition ocr(list);
    ocr.setEnabled(true);
    QTRY_VERIFY_WITH_TIMEOUT(ocr.isComplete(), kTimeout);

    // Moved: the text goes with the page, nothing is read again.
    list.movePage(0, 2);
    QCOMPARE(textOf(ocr, 1), QStringLiteral("Alpha合同编号"));
    QVERIFY(ocr.isComplete());

    // The same pixels in another format keep it too.
    list.setSamePixels(1, list.image(1).convertToFormat(QImage::Format_RGB32));
    QCOMPARE(textOf(ocr, 1), QStringLiteral("Alpha合同编号"));

    // Changed: the old text is gone at once, the new one follows.
    list.setImage(1, page(QStringLiteral("Invoice")));
    QCOMPARE(textOf(ocr, 1), QStringLiteral("<none>"));
    QTRY_COMPARE_WITH_TIMEOUT(textOf(ocr, 1), QStringLiteral("Invoice合同编号"), kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(ocr.isComplete(), kTimeout);
    QCOMPARE(textOf(ocr, 0), QStringLiteral("Contract合同编号"));
}

// A page read whose result has not reached the window yet is not read again when the
// document changes meanwhile, and it counts once: the document is complete only when every
// page has its text.
void TestOcrBackground::pageAddedWhileAResultIsOnItsWay()
{
    QTemporaryDir root;
    PageStore store(root.path());
    PageList list(store);
    addPage(list, page(QStringLiteral("Alpha")));
    TextRecognition ocr(list);
    ocr.setWorkerCount(1);
    ocr.setEnabled(true);
    // The text is in the store; the window has not heard of it (no events processed).
    QElapsedTimer waiting;
    waiting.start();
    while (store.getText(list.imageId(0)).isEmpty() && waiting.elapsed() < kTimeout)
        QThread::msleep(5);
    QVERIFY(!store.getText(list.imageId(0)).isEmpty());
    QCOMPARE(ocr.finished(), 0);
    // Whenever the count moves, it counts pages that have their text.
    QStringList counts;
    connect(&ocr, &TextRecognition::progressChanged, this, [&](int finished, int) {
        int withText = 0;
        for (int i = 0; i < list.count(); ++i)
            withText += ocr.pageText(i) ? 1 : 0;
        counts.append(QStringLiteral("%1/%2").arg(finished).arg(withText));
    });
    addPage(list, page(QStringLiteral("Contract")));
    QTRY_VERIFY_WITH_TIMEOUT(ocr.isComplete(), kTimeout);
    QCOMPARE(ocr.total(), 2);
    QCOMPARE(textOf(ocr, 1), QStringLiteral("Contract合同编号"));
    for (const QString &c : std::as_const(counts))
        QVERIFY2(c.section(QLatin1Char('/'), 0, 0).toInt() <= c.section(QLatin1Char('/'), 1, 1).toInt(),
                 qPrintable(counts.join(QLatin1Char(' '))));
}

void TestOcrBackground::offStopsTheWorkers()
{
    QTemporaryDir root;
    PageStore store(root.path());
    PageList list(store);
    // Large pages, so that turning it off finds the workers in the middle of one.
    const QImage big = renderTextPage(sampleLines(), 300, 10, QImage::Format_Grayscale8, nullptr, 8.3);
    for (int i = 0; i < 6; ++i)
        addPage(list, big);
    TextRecognition ocr(list);
    ocr.setWorkerCount(2);
    ocr.setEnabled(true);
    // Once the first page is read, the engines are loaded and in the middle of the next ones.
    QTRY_VERIFY_WITH_TIMEOUT(ocr.finished() >= 1, kTimeout);
    QElapsedTimer stopping;
    stopping.start();
    ocr.setEnabled(false);
    QVERIFY2(stopping.elapsed() < 1500, qPrintable(QString::number(stopping.elapsed())));
    QVERIFY(!ocr.isEnabled());
    const int finished = ocr.finished();
    QVERIFY(finished < 6);
    QTest::qWait(200);
    QCOMPARE(ocr.finished(), finished);

    ocr.setEnabled(true);
    QTRY_VERIFY_WITH_TIMEOUT(ocr.isComplete(), kTimeout * 2);
    QCOMPARE(ocr.total(), 6);
    QVERIFY(ocr.failedPages().isEmpty());
}

void TestOcrBackground::missingLanguageKeepsItOff()
{
    QTemporaryDir root;
    PageStore store(root.path());
    PageList list(store);
    TextRecognition ocr(list);
    ocr.setLanguages(QStringLiteral("chi_sim+xyz"));
    QCOMPARE(ocr.missingLanguages(), QStringList({QStringLiteral("xyz")}));
    ocr.setEnabled(true);
    QVERIFY(!ocr.isEnabled());
}

void TestOcrBackground::failedPagesAreCounted()
{
    QTemporaryDir root;
    PageStore store(root.path());
    PageList list(store);
    addPage(list, page(QStringLiteral("Alpha")));
    list.appendEmptyPage(); // no picture: nothing to read
    addPage(list, page(QStringLiteral("Beta")));
    // Model files the engine cannot load.
    QTemporaryDir data;
    QFile broken(data.filePath(QStringLiteral("eng.traineddata")));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("not a model");
    broken.close();
    TextRecognition ocr(list);
    ocr.setLanguages(QStringLiteral("eng"), data.path());
    ocr.setEnabled(true);
    QTRY_VERIFY_WITH_TIMEOUT(ocr.isComplete(), kTimeout);
    QCOMPARE(ocr.total(), 2);
    QCOMPARE(ocr.failedPages(), QList<int>({0, 2}));
    QVERIFY(!ocr.pageText(0));
}

void TestOcrBackground::recoveredDocumentKeepsItsText()
{
    QTemporaryDir tmp;
    const QString root = tmp.filePath(QStringLiteral("documents"));
    QByteArray kept;
    {
        PageStore store(root);
        PageList list(store);
        addPage(list, page(QStringLiteral("Contract")));
        TextRecognition ocr(list);
        ocr.setEnabled(true);
        QTRY_VERIFY_WITH_TIMEOUT(ocr.isComplete(), kTimeout);
        kept = store.getText(list.imageId(0));
        QVERIFY(!kept.isEmpty());
        list.flushManifest();
        store.waitIdle();
        store.setKeepOnClose(true);
    }
    std::vector<LeftDocument> left = findLeftDocuments(root);
    QCOMPARE(int(left.size()), 1);
    PageStore store(root);
    PageList list(store);
    restoreLeftDocument(std::move(left[0]), list);
    QCOMPARE(list.count(), 1);
    QCOMPARE(store.getText(list.imageId(0)), kept);
    TextRecognition ocr(list);
    ocr.setEnabled(true);
    QVERIFY(ocr.isComplete()); // nothing to read again
    QCOMPARE(ocr.total(), 1);
    QCOMPARE(textOf(ocr, 0), QStringLiteral("Contract合同编号"));
}

QTEST_MAIN(TestOcrBackground)
#include "test_ocr_background.moc"

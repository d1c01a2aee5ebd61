// The recognition engine on rendered pages: every pixel format, enlarged low resolutions,
// boxes over the drawn words, missing language data, and the stored form of a result.
#include "core/common/Error.h"
#include "core/ocr/TextRecognizer.h"
#include "core/page/PageText.h"
#include "support/TextPages.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace dz;
using namespace dz::test;

// Each private slot is one test case that QTEST_MAIN runs in turn; recognizesEveryFormat_data
// fills the table of rows that recognizesEveryFormat is then run once for.
class TestOcr : public QObject
{
    Q_OBJECT
  private slots:
    void recognizesEveryFormat_data();
    void recognizesEveryFormat();
    void blankPageGivesNoText();
    void missingLanguages();
    void storedFormRoundTrip();
    void storedFormRefusesForeignBytes();
};

void TestOcr::recognizesEveryFormat_data()
{
    // The pixel format goes in as an int and is cast back to QImage::Format when the page is
    // rendered, so the column uses a type QTest already knows.
    QTest::addColumn<int>("dpi");
    QTest::addColumn<int>("format");
    QTest::newRow("1-bit 300 dpi") << 300 << int(QImage::Format_Mono);
    QTest::newRow("grey 300 dpi") << 300 << int(QImage::Format_Grayscale8);
    QTest::newRow("colour 200 dpi") << 200 << int(QImage::Format_RGB32);
    // Read enlarged: at its own size the engine finds little at this resolution.
    QTest::newRow("grey 100 dpi") << 100 << int(QImage::Format_Grayscale8);
}

void TestOcr::recognizesEveryFormat()
{
    QFETCH(int, dpi);
    QFETCH(int, format);
    QList<DrawnWord> drawn;
    // Besides the page, renderTextPage fills drawn with each word's text and box, which the checks
    // below compare against.
    const QImage page = renderTextPage(sampleLines(), dpi, 14, QImage::Format(format), &drawn);
    TextRecognizer engine(TextRecognizer::defaultLanguages());
    const PageText text = engine.recognize(page, dpi, dpi);

    // The result keeps the page's size, gives one recognized line per sample line and carries a
    // PDF text layer.
    QCOMPARE(text.imageSize, page.size());
    QCOMPARE(text.lines.size(), sampleLines().size());
    QVERIFY(text.textPdf.startsWith("%PDF-"));
    // All recognized text as one string, so each drawn word is searched for however the engine
    // spaces or splits it.
    const QString all = withoutSpaces(text.plainText());
    for (const DrawnWord &word : drawn) {
        QVERIFY2(all.contains(word.text), qPrintable(word.text + QStringLiteral(" not in ") + all));
    }
    // Each English word comes back as one word whose box lies on the drawn one (the
    // Chinese ones may be split into characters).
    const int slack = std::max(3, dpi / 40);
    for (const DrawnWord &word : drawn) {
        // A first character above 0x7f is outside ASCII, which marks the Chinese words.
        if (word.text.front().unicode() > 0x7f)
            continue;
        bool found = false;
        for (const RecognizedLine &line : text.lines) {
            for (const RecognizedWord &w : line.words) {
                // Every recognized word with exactly this text is checked, so a repeated word must
                // lie within the slack each time it appears.
                if (w.text != word.text)
                    continue;
                found = true;
                QVERIFY2(std::abs(w.box.left() - word.box.left()) <= slack &&
                             std::abs(w.box.right() - word.box.right()) <= slack &&
                             std::abs(w.box.top() - word.box.top()) <= slack &&
                             std::abs(w.box.bottom() - word.box.bottom()) <= slack,
                         qPrintable(QStringLiteral("%1: %2,%3 %4x%5, drawn %6,%7 %8x%9")
                                        .arg(word.text)
                                        .arg(w.box.x())
                                        .arg(w.box.y())
                                        .arg(w.box.width())
                                        .arg(w.box.height())
                                        .arg(word.box.x())
                                        .arg(word.box.y())
                                        .arg(word.box.width())
                                        .arg(word.box.height())));
            }
        }
        // Fails when no recognized word has exactly the drawn text, for example when the engine
        // split or merged it.
        QVERIFY2(found, qPrintable(word.text));
    }
}

void TestOcr::blankPageGivesNoText()
{
    // An all-white page with nothing to read gives no lines and an empty text layer, not an empty
    // PDF.
    QImage page(600, 400, QImage::Format_Grayscale8);
    page.fill(255);
    TextRecognizer engine(QStringLiteral("eng"));
    const PageText text = engine.recognize(page, 300, 300);
    QVERIFY(text.lines.isEmpty());
    QVERIFY(text.textPdf.isEmpty());
}

void TestOcr::missingLanguages()
{
    QTemporaryDir empty;
    QVERIFY(empty.isValid());
    // With an empty data directory, both languages are reported missing, in the order they were
    // asked for.
    QCOMPARE(TextRecognizer::missingLanguages(QStringLiteral("chi_sim+eng"), empty.path()),
             QStringList({QStringLiteral("chi_sim"), QStringLiteral("eng")}));
    // Without a directory, the default data location is used; the test expects both languages to
    // be installed there.
    QCOMPARE(TextRecognizer::missingLanguages(QStringLiteral("chi_sim+eng")), QStringList());
    // Not a language name: never looked up as a path.
    QCOMPARE(TextRecognizer::missingLanguages(QStringLiteral("eng+../eng")),
             QStringList({QStringLiteral("../eng")}));
    // An empty request still yields one name, the empty one, and that name is reported missing.
    QCOMPARE(TextRecognizer::missingLanguages(QString()), QStringList({QString()}));
    try {
        // The constructor throws Error when language data is missing, so QFAIL is reached only if
        // nothing was thrown.
        TextRecognizer engine(QStringLiteral("chi_sim+eng"), empty.path());
        QFAIL("an engine without its language data");
    } catch (const Error &e) {
        QCOMPARE(e.message(), QStringLiteral("未安装文字识别语言包：chi_sim、eng"));
    }
}

void TestOcr::storedFormRoundTrip()
{
    PageText text;
    text.imageSize = QSize(2480, 3508);
    // Two lines: the first holds two words and the second holds one. Each line is its box followed
    // by its words, and each word is its text, box and confidence.
    text.lines = {{QRect(10, 20, 300, 40),
                   {{QStringLiteral("合同"), QRect(10, 20, 80, 40), 91.5f},
                    {QStringLiteral("4711"), QRect(100, 20, 210, 40), 88.f}}},
                  {QRect(10, 80, 100, 40), {{QStringLiteral("Invoice"), QRect(10, 80, 100, 40), 70.f}}}};
    // The text layer is only bytes here; the stored form must keep them byte for byte.
    text.textPdf = QByteArrayLiteral("%PDF-1.5 ...");
    const std::optional<PageText> back = PageText::parse(text.serialize());
    QVERIFY(back);
    QCOMPARE(back->imageSize, text.imageSize);
    // plainText joins words with a space and lines with a newline.
    QCOMPARE(back->plainText(), QStringLiteral("合同 4711\nInvoice"));
    QCOMPARE(back->lines.at(0).words.at(1).box, QRect(100, 20, 210, 40));
    // The float confidence is compared exactly, so it must come back without loss.
    QCOMPARE(back->lines.at(0).words.at(0).confidence, 91.5f);
    QCOMPARE(back->textPdf, text.textPdf);
}

void TestOcr::storedFormRefusesForeignBytes()
{
    PageText text;
    text.imageSize = QSize(100, 100);
    text.lines = {{QRect(1, 2, 3, 4), {{QStringLiteral("x"), QRect(1, 2, 3, 4), 50.f}}}};
    text.textPdf = QByteArray(100, 'p');
    const QByteArray good = text.serialize();
    QVERIFY(PageText::parse(good));
    // A form one byte short, one with a byte added, an empty one and another program's PDF are all
    // refused.
    QVERIFY(!PageText::parse(good.left(good.size() - 1)));
    QVERIFY(!PageText::parse(good + 'x'));
    QVERIFY(!PageText::parse(QByteArray()));
    QVERIFY(!PageText::parse(QByteArrayLiteral("%PDF-1.4 not ours")));
    QByteArray hugeCount = good;
    hugeCount[4 + 2 + 8] = char(0x7f); // the line count's high byte, after magic, version and size
    // A count far beyond what the remaining bytes could hold must make parse fail.
    QVERIFY(!PageText::parse(hugeCount));
}

QTEST_MAIN(TestOcr)
#include "test_ocr.moc"

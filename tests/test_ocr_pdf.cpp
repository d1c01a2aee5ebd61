// The recognised text in written PDF files, read back with poppler (pdftotext) and qpdf:
// words over their pictures, lines in reading order, and nothing else of the file changed.
#include "core/ocr/TextRecognizer.h"
#include "core/output/DocumentWriter.h"
#include "core/page/PageText.h"
#include "support/TextPages.h"
#include "support/WriterPages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace dz;
using namespace dz::test;

namespace
{

// Pages with a text layer each (empty: none).
class TextWriterPages : public WriterPages
{
  public:
    QList<QByteArray> texts;
    QByteArray pageTextPdf(int index) const override { return texts.value(index); }
};

struct PdfWord {
    QString text;
    QRectF box; // points, from the page's top left
};

// The words poppler finds on each page, with their boxes.
QList<QList<PdfWord>> wordsOf(const QString &pdf)
{
    const ToolResult r = runTool("pdftotext", {"-bbox", pdf, "-"});
    QList<QList<PdfWord>> pages;
    static const QRegularExpression re(QStringLiteral(
        R"re(<page |<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
    for (auto it = re.globalMatch(QString::fromUtf8(r.out)); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(0).startsWith(QStringLiteral("<page"))) {
            pages.append(QList<PdfWord>());
            continue;
        }
        const QPointF topLeft(m.captured(1).toDouble(), m.captured(2).toDouble());
        const QPointF bottomRight(m.captured(3).toDouble(), m.captured(4).toDouble());
        pages.last().append({m.captured(5), QRectF(topLeft, bottomRight)});
    }
    return pages;
}

// The raw (still coded) data of every image stream, in object order.
QList<QByteArray> imageStreams(const QString &pdf)
{
    const ToolResult r = runTool(
        "qpdf", {"--json=2", "--json-key=qpdf", "--json-stream-data=inline", "--decode-level=none", pdf});
    const QJsonObject objects = QJsonDocument::fromJson(r.out).object()["qpdf"].toArray().at(1).toObject();
    QList<std::pair<int, QByteArray>> found;
    for (auto it = objects.begin(); it != objects.end(); ++it) {
        const QJsonObject stream = it.value().toObject()["stream"].toObject();
        if (stream["dict"].toObject()["/Subtype"].toString() != QStringLiteral("/Image"))
            continue;
        const int number = it.key().section(QLatin1Char(' '), 1, 1).toInt();
        found.append({number, QByteArray::fromBase64(stream["data"].toString().toLatin1())});
    }
    std::sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<QByteArray> out;
    for (const auto &f : found)
        out.append(f.second);
    return out;
}

} // namespace

class TestOcrPdf : public QObject
{
    Q_OBJECT
  private slots:
    void initTestCase();
    void wordsLieOverTheirPictures();
    void onlyTheTextIsAdded();

  private:
    QTemporaryDir m_dir;
    TextWriterPages m_pages;
    QList<QList<DrawnWord>> m_drawn;
};

void TestOcrPdf::initTestCase()
{
    QVERIFY(m_dir.isValid());
    TextRecognizer engine(TextRecognizer::defaultLanguages());
    const QImage::Format formats[] = {QImage::Format_Grayscale8, QImage::Format_Mono};
    for (QImage::Format format : formats) {
        QList<DrawnWord> drawn;
        const QImage page = renderTextPage(sampleLines(), 300, 12, format, &drawn);
        m_pages.add(page, paramsWithSamples(1));
        m_pages.texts.append(engine.recognize(page, 300, 300).textPdf);
        m_drawn.append(drawn);
    }
    // A colour page without text between pages with text.
    m_pages.add(colourFixture(400, 300, 2), paramsWithSamples(3));
    m_pages.texts.append(QByteArray());
    m_drawn.append(QList<DrawnWord>());
    // The last page's text cannot be read: the page is written without it.
    m_pages.add(greyFixture(300, 200), paramsWithSamples(1));
    m_pages.texts.append(QByteArrayLiteral("%PDF-1.5\nnot a page\n"));
    m_drawn.append(QList<DrawnWord>());
}

void TestOcrPdf::wordsLieOverTheirPictures()
{
    QString name = m_dir.filePath(QStringLiteral("text"));
    saveDocument(name, FileType::PDF, m_pages);
    QVERIFY(toolSucceeds("qpdf", {"--check", name}));

    const QList<QList<PdfWord>> pages = wordsOf(name);
    QCOMPARE(pages.size(), m_pages.pageCount());
    QVERIFY(pages.at(2).isEmpty());
    QVERIFY(pages.at(3).isEmpty());
    for (int p = 0; p < 2; ++p) {
        // Line by line, left to right.
        QList<PdfWord> sorted = pages.at(p);
        std::sort(sorted.begin(), sorted.end(), [](const PdfWord &a, const PdfWord &b) {
            const int lineA = int(a.box.center().y()) / 20;
            const int lineB = int(b.box.center().y()) / 20;
            return lineA != lineB ? lineA < lineB : a.box.left() < b.box.left();
        });
        QString all;
        for (const PdfWord &w : sorted)
            all += w.text;
        // One point per pixel: the drawn boxes are the boxes on the PDF page.
        for (const DrawnWord &drawn : m_drawn.at(p)) {
            QVERIFY2(all.contains(drawn.text), qPrintable(drawn.text + QStringLiteral(" not in ") + all));
            if (drawn.text.front().unicode() > 0x7f)
                continue; // Chinese words may come as single characters
            const auto it = std::find_if(pages.at(p).begin(), pages.at(p).end(),
                                         [&](const PdfWord &w) { return w.text == drawn.text; });
            QVERIFY2(it != pages.at(p).end(), qPrintable(drawn.text));
            const QRectF box = it->box;
            const QRectF want(drawn.box);
            // The engine's renderer stretches a word and the blank after it over the word's
            // box, so the letters end short of the drawn word's right edge by one blank's share.
            QVERIFY2(std::abs(box.left() - want.left()) <= 4 && box.right() <= want.right() + 4 &&
                         box.right() >= want.left() + want.width() * 0.7 &&
                         std::abs(box.center().y() - want.center().y()) <= want.height() / 2 &&
                         box.height() <= want.height() * 2,
                     qPrintable(QStringLiteral("%1 at %2,%3 %4x%5, drawn at %6,%7 %8x%9")
                                    .arg(drawn.text)
                                    .arg(box.x())
                                    .arg(box.y())
                                    .arg(box.width())
                                    .arg(box.height())
                                    .arg(want.x())
                                    .arg(want.y())
                                    .arg(want.width())
                                    .arg(want.height())));
        }
    }

    // In the order the text is written (the engine's reading order), line by line.
    QStringList want;
    for (const QStringList &line : sampleLines())
        want.append(withoutSpaces(line.join(QString())));
    for (int p = 1; p <= 2; ++p) {
        const ToolResult raw =
            runTool("pdftotext", {"-raw", "-f", QString::number(p), "-l", QString::number(p), name, "-"});
        QStringList got = QString::fromUtf8(raw.out).split(QLatin1Char('\n'));
        for (QString &line : got)
            line = withoutSpaces(line);
        got.removeAll(QString());
        QCOMPARE(got, want);
    }
}

void TestOcrPdf::onlyTheTextIsAdded()
{
    QString withText = m_dir.filePath(QStringLiteral("with"));
    saveDocument(withText, FileType::PDF, m_pages);
    TextWriterPages plainPages;
    plainPages.pages = m_pages.pages;
    QString without = m_dir.filePath(QStringLiteral("without"));
    saveDocument(without, FileType::PDF, plainPages);

    const QList<QByteArray> a = imageStreams(withText);
    const QList<QByteArray> b = imageStreams(without);
    QCOMPARE(a.size(), m_pages.pageCount());
    QCOMPARE(b.size(), a.size());
    for (int i = 0; i < a.size(); ++i)
        QVERIFY2(a[i] == b[i], qPrintable(QStringLiteral("image %1 differs").arg(i + 1)));
    const ToolResult infoA = runTool("pdfinfo", {"-f", "1", "-l", "99", withText});
    const ToolResult infoB = runTool("pdfinfo", {"-f", "1", "-l", "99", without});
    auto sizes = [](const QByteArray &out) {
        QStringList rows = QString::fromUtf8(out).split(QLatin1Char('\n'));
        rows.removeIf([](const QString &r) { return !r.startsWith(QStringLiteral("Page ")); });
        return rows;
    };
    QCOMPARE(sizes(infoA.out).size(), 2 * m_pages.pageCount()); // size and rotation of each
    QCOMPARE(sizes(infoA.out), sizes(infoB.out));
    QVERIFY(wordsOf(without).at(0).isEmpty());
}

QTEST_MAIN(TestOcrPdf)
#include "test_ocr_pdf.moc"

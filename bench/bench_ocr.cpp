// Text recognition measured against the tesseract command-line program in the same run:
//  - throughput: A4 300-dpi pages read in the background with the workers the machine
//    allows, against `tesseract` with OMP_THREAD_LIMIT=1 reading the same page images
//    one after the other with the same languages;
//  - the event loop's longest stall while recognition runs (the window's thread);
//  - peak memory during recognition above the same document without it;
//  - a PDF save of a fully recognised document against the same save without text;
//  - accuracy: the characters pdftotext extracts from our PDF against those of
//    `tesseract`'s own text output, on rendered pages with known text.
// Usage: bench_ocr [pages]   (default 6)
#include "core/document/PageList.h"
#include "core/document/PageListDocument.h"
#include "core/ocr/TextRecognition.h"
#include "core/ocr/TextRecognizer.h"
#include "core/output/DocumentWriter.h"
#include "core/store/PageStore.h"
#include "support/EventWait.h"
#include "support/TextPages.h"
#include "support/WriterPages.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

using namespace dz;
using namespace dz::test;

namespace
{

const QList<QStringList> &contractLines()
{
    static const QList<QStringList> lines = [] {
        const QStringList text{
            QStringLiteral("合同编号 HT-2024-0815 签订日期 2024年3月15日"),
            QStringLiteral("甲方：北京数字档案有限公司 Party A: Beijing Digital Archive Co."),
            QStringLiteral("乙方：上海扫描技术服务中心 Party B: Shanghai Scanning Services"),
            QStringLiteral("付款金额 人民币 128,500.00 元 Amount: CNY 128,500.00"),
            QStringLiteral("本合同一式两份，双方各执一份，具有同等法律效力。"),
            QStringLiteral("This contract is made in duplicate, each party holds one copy."),
            QStringLiteral("发票号码 INV-7731 请于三十日内付款 Please pay within 30 days."),
        };
        QList<QStringList> out;
        for (const QString &line : text)
            out.append(line.split(QLatin1Char(' ')));
        return out;
    }();
    return lines;
}

QString truthOf(const QList<QStringList> &lines)
{
    QString all;
    for (const QStringList &line : lines)
        all += line.join(QString());
    return all;
}

// Levenshtein distance over characters.
int distance(const QString &a, const QString &b)
{
    std::vector<int> prev(size_t(b.size()) + 1), cur(size_t(b.size()) + 1);
    for (int j = 0; j <= b.size(); ++j)
        prev[size_t(j)] = j;
    for (int i = 1; i <= a.size(); ++i) {
        cur[0] = i;
        for (int j = 1; j <= b.size(); ++j) {
            const int sub = prev[size_t(j - 1)] + (a[i - 1] == b[j - 1] ? 0 : 1);
            cur[size_t(j)] = std::min({sub, prev[size_t(j)] + 1, cur[size_t(j - 1)] + 1});
        }
        std::swap(prev, cur);
    }
    return prev[size_t(b.size())];
}

double cer(const QString &truth, const QString &got)
{
    return 100.0 * distance(withoutSpaces(got), withoutSpaces(truth)) / withoutSpaces(truth).size();
}

QByteArray run(const QString &program, const QStringList &args, const QStringList &env = {})
{
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const QString &kv : env)
        e.insert(kv.section(QLatin1Char('='), 0, 0), kv.section(QLatin1Char('='), 1));
    p.setProcessEnvironment(e);
    p.start(program, args);
    p.waitForFinished(-1);
    return p.readAllStandardOutput();
}

long statusKb(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').first().toLong();
    }
    return 0;
}

void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

QImage a4Page(int seed)
{
    QList<QStringList> lines;
    for (int k = 0; k < 4; ++k) // about the height of an A4 page
        lines += contractLines();
    lines.first().append(QString::number(seed));
    return renderTextPage(lines, 300, 11, QImage::Format_Grayscale8, nullptr, 8.27);
}

void throughputAndMemory(int pages, const QString &tmp)
{
    std::printf("== throughput: %d A4 pages at 300 dpi, chi_sim+eng ==\n", pages);
    std::vector<QImage> images;
    for (int i = 0; i < pages; ++i) {
        images.push_back(a4Page(i));
        images.back().save(QDir(tmp).filePath(QStringLiteral("page%1.png").arg(i)));
    }
    std::printf("page size %d x %d\n", images[0].width(), images[0].height());

    // The command, one page after the other, one thread each. Our workers run below normal
    // priority (batch threads at nice 2): on a machine busy with other work,
    // DZ_OCR_CLI_NICE=2 runs the command at that nice value too.
    const QString cliNice = qEnvironmentVariable("DZ_OCR_CLI_NICE", QStringLiteral("0"));
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < pages; ++i)
        run(QStringLiteral("nice"),
            {QStringLiteral("-n"), cliNice, QStringLiteral("tesseract"),
             QDir(tmp).filePath(QStringLiteral("page%1.png").arg(i)), QStringLiteral("-"),
             QStringLiteral("-l"), QStringLiteral("chi_sim+eng")},
            {QStringLiteral("OMP_THREAD_LIMIT=1")});
    const double cli = clock.elapsed() / 1000.0;

    // One engine on this thread at normal priority: the models' loading and one page.
    clock.restart();
    {
        TextRecognizer engine(TextRecognizer::defaultLanguages());
        const double load = clock.elapsed() / 1000.0;
        clock.restart();
        engine.recognize(images[0], 300, 300);
        std::printf("one engine, this thread: loading %.2f s, first page %.2f s\n", load,
                    clock.elapsed() / 1000.0);
    }

    // The engine's own ceiling: two engines on two plain threads taking the pages in turn,
    // with nothing of ours around them (no page store, no scheduling, no text layer kept).
    clock.restart();
    {
        std::atomic<int> next{0};
        const auto work = [&] {
            TextRecognizer engine(TextRecognizer::defaultLanguages());
            for (int i = next++; i < pages; i = next++)
                engine.recognize(images[size_t(i)], 300, 300);
        };
        std::thread other(work);
        work();
        other.join();
    }
    const double bare = clock.elapsed() / 1000.0;

    PageStore store(QDir(tmp).filePath(QStringLiteral("store")));
    PageList list(store);
    for (const QImage &img : images)
        list.insertPrepared(list.count(), preparePage(store, img));
    store.waitIdle();
    const long baseRss = statusKb("VmRSS:");
    resetPeak();
    QCoreApplication::processEvents();

    TextRecognition ocr(list);
    // The event loop's longest gap while the workers read, and for three seconds before
    // (what the machine's other work causes).
    qint64 worstGap = 0;
    QElapsedTimer gap;
    gap.start();
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] { worstGap = std::max(worstGap, gap.restart()); });
    ticker.start();
    for (clock.restart(); clock.elapsed() < 3000;)
        dz::bench::runEventsFor(10);
    const qint64 idleGap = worstGap;
    worstGap = 0;
    gap.restart();
    clock.restart();
    ocr.setEnabled(true);
    while (!ocr.isComplete())
        dz::bench::runEventsFor(10);
    const double ours = clock.elapsed() / 1000.0;
    ticker.stop();
    const long peak = statusKb("VmHWM:");
    std::printf("tesseract command (OMP_THREAD_LIMIT=1, nice %s), page after page: %.2f s, %.2f s a page\n",
                qPrintable(cliNice), cli, cli / pages);
    std::printf("ours, %d workers: %.2f s, %.2f s a page; ratio %.2f (target <= 0.40)\n", ocr.workerCount(),
                ours, ours / pages, ours / cli);
    std::printf("two bare engines on two threads: %.2f s, %.2f s a page; ratio %.2f\n", bare, bare / pages,
                bare / cli);
    std::printf("longest event-loop gap during recognition: %lld ms (target <= 16); before it: %lld ms\n",
                static_cast<long long>(worstGap), static_cast<long long>(idleGap));
    std::printf("peak memory during recognition: +%ld MB above the document without it (target <= 300)\n",
                (peak - baseRss) / 1024);

    // A save of the recognised document with and without its text.
    double with = 0, without = 0;
    for (int round = 0; round < 3; ++round) {
        for (bool text : {false, true}) {
            PageListDocument document(list);
            document.includeText(text);
            QString name = QDir(tmp).filePath(text ? QStringLiteral("with") : QStringLiteral("without"));
            clock.restart();
            saveDocument(name, FileType::PDF, document);
            (text ? with : without) += clock.elapsed();
        }
    }
    std::printf("PDF save of the recognised document: %.0f ms with text, %.0f ms without; ratio %.2f "
                "(target <= 1.10)\n",
                with / 3, without / 3, with / without);
    ocr.setEnabled(false);
}

struct Case {
    const char *name;
    int dpi;
    double points;
    QImage::Format format;
    bool jpeg;
    double turn;
};

void accuracy(const QString &tmp)
{
    std::printf("\n== accuracy: character error rate (%%), ours (pdftotext of our PDF) and the tesseract "
                "command's text ==\n");
    std::printf("| page | ours | tesseract | difference |\n|---|---|---|---|\n");
    const Case cases[] = {
        {"300 dpi, 12 pt, grey", 300, 12, QImage::Format_Grayscale8, false, 0},
        {"300 dpi, 10 pt, 1-bit", 300, 10, QImage::Format_Mono, false, 0},
        {"300 dpi, 14 pt, JPEG colour", 300, 14, QImage::Format_RGB32, true, 0},
        {"300 dpi, 10 pt, JPEG colour", 300, 10, QImage::Format_RGB32, true, 0},
        {"200 dpi, 12 pt, 1-bit", 200, 12, QImage::Format_Mono, false, 0},
        {"200 dpi, 10 pt, JPEG colour", 200, 10, QImage::Format_RGB32, true, 0},
        {"200 dpi, 14 pt, grey", 200, 14, QImage::Format_Grayscale8, false, 0},
        {"300 dpi, 12 pt, 1-bit, turned 1°", 300, 12, QImage::Format_Mono, false, 1},
        {"300 dpi, 12 pt, JPEG colour, turned 1°", 300, 12, QImage::Format_RGB32, true, 1},
    };
    TextRecognizer engine(TextRecognizer::defaultLanguages());
    const QString truth = truthOf(contractLines());
    double sumOurs = 0, sumCli = 0;
    int n = 0;
    for (const Case &c : cases) {
        QImage page = renderTextPage(contractLines(), c.dpi, c.points, c.format, nullptr, 8.27, c.turn);
        const QString file = QDir(tmp).filePath(
            QStringLiteral("acc%1.%2").arg(n).arg(c.jpeg ? QStringLiteral("jpg") : QStringLiteral("png")));
        page.save(file, nullptr, c.jpeg ? 75 : -1);
        page = QImage(file); // what both read: the JPEG with its losses
        if (c.format == QImage::Format_Mono)
            page = page.convertToFormat(QImage::Format_Mono);
        else if (!c.jpeg)
            page = page.convertToFormat(QImage::Format_Grayscale8);
        else
            page = page.convertToFormat(QImage::Format_RGB888);

        WriterPages pages;
        IOParams params;
        params.SamplesPerPixel = c.jpeg ? 3 : 1;
        params.DpiX = params.DpiY = c.dpi;
        pages.add(page, params);
        struct WithText : WriterPages {
            QByteArray text;
            QByteArray pageTextPdf(int) const override { return text; }
        } withText;
        withText.pages = pages.pages;
        withText.text = engine.recognize(page, c.dpi, c.dpi).textPdf;
        QString pdf = QDir(tmp).filePath(QStringLiteral("acc%1").arg(n));
        saveDocument(pdf, FileType::PDF, withText);
        const QString ours = QString::fromUtf8(
            run(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), pdf, QStringLiteral("-")}));
        const QString cli =
            QString::fromUtf8(run(QStringLiteral("tesseract"),
                                  {file, QStringLiteral("-"), QStringLiteral("--dpi"), QString::number(c.dpi),
                                   QStringLiteral("-l"), QStringLiteral("chi_sim+eng")},
                                  {QStringLiteral("OMP_THREAD_LIMIT=1")}));
        const double a = cer(truth, ours);
        const double b = cer(truth, cli);
        sumOurs += a;
        sumCli += b;
        std::printf("| %s | %.1f | %.1f | %+.1f |\n", c.name, a, b, a - b);
        std::fflush(stdout);
        ++n;
    }
    std::printf("| mean | %.1f | %.1f | %+.1f |\n", sumOurs / n, sumCli / n, (sumOurs - sumCli) / n);
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const int pages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 6;
    QTemporaryDir tmp;
    const bool onlyAccuracy = qEnvironmentVariableIsSet("DZ_OCR_ACCURACY_ONLY");
    if (!onlyAccuracy)
        throughputAndMemory(pages, tmp.path());
    if (!qEnvironmentVariableIsSet("DZ_OCR_SPEED_ONLY"))
        accuracy(tmp.path());
    return 0;
}

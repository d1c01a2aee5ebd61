// The document writer's contract with its callers: the file name, the page parameters,
// progress, and what a failed write leaves behind.
#include "core/common/Error.h"
#include "core/output/DocumentWriter.h"
#include "core/page/PageImage.h"
#include "support/WriterPages.h"

#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <functional>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

using namespace dz;
using namespace dz::test;

class TestDocumentWriter : public QObject
{
    Q_OBJECT
  private slots:
    void fileNameTakesExtension_data();
    void fileNameTakesExtension();
    void pageFollowsRecordedDepth_data();
    void pageFollowsRecordedDepth();
    void existingFileReplaced_data();
    void existingFileReplaced();
    void targetFileKindsAndModes_data();
    void targetFileKindsAndModes();
    void longNames_data();
    void longNames();
    void leftoversOfKilledSaves();
    void failureKeepsEarlierFile_data();
    void failureKeepsEarlierFile();
    void progressPerPageOnCallingThread_data();
    void progressPerPageOnCallingThread();
    void unknownFileType();
    void onePixelPages_data();
    void onePixelPages();
};

namespace
{

QByteArray readAll(const QString &fileName)
{
    QFile f(fileName);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &fileName, const QByteArray &data)
{
    QFile f(fileName);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

QString tiffinfoOf(const QString &fileName)
{
    return QString::fromUtf8(runTool("tiffinfo", {fileName}).out);
}

// "<compression scheme> <samples>x<bits>" of the first page of a TIFF file.
QString tiffCodingOf(const QString &fileName)
{
    const QString info = tiffinfoOf(fileName);
    const auto field = [&](const char *name) {
        return QRegularExpression(QString("%1: ([^\\n]+)").arg(name)).match(info).captured(1).trimmed();
    };
    return QString("%1 %2x%3").arg(field("Compression Scheme"), field("Samples/Pixel"), field("Bits/Sample"));
}

int modeOf(const QString &fileName)
{
    struct stat st = {};
    return ::stat(QFile::encodeName(fileName).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

void addSomePages(WriterPages &pages, int n)
{
    for (int i = 0; i < n; ++i) {
        if (i % 2)
            pages.add(monoFixture(120, 90, i), paramsWithSamples(1));
        else
            pages.add(colourFixture(100, 80, i), paramsWithSamples(3));
    }
}

} // namespace

void TestDocumentWriter::fileNameTakesExtension_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("sibling"); // an existing file that must stay as it was
    QTest::newRow("no extension, pdf") << "scan" << 2 << "scan.pdf"
                                       << "";
    QTest::newRow("tif name, pdf type") << "scan.tif" << 2 << "scan.pdf"
                                        << "scan.tif";
    QTest::newRow("pdf name, tif type") << "report.pdf" << 1 << "report.tif"
                                        << "report.pdf";
    QTest::newRow("dot in folder") << "a.b/doc" << 1 << "a.b/doc.tif"
                                   << "";
}

void TestDocumentWriter::fileNameTakesExtension()
{
    QFETCH(QString, given);
    QFETCH(int, type);
    QFETCH(QString, written);
    QFETCH(QString, sibling);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("a.b"));
    if (!sibling.isEmpty())
        writeFile(dir.filePath(sibling), "earlier");
    WriterPages pages;
    addSomePages(pages, 2);
    QString name = dir.filePath(given);
    saveDocument(name, FileType(type), pages);
    QCOMPARE(name, dir.filePath(written));
    const QByteArray head = readAll(name).left(4);
    QVERIFY(type == 2 ? head == "%PDF" : head == QByteArray("II*\0", 4));
    if (!sibling.isEmpty())
        QCOMPARE(readAll(dir.filePath(sibling)), QByteArray("earlier"));
}

void TestDocumentWriter::pageFollowsRecordedDepth_data()
{
    // Codings are "<scheme> <samples>x<bits>"; the PDF image as pdfimages -list shows it.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("samples");
    QTest::addColumn<QString>("firstTiff");
    QTest::addColumn<QString>("pdfImage"); // a regular expression
    QTest::addColumn<PdfCompression>("pdfCompression");
    QTest::addColumn<QString>("recorded");
    QTest::addColumn<QString>("laterTiff");
    // A scanned b/w page whose parameters still say 3 samples: JPEG RGB in TIFF, G3 in
    // PDF, and after the PDF recorded 1 sample, 1-bit LZW in TIFF.
    QTest::newRow("black-and-white scanned page")
        << "mono" << 3 << "JPEG 3x8"
        << "gray\\s+1\\s+1\\s+ccitt" << PdfCompression::G3Fax2D << "1x1"
        << "LZW 1x1";
    // A grey page coded as JPEG in the PDF stays JPEG in a later TIFF.
    QTest::newRow("grey scanned page") << "grey" << 3 << "JPEG 1x8"
                                       << "gray\\s+1\\s+8\\s+jpeg" << PdfCompression::JPEG << "3x8"
                                       << "JPEG 1x8";
    QTest::newRow("grey page read from a file") << "grey" << 1 << "LZW 1x8"
                                                << "gray\\s+1\\s+8\\s+image" << PdfCompression::LZW << "1x8"
                                                << "LZW 1x8";
}

void TestDocumentWriter::pageFollowsRecordedDepth()
{
    QFETCH(QString, kind);
    QFETCH(int, samples);
    QFETCH(QString, firstTiff);
    QFETCH(QString, pdfImage);
    QFETCH(PdfCompression, pdfCompression);
    QFETCH(QString, recorded);
    QFETCH(QString, laterTiff);
    QTemporaryDir dir;
    WriterPages pages;
    IOParams params = paramsWithSamples(samples);
    params.BitsPerSample = 8;
    pages.add(kind == "mono" ? monoFixture(400, 300) : greyFixture(400, 300), params);
    const IOParams &now = pages.pages[0].params;

    QString name = dir.filePath("page");
    saveDocument(name, FileType::TIFF, pages);
    QCOMPARE(tiffCodingOf(name), firstTiff);

    saveDocument(name, FileType::PDF, pages);
    QCOMPARE(name, dir.filePath("page.pdf"));
    const QString list = QString::fromUtf8(runTool("pdfimages", {"-list", name}).out);
    QVERIFY2(list.contains(QRegularExpression(pdfImage)), qPrintable(list));
    QCOMPARE(now.PDF_Compression, pdfCompression);
    QCOMPARE(QString("%1x%2").arg(now.SamplesPerPixel).arg(now.BitsPerSample), recorded);

    saveDocument(name, FileType::TIFF, pages);
    QCOMPARE(tiffCodingOf(name), laterTiff);
}

void TestDocumentWriter::existingFileReplaced_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("tif") << 1;
    QTest::newRow("pdf") << 2;
}

void TestDocumentWriter::existingFileReplaced()
{
    QFETCH(int, type);
    QTemporaryDir dir;
    const QString target = dir.filePath(type == 1 ? "doc.tif" : "doc.pdf");
    writeFile(target, QByteArray(100000, 'x'));
    WriterPages pages;
    addSomePages(pages, 3);
    QString name = target;
    saveDocument(name, FileType(type), pages);
    QCOMPARE(entriesOf(dir.path()), QStringList{QFileInfo(target).fileName()});
    if (type == 1) {
        QVERIFY(tiffinfoOf(target).count("=== TIFF directory") == 3);
    } else {
        QCOMPARE(runTool("qpdf", {"--check", target}).exitCode, 0);
    }
}

// What the replaced or created file looks like afterwards: a read-only file is refused
// and kept, a link keeps pointing to the file that now holds the document, a new file
// follows the umask and a replaced one keeps its mode.
void TestDocumentWriter::targetFileKindsAndModes_data()
{
    QTest::addColumn<QString>("existing"); // what docs/doc.pdf is before the write
    QTest::addColumn<int>("umask");
    QTest::addColumn<int>("mode");      // of the file holding the document afterwards
    QTest::addColumn<QString>("error"); // a regular expression; empty: the write succeeds
    QTest::newRow("read-only file") << "read-only" << 022 << 0444
                                    << "^无法替换文件“.*/docs/doc\\.pdf”：文件是只读的$";
    QTest::newRow("file with mode 0600") << "mode 0600" << 022 << 0600 << "";
    QTest::newRow("link to a file elsewhere") << "link" << 022 << 0640 << "";
    QTest::newRow("link to a missing file") << "dangling link" << 027 << 0640 << "";
    QTest::newRow("new file, umask 022") << "none" << 022 << 0644 << "";
    QTest::newRow("new file, umask 077") << "none" << 077 << 0600 << "";
    QTest::newRow("new file, umask 002") << "none" << 002 << 0664 << "";
}

void TestDocumentWriter::targetFileKindsAndModes()
{
    QFETCH(QString, existing);
    QFETCH(int, umask);
    QFETCH(int, mode);
    QFETCH(QString, error);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("docs") && QDir(dir.path()).mkpath("real"));
    const QString target = dir.filePath("docs/doc.pdf");
    const QString linked = dir.filePath("real/stored.pdf");
    const bool isLink = existing.contains("link");
    const QString holder = isLink ? linked : target;
    const QByteArray earlier("an earlier document");
    if (existing == "read-only" || existing == "mode 0600" || existing == "link") {
        writeFile(holder, earlier);
        QVERIFY(::chmod(QFile::encodeName(holder).constData(), mode_t(mode)) == 0);
    }
    if (isLink)
        QVERIFY(::symlink("../real/stored.pdf", QFile::encodeName(target).constData()) == 0);

    WriterPages pages;
    addSomePages(pages, 2);
    const mode_t previousMask = ::umask(mode_t(umask));
    const auto restoreMask = qScopeGuard([previousMask] { ::umask(previousMask); });
    QString name = target;
    QString thrown;
    // The file being written has its final mode from the start: others never see the new
    // contents of a file they may not read.
    QSet<int> modesWhileWriting;
    const QString holderFolder = QFileInfo(holder).absolutePath();
    const auto progress = [&](int) {
        for (const QString &entry : entriesOf(holderFolder))
            if (entry != QFileInfo(holder).fileName())
                modesWhileWriting.insert(modeOf(holderFolder + '/' + entry));
    };
    try {
        saveDocument(name, FileType::PDF, pages, progress);
    } catch (const Error &e) {
        thrown = e.message();
    }
    if (error.isEmpty()) {
        QVERIFY2(thrown.isEmpty(), qPrintable(thrown));
        QVERIFY(readAll(holder).startsWith("%PDF-"));
        QCOMPARE(modesWhileWriting, QSet<int>{mode});
    } else {
        QVERIFY2(QRegularExpression(error).match(thrown).hasMatch(), qPrintable(thrown));
        QCOMPARE(readAll(holder), earlier);
    }
    QCOMPARE(modeOf(holder), mode);
    if (isLink) {
        QVERIFY(QFileInfo(target).isSymLink());
        QCOMPARE(QFile::symLinkTarget(target), linked);
        QCOMPARE(entriesOf(dir.filePath("real")), QStringList{"stored.pdf"});
    }
    QCOMPARE(entriesOf(dir.filePath("docs")), QStringList{"doc.pdf"});
}

// The file being written takes no more room in a folder entry than the target does: a
// name the folder takes can be written, one it refuses is refused as before.
void TestDocumentWriter::longNames_data()
{
    QTest::addColumn<int>("length"); // bytes of the target's name, ".pdf" included
    QTest::addColumn<bool>("written");
    QTest::newRow("248 bytes") << 248 << true;
    QTest::newRow("255 bytes, the longest name") << 255 << true;
    QTest::newRow("256 bytes") << 256 << false;
}

void TestDocumentWriter::longNames()
{
    QFETCH(int, length);
    QFETCH(bool, written);
    QTemporaryDir dir;
    WriterPages pages;
    addSomePages(pages, 2);
    // Two-byte characters, so that a name cut in the middle of one would show.
    const QString stem = QString(length / 2 - 2, QChar(0xE9)) + QString(length % 2, 'x');
    QString name = dir.filePath(stem + ".pdf");
    QCOMPARE(QFile::encodeName(QFileInfo(name).fileName()).size(), length);
    QString thrown;
    try {
        saveDocument(name, FileType::PDF, pages);
    } catch (const Error &e) {
        thrown = e.message();
    }
    if (written) {
        QVERIFY2(thrown.isEmpty(), qPrintable(thrown));
        QCOMPARE(entriesOf(dir.path()), QStringList{QFileInfo(name).fileName()});
        QCOMPARE(runTool("qpdf", {"--check", name}).exitCode, 0);
    } else {
        QVERIFY2(thrown.startsWith("无法创建文件"), qPrintable(thrown));
        QVERIFY(entriesOf(dir.path()).isEmpty());
    }
}

namespace
{

// Runs a save of `pages` to `name` in a child process; `during` runs in the child at the
// save's first progress report. Returns the child's id.
pid_t saveInChild(const QString &name, WriterPages &pages, const std::function<void()> &during)
{
    const pid_t child = ::fork();
    if (child != 0)
        return child;
    bool reported = false;
    QString target = name;
    try {
        saveDocument(target, FileType::PDF, pages, [&](int) {
            if (!std::exchange(reported, true))
                during();
        });
    } catch (...) {
        ::_exit(1);
    }
    ::_exit(0);
}

bool waitReadable(int fd, int ms)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) == 1;
}

} // namespace

// A save killed while it writes leaves its file behind; the next save to that folder
// removes it, but never the file of a save still running in another process.
void TestDocumentWriter::leftoversOfKilledSaves()
{
    QTemporaryDir dir;
    WriterPages pages;
    addSomePages(pages, 6);

    const pid_t killed = saveInChild(dir.filePath("killed.pdf"), pages, [] { ::raise(SIGKILL); });
    QVERIFY(killed > 0);
    int status = 0;
    QCOMPARE(::waitpid(killed, &status, 0), killed);
    QVERIFY(WIFSIGNALED(status));
    const QStringList left = entriesOf(dir.path()); // what the killed save left
    QCOMPARE(left.size(), 1);

    int paused[2];
    int resume[2];
    QVERIFY(::pipe(paused) == 0 && ::pipe(resume) == 0);
    const pid_t running = saveInChild(dir.filePath("running.pdf"), pages, [&] {
        char c = 1;
        if (::write(paused[1], &c, 1) != 1 || ::read(resume[0], &c, 1) != 1)
            ::_exit(2);
    });
    QVERIFY(running > 0);
    bool reaped = false;
    const auto release = qScopeGuard([&] {
        if (!reaped) {
            ::kill(running, SIGKILL);
            ::waitpid(running, &status, 0);
        }
        for (int fd : {paused[0], paused[1], resume[0], resume[1]})
            ::close(fd);
    });
    QVERIFY(waitReadable(paused[0], 30000));
    // The running save removed the leftover and holds a file of its own.
    const QStringList whileRunning = entriesOf(dir.path());
    QCOMPARE(whileRunning.size(), 1);
    QVERIFY(!whileRunning.contains(left[0]));

    QString name = dir.filePath("next.pdf");
    saveDocument(name, FileType::PDF, pages);
    const QStringList afterNext = entriesOf(dir.path());
    QCOMPARE(afterNext.size(), 2);
    QVERIFY(afterNext.contains("next.pdf"));

    char c = 1;
    QCOMPARE(::write(resume[1], &c, 1), ssize_t(1));
    QCOMPARE(::waitpid(running, &status, 0), running);
    reaped = true;
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    QCOMPARE(entriesOf(dir.path()), (QStringList{"next.pdf", "running.pdf"}));
    QCOMPARE(runTool("qpdf", {"--check", dir.filePath("running.pdf")}).exitCode, 0);
}

void TestDocumentWriter::failureKeepsEarlierFile_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("message"); // a regular expression
    for (int type : {1, 2}) {
        const QString ext = type == 1 ? "tif" : "pdf";
        QTest::addRow("%s page source fails", qPrintable(ext)) << type << "page"
                                                               << "^页面读取失败$";
        QTest::addRow("%s cancelled", qPrintable(ext)) << type << "cancel"
                                                       << "^保存已取消$";
        QTest::addRow("%s no pages", qPrintable(ext)) << type << "empty"
                                                      << "^不能保存一个空白图像$";
        QTest::addRow("%s missing folder", qPrintable(ext))
            << type << "folder" << QString("^无法创建文件“.*/missing/doc\\.%1”：").arg(ext);
    }
}

void TestDocumentWriter::failureKeepsEarlierFile()
{
    QFETCH(int, type);
    QFETCH(QString, failure);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString target = dir.filePath(type == 1 ? "doc.tif" : "doc.pdf");
    const QByteArray earlier("an earlier document");
    writeFile(target, earlier);

    WriterPages pages;
    addSomePages(pages, failure == "empty" ? 0 : 5);
    CancelFlag cancel;
    ProgressFn progress;
    QString name = failure == "folder" ? dir.filePath("missing/doc") : dir.filePath("doc");
    if (failure == "page")
        pages.failAt = 2;
    if (failure == "cancel")
        progress = [&](int percent) {
            if (percent >= 20)
                cancel.cancel();
        };
    QString thrown;
    try {
        saveDocument(name, FileType(type), pages, progress, &cancel);
    } catch (const Error &e) {
        thrown = e.message();
    }
    QVERIFY2(QRegularExpression(message).match(thrown).hasMatch(), qPrintable(thrown));
    // The name took the extension all the same; the earlier file is as it was and no
    // temporary file is left beside it.
    QVERIFY(name.endsWith(type == 1 ? ".tif" : ".pdf"));
    QCOMPARE(readAll(target), earlier);
    QCOMPARE(entriesOf(dir.path()), QStringList{QFileInfo(target).fileName()});
}

void TestDocumentWriter::progressPerPageOnCallingThread_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("tif") << 1;
    QTest::newRow("pdf") << 2;
}

void TestDocumentWriter::progressPerPageOnCallingThread()
{
    QFETCH(int, type);
    QTemporaryDir dir;
    const int n = 12;
    WriterPages pages;
    addSomePages(pages, n);
    QList<int> seen;
    int furthestRead = 0;
    bool onCaller = true;
    QThread *caller = QThread::currentThread();
    QString name = dir.filePath("doc");
    saveDocument(name, FileType(type), pages, [&](int percent) {
        seen.append(percent);
        onCaller = onCaller && QThread::currentThread() == caller;
        // Pages are read only a few ahead of the one stored.
        furthestRead = std::max(furthestRead, pages.imageReads.load() - int(seen.size()));
    });
    QList<int> expected;
    for (int i = 0; i < n; ++i)
        expected.append(i * 100 / n);
    QCOMPARE(seen, expected);
    QVERIFY(onCaller);
    QVERIFY2(furthestRead <= 3, qPrintable(QString::number(furthestRead)));
    QCOMPARE(pages.imageReads.load(), n);
}

void TestDocumentWriter::unknownFileType()
{
    QTemporaryDir dir;
    WriterPages pages;
    addSomePages(pages, 1);
    QString name = dir.filePath("doc.png");
    QVERIFY_THROWS_EXCEPTION(Error, saveDocument(name, FileType::Other, pages));
    QCOMPARE(name, dir.filePath("doc.png"));
    QVERIFY(entriesOf(dir.path()).isEmpty());
}

void TestDocumentWriter::onePixelPages_data()
{
    existingFileReplaced_data();
}

void TestDocumentWriter::onePixelPages()
{
    // Blank placeholder pages are 1 x 1; every coder must take them.
    QFETCH(int, type);
    QTemporaryDir dir;
    WriterPages pages;
    QImage rgb(1, 1, QImage::Format_RGB888);
    rgb.fill(Qt::red);
    QImage grey(1, 1, QImage::Format_Grayscale8);
    grey.fill(0x80);
    for (int samples : {1, 3}) {
        pages.add(rgb, paramsWithSamples(samples));
        pages.add(grey, paramsWithSamples(samples));
        pages.add(makeMonoImage(1, 1), paramsWithSamples(samples));
    }
    QString name = dir.filePath("tiny");
    saveDocument(name, FileType(type), pages);
    if (type == 1) {
        const ToolResult info = runTool("tiffinfo", {name});
        QCOMPARE(info.exitCode, 0);
        QVERIFY2(info.err.isEmpty(), info.err.constData());
        QCOMPARE(QString::fromUtf8(info.out).count("=== TIFF directory"), 6);
    } else {
        QCOMPARE(runTool("qpdf", {"--check", name}).exitCode, 0);
        QCOMPARE(runTool("mutool", {"draw", "-q", "-o", dir.filePath("p%d.png"), name}).exitCode, 0);
    }
}

QTEST_GUILESS_MAIN(TestDocumentWriter)
#include "test_documentwriter.moc"

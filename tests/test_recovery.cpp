// Documents that outlive their program: a document left by a killed program is found,
// restored in order with its captions, parameters, current page and exact pixels, and
// survives a second crash in its new folder; a folder a running program holds is never
// offered, and never to two finders; discarding deletes; closing keeps or deletes.
//
// The killed program is this test binary started again as a child process
// (RECOVERY_CHILD_ROOT set), which builds a document and waits to be killed.
#include "core/document/DocumentLoader.h"
#include "core/document/PageList.h"
#include "core/document/PageStore.h"
#include "core/document/Recovery.h"
#include "core/readers/TiffReader.h"
#include "support/TiffPages.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <tiffio.h>

#include <cstdio>
#include <thread>

using namespace dz;
using namespace dz::test;

namespace
{

const DocumentOrigin kOrigin{QStringLiteral("D-4711"), QStringLiteral("http://docs.example:8080/dms")};

// The document the child builds: the pages of `tiff`, a scanned colour page and a 1-bit
// page with the captions a load and a scan give, page 1 current; then, after the manifest
// was written, one more page that only its file tells of.
QImage scannedColour()
{
    return testColourPage(210, 297, 7);
}
QImage scannedMono()
{
    return testMonoPage(170, 220, 8);
}
QImage lastPage()
{
    return testColourPage(90, 60, 9);
}

QString infoCaption(QSize size)
{
    return QStringLiteral("%1 x %2").arg(size.width()).arg(size.height());
}

void writeSourceTiff(const QString &path)
{
    TiffPageLayout jpeg;
    jpeg.image = testColourPage(160, 120, 1);
    jpeg.compression = COMPRESSION_JPEG;
    jpeg.rowsPerStrip = 16;
    TiffPageLayout g4;
    g4.image = testMonoPage(300, 200, 2);
    g4.compression = COMPRESSION_CCITTFAX4;
    TiffPageLayout lzw;
    lzw.image = testGreyPage(80, 60, 3);
    lzw.compression = COMPRESSION_LZW;
    QVERIFY(writeTiffPages(path, {jpeg, g4, lzw}));
}

int runChild()
{
    const QString root = qEnvironmentVariable("RECOVERY_CHILD_ROOT");
    const QString tiff = qEnvironmentVariable("RECOVERY_CHILD_TIFF");
    PageStore store(root, kOrigin);
    PageList list(store);
    CancelFlag cancel;
    LoadedPages loaded = readFilePages(tiff, store, {}, cancel);
    list.ensureIOList();
    for (PreparedPage &p : loaded.pages)
        list.insertPrepared(list.count(), std::move(p));
    for (const QImage &img : {scannedColour(), scannedMono()})
        list.insertPrepared(list.count(), preparePage(store, img));
    for (int i = 0; i < list.count(); ++i) {
        list.setInfoText(i, infoCaption(QSize(list.imageWidth(i), list.imageHeight(i))));
        list.setBottomText(i, QStringLiteral("图像%1").arg(i + 1));
    }
    list.setCurrentIndex(1);
    list.flushManifest();
    store.waitIdle();
    // Written, but no manifest names it: the program dies before the next one.
    list.insertPrepared(list.count(), preparePage(store, lastPage()));
    store.waitIdle();
    std::printf("ready\n");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::minutes(2));
    return 0;
}

struct Child {
    QProcess process;

    bool start(const QString &root, const QString &tiff)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("RECOVERY_CHILD_ROOT"), root);
        env.insert(QStringLiteral("RECOVERY_CHILD_TIFF"), tiff);
        process.setProcessEnvironment(env);
        process.start(QCoreApplication::applicationFilePath(), {});
        QByteArray out;
        QDeadlineTimer deadline(60000);
        while (!out.contains("ready") && !deadline.hasExpired()) {
            if (!process.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
                break;
            out += process.readAllStandardOutput();
        }
        return out.contains("ready");
    }
    void kill()
    {
        process.kill(); // SIGKILL: nothing of the program runs any more
        process.waitForFinished(30000);
    }
    ~Child()
    {
        if (process.state() != QProcess::NotRunning)
            kill();
    }
};

// A store with `pages` colour pages and their manifest on disk.
void fill(PageList &list, int pages)
{
    for (int i = 0; i < pages; ++i) {
        const int index =
            list.insertPrepared(list.count(), preparePage(list.store(), testColourPage(40, 30, i)));
        list.setBottomText(index, QStringLiteral("图像%1").arg(index + 1));
    }
    list.flushManifest();
    list.store().waitIdle();
}

} // namespace

class TestRecovery : public QObject
{
    Q_OBJECT
  private slots:
    void killedProgramsDocumentIsRestored();
    void discardDeletesTheFolder();
    void heldFoldersAreNeverOffered();
    void closeKeepsOrDeletes_data();
    void closeKeepsOrDeletes();
    void foldersWithNothingToOffer();
    void questionText();

  private:
    void checkRestored(const PageList &list, const QString &tiff, int firstIndex);
};

// The child's document as a restore must give it back, from index firstIndex on.
void TestRecovery::checkRestored(const PageList &list, const QString &tiff, int firstIndex)
{
    TiffReader reader(tiff);
    QList<QImage> images;
    QList<IOParams> params;
    for (int j = 0; j < reader.pageCount(); ++j) {
        QImage img;
        IOParams p;
        QVERIFY(reader.readPage(j, img, p));
        p.fileName = tiff;
        images.append(img);
        params.append(p);
    }
    images << scannedColour() << scannedMono() << lastPage();
    QCOMPARE(list.count() - firstIndex, int(images.size()));
    for (int i = 0; i < images.size(); ++i) {
        const int index = firstIndex + i;
        QVERIFY2(list.image(index) == images[i], qPrintable(QStringLiteral("page %1").arg(i)));
        QCOMPARE(list.imageWidth(index), images[i].width());
        QCOMPARE(list.imageFormat(index), images[i].format());
        QVERIFY(!list.thumbnail(index).isNull());
        if (i < images.size() - 1) {
            QCOMPARE(list.infoText(index), infoCaption(images[i].size()));
            QCOMPARE(list.bottomText(index), QStringLiteral("图像%1").arg(i + 1));
        } else { // known from its file alone
            QCOMPARE(list.bottomText(index), QString());
        }
        if (i < params.size())
            QCOMPARE(list.params(index), params[i]);
    }
}

void TestRecovery::killedProgramsDocumentIsRestored()
{
    QTemporaryDir tmp;
    const QString root = tmp.filePath(QStringLiteral("documents"));
    const QString tiff = tmp.filePath(QStringLiteral("source.tif"));
    writeSourceTiff(tiff);
    Child child;
    QVERIFY(child.start(root, tiff));
    // While it runs, its folder is its own.
    QVERIFY(findLeftDocuments(root).empty());
    child.kill();

    std::vector<LeftDocument> left = findLeftDocuments(root);
    QCOMPARE(int(left.size()), 1);
    const QString oldFolder = left[0].folder();
    QCOMPARE(left[0].origin().docId, kOrigin.docId);
    QCOMPARE(left[0].origin().host, kOrigin.host);
    QCOMPARE(left[0].pageCount(), 6);
    QVERIFY(qAbs(left[0].lastChange().secsTo(QDateTime::currentDateTime())) < 120);

    QString secondFolder;
    {
        PageStore store(root, DocumentOrigin{QStringLiteral("D-1"), kOrigin.host});
        PageList list(store);
        QCOMPARE(restoreLeftDocument(std::move(left[0]), list), 1);
        QCOMPARE(list.currentIndex(), 1);
        checkRestored(list, tiff, 0);
        store.waitIdle();
        // The pages are this run's now: the old folder is gone.
        QVERIFY(!QDir(oldFolder).exists());
        secondFolder = store.folder();
        store.setKeepOnClose(true); // and this run, too, ends with them unsaved
    }
    // Restored once more from the folder of the run that took them over.
    left = findLeftDocuments(root);
    QCOMPARE(int(left.size()), 1);
    QCOMPARE(left[0].folder(), secondFolder);
    QCOMPARE(left[0].origin().docId, QStringLiteral("D-1"));
    PageStore store(root);
    PageList list(store);
    fill(list, 1);
    QCOMPARE(restoreLeftDocument(std::move(left[0]), list), 2);
    checkRestored(list, tiff, 1);
}

void TestRecovery::discardDeletesTheFolder()
{
    QTemporaryDir tmp;
    const QString root = tmp.filePath(QStringLiteral("documents"));
    const QString tiff = tmp.filePath(QStringLiteral("source.tif"));
    writeSourceTiff(tiff);
    Child child;
    QVERIFY(child.start(root, tiff));
    child.kill();
    std::vector<LeftDocument> left = findLeftDocuments(root);
    QCOMPARE(int(left.size()), 1);
    const QString folder = left[0].folder();
    discardLeftDocument(std::move(left[0]));
    QVERIFY(!QDir(folder).exists());
    QVERIFY(findLeftDocuments(root).empty());
}

void TestRecovery::heldFoldersAreNeverOffered()
{
    QTemporaryDir tmp;
    const QString root = tmp.filePath(QStringLiteral("documents"));
    {
        PageStore running(root, kOrigin);
        PageList list(running);
        fill(list, 2);
        QVERIFY(findLeftDocuments(root).empty()); // held by a running store
        // The user's pages are the user's alone.
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                QFileDevice::WriteOther | QFileDevice::ExeOther;
        QCOMPARE(QFileInfo(running.folder()).permissions() & others, QFileDevice::Permissions());
        QCOMPARE(QFileInfo(root).permissions() & others, QFileDevice::Permissions());
        running.setKeepOnClose(true);
    }
    std::vector<LeftDocument> first = findLeftDocuments(root);
    QCOMPARE(int(first.size()), 1);
    // A second program starting meanwhile does not get the folder the first one holds.
    QVERIFY(findLeftDocuments(root).empty());
    first.clear(); // neither restored nor discarded: it stays for later
    QCOMPARE(int(findLeftDocuments(root).size()), 1);
}

void TestRecovery::closeKeepsOrDeletes_data()
{
    QTest::addColumn<int>("pages");
    QTest::addColumn<bool>("keep");
    QTest::addColumn<bool>("offered");
    QTest::newRow("nothing worth keeping: deleted") << 3 << false << false;
    QTest::newRow("changed since the last save: kept") << 3 << true << true;
    QTest::newRow("kept, but empty: nothing to offer") << 0 << true << false;
}

void TestRecovery::closeKeepsOrDeletes()
{
    QFETCH(int, pages);
    QFETCH(bool, keep);
    QFETCH(bool, offered);
    QTemporaryDir tmp;
    const QString root = tmp.filePath(QStringLiteral("documents"));
    QString folder;
    {
        PageStore store(root, kOrigin);
        PageList list(store);
        fill(list, pages);
        // An undo copy is no page: never counted, never offered.
        store.putScratch(testColourPage(30, 20, 9));
        // Changes after the last manifest still reach the folder at close.
        if (pages > 0)
            list.setInfoText(0, QStringLiteral("last change"));
        folder = store.folder();
        store.setKeepOnClose(keep);
    }
    QCOMPARE(QDir(folder).exists(), keep);
    std::vector<LeftDocument> left = findLeftDocuments(root);
    QCOMPARE(!left.empty(), offered);
    if (!offered) {
        QVERIFY(!QDir(folder).exists()); // nothing in it: cleared away
        return;
    }
    QCOMPARE(left[0].pageCount(), pages);
    PageStore store(root);
    PageList list(store);
    restoreLeftDocument(std::move(left[0]), list);
    QCOMPARE(list.count(), pages);
    QCOMPARE(list.infoText(0), QStringLiteral("last change"));
    QCOMPARE(list.bottomText(2), QStringLiteral("图像3"));
    QVERIFY(list.image(2) == testColourPage(40, 30, 2));
}

void TestRecovery::foldersWithNothingToOffer()
{
    QTemporaryDir tmp;
    const QString root = tmp.filePath(QStringLiteral("documents"));
    QString damaged, unfinished;
    {
        PageStore a(root);
        PageList list(a);
        fill(list, 1);
        a.setKeepOnClose(true);
        damaged = a.folder();
    }
    {
        QFile manifest(damaged + QLatin1Char('/') + DocumentManifest::fileName());
        QVERIFY(manifest.open(QIODevice::WriteOnly));
        manifest.write("{\"kind\": \"digitizer-document\", \"version\": 99}");
    }
    // A folder left half made: created, locked, not yet renamed.
    unfinished = root + QStringLiteral("/.20260101-000000-1-abcdef.new");
    QVERIFY(QDir().mkpath(unfinished));
    QFile(unfinished + QStringLiteral("/lock")).open(QIODevice::WriteOnly);

    QVERIFY(findLeftDocuments(root).empty());
    QVERIFY(QDir(damaged).exists()); // a later version's, perhaps: not ours to delete
    QVERIFY(!QDir(unfinished).exists());
}

void TestRecovery::questionText()
{
    QTemporaryDir tmp;
    const QString root = tmp.filePath(QStringLiteral("documents"));
    {
        PageStore store(root, kOrigin);
        PageList list(store);
        fill(list, 2);
        store.setKeepOnClose(true);
    }
    std::vector<LeftDocument> left = findLeftDocuments(root);
    QCOMPARE(int(left.size()), 1);
    QCOMPARE(left[0].questionText(),
             QStringLiteral("上次有未保存的文档（文档编号 D-4711，2 页，%1）。要恢复这些页面吗？")
                 .arg(left[0].lastChange().toLocalTime().toString("yyyy-MM-dd HH:mm")));
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("RECOVERY_CHILD_ROOT")) {
        QCoreApplication app(argc, argv);
        return runChild();
    }
    QCoreApplication app(argc, argv);
    TestRecovery test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_recovery.moc"

// Documents that outlive their program: a document left by a killed program is found,
// restored in order with its captions, parameters, current page and exact pixels, and
// survives a second crash in its new folder; a folder a running program holds is never
// offered, and never to two finders; discarding deletes; closing keeps or deletes.
//
// The killed program is this test binary started again as a child process
// (RECOVERY_CHILD_ROOT set), which builds a document and waits to be killed.
#include "core/document/DocumentLoader.h"
#include "core/document/PageList.h"
#include "core/document/PageListDocument.h"
#include "core/document/Recovery.h"
#include "core/output/DocumentWriter.h"
#include "core/readers/TiffReader.h"
#include "core/store/PageStore.h"
#include "core/store/StoreFolder.h"
#include "core/store/Thumbnail.h"
#include "support/TiffPages.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <tiffio.h>

#include <cstdio>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

using namespace dz;
using namespace dz::test;

Q_DECLARE_METATYPE(dz::LeftDocumentOffer)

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

// A folder left by a program for `origin` with a colour page, a 1-bit page and a page kept
// as a JPEG file's own bytes, its manifest on disk; returns the folder.
QString leaveDocument(const QString &root, const DocumentOrigin &origin = kOrigin)
{
    PageStore store(root, origin);
    PageList list(store);
    fill(list, 1);
    list.insertPrepared(list.count(), preparePage(store, testMonoPage(120, 90, 4)));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    testColourPage(64, 48, 5).save(&buffer, "JPG");
    PreparedPage page;
    page.id = store.putEncoded(StoredCoding::Jpeg, jpeg, QSize(64, 48), QImage::Format_RGB888);
    page.size = QSize(64, 48);
    page.format = QImage::Format_RGB888;
    page.thumbnail = makeThumbnail(testColourPage(64, 48, 5));
    list.insertPrepared(list.count(), std::move(page));
    list.flushManifest();
    store.waitIdle();
    store.setKeepOnClose(true);
    return store.folder();
}

QString manifestPath(const QString &folder)
{
    return folder + QLatin1Char('/') + DocumentManifest::fileName();
}

QJsonObject readManifest(const QString &folder)
{
    QFile f(manifestPath(folder));
    f.open(QIODevice::ReadOnly);
    return QJsonDocument::fromJson(f.readAll()).object();
}

void writeManifest(const QString &folder, const QJsonObject &manifest)
{
    QFile f(manifestPath(folder));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QJsonDocument(manifest).toJson(QJsonDocument::Compact));
}

// The page file names of the folder's manifest, in order.
QStringList manifestFiles(const QString &folder)
{
    QStringList files;
    for (const QJsonValue &page : readManifest(folder).value("pages").toArray())
        files.append(page.toObject().value("file").toString());
    return files;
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
    void halfMadeFolders_data();
    void halfMadeFolders();
    void questionText();
    void pageSizesComeFromTheFiles();
    void damagedPageFilesAreSkipped();
    void unreadableManifestsAreReported_data();
    void unreadableManifestsAreReported();
    void manifestCostsOnlyItsPresentFiles();
    void whichOfferForWhichDocument_data();
    void whichOfferForWhichDocument();
    void savedElsewhereThenDeleted();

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

// A crash while a folder was being made, before its lock file was named, leaves a hidden
// folder no search can take; an old one holding nothing else goes, anything else stays.
void TestRecovery::halfMadeFolders_data()
{
    QTest::addColumn<bool>("unnamedLock");
    QTest::addColumn<bool>("lockHeld");
    QTest::addColumn<bool>("otherFile");
    QTest::addColumn<int>("ageSeconds");
    QTest::addColumn<bool>("removed");
    const int old = int(StoreFolder::kAbandonedAfterSeconds) + 60;
    QTest::newRow("empty, old") << false << false << false << old << true;
    QTest::newRow("unnamed lock, old") << true << false << false << old << true;
    QTest::newRow("unnamed lock, fresh") << true << false << false << 5 << false;
    QTest::newRow("empty, fresh") << false << false << false << 5 << false;
    QTest::newRow("unnamed lock held, old") << true << true << false << old << false;
    QTest::newRow("another file, old") << true << false << true << old << false;
}

void TestRecovery::halfMadeFolders()
{
    QFETCH(bool, unnamedLock);
    QFETCH(bool, lockHeld);
    QFETCH(bool, otherFile);
    QFETCH(int, ageSeconds);
    QFETCH(bool, removed);
    QTemporaryDir tmp;
    const QString root = tmp.filePath(QStringLiteral("documents"));
    const QString folder = root + QStringLiteral("/.20260101-000000-1-abcdef.new");
    QVERIFY(QDir().mkpath(folder));
    int held = -1;
    if (unnamedLock) {
        const QByteArray lock = QFile::encodeName(folder + QLatin1Char('/') + StoreFolder::newLockFileName());
        held = ::open(lock.constData(), O_RDWR | O_CREAT, 0600);
        QVERIFY(held >= 0);
        if (lockHeld)
            QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);
    }
    if (otherFile)
        QVERIFY(QFile(folder + QStringLiteral("/notes.txt")).open(QIODevice::WriteOnly));
    const struct timeval then[2] = {{::time(nullptr) - ageSeconds, 0}, {::time(nullptr) - ageSeconds, 0}};
    QCOMPARE(::utimes(QFile::encodeName(folder).constData(), then), 0);

    QVERIFY(findLeftDocuments(root).empty());
    QCOMPARE(!QDir(folder).exists(), removed);
    if (held >= 0)
        ::close(held);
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

// The manifest says anything about a page's size and format; the page file decides. A
// wrong width below 2 would make a real page the blank placeholder, dropped at the next
// save; any other wrong size would stop every save.
void TestRecovery::pageSizesComeFromTheFiles()
{
    QTemporaryDir tmp;
    const QString root = tmp.filePath(QStringLiteral("documents"));
    const QString folder = leaveDocument(root);
    QJsonObject manifest = readManifest(folder);
    QJsonArray pages = manifest.value("pages").toArray();
    QCOMPARE(pages.size(), 3);
    const QList<QJsonObject> lies{
        {{"width", 1}, {"height", 1}, {"format", int(QImage::Format_Mono)}},
        {{"width", 5000}, {"height", 7}, {"format", int(QImage::Format_RGB888)}},
        {{"width", 33}, {"height", 999}, {"format", int(QImage::Format_Grayscale8)}},
    };
    for (qsizetype i = 0; i < pages.size(); ++i) {
        QJsonObject page = pages[i].toObject();
        for (auto it = lies[i].begin(); it != lies[i].end(); ++it)
            page.insert(it.key(), it.value());
        pages[i] = page;
    }
    manifest.insert("pages", pages);
    writeManifest(folder, manifest);

    std::vector<LeftDocument> left = findLeftDocuments(root);
    QCOMPARE(int(left.size()), 1);
    PageStore store(root, kOrigin);
    PageList list(store);
    restoreLeftDocument(std::move(left[0]), list);
    QCOMPARE(list.count(), 3);
    const QList<QPair<QSize, QImage::Format>> real{{QSize(40, 30), QImage::Format_RGB888},
                                                   {QSize(120, 90), QImage::Format_Mono},
                                                   {QSize(64, 48), QImage::Format_RGB888}};
    for (int i = 0; i < list.count(); ++i) {
        QCOMPARE(QSize(list.imageWidth(i), list.imageHeight(i)), real[i].first);
        QCOMPARE(list.imageFormat(i), real[i].second);
        QCOMPARE(list.image(i).size(), real[i].first);
    }
    // Both file types write every page, the JPEG one joined from its data.
    for (int type : {1, 2}) {
        QString name = tmp.filePath(QStringLiteral("out"));
        PageListDocument document(list);
        saveDocument(name, FileType(type), document);
        QVERIFY(QFileInfo(name).size() > 0);
    }
    // The next manifest carries the pages' real sizes.
    store.waitIdle();
    const QJsonArray rewritten = readManifest(store.folder()).value("pages").toArray();
    QCOMPARE(rewritten.size(), 3);
    QCOMPARE(rewritten[0].toObject().value("width").toInt(), 40);
    QCOMPARE(rewritten[2].toObject().value("height").toInt(), 48);
}

// A page file whose header states a row length its width does not fit: the reduced decode
// for its thumbnail read past its rows. Skipped and counted; the others come back.
void TestRecovery::damagedPageFilesAreSkipped()
{
    QTemporaryDir tmp;
    const QString root = tmp.filePath(QStringLiteral("documents"));
    QString folder;
    {
        PageStore store(root, kOrigin);
        PageList list(store);
        // Large enough for the rows to be stored interleaved, as the reduced decode wants.
        list.insertPrepared(list.count(), preparePage(store, testGreyPage(1200, 1000, 1)));
        fill(list, 1);
        store.setKeepOnClose(true);
        folder = store.folder();
    }
    const QString damaged = folder + QLatin1Char('/') + manifestFiles(folder).first();
    QVERIFY(damaged.endsWith(QLatin1String(".zst")));
    QFile f(damaged);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.seek(8)); // the format: three bytes a pixel, the row length stays one
    const qint32 rgb = QImage::Format_RGB888;
    f.write(reinterpret_cast<const char *>(&rgb), sizeof rgb);
    f.close();

    std::vector<LeftDocument> left = findLeftDocuments(root);
    QCOMPARE(int(left.size()), 1);
    PageStore store(root, kOrigin);
    RestoredPages restored = adoptLeftDocument(left[0], store);
    QCOMPARE(restored.unreadable, 1);
    QCOMPARE(int(restored.pages.size()), 1);
    QCOMPARE(restored.pages[0].size, QSize(40, 30));
}

void TestRecovery::unreadableManifestsAreReported_data()
{
    QTest::addColumn<QString>("manifest");
    QTest::newRow("damaged") << "damaged";
    QTest::newRow("a later version") << "later";
    QTest::newRow("a FIFO") << "fifo";
    QTest::newRow("a link to /dev/zero") << "zero";
    QTest::newRow("a link to a good manifest") << "link";
    QTest::newRow("larger than its pages explain") << "large";
}

// A manifest that cannot be read is reported and kept, whatever it is, without blocking
// or exhausting the search; the other left documents are offered all the same.
void TestRecovery::unreadableManifestsAreReported()
{
    QFETCH(QString, manifest);
    QTemporaryDir tmp;
    const QString root = tmp.filePath(QStringLiteral("documents"));
    const QString good = leaveDocument(root);
    const QString bad = leaveDocument(root);
    const QString path = manifestPath(bad);
    const QString copy = tmp.filePath(QStringLiteral("manifest.json"));
    QVERIFY(QFile::copy(path, copy));
    QVERIFY(QFile::remove(path));
    if (manifest == "damaged" || manifest == "later" || manifest == "large") {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        if (manifest == "damaged")
            f.write("{\"kind\": \"digitizer-document\", \"version\": 1, \"pages\": [");
        else if (manifest == "later")
            f.write("{\"kind\": \"digitizer-document\", \"version\": 99, \"pages\": []}");
        else
            f.write("{\"kind\": \"digitizer-document\", \"version\": 1, \"pages\": [" +
                    QByteArray(1 << 20, ' ') + "]}");
    } else if (manifest == "fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else {
        QVERIFY(QFile::link(manifest == "zero" ? QStringLiteral("/dev/zero") : copy, path));
    }

    QStringList unreadable;
    auto search = std::async(std::launch::async, [&] { return findLeftDocuments(root, &unreadable); });
    if (search.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // Opened for writing, the FIFO lets the search go on, so that the test can end.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
        search.wait();
        QFAIL("the search for left documents blocked");
    }
    std::vector<LeftDocument> left = search.get();
    QCOMPARE(int(left.size()), 1);
    QCOMPARE(left[0].folder(), good);
    QCOMPARE(unreadable, QStringList{bad});
    // Nothing of it is deleted.
    QVERIFY(QFileInfo::exists(bad));
    QCOMPARE(QDir(bad)
                 .entryList({QStringLiteral("*.zst"), QStringLiteral("*.tif"), QStringLiteral("*.jpg")},
                            QDir::Files)
                 .size(),
             3);
}

// A manifest naming many pages that are not there as files (no file at all, a file named
// again and again, files that do not exist) costs what its present pages cost.
void TestRecovery::manifestCostsOnlyItsPresentFiles()
{
    QTemporaryDir tmp;
    const QString root = tmp.filePath(QStringLiteral("documents"));
    const QString folder = leaveDocument(root);
    QJsonObject manifest = readManifest(folder);
    const QJsonArray real = manifest.value("pages").toArray();
    QJsonArray pages;
    for (int i = 0; i < 200; ++i) {
        pages.append(QJsonObject{});
        pages.append(QJsonObject{{"file", QStringLiteral("%1.zst").arg(100000 + i)}});
        pages.append(real[i % real.size()]);
    }
    manifest.insert("pages", pages);
    writeManifest(folder, manifest);
    QVERIFY(QFileInfo(manifestPath(folder)).size() > 50000);

    std::vector<LeftDocument> left = findLeftDocuments(root);
    QCOMPARE(int(left.size()), 1);
    QCOMPARE(left[0].pageCount(), 4); // one empty page, then the three pages in their first order
    PageStore store(root, kOrigin);
    PageList list(store);
    restoreLeftDocument(std::move(left[0]), list);
    QCOMPARE(list.count(), 4);
    QCOMPARE(list.imageWidth(0), 0);
    QCOMPARE(list.imageWidth(1), 40);
    QCOMPARE(list.imageWidth(2), 120);
    QCOMPARE(list.imageWidth(3), 64);
    store.waitIdle();
    QVERIFY(QFileInfo(manifestPath(store.folder())).size() < 4096);
}

void TestRecovery::whichOfferForWhichDocument_data()
{
    QTest::addColumn<QString>("docId");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("daysLater");
    QTest::addColumn<LeftDocumentOffer>("offer");
    const QString host = kOrigin.host;
    QTest::newRow("this document") << kOrigin.docId << host << 0 << LeftDocumentOffer::Restore;
    QTest::newRow("this document, long left") << kOrigin.docId << host << 400 << LeftDocumentOffer::Restore;
    QTest::newRow("another document") << QStringLiteral("D-1") << host << 29 << LeftDocumentOffer::Keep;
    QTest::newRow("another server") << kOrigin.docId << QStringLiteral("http://other/dms") << 0
                                    << LeftDocumentOffer::Keep;
    QTest::newRow("another document, over 30 days")
        << QStringLiteral("D-1") << host << 31 << LeftDocumentOffer::SaveElsewhere;
    QTest::newRow("no document known") << QString() << QString() << 0 << LeftDocumentOffer::SaveElsewhere;
}

void TestRecovery::whichOfferForWhichDocument()
{
    QFETCH(QString, docId);
    QFETCH(QString, host);
    QFETCH(int, daysLater);
    QFETCH(LeftDocumentOffer, offer);
    QTemporaryDir tmp;
    const QString root = tmp.filePath(QStringLiteral("documents"));
    leaveDocument(root, DocumentOrigin{docId, host});
    std::vector<LeftDocument> left = findLeftDocuments(root);
    QCOMPARE(int(left.size()), 1);
    QCOMPARE(offerFor(left[0], kOrigin, left[0].lastChange().addDays(daysLater).addSecs(60)), offer);
}

// "另存为…": the readable pages go into the file, then the folder goes.
void TestRecovery::savedElsewhereThenDeleted()
{
    QTemporaryDir tmp;
    const QString root = tmp.filePath(QStringLiteral("documents"));
    const QString folder = leaveDocument(root, DocumentOrigin{QStringLiteral("D-1"), kOrigin.host});
    std::vector<LeftDocument> left = findLeftDocuments(root);
    QCOMPARE(int(left.size()), 1);
    QString name = tmp.filePath(QStringLiteral("left"));
    saveLeftDocument(std::move(left[0]), name, FileType::TIFF, {}, nullptr);
    QCOMPARE(name, tmp.filePath(QStringLiteral("left.tif")));
    QVERIFY(!QFileInfo::exists(folder));
    TiffReader reader(name);
    QCOMPARE(reader.pageCount(), 3);
    QImage image;
    IOParams params;
    QVERIFY(reader.readPage(0, image, params));
    QCOMPARE(image.size(), QSize(40, 30));
    QVERIFY(reader.readPage(1, image, params));
    QCOMPARE(image.size(), QSize(120, 90));
    QVERIFY(reader.readPage(2, image, params));
    QCOMPARE(image.size(), QSize(64, 48));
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

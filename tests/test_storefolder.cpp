// The page store's folders: the documents folder made private without following a link
// in its place; a program making its folder while another searches for left documents
// never losing it to that search (the search is run at the moment of locking); and a
// private temporary store when the documents folder cannot be made.
#include "core/common/Error.h"
#include "core/document/Recovery.h"
#include "core/store/PageStore.h"
#include "core/store/StoreFolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace dz;

namespace
{

// Run at every flock() of the program's code while set: the moment a folder is about to be
// locked is where another program's search could come in.
std::function<void()> beforeLock;
thread_local bool inBeforeLock = false;

mode_t modeOf(const QString &path)
{
    struct stat st {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

} // namespace

// The test program's own flock(), which the store's code calls instead of the C library's.
extern "C" int flock(int fd, int operation) noexcept
{
    if (beforeLock && !inBeforeLock) {
        inBeforeLock = true;
        beforeLock();
        inBeforeLock = false;
    }
    return int(::syscall(SYS_flock, fd, operation));
}

class TestStoreFolder : public QObject
{
    Q_OBJECT

  private slots:
    void rootMode_data();
    void rootMode();
    void searchNeverTakesAFolderBeingMade();
    void privateStoreWhenTheFolderCannotBeMade_data();
    void privateStoreWhenTheFolderCannotBeMade();
};

void TestStoreFolder::rootMode_data()
{
    QTest::addColumn<bool>("link");
    QTest::newRow("a folder of its own") << false;
    QTest::newRow("a link to a shared folder") << true;
}

void TestStoreFolder::rootMode()
{
    QFETCH(bool, link);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString shared = dir.filePath(QStringLiteral("shared"));
    const QString root = dir.filePath(QStringLiteral("data/documents"));
    QVERIFY(QDir().mkpath(shared));
    QVERIFY(::chmod(QFile::encodeName(shared).constData(), 01777) == 0);
    if (link) {
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("data"))));
        QVERIFY(QFile::link(shared, root));
    } else {
        QVERIFY(QDir().mkpath(root));
        QVERIFY(::chmod(QFile::encodeName(root).constData(), 0755) == 0);
    }

    StoreFolder folder = StoreFolder::create(root);
    QVERIFY(folder.isValid());
    QVERIFY(QFileInfo(folder.filePath(StoreFolder::lockFileName())).isFile());
    QCOMPARE(modeOf(folder.path()), mode_t(0700));
    if (link) {
        // the folder is made through the link; the shared folder keeps its mode
        QCOMPARE(QFileInfo(folder.path()).canonicalPath(), QFileInfo(shared).canonicalFilePath());
        QCOMPARE(modeOf(shared), mode_t(01777));
    } else {
        QCOMPARE(modeOf(root), mode_t(0700));
    }
    folder.remove();
}

void TestStoreFolder::searchNeverTakesAFolderBeingMade()
{
    // Another program searches for left documents just when this one is about to lock
    // the folder it is making; its search would delete what it can take.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.filePath(QStringLiteral("documents"));
    QVERIFY(QDir().mkpath(root));
    int searches = 0;
    beforeLock = [&] {
        ++searches;
        QCOMPARE(findLeftDocuments(root).size(), size_t(0));
    };
    StoreFolder folder;
    QString error;
    try {
        folder = StoreFolder::create(root);
    } catch (const Error &e) {
        error = e.message();
    }
    beforeLock = nullptr;
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(searches > 0);
    QVERIFY(QFileInfo(folder.filePath(StoreFolder::lockFileName())).isFile());
    QVERIFY(!StoreFolder::take(folder.path())); // and it is held
    // the search after it is done finds it held as well
    QCOMPARE(findLeftDocuments(root).size(), size_t(0));
    QVERIFY(QFileInfo::exists(folder.path()));
    folder.remove();
}

void TestStoreFolder::privateStoreWhenTheFolderCannotBeMade_data()
{
    QTest::addColumn<QString>("blocker"); // a file made in the way, relative to the test's folder
    QTest::addColumn<QString>("root");
    QTest::newRow("documents folder usable") << QString() << "data/documents";
    QTest::newRow("a file in its place") << "data/documents"
                                         << "data/documents";
    QTest::newRow("a file in place of its parent") << "data"
                                                   << "data/documents";
}

void TestStoreFolder::privateStoreWhenTheFolderCannotBeMade()
{
    QFETCH(QString, blocker);
    QFETCH(QString, root);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    if (!blocker.isEmpty()) {
        QVERIFY(QDir().mkpath(QFileInfo(dir.filePath(blocker)).path()));
        QFile file(dir.filePath(blocker));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const QString rootPath = dir.filePath(root);
    QString warning;
    auto store = PageStore::openForRun(rootPath, {}, &warning);
    QVERIFY(store);
    QString privateRoot;
    if (blocker.isEmpty()) {
        QVERIFY(warning.isEmpty());
        QVERIFY(!store->isPrivate());
        QCOMPARE(store->root(), rootPath);
    } else {
        QVERIFY(store->isPrivate());
        privateRoot = store->root();
        QVERIFY2(privateRoot.startsWith(QDir::tempPath() + QLatin1Char('/')), qPrintable(privateRoot));
        QCOMPARE(modeOf(privateRoot), mode_t(0700));
        QVERIFY2(warning.contains(rootPath) && warning.contains(QStringLiteral("无法创建页面文件夹")) &&
                     warning.contains(store->folder()),
                 qPrintable(warning));
    }
    // a working store either way
    QImage page(40, 30, QImage::Format_RGB888);
    page.fill(qRgb(10, 200, 30));
    const PageStore::Id id = store->putNow(page);
    QCOMPARE(store->get(id), page);
    store->setKeepOnClose(true);
    store.reset();
    // a private store goes with everything in it, kept or not: nothing offers it later
    if (!privateRoot.isEmpty())
        QVERIFY(!QFileInfo::exists(privateRoot));
}

QTEST_GUILESS_MAIN(TestStoreFolder)
#include "test_storefolder.moc"

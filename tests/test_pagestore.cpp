// The disk-backed page store: images come back bit for bit, files go away with their
// pages, and a failed write leaves the store usable.
#include "core/common/Error.h"
#include "core/document/PageImage.h"
#include "core/document/PageList.h"
#include "core/document/PageStore.h"
#include "support/FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <QtTest>

#include <csignal>
#include <cstring>
#include <sys/resource.h>

using namespace dz;

using dz::test::FileSizeLimit;

namespace
{

QImage patterned(int w, int h, QImage::Format format)
{
    QImage img(w, h, format);
    if (format == QImage::Format_Mono)
        img.setColorTable(monoColorTable());
    // Fill every byte, padding included, so a copy that drops or shifts bytes shows.
    for (qsizetype i = 0; i < img.sizeInBytes(); ++i)
        img.bits()[i] = uchar((i * 37 + 11) & 0xff);
    return img;
}

int pageFiles(const QString &folder)
{
    return int(QDir(folder).entryList({QStringLiteral("*.page")}, QDir::Files).size());
}

int partFiles(const QString &folder)
{
    return int(QDir(folder).entryList({QStringLiteral("*.part")}, QDir::Files).size());
}

} // namespace

class TestPageStore : public QObject
{
    Q_OBJECT
  private slots:
    void roundTrip_data();
    void roundTrip();
    void unreadableFiles_data();
    void unreadableFiles();
    void filesFollowPages();
    void fullDiskKeepsEarlierPages();
    void folderReplacedByFile();
    void concurrentPutAndGet();
};

void TestPageStore::roundTrip_data()
{
    QTest::addColumn<QImage>("image");
    QTest::newRow("mono, odd width") << patterned(37, 5, QImage::Format_Mono);
    QTest::newRow("grayscale8, padded rows") << patterned(13, 7, QImage::Format_Grayscale8);
    QTest::newRow("rgb888, padded rows") << patterned(17, 9, QImage::Format_RGB888);
    QTest::newRow("rgb888, large") << patterned(1201, 803, QImage::Format_RGB888);
    QTest::newRow("empty") << QImage();
}

void TestPageStore::roundTrip()
{
    QFETCH(QImage, image);
    QTemporaryDir tmp;
    PageStore store(tmp.path());
    const PageStore::Id id = store.put(image);
    const QImage back = store.get(id);

    QCOMPARE(back.isNull(), image.isNull());
    if (image.isNull())
        return;
    QCOMPARE(back.format(), image.format());
    QCOMPARE(back.size(), image.size());
    QCOMPARE(back.colorTable(), image.colorTable());
    QCOMPARE(back.bytesPerLine(), image.bytesPerLine());
    QCOMPARE(back.sizeInBytes(), image.sizeInBytes());
    QVERIFY(std::memcmp(back.constBits(), image.constBits(), size_t(image.sizeInBytes())) == 0);
    if (image.format() == QImage::Format_Mono)
        QCOMPARE(back.pixelIndex(0, 0), image.pixelIndex(0, 0));
}

void TestPageStore::unreadableFiles_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("file missing") << "remove";
    QTest::newRow("cut inside the pixels") << "truncate";
    QTest::newRow("foreign content") << "garbage";
}

void TestPageStore::unreadableFiles()
{
    QFETCH(QString, damage);
    QTemporaryDir tmp;
    PageStore store(tmp.path());
    const PageStore::Id id = store.put(patterned(40, 30, QImage::Format_RGB888));
    const QString path = QDir(store.folder()).filePath(QDir(store.folder()).entryList({"*.page"}).first());
    if (damage == "remove") {
        QVERIFY(QFile::remove(path));
    } else {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        if (damage == "truncate")
            QVERIFY(f.resize(f.size() - 100));
        else
            f.write(QByteArray(64, 'x'));
    }
    QVERIFY_THROWS_EXCEPTION(Error, store.get(id));
}

void TestPageStore::filesFollowPages()
{
    QTemporaryDir tmp;
    QString folder;
    {
        PageStore store(tmp.path());
        folder = store.folder();
        QVERIFY(folder.startsWith(tmp.path()));
        {
            PageList list(store);
            for (int i = 0; i < 4; ++i)
                list.appendImage(20 + i, 10, QImage::Format_RGB888);
            QCOMPARE(pageFiles(folder), 4);

            list.deleteImage(1);
            QCOMPARE(pageFiles(folder), 3);

            // Replacing an image writes a new file and drops the old one.
            list.setImage(0, patterned(8, 8, QImage::Format_Grayscale8));
            QCOMPARE(pageFiles(folder), 3);
            QCOMPARE(list.image(0).format(), QImage::Format_Grayscale8);

            list.setCurrentIndex(2);
            list.userToggle(0);
            list.deleteSelectedImages();
            QCOMPARE(list.count(), 1);
            QCOMPARE(pageFiles(folder), 1);
        }
        // A list that goes away takes its page files along.
        QCOMPARE(pageFiles(folder), 0);
        store.put(patterned(5, 5, QImage::Format_RGB888));
        QVERIFY(QDir(folder).exists());
    }
    QVERIFY(!QDir(folder).exists());
}

void TestPageStore::fullDiskKeepsEarlierPages()
{
    QTemporaryDir tmp;
    PageStore store(tmp.path());
    const QImage small = patterned(30, 20, QImage::Format_RGB888);
    const PageStore::Id first = store.put(small);

    {
        FileSizeLimit limit(64 * 1024);
        QVERIFY_THROWS_EXCEPTION(Error, store.put(patterned(1000, 1000, QImage::Format_RGB888)));
    }
    QCOMPARE(partFiles(store.folder()), 0);
    QCOMPARE(pageFiles(store.folder()), 1);
    QCOMPARE(store.get(first), small);

    // The store goes on working once space is back.
    const PageStore::Id next = store.put(small);
    QCOMPARE(store.get(next), small);
}

void TestPageStore::folderReplacedByFile()
{
    QTemporaryDir tmp;
    PageStore store(tmp.path());
    const QImage small = patterned(30, 20, QImage::Format_Mono);
    const PageStore::Id first = store.put(small);
    const QString folder = store.folder();
    const QString aside = folder + QStringLiteral("-aside");
    QVERIFY(QDir().rename(folder, aside));
    {
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    try {
        store.put(small);
        QFAIL("put into a folder that is a file succeeded");
    } catch (const Error &e) {
        QVERIFY(e.message().startsWith(QStringLiteral("无法保存页面图像")));
    }
    QVERIFY(QFile::remove(folder));
    QVERIFY(QDir().rename(aside, folder));
    QCOMPARE(store.get(first), small);
}

void TestPageStore::concurrentPutAndGet()
{
    QTemporaryDir tmp;
    PageStore store(tmp.path());
    QList<int> widths;
    for (int i = 1; i <= 64; ++i)
        widths.append(i);
    const QList<PageStore::Id> ids = QtConcurrent::blockingMapped(
        widths, [&](int w) { return store.put(patterned(w, 7, QImage::Format_RGB888)); });
    QCOMPARE(QSet<PageStore::Id>(ids.begin(), ids.end()).size(), ids.size());
    const QList<int> back =
        QtConcurrent::blockingMapped(ids, [&](PageStore::Id id) { return store.get(id).width(); });
    QCOMPARE(back, widths);
}

QTEST_GUILESS_MAIN(TestPageStore)
#include "test_pagestore.moc"

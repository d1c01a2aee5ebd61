// The window when the documents folder cannot be made (here a file stands where the
// per-user data folder should be): the program starts anyway with its pages in a private
// temporary folder, tells the operator once, and takes that folder with it at the end.
#include "app/Application.h"
#include "app/MainWindow.h"
#include "app/PageCommands.h"
#include "core/document/PageList.h"
#include "core/store/PageStore.h"
#include "support/FakePrompts.h"
#include "support/ScopedEnv.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using dz::MainWindow;
using dz::PageStore;
using dz::test::FakePrompts;
using dz::test::ScopedEnv;

// A folder for the test: `exe` for the program, and a plain file `data` standing where a
// folder is wanted, so that nothing can be made below it.
struct BlockedFolders {
    QTemporaryDir dir;
    QString exe() const { return dir.filePath(QStringLiteral("exe")); }
    QString blocker() const { return dir.filePath(QStringLiteral("data")); }
    bool make() const
    {
        QFile file(blocker());
        return dir.isValid() && QDir().mkpath(exe()) && file.open(QIODevice::WriteOnly);
    }
};

class MainWindowPrivateStoreTest : public QObject
{
    Q_OBJECT
  private slots:
    void startsWithATemporaryStore();
    void noFolderAtAllIsSaidAndEndsTheProgram();
};

void MainWindowPrivateStoreTest::startsWithATemporaryStore()
{
    const BlockedFolders folders;
    QVERIFY(folders.make());
    const ScopedEnv dataHome("XDG_DATA_HOME", QFile::encodeName(folders.blocker()));
    const QString documents = PageStore::defaultRoot();
    QVERIFY(documents.startsWith(folders.blocker() + QLatin1Char('/')));

    FakePrompts prompts;
    QString privateRoot;
    {
        MainWindow window(folders.exe());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE_WITH_TIMEOUT(prompts.boxes.size(), 1, 10000);
        const FakePrompts::Box box = prompts.boxes.first();
        QCOMPARE(box.icon, dz::BoxIcon::Warning);
        QVERIFY2(box.text.contains(QDir::toNativeSeparators(documents)), qPrintable(box.text));
        QVERIFY2(box.text.contains(window.pageStore().folder()), qPrintable(box.text));
        QVERIFY(window.pageStore().isPrivate());
        privateRoot = window.pageStore().root();
        QVERIFY(QFileInfo(privateRoot).isDir());

        window.pageCommands().insertPage();
        QCOMPARE(window.pageList().count(), 1);
        QCoreApplication::processEvents();
        QCOMPARE(prompts.boxes.size(), 1);  // once
        QVERIFY(prompts.choices.isEmpty()); // nothing to offer back from there
        window.close();
    }
    QVERIFY(!QFileInfo::exists(privateRoot));
}

// Neither the documents folder nor a temporary folder can be made: the program says so,
// opens no window and ends normally.
void MainWindowPrivateStoreTest::noFolderAtAllIsSaidAndEndsTheProgram()
{
    const BlockedFolders folders;
    QVERIFY(folders.make());
    const ScopedEnv dataHome("XDG_DATA_HOME", QFile::encodeName(folders.blocker()));
    const ScopedEnv tmpdir("TMPDIR", QFile::encodeName(folders.blocker()));

    FakePrompts prompts;
    bool shown = false;
    dz::StartOptions options;
    options.exeFolder = folders.exe();
    options.onShown = [&](MainWindow &window) {
        shown = true;
        window.close();
    };
    const int exitCode =
        dz::startProgram({"-host", "http://127.0.0.1:9", "-docId", "D1", "-id", "S1"}, options);

    QCOMPARE(exitCode, 0);
    QVERIFY(!shown);
    QCOMPARE(prompts.boxes.size(), 1);
    const FakePrompts::Box box = prompts.boxes.first();
    QCOMPARE(box.icon, dz::BoxIcon::Error);
    QVERIFY2(box.text.contains(QStringLiteral("无法使用文档文件夹")), qPrintable(box.text));
    QVERIFY2(box.text.contains(QStringLiteral("也无法在 %1 中创建临时文件夹").arg(folders.blocker())),
             qPrintable(box.text));
}

QTEST_MAIN(MainWindowPrivateStoreTest)
#include "test_mainwindow_privatestore.moc"

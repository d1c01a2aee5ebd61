/*
 * Checks the message helpers: how error text gets its final full stop, how the application title
 * comes from an executable path, and which text, caption, icon and buttons the error and
 * information boxes pass to prompts. FakePrompts records those boxes instead of showing them. The
 * last two tests drive real Qt dialogs from zero-delay timers that fire once the modal dialog's
 * event loop runs. They check Qt's Chinese translations and that each file dialog opens in the
 * folder of the last file opened or saved.
 */
#include "core/common/Error.h"
#include "support/FakePrompts.h"
#include "widgets/dialogs/Messages.h"
#include "widgets/dialogs/Prompts.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

class MessagesTest : public QObject
{
    Q_OBJECT
  private slots:
    void errorText_data();
    void errorText();
    void title_data();
    void title();
    void errorDisplay();
    void information();
    void standardDialogsSpeakChinese();
    void fileDialogsStartWhereTheLastOneEnded();
};

// The rows show a full stop appended unless the text ends in '.', '!' or ')'. The full-width '！'
// and '/' still get one, and empty text stays empty.
void MessagesTest::errorText_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("chinese") << QStringLiteral("不能保存一个空白图像")
                             << QStringLiteral("不能保存一个空白图像.");
    QTest::newRow("letter") << "Disk full"
                            << "Disk full.";
    QTest::newRow("digit") << "List index out of bounds (-1"
                           << "List index out of bounds (-1.";
    QTest::newRow("dot") << "Done."
                         << "Done.";
    QTest::newRow("bang") << "Stop!"
                          << "Stop!";
    QTest::newRow("paren") << "List index out of bounds (-1)"
                           << "List index out of bounds (-1)";
    QTest::newRow("fullwidth bang") << QStringLiteral("超出了有效范围！")
                                    << QStringLiteral("超出了有效范围！.");
    QTest::newRow("slash") << "a/"
                           << "a/.";
    QTest::newRow("empty") << ""
                           << "";
}

void MessagesTest::errorText()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(dz::errorDisplayText(message), shown);
}

// The rows show the file name cut at its first dot, with its first character kept as is and the
// rest lower-cased.
void MessagesTest::title_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::newRow("plain") << "/opt/app/digitizer"
                           << "digitizer";
    QTest::newRow("first keeps case") << "/opt/app/Digitizer.bin"
                                      << "Digitizer";
    QTest::newRow("rest lowered") << "/x/DIGITIZER"
                                  << "Digitizer";
    QTest::newRow("first dot cuts") << "/x/Scan.Center.exe"
                                    << "Scan";
    QTest::newRow("lower first") << "/x/sCAN"
                                 << "scan";
}

void MessagesTest::title()
{
    QFETCH(QString, path);
    QFETCH(QString, title);
    QCOMPARE(dz::applicationTitleFor(path), title);
}

void MessagesTest::errorDisplay()
{
    dz::test::FakePrompts prompts;
    dz::showApplicationError(dz::Error(QStringLiteral("无法打开文件")));
    QCOMPARE(prompts.boxes.size(), 1);
    QCOMPARE(prompts.boxes[0].text, QStringLiteral("无法打开文件."));
    QCOMPARE(prompts.boxes[0].caption, dz::applicationTitle());
    QCOMPARE(prompts.boxes[0].icon, dz::BoxIcon::Error);
    QCOMPARE(prompts.boxes[0].buttons, dz::BoxButtons::Ok);
}

void MessagesTest::information()
{
    dz::test::FakePrompts prompts;
    dz::showInformation(QStringLiteral("保存成功"));
    QCOMPARE(prompts.boxes.size(), 1);
    QCOMPARE(prompts.boxes[0].text, QStringLiteral("保存成功"));
    QCOMPARE(prompts.boxes[0].icon, dz::BoxIcon::None);
    // The caption is the title derived from this test's own executable name.
    QCOMPARE(prompts.boxes[0].caption, QStringLiteral("test_messages"));
}

// With Qt's own translations loaded, the standard buttons and file dialogs are Chinese,
// while a box whose button text is given keeps it as given.
void MessagesTest::standardDialogsSpeakChinese()
{
    QVERIFY(dz::installQtTranslations(QLocale(QLocale::Chinese, QLocale::China)));
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
    // '&' mnemonics are stripped and only the first character is compared, so extra text such as a
    // shortcut hint does not matter.
    QCOMPARE(box.button(QMessageBox::Yes)->text().remove(QLatin1Char('&')).left(1), QStringLiteral("是"));
    QDialogButtonBox buttons(QDialogButtonBox::Cancel);
    QVERIFY(buttons.button(QDialogButtonBox::Cancel)->text().contains(QStringLiteral("取消")));

    QFileDialog dialog;
    // The non-native dialog is built from Qt widgets, so its labels can be found as children.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    QStringList labels;
    for (QLabel *label : dialog.findChildren<QLabel *>())
        labels << label->text();
    QVERIFY2(labels.join('|').contains(QStringLiteral("文件名")), qPrintable(labels.join('|')));

    // The real message box: the quoted "OK" stays, the standard OK is translated.
    QStringList seen;
    // Runs inside the box's modal loop. It records every button text and clicks the first button
    // so that messageBox returns.
    auto answer = [&seen] {
        auto *shown = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!shown)
            return;
        for (QAbstractButton *b : shown->buttons())
            seen << b->text();
        shown->buttons().constFirst()->click();
    };
    QTimer::singleShot(0, answer);
    // With QuotedOk the button keeps the literal "OK"; the standard Ok in the next box is
    // translated.
    dz::prompts().messageBox(nullptr, "x", "t", dz::BoxIcon::Error, dz::BoxButtons::QuotedOk);
    QTimer::singleShot(0, answer);
    dz::prompts().messageBox(nullptr, "x", "t", dz::BoxIcon::Error, dz::BoxButtons::Ok);
    QCOMPARE(seen, (QStringList{"OK", QStringLiteral("确定")}));
}

// The real file dialogs: each opens in the folder of the file last opened or saved.
void MessagesTest::fileDialogsStartWhereTheLastOneEnded()
{
    QTemporaryDir first, second;
    QVERIFY(first.isValid() && second.isValid());
    const QString scan = first.filePath(QStringLiteral("scan.tif"));
    QFile file(scan);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    // The operator types the whole path into the name field and presses Enter.
    QStringList startedIn;
    // Each call returns a fresh callback holding its own copy of fileName and sharing startedIn,
    // so one helper serves all three dialogs.
    auto answerWith = [&startedIn](const QString &fileName) {
        return [&startedIn, fileName] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            startedIn << QDir(dialog->directory()).absolutePath();
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            QVERIFY(name);
            name->setText(fileName);
            QTest::keyClick(name, Qt::Key_Return);
        };
    };
    QTimer::singleShot(0, answerWith(scan));
    QCOMPARE(dz::prompts().openFile(nullptr, dz::OpenFileRequest{}), scan);
    QTimer::singleShot(0, answerWith(second.filePath(QStringLiteral("out.pdf"))));
    const auto saved = dz::prompts().saveFile(nullptr, dz::SaveFileRequest{});
    QVERIFY(saved);
    QCOMPARE(saved->fileName, second.filePath(QStringLiteral("out.pdf")));
    QTimer::singleShot(0, answerWith(scan));
    QCOMPARE(dz::prompts().openFile(nullptr, dz::OpenFileRequest{}), scan);

    // Entry 1 shows the save dialog opening where scan.tif was opened. Entry 2 shows the next open
    // dialog starting where out.pdf was saved.
    QCOMPARE(startedIn.size(), 3);
    QCOMPARE(startedIn[1], QDir(first.path()).absolutePath());
    QCOMPARE(startedIn[2], QDir(second.path()).absolutePath());
}

QTEST_MAIN(MessagesTest)
#include "test_messages.moc"

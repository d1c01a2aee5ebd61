#include "core/common/Error.h"
#include "support/FakePrompts.h"
#include "widgets/dialogs/Messages.h"

#include <QApplication>
#include <QTest>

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
};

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
    QCOMPARE(prompts.boxes[0].caption, QStringLiteral("test_messages"));
}

QTEST_MAIN(MessagesTest)
#include "test_messages.moc"

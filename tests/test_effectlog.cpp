// Reading the effect dialog's log after the contrast dialog.
#include "core/common/Error.h"
#include "core/imageops/EffectLog.h"

#include <QtTest>

// Two data-driven tests. The first splits text into items. The second reads contrast and
// brightness back from log lines into two ints that start at 20 and 40.
class TestEffectLog : public QObject
{
    Q_OBJECT
  private slots:
    void commaText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("items");
        // Blanks, commas, line breaks and tabs all end an item. Runs of blanks or tabs next to a
        // separator add no empty item, as the row with ",b\nc\t d" shows.
        QTest::newRow("blanks") << "Contrast 25 Brightness -10"
                                << QStringList{"Contrast", "25", "Brightness", "-10"};
        QTest::newRow("commas and line breaks") << "a,b\nc\t d" << QStringList{"a", "b", "c", "d"};
        QTest::newRow("quoted item keeps blanks and commas") << "\"x y, z\" 2" << QStringList{"x y, z", "2"};
        // Inside quotes, a doubled quote stands for one quote character, so the outer quotes and
        // the doubled pairs leave say "hi".
        QTest::newRow("doubled quote") << "\"say \"\"hi\"\"\"" << QStringList{"say \"hi\""};
        // Two commas in a row keep an empty item, and a comma at the end keeps one too, unlike
        // blanks.
        QTest::newRow("empty item between commas") << "a,,b" << QStringList{"a", "", "b"};
        QTest::newRow("comma at the end") << "a," << QStringList{"a", ""};
        QTest::newRow("nothing") << "  \n " << QStringList{};
    }
    void commaText()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, items);
        QCOMPARE(dz::splitCommaText(text), items);
    }

    void learning_data()
    {
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<int>("contrast"); // after reading; starting from 20 / 40
        QTest::addColumn<int>("brightness");
        QTest::addColumn<QString>("error"); // empty: none
        // Item 1 is taken as the contrast and item 3 as the brightness. The second item is not
        // checked, so "whatever" in the next row still gives 3.
        QTest::newRow("the contrast line") << QStringList{"Contrast 25 Brightness -10"} << 25 << -10 << "";
        QTest::newRow("other case") << QStringList{"CONTRAST 7 whatever 3"} << 7 << 3 << "";
        QTest::newRow("another effect's line") << QStringList{"HSV 10 0 0"} << 20 << 40 << "";
        QTest::newRow("empty log") << QStringList{} << 20 << 40 << "";
        // The values are stored one at a time. Contrast 25 is kept when index 3 is then missing,
        // and the message carries the index that was asked for.
        QTest::newRow("brightness missing")
            << QStringList{"Contrast 25"} << 25 << 40 << "List index out of bounds (3)";
        QTest::newRow("contrast missing")
            << QStringList{"Contrast"} << 20 << 40 << "List index out of bounds (1)";
        // The contrast fails to parse, so neither value changes. In the row below, contrast 25 is
        // already stored before "1.5" fails.
        QTest::newRow("contrast not a number")
            << QStringList{"Contrast abc Brightness 1"} << 20 << 40 << "'abc' is not a valid integer value";
        QTest::newRow("brightness not a number")
            << QStringList{"Contrast 25 Brightness 1.5"} << 25 << 40 << "'1.5' is not a valid integer value";
        // The log's lines are taken together, so items spread over several lines still count as
        // one contrast line.
        QTest::newRow("lines joined") << QStringList{"Contrast", "-3", "Brightness", "9"} << -3 << 9 << "";
    }
    void learning()
    {
        QFETCH(QStringList, log);
        QFETCH(int, contrast);
        QFETCH(int, brightness);
        QFETCH(QString, error);
        int c = 20, b = 40;
        QString thrown;
        // The error is caught rather than left to fail the test, so that the values stored before
        // the throw can still be compared.
        try {
            dz::learnContrastFromLog(log, c, b);
        } catch (const dz::Error &e) {
            thrown = e.message();
        }
        QCOMPARE(thrown, error);
        QCOMPARE(c, contrast);
        QCOMPARE(b, brightness);
    }
};

QTEST_GUILESS_MAIN(TestEffectLog)
#include "test_effectlog.moc"

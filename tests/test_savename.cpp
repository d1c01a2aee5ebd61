/*
 * Data-driven Qt tests for two path helpers used when saving. replaceExtension swaps or appends
 * the extension chosen by a numeric file type, and trimFileName trims blanks and control
 * characters from the last path component only. Each _data slot builds a table of named rows.
 * QTest then calls the slot of the same name once per row, and that slot fetches the row's columns
 * and compares the helper's result with the expected string.
 */
#include "core/output/SaveName.h"

#include <QtTest>

using namespace dz;

// QTest pairs each slot with the slot of the same name plus _data; renaming one without the other
// leaves QFETCH with no columns.
class TestSaveName : public QObject
{
    Q_OBJECT
  private slots:
    void replaceExtension_data();
    void replaceExtension();
    void trimFileName_data();
    void trimFileName();
};

void TestSaveName::replaceExtension_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no extension, tif") << "D:\\scan\\doc" << 1 << "D:\\scan\\doc.tif";
    QTest::newRow("pdf becomes tif") << "D:\\scan\\doc.pdf" << 1 << "D:\\scan\\doc.tif";
    QTest::newRow("dot in folder only") << "D:\\a.b\\doc" << 2 << "D:\\a.b\\doc.pdf";
    QTest::newRow("dot in unix folder") << "/home/a.b/doc" << 2 << "/home/a.b/doc.pdf";
    QTest::newRow("tif becomes pdf") << "/out/scan.tif" << 2 << "/out/scan.pdf";
    QTest::newRow("only last dot") << "/out/report.v2.tif" << 2 << "/out/report.v2.pdf";
    QTest::newRow("same extension") << "/out/scan.pdf" << 2 << "/out/scan.pdf";
    QTest::newRow("upper case extension") << "/out/SCAN.TIF" << 2 << "/out/SCAN.pdf";
    QTest::newRow("trailing dot") << "/out/scan." << 1 << "/out/scan.tif";
    QTest::newRow("mixed separators") << "C:/x.y\\z" << 1 << "C:/x.y\\z.tif";
    QTest::newRow("empty tif") << "" << 1 << ".tif";
    QTest::newRow("empty pdf") << "" << 2 << ".pdf";
    QTest::newRow("bare name") << "report" << 2 << "report.pdf";
    QTest::newRow("other type unchanged") << "/out/scan.jpg" << 3 << "/out/scan.jpg";
}

void TestSaveName::replaceExtension()
{
    QFETCH(QString, name);
    QFETCH(int, type);
    QFETCH(QString, expected);
    // FileType is built from the raw int, so a row can name any value, including 3.
    QCOMPARE(dz::replaceExtension(name, dz::FileType(type)), expected);
}

// The save dialog returns a full path: only what was typed into its name field, the last
// component, is trimmed; the folders stay exactly as they are.
void TestSaveName::trimFileName_data()
{
    // Trailing \x01, tab, CR and LF are cut, but the non-breaking space U+00A0 is kept. Tabs
    // inside the name stay, and blanks at the very start of the path stay because they belong to a
    // folder. A path of nothing but blanks becomes empty.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("leading blanks typed") << "/home/u/docs/  scan .pdf"
                                          << "/home/u/docs/scan .pdf";
    QTest::newRow("trailing blanks and controls")
        << QString("/home/u/docs/scan\x01\t \r\n") << "/home/u/docs/scan";
    QTest::newRow("blanks in folders kept")
        << QString(" /home/u/ my docs /\t report") << " /home/u/ my docs /report";
    QTest::newRow("inner kept") << "/out/a\tb"
                                << "/out/a\tb";
    QTest::newRow("non-breaking space kept")
        << QString("/out/x") + QChar(0x00A0) << QString("/out/x") + QChar(0x00A0);
    QTest::newRow("chinese") << QString::fromUtf8("/home/u/文件夹/ 文档.pdf ")
                             << QString::fromUtf8("/home/u/文件夹/文档.pdf");
    QTest::newRow("backslash folders") << "D:\\scan\\  doc"
                                       << "D:\\scan\\doc";
    QTest::newRow("name without folder") << "  scan  "
                                         << "scan";
    QTest::newRow("only blanks") << " \t "
                                 << "";
}

void TestSaveName::trimFileName()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(dz::trimFileName(path), expected);
}

// QTEST_GUILESS_MAIN runs the slots under a QCoreApplication, which is all these string helpers
// need.
QTEST_GUILESS_MAIN(TestSaveName)
#include "test_savename.moc"

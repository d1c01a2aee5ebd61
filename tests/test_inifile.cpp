/*
 * Checks reading and writing integers in an INI settings file, using files written to disk byte
 * for byte. Each readInteger row writes a file into a fresh temporary directory and compares the
 * value found for OPTION/BRIGHT with the expected one; 40 is the fallback passed for anything that
 * cannot be read. The write rows start from a given file, or from none, write BRIGHT and then
 * CONTRAST, and compare the whole file's bytes. They then read both values back through the same
 * object. Two more cases put a directory, or a missing folder, where the file should be: a read
 * must fall back and a write must throw dz::Error.
 */
#include "core/common/Error.h"
#include "core/settings/IniFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <climits>

using dz::IniFile;

namespace
{

// Writes the given bytes as the whole file. A failed QVERIFY returns only from this helper, but
// the failure is still recorded for the running test.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Returns the marker "<missing>" when the file cannot be opened. The write rows use the same
// marker for a file that does not exist beforehand, so the two are compared on the same terms.
QByteArray readBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return f.readAll();
}

} // namespace

class IniFileTest : public QObject
{
    Q_OBJECT
  private slots:
    void readInteger_data();
    void readInteger();
    void write_data();
    void write();
    void directoryInsteadOfFile();
    void missingFolder();
};

// Each row gives the whole file and the value expected from readInteger("OPTION", "BRIGHT", 40); a
// row expecting 40 is one where the reader gives up and returns that default. Section and key
// names match in any case, blanks around names and values and a CR before LF are dropped, and a
// value may be decimal, 0x hex or $ hex: 0x1F gives 31 and $10 gives 16.
void IniFileTest::readInteger_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("bright");

    QTest::newRow("plain") << QByteArray("[OPTION]\nBRIGHT=55\n") << 55;
    QTest::newRow("names ignore case") << QByteArray("[option]\nbright=12\n") << 12;
    QTest::newRow("blanks around") << QByteArray("[ OPTION ]\n  BRIGHT  =   -7   \n") << -7;
    QTest::newRow("crlf") << QByteArray("[OPTION]\r\nBRIGHT=9\r\n") << 9;
    QTest::newRow("hex 0x") << QByteArray("[OPTION]\nBRIGHT=0x1F\n") << 31;
    QTest::newRow("hex dollar") << QByteArray("[OPTION]\nBRIGHT=$10\n") << 16;
    // Hexadecimal spells the 32-bit pattern; a sign in front negates it unless the
    // negation leaves the int range.
    QTest::newRow("hex pattern of the lowest int") << QByteArray("[OPTION]\nBRIGHT=$80000000\n") << INT_MIN;
    // 0xFFFFFFFF is the 32-bit pattern of all ones, so it reads as -1 rather than overflowing.
    QTest::newRow("hex all ones") << QByteArray("[OPTION]\nBRIGHT=0xFFFFFFFF\n") << -1;
    QTest::newRow("negated hex") << QByteArray("[OPTION]\nBRIGHT=-$7FFFFFFF\n") << -INT_MAX;
    // $80000000 is the pattern of INT_MIN, and negating it would give 2147483648, which is outside
    // int, so both spellings fall back to the default, while -$7FFFFFFF above still fits.
    QTest::newRow("negated lowest int in hex") << QByteArray("[OPTION]\nBRIGHT=-$80000000\n") << 40;
    QTest::newRow("negated lowest int in 0x") << QByteArray("[OPTION]\nBRIGHT=-0x80000000\n") << 40;
    QTest::newRow("letters") << QByteArray("[OPTION]\nBRIGHT=abc\n") << 40;
    QTest::newRow("empty value") << QByteArray("[OPTION]\nBRIGHT=\n") << 40;
    QTest::newRow("trailing garbage") << QByteArray("[OPTION]\nBRIGHT=12x\n") << 40;
    // 99999999999 is beyond the int range, so it is refused rather than wrapped.
    QTest::newRow("overflow") << QByteArray("[OPTION]\nBRIGHT=99999999999\n") << 40;
    QTest::newRow("other section") << QByteArray("[OTHER]\nBRIGHT=3\n") << 40;
    // Only the key inside [OPTION] counts; the same key in section [A] before it is not taken.
    QTest::newRow("second section wins nothing") << QByteArray("[A]\nBRIGHT=1\n[OPTION]\nBRIGHT=2\n") << 2;
    QTest::newRow("no newline at end") << QByteArray("[OPTION]\nBRIGHT=77") << 77;
    QTest::newRow("quoted") << QByteArray("[OPTION]\nBRIGHT=\"8\"\n") << 8;
    // The explicit length of 12 keeps the leading zero byte, which would end a plain C string; no
    // line here forms a closed [OPTION] header.
    QTest::newRow("binary garbage") << QByteArray("\x00\xff\x01[OPTION\n\x80=\x90\n", 12) << 40;
    // A line starting with ';' is a comment, so the key written on it is not seen.
    QTest::newRow("comment line") << QByteArray("[OPTION]\n;BRIGHT=5\n") << 40;
    QTest::newRow("empty file") << QByteArray() << 40;
}

// Each row gets its own QTemporaryDir, which is removed when it goes out of scope, so no row sees
// another row's file.
void IniFileTest::readInteger()
{
    QFETCH(QByteArray, content);
    QFETCH(int, bright);
    QTemporaryDir dir;
    const QString path = dir.filePath("OPTION.INI");
    writeBytes(path, content);
    QCOMPARE(IniFile(path).readInteger("OPTION", "BRIGHT", 40), bright);
}

// Each row gives the file before two writes in OPTION (BRIGHT=40, then CONTRAST=20) and its exact
// bytes after. By these rows, a new file gets CRLF line ends, while an existing file keeps its
// comments, other keys and LF ends. A key matching in any case is rewritten in place in upper case
// with no blanks. A new key goes after the section's last key line and before a blank line, and a
// missing section is appended at the end.
void IniFileTest::write_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("missing file") << QByteArray("<missing>")
                                  << QByteArray("[OPTION]\r\nBRIGHT=40\r\nCONTRAST=20\r\n");
    QTest::newRow("replace keeps the rest")
        << QByteArray("; settings\n[OPTION]\nbright = 1\nOTHER=x\ncontrast=2\n[MORE]\nk=v\n")
        << QByteArray("; settings\n[OPTION]\nBRIGHT=40\nOTHER=x\nCONTRAST=20\n[MORE]\nk=v\n");
    QTest::newRow("section added at end")
        << QByteArray("[MORE]\nk=v\n") << QByteArray("[MORE]\nk=v\n[OPTION]\nBRIGHT=40\nCONTRAST=20\n");
    QTest::newRow("keys added to section")
        << QByteArray("[OPTION]\nX=1\n\n[MORE]\nk=v\n")
        << QByteArray("[OPTION]\nX=1\nBRIGHT=40\nCONTRAST=20\n\n[MORE]\nk=v\n");
    QTest::newRow("no newline at end")
        << QByteArray("[OPTION]\nBRIGHT=1") << QByteArray("[OPTION]\nBRIGHT=40\nCONTRAST=20\n");
    // Bytes that are not text are passed through unchanged.
    QTest::newRow("binary lines kept")
        << QByteArray("\x01\xfe") + QByteArray(" garbage\n[OPTION]\nBRIGHT=1\n")
        << QByteArray("\x01\xfe") + QByteArray(" garbage\n[OPTION]\nBRIGHT=40\nCONTRAST=20\n");
}

// BRIGHT is written before CONTRAST, which fixes their order in a new section; both are then read
// back through the same IniFile.
void IniFileTest::write()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QTemporaryDir dir;
    const QString path = dir.filePath("OPTION.INI");
    // "<missing>" marks a row with no file at all; it is not content to write.
    if (before != "<missing>")
        writeBytes(path, before);
    IniFile ini(path);
    ini.writeInteger("OPTION", "BRIGHT", 40);
    ini.writeInteger("OPTION", "CONTRAST", 20);
    QCOMPARE(readBytes(path), after);
    QCOMPARE(ini.readInteger("OPTION", "BRIGHT", 0), 40);
    QCOMPARE(ini.readInteger("OPTION", "CONTRAST", 0), 20);
}

// A directory stands at the file's path: reading must fall back to the default, and writing must
// throw a dz::Error whose message names the path.
void IniFileTest::directoryInsteadOfFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("OPTION.INI");
    QVERIFY(QDir().mkdir(path));
    IniFile ini(path);
    QCOMPARE(ini.readInteger("OPTION", "BRIGHT", 40), 40);
    try {
        ini.writeInteger("OPTION", "BRIGHT", 1);
        // Reached only if writeInteger returned without throwing.
        QFAIL("writing into a directory must fail");
    } catch (const dz::Error &e) {
        QVERIFY(e.message().contains(path));
    }
}

// The folder "nowhere" is never created, so the write must throw.
void IniFileTest::missingFolder()
{
    QTemporaryDir dir;
    IniFile ini(dir.filePath("nowhere/OPTION.INI"));
    QVERIFY_THROWS_EXCEPTION(dz::Error, ini.writeInteger("OPTION", "BRIGHT", 1));
}

QTEST_GUILESS_MAIN(IniFileTest)
#include "test_inifile.moc"

#pragma once
// A small initialisation (profile) file: "[section]" lines and "key=value" lines, with
// section and key names matched without regard to case and blanks around values ignored.
// Writing a key rewrites only that key's line (or adds it); every other byte of the file,
// comments and unknown sections included, stays exactly as it was.
#include <QByteArray>
#include <QString>
#include <optional>

namespace dz
{

class IniFile
{
  public:
    explicit IniFile(const QString &path);

    const QString &path() const { return m_path; }

    // The key's value with surrounding blanks removed; none when the file, the section
    // or the key is missing or unreadable.
    std::optional<QString> readString(const QString &section, const QString &key) const;
    // A whole number in decimal, or hexadecimal with "0x" or "$"; `fallback` for anything else.
    int readInteger(const QString &section, const QString &key, int fallback) const;

    // Replaces or adds the key; creates the file and the section when missing.
    // Throws dz::Error naming the file when it cannot be written.
    void writeInteger(const QString &section, const QString &key, int value);
    void writeString(const QString &section, const QString &key, const QString &value);

    // Parses a whole number as the settings file accepts it.
    static std::optional<int> parseInteger(const QString &text);

  private:
    QString m_path;
};

} // namespace dz

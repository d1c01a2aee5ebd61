#pragma once
// Where the document server puts received files: one folder per document id below the
// store folder. Names from the request are reduced to plain single path segments.
#include <cstdio>
#include <filesystem>
#include <string>

namespace docserver
{

// A name from the request as one harmless path segment: no separators, no control
// characters, never "." or "..", never empty (then `fallback`), at most 120 bytes. A name
// cut to that length keeps its extension (up to 16 bytes of it) and whole UTF-8 characters.
std::string safeSegment(const std::string &name, const std::string &fallback);

// Removes what uploads cut short by the end of an earlier server left in the store folder
// (incoming files nobody holds). Returns how many were removed.
int removeLeftovers(const std::filesystem::path &store);

// Decodes quoted-printable text; anything that is not a valid escape stays as it is.
std::string decodeQuotedPrintable(const std::string &text);

// One incoming file, first written under a temporary name in the store folder (locked
// while it exists) and moved to its final place once complete.
class IncomingFile
{
  public:
    explicit IncomingFile(const std::filesystem::path &store);
    ~IncomingFile();
    IncomingFile(const IncomingFile &) = delete;
    IncomingFile &operator=(const IncomingFile &) = delete;

    bool ok() const { return m_fd >= 0 && !m_failed; }
    bool write(const char *data, size_t length);
    unsigned long long size() const { return m_size; }
    bool looksLikePdf() const { return m_size >= 5 && m_magic == "%PDF-"; }

    // Moves the file to store/<docId>/<fileName>, adding " (n)" before the extension
    // when that name is taken. Returns the final path, or an empty path on failure.
    std::filesystem::path keep(const std::string &docId, const std::string &fileName);

  private:
    std::filesystem::path m_store;
    std::string m_tempPath;
    int m_fd = -1;
    bool m_failed = false;
    bool m_kept = false;
    unsigned long long m_size = 0;
    std::string m_magic;
};

} // namespace docserver

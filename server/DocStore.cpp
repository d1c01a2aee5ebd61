/*
 * Implements the upload store: reducing request names to one path segment, cleaning up after
 * earlier runs, decoding quoted-printable form fields, and IncomingFile. An IncomingFile creates a
 * uniquely named ".incoming-" file and holds an exclusive flock on it for its whole life, which is
 * how removeLeftovers tells a live upload from a dead one. Use it in order: construct, write the
 * chunks, then keep once; if keep never succeeds, the destructor deletes the temporary file.
 */
#include "DocStore.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace docserver
{

namespace
{

constexpr size_t kMaxSegment = 120;
constexpr size_t kMaxExtension = 16;
constexpr char kIncomingPrefix[] = ".incoming-";

} // namespace

std::string safeSegment(const std::string &name, const std::string &fallback)
{
    // Only the last component of a client-side path counts.
    const size_t cut = name.find_last_of("/\\");
    std::string base = cut == std::string::npos ? name : name.substr(cut + 1);
    std::string out;
    for (const unsigned char c : base) {
        if (c < 0x20 || c == 0x7F || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' ||
            c == '|')
            out.push_back('_');
        else
            out.push_back(static_cast<char>(c));
    }
    // Trailing dots go before leading ones; a name made only of dots, such as "." or "..", ends up
    // empty and gets the fallback, and no result can start with the ".incoming-" prefix.
    while (!out.empty() && (out.back() == ' ' || out.back() == '.'))
        out.pop_back();
    while (!out.empty() && out.front() == '.')
        out.erase(out.begin());
    if (out.size() > kMaxSegment) {
        const size_t dot = out.rfind('.');
        // For a 130-byte name ending in ".pdf", ext is ".pdf", end starts at 116, and the result
        // is 116 bytes of stem plus ".pdf", which is 120 bytes.
        const std::string ext =
            dot != std::string::npos && dot > 0 && out.size() - dot <= kMaxExtension ? out.substr(dot) : "";
        // Cut on a UTF-8 character boundary.
        size_t end = kMaxSegment - ext.size();
        // UTF-8 continuation bytes look like 10xxxxxx; stepping back until out[end] is not one
        // means the cut drops a whole character.
        while (end > 0 && (static_cast<unsigned char>(out[end]) & 0xC0) == 0x80)
            --end;
        out.resize(end);
        out += ext;
    }
    return out.empty() ? fallback : out;
}

int removeLeftovers(const std::filesystem::path &store)
{
    int removed = 0;
    std::error_code ec;
    // If the folder cannot be listed, ec is set, the loop runs no times and 0 is returned.
    for (const auto &entry : std::filesystem::directory_iterator(store, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(kIncomingPrefix, 0) != 0)
            continue;
        // O_NOFOLLOW refuses a symlink with a matching name, and O_NONBLOCK keeps a FIFO from
        // stalling the open.
        const int fd = ::open(entry.path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st = {};
        // A file whose lock we get belongs to no running upload.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::unlink(entry.path().c_str()) == 0)
            ++removed;
        ::close(fd);
    }
    return removed;
}

std::string decodeQuotedPrintable(const std::string &text)
{
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '=' && i + 2 < text.size() && text[i + 1] == '\r' && text[i + 2] == '\n') {
            i += 2; // soft line break
            continue;
        }
        // "=41" becomes 'A'; "=4G" is not a valid escape, so '=' is copied and decoding resumes at
        // '4'.
        if (text[i] == '=' && i + 2 < text.size()) {
            const int hi = hex(text[i + 1]);
            const int lo = hex(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

IncomingFile::IncomingFile(const std::filesystem::path &store) : m_store(store)
{
    std::string pattern = (store / (std::string(kIncomingPrefix) + "XXXXXX")).string();
    // mkostemp fills in the XXXXXX and creates the file exclusively; on failure m_fd stays -1, so
    // ok() and every later call fail.
    m_fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (m_fd >= 0) {
        m_tempPath = pattern;
        ::flock(m_fd, LOCK_EX | LOCK_NB);
    }
}

IncomingFile::~IncomingFile()
{
    // main relies on this: resetting the pointer discards a partly written upload.
    if (!m_kept && !m_tempPath.empty())
        ::unlink(m_tempPath.c_str());
    if (m_fd >= 0)
        ::close(m_fd);
}

bool IncomingFile::write(const char *data, size_t length)
{
    if (!ok())
        return false;
    // The first five bytes are gathered across calls, because the "%PDF-" header may arrive split
    // between chunks.
    for (size_t i = 0; i < length && m_magic.size() < 5; ++i)
        m_magic.push_back(data[i]);
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::write(m_fd, data + done, length - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // m_failed never clears, so one failed write makes ok() false for the rest of the
            // upload.
            m_failed = true;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    m_size += length;
    return true;
}

std::filesystem::path IncomingFile::keep(const std::string &docId, const std::string &fileName)
{
    // The file stays open, and so locked, until its temporary name is gone.
    if (!ok() || ::fsync(m_fd) != 0)
        return {};
    const std::filesystem::path folder = m_store / docId;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return {};
    const std::filesystem::path name(fileName);
    const std::string stem = name.stem().string();
    const std::string ext = name.extension().string();
    // For "report.pdf" the names tried are "report.pdf", then "report (1).pdf" and so on, up to n
    // = 9999; any error other than EEXIST stops at once.
    for (int n = 0; n < 10000; ++n) {
        const std::filesystem::path target =
            folder / (n == 0 ? fileName : stem + " (" + std::to_string(n) + ")" + ext);
        // link() fails when the name exists, so two uploads never take the same name.
        if (::link(m_tempPath.c_str(), target.c_str()) == 0) {
            ::unlink(m_tempPath.c_str());
            // The file is marked kept only after the temporary name is unlinked, so the destructor
            // does not unlink it again.
            m_kept = true;
            return target;
        }
        if (errno != EEXIST)
            return {};
    }
    return {};
}

} // namespace docserver

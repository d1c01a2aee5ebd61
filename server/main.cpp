// docserver: a small document server for running the program locally. It accepts the
// program's multipart uploads and stores each PDF under <store>/<document id>/.
//
//   docserver --port N --store DIR [--bind ADDRESS] [--max-bytes N] [--idle-seconds N]
//
// Port 0 picks a free port; the listening address is printed on the first line.
// A request larger than --max-bytes (default 4 GiB) is read to its end, thrown away and
// refused, so that nobody can fill the store's disk through a public --bind address.
// A connection is closed when it sends nothing for --idle-seconds (default 30), or when,
// after that long, its request arrives slower than 1 KiB a second on average. Each
// connection has a thread of its own (up to 512 at once), so idle and trickling connections
// never keep a real upload waiting.
#include "DocStore.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace
{

using Clock = std::chrono::steady_clock;

// Connections served at the same time, each on a thread of its own; more wait until one
// ends.
constexpr size_t kMaxConnections = 512;
// The average rate below which a request that has taken longer than the idle limit is
// cut off.
constexpr double kMinBytesPerSecond = 1024;

// One connection's socket with the server's time limits: a read or write waits at most the
// idle limit, and reading ends once the bytes received fall behind the minimum rate
// counted from the connection's start (after a first idle limit of grace).
class LimitedStream : public httplib::Stream
{
  public:
    LimitedStream(int sock, std::chrono::seconds idle) : m_sock(sock), m_idle(idle), m_start(Clock::now()) {}

    bool is_readable() const override { return m_pos < m_end || waitFor(POLLIN); }
    bool is_writable() const override { return waitFor(POLLOUT); }

    ssize_t read(char *ptr, size_t size) override
    {
        if (m_pos == m_end) {
            // Headers are read a byte at a time: fill a buffer rather than ask for each.
            if (size >= sizeof m_buffer)
                return receive(ptr, size);
            const ssize_t n = receive(m_buffer, sizeof m_buffer);
            if (n <= 0)
                return n;
            m_pos = 0;
            m_end = static_cast<size_t>(n);
        }
        const size_t n = std::min(size, m_end - m_pos);
        std::memcpy(ptr, m_buffer + m_pos, n);
        m_pos += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char *ptr, size_t size) override
    {
        if (!waitFor(POLLOUT))
            return -1;
        ssize_t n;
        do
            n = ::send(m_sock, ptr, size, MSG_NOSIGNAL);
        while (n < 0 && errno == EINTR);
        return n;
    }

    void get_remote_ip_and_port(std::string &ip, int &port) const override
    {
        addressOf(::getpeername, ip, port);
    }
    void get_local_ip_and_port(std::string &ip, int &port) const override
    {
        addressOf(::getsockname, ip, port);
    }
    socket_t socket() const override { return m_sock; }

  private:
    ssize_t receive(char *ptr, size_t size)
    {
        if (!waitFor(POLLIN))
            return -1;
        ssize_t n;
        do
            n = ::recv(m_sock, ptr, size, 0);
        while (n < 0 && errno == EINTR);
        if (n > 0)
            m_received += static_cast<unsigned long long>(n);
        return n;
    }

    // Waits until the socket is ready for `events` within the limits; false when a limit
    // has passed first.
    bool waitFor(short events) const
    {
        Clock::time_point deadline = Clock::now() + m_idle;
        if (events == POLLIN) {
            const auto earned = std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(static_cast<double>(m_received) / kMinBytesPerSecond));
            deadline = std::min(deadline, m_start + m_idle + earned);
        }
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return false;
            pollfd p{m_sock, events, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
            if (ready > 0)
                return true;
            if (ready == 0 || errno != EINTR)
                return false;
        }
    }

    template <class F> void addressOf(F query, std::string &ip, int &port) const
    {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        ip.clear();
        port = 0;
        if (query(m_sock, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        char text[INET6_ADDRSTRLEN] = {};
        if (address.ss_family == AF_INET) {
            const auto *in = reinterpret_cast<const sockaddr_in *>(&address);
            ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
            port = ntohs(in->sin_port);
        } else if (address.ss_family == AF_INET6) {
            const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(&address);
            ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
            port = ntohs(in6->sin6_port);
        }
        ip = text;
    }

    int m_sock;
    std::chrono::seconds m_idle;
    Clock::time_point m_start;
    unsigned long long m_received = 0;
    char m_buffer[4096];
    size_t m_pos = 0;
    size_t m_end = 0;
};

// Runs each connection on a thread of its own, up to kMaxConnections at once: a connection
// that waits for its client holds only its own thread, never one a real upload needs.
class ConnectionThreads : public httplib::TaskQueue
{
  public:
    void enqueue(std::function<void()> fn) override
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_running < kMaxConnections; });
        ++m_running;
        lock.unlock();
        std::thread([this, fn = std::move(fn)] {
            fn();
            std::lock_guard guard(m_mutex);
            --m_running;
            m_changed.notify_all();
        }).detach();
    }

    void shutdown() override
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_running == 0; });
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    size_t m_running = 0;
};

// The server with one request per connection, each on a LimitedStream.
class DocServer : public httplib::Server
{
  public:
    explicit DocServer(std::chrono::seconds idle) : m_idle(idle)
    {
        new_task_queue = [] { return new ConnectionThreads; };
    }

    // The library listens with a backlog of 5, which drops connections that arrive in a
    // burst; listening again on the bound socket widens it.
    void widenBacklog() { ::listen(svr_sock_, SOMAXCONN); }

  private:
    bool process_and_close_socket(socket_t sock) override
    {
        LimitedStream stream(sock, m_idle);
        bool closed = false;
        const bool served = process_request(stream, true, closed, [&stream](httplib::Request &req) {
            stream.get_remote_ip_and_port(req.remote_addr, req.remote_port);
        });
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return served;
    }

    std::chrono::seconds m_idle;
};

std::mutex logMutex;

std::string timestamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

// One line per upload; the request's cookies are never written.
void logLine(const std::string &line)
{
    std::lock_guard guard(logMutex);
    std::cout << timestamp() << ' ' << line << std::endl;
}

std::string jsonString(const std::string &text)
{
    std::string out = "\"";
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out + "\"";
}

void answer(httplib::Response &res, const std::string &code, const std::string &msg)
{
    res.set_content("{\"code\":" + jsonString(code) + ",\"msg\":" + jsonString(msg) + "}",
                    "application/json; charset=UTF-8");
}

std::string latin1ToUtf8(const std::string &bytes)
{
    std::string out;
    for (const unsigned char c : bytes) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

int usage()
{
    std::cerr
        << "usage: docserver --port N --store DIR [--bind ADDRESS] [--max-bytes N] [--idle-seconds N]\n";
    return 2;
}

// A whole decimal number without sign or suffix; false for anything else.
bool parseCount(const std::string &text, unsigned long long &value)
{
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::stoull(text);
    return true;
}

constexpr unsigned long long kDefaultMaxBytes = 4ULL << 30;

} // namespace

int main(int argc, char **argv)
{
    std::string bind = "127.0.0.1";
    std::string store;
    int port = -1;
    unsigned long long maxBytes = kDefaultMaxBytes;
    unsigned long long idleSeconds = 30;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return usage();
        const std::string value = argv[++i];
        if (arg == "--port")
            port = std::atoi(value.c_str());
        else if (arg == "--store")
            store = value;
        else if (arg == "--bind")
            bind = value;
        else if (arg == "--max-bytes") {
            if (!parseCount(value, maxBytes) || maxBytes == 0)
                return usage();
        } else if (arg == "--idle-seconds") {
            if (!parseCount(value, idleSeconds) || idleSeconds == 0 || idleSeconds > 86400)
                return usage();
        } else
            return usage();
    }
    if (port < 0 || port > 65535 || store.empty())
        return usage();

    std::error_code ec;
    const std::filesystem::path storePath = std::filesystem::absolute(store, ec);
    std::filesystem::create_directories(storePath, ec);
    if (ec || !std::filesystem::is_directory(storePath)) {
        std::cerr << "docserver: cannot use store folder " << store << '\n';
        return 1;
    }

    const int leftovers = docserver::removeLeftovers(storePath);

    DocServer server{std::chrono::seconds(idleSeconds)};
    server.Post("/FileUploadAction.do", [&](const httplib::Request &req, httplib::Response &res,
                                            const httplib::ContentReader &reader) {
        // The size is checked as the body arrives: from its announced length when there is
        // one, else by counting. A request found too large is still read to its end, with
        // nothing kept: a client that reads the answer only after sending everything (as
        // an HTTP/1.0 client does) would otherwise see a broken connection instead.
        unsigned long long announced = 0;
        bool tooLarge = parseCount(req.get_header_value("Content-Length"), announced) && announced > maxBytes;
        if (tooLarge) {
            const auto discard = [](const char *, size_t) { return true; };
            if (req.is_multipart_form_data())
                reader([](const httplib::MultipartFormData &) { return true; }, discard);
            else
                reader(discard);
            logLine("refused: too large, bytes=" + std::to_string(announced));
            answer(res, "1", "上传的文件太大");
            return;
        }
        if (!req.is_multipart_form_data()) {
            reader([](const char *, size_t) { return true; });
            logLine("refused: not a form upload");
            answer(res, "1", "请求中没有上传的文件");
            return;
        }
        std::string part;
        std::string docId;
        std::string fileName;
        bool sawFile = false;
        bool writeFailed = false;
        std::unique_ptr<docserver::IncomingFile> file;
        unsigned long long received = 0; // data of the parts, for a body of unknown length
        const bool read = reader(
            [&](const httplib::MultipartFormData &header) {
                part = header.name;
                if (part == "files" && !sawFile) {
                    sawFile = true;
                    fileName = header.filename;
                    file = std::make_unique<docserver::IncomingFile>(storePath);
                } else if (part == "files") {
                    part.clear(); // only the first file of a request is kept
                }
                return true;
            },
            [&](const char *data, size_t length) {
                received += length;
                if (!tooLarge && received > maxBytes) {
                    tooLarge = true;
                    file.reset(); // removes what was written so far
                }
                if (tooLarge)
                    return true;
                if (part == "files" && file) {
                    if (!file->write(data, length))
                        writeFailed = true;
                } else if (part == "docID" && docId.size() < 4096) {
                    docId.append(data, length);
                }
                return true;
            });
        const std::string docFolder =
            docserver::safeSegment(latin1ToUtf8(docserver::decodeQuotedPrintable(docId)), "_");
        if (tooLarge) {
            logLine("refused: too large, bytes>" + std::to_string(maxBytes));
            answer(res, "1", "上传的文件太大");
            return;
        }
        if (!read) {
            logLine("refused: incomplete request");
            answer(res, "1", "上传的请求不完整");
            return;
        }
        if (!sawFile || !file) {
            logLine("refused: no file, docID=" + docFolder);
            answer(res, "1", "请求中没有上传的文件");
            return;
        }
        if (writeFailed || !file->ok()) {
            logLine("failed: cannot write, docID=" + docFolder);
            answer(res, "1", "服务器无法保存文件");
            return;
        }
        if (!file->looksLikePdf()) {
            logLine("refused: not a PDF, docID=" + docFolder + " bytes=" + std::to_string(file->size()));
            answer(res, "1", "上传的文件不是PDF文件");
            return;
        }
        const std::string name = docserver::safeSegment(fileName, "upload.pdf");
        const std::filesystem::path kept = file->keep(docFolder, name);
        if (kept.empty()) {
            logLine("failed: cannot store, docID=" + docFolder);
            answer(res, "1", "服务器无法保存文件");
            return;
        }
        logLine("stored docID=" + docFolder + " bytes=" + std::to_string(file->size()) +
                " path=" + kept.string());
        answer(res, "0", "文件已保存");
    });

    const int bound =
        port == 0 ? server.bind_to_any_port(bind) : (server.bind_to_port(bind, port) ? port : -1);
    if (bound <= 0) {
        std::cerr << "docserver: cannot listen on " << bind << ':' << port << '\n';
        return 1;
    }
    server.widenBacklog();
    logLine("listening on http://" + bind + ":" + std::to_string(bound) + " store " + storePath.string());
    if (leftovers > 0)
        logLine("removed " + std::to_string(leftovers) + " incomplete upload(s) of an earlier run");
    return server.listen_after_bind() ? 0 : 1;
}

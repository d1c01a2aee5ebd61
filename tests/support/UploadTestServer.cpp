/*
 * Runs a loopback HTTP server for upload tests on a background thread that serves one connection
 * at a time, captures each request's head and body, and then answers, closes or stalls according
 * to the mode set. The constructor binds a kernel-chosen port and starts run(), which polls the
 * listening socket with a 50 ms timeout so the destructor's m_stop flag ends the loop before the
 * join. serve() copies the mode, close threshold and reply under m_mutex, reads up to the blank
 * line that ends the head, then reads the body by Content-Length and records the request. The test
 * thread reaches this state only through m_mutex or atomics.
 */
#include "support/UploadTestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QPair>
#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <vector>

namespace dz::test
{

UploadTestServer::UploadTestServer()
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0)
        throw std::runtime_error("socket");
    const int yes = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname below reads the chosen one back into
    // m_port.
    addr.sin_port = 0;
    if (::bind(m_listenFd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        ::listen(m_listenFd, 8) != 0)
        throw std::runtime_error("bind/listen");
    socklen_t len = sizeof addr;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    // A default reply, so Reply mode answers even when a test never sets one.
    m_replies = {jsonResponse(R"({"code":"0","msg":"ok"})")};
    m_thread = std::thread([this] { run(); });
}

UploadTestServer::~UploadTestServer()
{
    // run() and the wait loops in serve() poll with a 50 ms timeout and check m_stop, which lets
    // the join return.
    m_stop = true;
    m_thread.join();
    ::close(m_listenFd);
}

QString UploadTestServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

void UploadTestServer::setMode(Mode mode, qint64 closeAfterBytes)
{
    std::lock_guard guard(m_mutex);
    m_mode = mode;
    m_closeAfter = closeAfterBytes;
}

void UploadTestServer::setReplies(const QList<QByteArray> &replies)
{
    std::lock_guard guard(m_mutex);
    m_replies = replies;
}

QList<UploadCapturedRequest> UploadTestServer::requests() const
{
    std::lock_guard guard(m_mutex);
    return m_requests;
}

QByteArray UploadTestServer::response(int status, const QByteArray &reason, const QByteArray &contentType,
                                      const QByteArray &body, const QByteArray &extraHeaders)
{
    QByteArray r = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    if (!contentType.isEmpty())
        r += "Content-Type: " + contentType + "\r\n";
    r += extraHeaders;
    r += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    return r;
}

void UploadTestServer::run()
{
    // Connections are served one after another; a second client waits in the listen backlog of 8
    // until serve() returns.
    while (!m_stop) {
        pollfd p{m_listenFd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Counted before serving, so connectionCount includes clients that disconnect before
        // sending a full head.
        ++m_connections;
        serve(fd);
        ::close(fd);
    }
}

namespace
{

// Waits for data; false when the server is stopping or the peer went away.
bool waitReadable(int fd, const std::atomic<bool> &stop)
{
    while (!stop) {
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, 50);
        // A positive result also covers hang-up and error events; the caller's next recv then
        // returns 0 or -1 and it stops.
        if (r > 0)
            return true;
        if (r < 0)
            return false;
    }
    return false;
}

qint64 contentLength(const QByteArray &head)
{
    // The first Content-Length field wins; a missing or non-numeric value gives 0, so no body is
    // read.
    for (const auto &[name, value] : uploadHeaderFields(head))
        if (name.toLower() == "content-length")
            return value.toLongLong();
    return 0;
}

} // namespace

void UploadTestServer::serve(int fd)
{
    Mode mode;
    qint64 closeAfter;
    QByteArray reply;
    {
        std::lock_guard guard(m_mutex);
        mode = m_mode;
        closeAfter = m_closeAfter;
        // With several replies queued, each connection takes the first one off; the last stays and
        // is reused. For A, B, C the connections get A, B, C, C. An empty list gives an empty
        // reply, so nothing is sent.
        reply = m_replies.size() > 1 ? m_replies.takeFirst() : m_replies.value(0);
    }
    UploadCapturedRequest req;
    std::vector<char> buffer(1 << 20);
    QByteArray pending;
    qsizetype headEnd = -1;
    while (headEnd < 0) {
        if (!waitReadable(fd, m_stop))
            return;
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0)
            return;
        pending.append(buffer.data(), n);
        // Bytes after the blank line already belong to the body and are kept below.
        headEnd = pending.indexOf("\r\n\r\n");
    }
    req.head = pending.left(headEnd + 4);
    const qint64 expected = contentLength(req.head);
    const bool keep = m_keepBodies;
    QByteArray first = pending.mid(headEnd + 4);
    req.bodyBytes = first.size();
    // Resets the shared counter per request to the body bytes that came with the head.
    m_bodyBytesRead = req.bodyBytes;
    if (keep)
        req.body = first;
    auto record = [&] {
        std::lock_guard guard(m_mutex);
        m_requests.append(req);
    };
    // Reads on in the pace set, up to `limit` body bytes.
    auto readBody = [&](qint64 limit) {
        while (req.bodyBytes < limit) {
            if (!waitReadable(fd, m_stop))
                return;
            // Loaded on every read, so setReadPace takes effect mid-body. With pace 1000, limit
            // 2500 and 2000 bytes read, the chunk is min(1000, 500) = 500.
            const int pace = m_paceBytes.load();
            const size_t chunk =
                size_t(std::min<qint64>(pace > 0 ? pace : qint64(buffer.size()), limit - req.bodyBytes));
            const ssize_t n = ::recv(fd, buffer.data(), chunk, 0);
            if (n <= 0)
                return;
            req.bodyBytes += n;
            m_bodyBytesRead = req.bodyBytes;
            if (keep)
                req.body.append(buffer.data(), n);
            if (pace > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(m_pauseMs.load()));
        }
    };

    if (mode == Mode::HoldUnread) {
        // Reading stops at the threshold so the client's unread bytes back up in the socket
        // buffers.
        readBody(std::min(expected, closeAfter));
        record();
        while (waitReadable(fd, m_stop)) {
            // Only notice the peer going away; the body stays unread.
            char probe;
            // MSG_PEEK leaves the byte unread; only a return of 0 or less, i.e. the peer closing,
            // ends the wait.
            if (::recv(fd, &probe, 1, MSG_PEEK) <= 0)
                return;
            ::usleep(20000);
        }
        return;
    }

    // Bytes that arrived with the head are counted first, so bodyBytes can already exceed
    // closeAfter; returning lets run() close the socket.
    readBody(mode == Mode::CloseMidBody ? std::min(expected, closeAfter) : expected);
    // Recorded before any reply, so requests() shows the body even if the reply cannot be sent.
    record();
    if (mode == Mode::CloseMidBody)
        return;
    if (mode == Mode::NeverAnswer) {
        while (waitReadable(fd, m_stop))
            if (::recv(fd, buffer.data(), buffer.size(), 0) <= 0)
                return;
        return;
    }
    // Waits in 10 ms steps so a stopping server is not held up by a long delay.
    for (int waited = 0; waited < m_replyDelayMs.load() && !m_stop; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    qsizetype sent = 0;
    while (sent < reply.size()) {
        // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising SIGPIPE
        // in the test process.
        const ssize_t n = ::send(fd, reply.constData() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += n;
    }
    ::shutdown(fd, SHUT_WR);
    // Let the client read the reply and close first.
    while (waitReadable(fd, m_stop))
        if (::recv(fd, buffer.data(), buffer.size(), 0) <= 0)
            return;
}

QList<QPair<QByteArray, QByteArray>> uploadHeaderFields(const QByteArray &head)
{
    QList<QPair<QByteArray, QByteArray>> fields;
    const QList<QByteArray> lines = head.split('\n');
    // Starts at 1 to skip the request line; names keep their case and values are trimmed, e.g.
    // "Content-Length: 42\r" gives ("Content-Length", "42").
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(':');
        fields.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }
    return fields;
}

} // namespace dz::test

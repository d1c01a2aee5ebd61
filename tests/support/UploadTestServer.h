#pragma once
// A raw HTTP server on loopback for upload tests: records each request's bytes exactly
// as they arrived and answers with canned reply bytes. Runs on its own thread.
#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace dz::test
{

struct UploadCapturedRequest {
    QByteArray head;      // request line and headers, up to and including the empty line
    QByteArray body;      // empty when bodies are not kept
    qint64 bodyBytes = 0; // bytes of body received
};

class UploadTestServer
{
  public:
    enum class Mode {
        Reply,        // read the whole body, then send the reply
        CloseMidBody, // close the connection after closeAfterBytes body bytes
        NeverAnswer,  // read the whole body, then wait without answering
        HoldUnread,   // read closeAfterBytes of the body, then wait without reading on
    };

    UploadTestServer();
    ~UploadTestServer();
    UploadTestServer(const UploadTestServer &) = delete;
    UploadTestServer &operator=(const UploadTestServer &) = delete;

    quint16 port() const { return m_port; }
    QString baseUrl() const;

    void setMode(Mode mode, qint64 closeAfterBytes = 0);
    void setKeepBodies(bool keep) { m_keepBodies = keep; }
    // Reply mode: wait this long after the whole body has arrived before answering.
    void setReplyDelayMs(int ms) { m_replyDelayMs = ms; }
    // Read the body at most `bytes` at a time with a pause after each read (0: at once).
    void setReadPace(int bytes, int pauseMs)
    {
        m_paceBytes = bytes;
        m_pauseMs = pauseMs;
    }
    // Body bytes of the current (or last) request read so far.
    qint64 bodyBytesRead() const { return m_bodyBytesRead.load(); }
    // Replies used in turn by the next connections; the last one is reused after that.
    void setReplies(const QList<QByteArray> &replies);
    void setReply(const QByteArray &reply) { setReplies({reply}); }

    QList<UploadCapturedRequest> requests() const;
    int connectionCount() const { return m_connections.load(); }

    // A complete reply with Content-Length.
    static QByteArray response(int status, const QByteArray &reason, const QByteArray &contentType,
                               const QByteArray &body, const QByteArray &extraHeaders = {});
    static QByteArray jsonResponse(const QByteArray &json)
    {
        return response(200, "OK", "application/json; charset=UTF-8", json);
    }

  private:
    void run();
    void serve(int fd);

    int m_listenFd = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::atomic<bool> m_keepBodies{true};
    std::atomic<int> m_replyDelayMs{0};
    std::atomic<int> m_paceBytes{0};
    std::atomic<int> m_pauseMs{0};
    std::atomic<qint64> m_bodyBytesRead{0};
    mutable std::mutex m_mutex;
    Mode m_mode = Mode::Reply;
    qint64 m_closeAfter = 0;
    QList<QByteArray> m_replies;
    QList<UploadCapturedRequest> m_requests;
    std::thread m_thread;
};

// Headers of a captured request head as (name, value) pairs in arrival order; the
// request line is left out.
QList<QPair<QByteArray, QByteArray>> uploadHeaderFields(const QByteArray &head);

} // namespace dz::test

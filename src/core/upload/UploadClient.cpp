#include "core/upload/UploadClient.h"

#include "core/common/Error.h"
#include "core/common/LongOperation.h"
#include "core/upload/UploadProtocol.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QScopeGuard>

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <set>
#include <thread>

namespace dz
{

namespace
{

constexpr char kAccept[] = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
constexpr char kUserAgent[] = "Mozilla/3.0 (compatible; Indy Library)";
// Curl hands the body to the connection from a buffer of this size, and each block taken
// is one work event: small enough that progress follows the connection, large enough to
// cost nothing per block.
constexpr long kUploadBufferSize = 64 * 1024;
// How long the transfer loop sleeps at most between its looks at the stall clock; a
// cancel wakes it at once.
constexpr int kPollMs = 250;
// The server answers with a short JSON message; no real answer comes near this, and a
// server that answers without end must not grow the program without end.
constexpr qsizetype kMaxReplyBytes = 1024 * 1024;

void initCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Frees the list and the handle of one request whichever way it ends.
struct EasyHandle {
    CURL *curl = curl_easy_init();
    curl_slist *headers = nullptr;
    ~EasyHandle()
    {
        curl_slist_free_all(headers);
        if (curl)
            curl_easy_cleanup(curl);
    }
};

// The multi handle that runs one request; declared after the EasyHandle so that it is
// released first.
struct MultiHandle {
    CURLM *multi = curl_multi_init();
    CURL *easy = nullptr; // added to `multi`
    ~MultiHandle()
    {
        if (easy)
            curl_multi_remove_handle(multi, easy);
        if (multi)
            curl_multi_cleanup(multi);
    }
};

} // namespace

// State of one running request, shared between the worker that drives curl and the
// calling thread that receives the work events.
struct UploadClient::Transfer {
    QFile file;
    qint64 fileSize = 0;
    upload::MultipartFrame frame;
    qint64 bodySize = 0;
    qint64 position = 0;
    bool begun = false;
    bool fileFailed = false;
    QString fileError;
    std::atomic<bool> cancelled{false};
    CURLM *multi = nullptr; // set while the transfer runs, for cancel() to wake it

    // Body bytes handed to the connection, and when that last grew; the worker only.
    qint64 sent = 0;
    std::chrono::steady_clock::time_point lastSent;
    bool stalled = false;

    QByteArray statusLine;
    QByteArray contentType;
    QByteArray reply;
    qsizetype headerBytes = 0; // of every reply line so far, interim replies included
    bool replyTooLong = false;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    UploadClient *owner = nullptr;
    QueuedCalls calls; // work events for the calling thread; created there
    std::exception_ptr
        handlerFailure; // raised by the send-progress handler; touched on the calling thread only

    // Copies as much of the body as fits, from wherever the previous call stopped.
    size_t fill(char *out, size_t capacity)
    {
        size_t filled = 0;
        const qint64 headEnd = frame.head.size();
        const qint64 fileEnd = headEnd + fileSize;
        while (filled < capacity && position < bodySize) {
            const qint64 room = static_cast<qint64>(capacity - filled);
            qint64 n = 0;
            if (position < headEnd) {
                n = std::min(room, headEnd - position);
                std::memcpy(out + filled, frame.head.constData() + position, static_cast<size_t>(n));
            } else if (position < fileEnd) {
                n = file.read(out + filled, std::min(room, fileEnd - position));
                if (n <= 0) {
                    fileFailed = true;
                    fileError = n < 0 ? file.errorString() : QStringLiteral("文件在发送过程中变短了");
                    return CURL_READFUNC_ABORT;
                }
            } else {
                n = std::min(room, bodySize - position);
                std::memcpy(out + filled, frame.tail.constData() + (position - fileEnd),
                            static_cast<size_t>(n));
            }
            filled += static_cast<size_t>(n);
            position += n;
        }
        return filled;
    }

    static size_t readBody(char *buffer, size_t size, size_t count, void *userData)
    {
        auto *t = static_cast<Transfer *>(userData);
        if (t->cancelled.load())
            return CURL_READFUNC_ABORT;
        if (!t->begun) {
            t->begun = true;
            t->post([t, max = t->bodySize] { t->owner->workBegin(WorkMode::Write, max); });
        }
        // Progress is counted where the connection takes the bytes (transferInfo),
        // not here where they only enter curl's buffer.
        return t->fill(buffer, size * count);
    }

    // Work events go to the calling thread in order; a handler that throws stops the
    // transfer and its exception ends the upload.
    template <class F> void post(F fn)
    {
        calls.post([this, fn] {
            if (handlerFailure)
                return;
            try {
                fn();
            } catch (...) {
                handlerFailure = std::current_exception();
                cancelled.store(true);
                if (multi)
                    curl_multi_wakeup(multi);
            }
        });
    }

    static size_t writeReply(char *data, size_t size, size_t count, void *userData)
    {
        auto *t = static_cast<Transfer *>(userData);
        const auto n = static_cast<qsizetype>(size * count);
        if (n > kMaxReplyBytes - t->reply.size()) {
            t->replyTooLong = true;
            return 0; // ends the transfer
        }
        t->reply.append(data, n);
        return size * count;
    }

    static size_t headerLine(char *data, size_t size, size_t count, void *userData)
    {
        auto *t = static_cast<Transfer *>(userData);
        t->headerBytes += static_cast<qsizetype>(size * count);
        if (t->headerBytes > kMaxReplyBytes) {
            t->replyTooLong = true;
            return 0;
        }
        const QByteArray line = QByteArray(data, static_cast<qsizetype>(size * count)).trimmed();
        if (line.startsWith("HTTP/")) {
            t->statusLine = line;
            t->contentType.clear();
        } else if (line.toLower().startsWith("content-type:")) {
            t->contentType = line.mid(13).trimmed();
        }
        return size * count;
    }

    // Called by curl after every block written to the connection, and now and then while
    // it waits; ulnow counts body bytes only.
    static int transferInfo(void *userData, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow)
    {
        auto *t = static_cast<Transfer *>(userData);
        if (t->cancelled.load())
            return 1;
        if (ulnow > t->sent) {
            t->sent = ulnow;
            t->lastSent = std::chrono::steady_clock::now();
            t->post([t, done = qint64(ulnow)] { t->owner->work(WorkMode::Write, done); });
        }
        return 0;
    }

    // Drives the request to its end on the calling (worker) thread. The stall limit
    // holds while the request is being sent, connecting included; once the whole body
    // is with the connection, waiting for the reply has no limit. Returns curl's result;
    // `stalled` and `cancelled` tell why a transfer was broken off.
    CURLcode run(CURLM *m, std::chrono::seconds stallLimit)
    {
        lastSent = std::chrono::steady_clock::now();
        for (;;) {
            int running = 0;
            const CURLMcode mc = curl_multi_perform(m, &running);
            if (mc != CURLM_OK) {
                std::snprintf(errorBuffer, sizeof errorBuffer, "%s", curl_multi_strerror(mc));
                return CURLE_SEND_ERROR;
            }
            if (running == 0) {
                int left = 0;
                while (CURLMsg *msg = curl_multi_info_read(m, &left))
                    if (msg->msg == CURLMSG_DONE)
                        return msg->data.result;
                return CURLE_OK;
            }
            if (cancelled.load())
                return CURLE_ABORTED_BY_CALLBACK;
            if (sent < bodySize && std::chrono::steady_clock::now() - lastSent > stallLimit) {
                stalled = true;
                return CURLE_OPERATION_TIMEDOUT;
            }
            if (curl_multi_poll(m, nullptr, 0, kPollMs, nullptr) != CURLM_OK)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
};

class UploadClient::Impl
{
  public:
    Impl()
    {
        initCurlOnce();
        share = curl_share_init();
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Impl::lock);
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock);
        curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    }
    ~Impl() { curl_share_cleanup(share); }

    // The cookies the server set stay here for the rest of the run and go back with
    // later uploads; uploads may overlap when one is started while another is sending.
    CURLSH *share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    std::mutex activeMutex;
    std::set<Transfer *> active;

  private:
    static void lock(CURL *, curl_lock_data data, curl_lock_access, void *userData)
    {
        static_cast<Impl *>(userData)->locks[static_cast<size_t>(data)].lock();
    }
    static void unlock(CURL *, curl_lock_data data, void *userData)
    {
        static_cast<Impl *>(userData)->locks[static_cast<size_t>(data)].unlock();
    }
};

UploadClient::UploadClient(QObject *parent) : QObject(parent), d(std::make_unique<Impl>()) {}

UploadClient::~UploadClient() = default;

void UploadClient::setHost(const QString &value)
{
    m_host = value;
}

void UploadClient::setStallTimeoutSeconds(int seconds)
{
    m_stallSeconds = std::max(1, seconds);
}

void UploadClient::cancel()
{
    std::lock_guard guard(d->activeMutex);
    for (Transfer *t : d->active) {
        t->cancelled.store(true);
        if (t->multi)
            curl_multi_wakeup(t->multi);
    }
}

void UploadClient::workBegin(WorkMode workMode, qint64 workCountMax)
{
    if (workMode != WorkMode::Write)
        return;
    m_workMax = workCountMax;
}

void UploadClient::work(WorkMode workMode, qint64 workCount)
{
    if (workMode != WorkMode::Write)
        return;
    int per = 0;
    if (m_workMax > 0)
        per = static_cast<int>(
            std::nearbyint(static_cast<double>(workCount) / static_cast<double>(m_workMax) * 100.0));
    reportSendProgress(per);
}

void UploadClient::reportSendProgress(int per)
{
    if (m_sendProgress)
        m_sendProgress(per);
}

QString UploadClient::uploadFile(const QString &fileName)
{
    m_accepted = false;
    const QByteArray url = (m_host + QStringLiteral("/FileUploadAction.do")).toUtf8();
    const QByteArray session = m_sessionId.toUtf8();
    if (session.contains('\r') || session.contains('\n') || session.contains('\0'))
        throw Error(QStringLiteral("会话标识中含有不能发送的字符"));

    Transfer t;
    t.owner = this;
    t.file.setFileName(fileName);
    if (!t.file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("无法打开文件“%1”：%2")
                        .arg(QDir::toNativeSeparators(fileName), t.file.errorString()));
    t.fileSize = t.file.size();
    t.frame =
        upload::buildMultipartFrame(upload::makeBoundary(QDateTime::currentDateTime()), fileName, m_docId);
    t.bodySize = t.frame.bodySize(t.fileSize);

    EasyHandle h;
    if (!h.curl)
        throw Error(QStringLiteral("无法准备网络连接"));
    const QByteArray contentType = "Content-Type: " + t.frame.contentType();
    const QByteArray accept = QByteArray("Accept: ") + kAccept;
    const QByteArray userAgent = QByteArray("User-Agent: ") + kUserAgent;
    const QByteArray cookie = "cookie: JSESSIONID=" + session;
    for (const QByteArray &line :
         {QByteArray("Connection: keep-alive"), contentType, accept, userAgent, cookie,
          // curl's own additions that the request does not carry
          QByteArray("Expect:"), QByteArray("Transfer-Encoding:")}) {
        curl_slist *grown = curl_slist_append(h.headers, line.constData());
        if (!grown)
            throw Error(QStringLiteral("无法准备网络连接"));
        h.headers = grown;
    }

    CURL *c = h.curl;
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.bodySize));
    curl_easy_setopt(c, CURLOPT_READFUNCTION, &Transfer::readBody);
    curl_easy_setopt(c, CURLOPT_READDATA, &t);
    curl_easy_setopt(c, CURLOPT_UPLOAD_BUFFERSIZE, kUploadBufferSize);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, h.headers);
    curl_easy_setopt(c, CURLOPT_SHARE, d->share);
    curl_easy_setopt(c, CURLOPT_COOKIEFILE, ""); // cookie engine on, nothing read from disk
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Transfer::transferInfo);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &Transfer::headerLine);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Transfer::writeReply);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, t.errorBuffer);

    MultiHandle m;
    if (!m.multi || curl_multi_add_handle(m.multi, c) != CURLM_OK)
        throw Error(QStringLiteral("无法准备网络连接"));
    m.easy = c;
    {
        std::lock_guard guard(d->activeMutex);
        t.multi = m.multi;
        d->active.insert(&t);
    }
    const auto unregister = qScopeGuard([&] {
        std::lock_guard guard(d->activeMutex);
        d->active.erase(&t);
        t.multi = nullptr;
    });
    const CURLcode rc =
        runWhilePumping([&] { return t.run(m.multi, std::chrono::seconds(m_stallSeconds)); }, &t.calls);
    t.file.close();

    if (t.handlerFailure)
        std::rethrow_exception(t.handlerFailure);
    if (t.fileFailed)
        throw Error(
            QStringLiteral("读取文件“%1”时出错：%2").arg(QDir::toNativeSeparators(fileName), t.fileError));
    if (t.cancelled.load())
        throw Error(QStringLiteral("上传已取消"));
    if (t.replyTooLong)
        throw Error(QStringLiteral("上传失败：服务器的回答过长（超过 %1 MB）").arg(kMaxReplyBytes >> 20));
    if (t.stalled)
        throw Error(
            QStringLiteral("上传失败，服务器长时间没有响应：%1 秒内没有接收任何数据").arg(m_stallSeconds));
    if (rc != CURLE_OK) {
        const QString detail =
            t.errorBuffer[0] ? QString::fromUtf8(t.errorBuffer) : QString::fromUtf8(curl_easy_strerror(rc));
        if (rc == CURLE_OPERATION_TIMEDOUT)
            throw Error(QStringLiteral("上传失败，服务器长时间没有响应：%1").arg(detail));
        throw Error(QStringLiteral("上传失败，无法与服务器通信：%1").arg(detail));
    }

    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299)
        throw Error(QString::fromLatin1(t.statusLine));

    const QString replyText = upload::decodeReply(t.reply, upload::charsetOf(t.contentType));
    bool accepted = false;
    QString information = upload::informationForReply(replyText, &accepted);
    m_accepted = accepted;
    return information;
}

} // namespace dz

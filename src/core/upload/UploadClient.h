#pragma once
// The upload client: holds the session values and sends a finished PDF file to the
// document server as one multipart POST; returns the server's answer for the caller to show.
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace dz
{

class UploadClient : public QObject
{
    Q_OBJECT
  public:
    // Whether a work event counts bytes of the reply (read) or of the request (write).
    enum class WorkMode { Read, Write };
    using SendProgressHandler = std::function<void(int percent)>;

    explicit UploadClient(QObject *parent = nullptr);
    ~UploadClient() override;

    QString host() const { return m_host; }
    void setHost(const QString &value);
    QString docId() const { return m_docId; }
    void setDocId(const QString &value) { m_docId = value; }
    QString sessionId() const { return m_sessionId; }
    void setSessionId(const QString &value) { m_sessionId = value; }

    SendProgressHandler sendProgressHandler() const { return m_sendProgress; }
    void setSendProgressHandler(SendProgressHandler handler) { m_sendProgress = std::move(handler); }

    // Body size announced at the start of the last request body written.
    qint64 workMax() const { return m_workMax; }

    // Sends fileName to host() + "/FileUploadAction.do" and returns the text to show the
    // operator as an information message ("保存成功" or the server's "msg"); every failure
    // throws dz::Error. The transfer runs on a worker thread while the calling thread keeps
    // processing events; work events and the send-progress handler run on the calling thread.
    // Work events count the body bytes the connection has taken, in blocks of at most
    // 64 KiB, so the percentage follows the sending rather than the reading of the file.
    QString uploadFile(const QString &fileName);
    // Whether the server took the document the last uploadFile sent (a reply with code 0);
    // false after a failure or a refusal (the server's "msg" returned as the text).
    bool accepted() const { return m_accepted; }

    // Aborts a running uploadFile, which then throws "上传已取消"; takes effect within a
    // fraction of a second, while sending and while waiting for the reply alike. Callable
    // from any thread, also from the send-progress handler.
    void cancel();

    // While the request is being sent (connecting included), a pause of this long in
    // which the connection takes no byte ends the upload with an error. Once the whole
    // body has been sent, waiting for the reply has no limit: a server may take long to
    // store a large document, and an upload reported as failed would be sent again.
    void setStallTimeoutSeconds(int seconds);
    int stallTimeoutSeconds() const { return m_stallSeconds; }

    // Handlers of the transfer's work events (public so the percentage can be driven
    // directly). Write mode only; read mode is ignored.
    void workBegin(WorkMode workMode, qint64 workCountMax);
    void work(WorkMode workMode, qint64 workCount);

  protected:
    void reportSendProgress(int percent);

  private:
    struct Transfer;
    class Impl;

    qint64 m_workMax = 0;
    bool m_accepted = false;
    SendProgressHandler m_sendProgress;
    QString m_host;
    QString m_docId;
    QString m_sessionId;

    int m_stallSeconds = 120;
    std::unique_ptr<Impl> d;
};

} // namespace dz

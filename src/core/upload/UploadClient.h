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
    QString uploadFile(const QString &fileName);

    // Aborts a running uploadFile, which then throws. Callable from any thread.
    void cancel();

    // A transfer in which no byte moves for this long ends with an error.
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
    SendProgressHandler m_sendProgress;
    QString m_host;
    QString m_docId;
    QString m_sessionId;

    int m_stallSeconds = 120;
    std::unique_ptr<Impl> d;
};

} // namespace dz

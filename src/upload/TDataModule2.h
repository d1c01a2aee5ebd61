#pragma once
// The upload module: holds the session values and sends a finished PDF file to the
// document server as one multipart POST, then shows the server's answer.
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace dz {

class TDataModule2 : public QObject {
    Q_OBJECT
public:
    // Whether a work event counts bytes of the reply (read) or of the request (write).
    enum class WorkMode { Read, Write };
    using TSendProgressEvent = std::function<void(int per)>;

    explicit TDataModule2(QObject *parent = nullptr);
    ~TDataModule2() override;

    QString HostValue() const { return FHostValue; }
    void SetHostValue(const QString &value);
    QString DocIdValue() const { return FDocIdValue; }
    void SetDocIdValue(const QString &value) { FDocIdValue = value; }
    QString SessionId() const { return FSessionId; }
    void SetSessionId(const QString &value) { FSessionId = value; }

    TSendProgressEvent OnSendProgress() const { return FSendProgress; }
    void SetOnSendProgress(TSendProgressEvent handler) { FSendProgress = std::move(handler); }

    // Body size announced at the start of the last request body written.
    qint64 Max() const { return FMax; }

    // Sends fileName to HostValue + "/FileUploadAction.do" and shows the server's answer
    // as an information message. Returns true once it was shown; every failure throws
    // dz::Error. The transfer runs on a worker thread while the calling thread keeps
    // processing events; work events and OnSendProgress arrive on the calling thread.
    bool UploadFile(const QString &fileName);

    // Aborts a running UploadFile, which then throws. Callable from any thread.
    void cancel();

    // A transfer in which no byte moves for this long ends with an error.
    void setStallTimeoutSeconds(int seconds);
    int stallTimeoutSeconds() const { return m_stallSeconds; }

    // Handlers of the transfer's work events (public so the percentage can be driven
    // directly). Write mode only; read mode is ignored.
    void IdHTTP1WorkBegin(WorkMode workMode, qint64 workCountMax);
    void IdHTTP1Work(WorkMode workMode, qint64 workCount);

protected:
    void DoSendProgress(int per);

private:
    struct Transfer;
    class Impl;

    qint64 FMax = 0;
    TSendProgressEvent FSendProgress;
    QString FHostValue;
    QString FDocIdValue;
    QString FSessionId;

    int m_stallSeconds = 120;
    std::unique_ptr<Impl> d;
};

} // namespace dz

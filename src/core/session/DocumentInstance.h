#pragma once
// One window per document: the first start for a server and document id claims a local
// socket named after them; a later start for the same pair finds it, asks that program to
// bring its window to the front and ends. The socket lives in the user's runtime folder
// and is open to the user alone. GUI thread only.
#include <QObject>
#include <QString>

class QLocalServer;

namespace dz
{

class DocumentInstance : public QObject
{
    Q_OBJECT
  public:
    // The same server (scheme, host, port and path, a trailing "/" aside) and document id
    // give the same name.
    DocumentInstance(const QString &host, const QString &docId, QObject *parent = nullptr);
    ~DocumentInstance() override;

    QString socketName() const { return m_name; }

    // True when a running program holds the document and has been asked to come forward.
    bool forwardToRunning(int timeoutMs = 2000) const;
    // Claims the document for this program; false when the socket cannot be made (the
    // program then runs without being found by later starts).
    bool claim();

  signals:
    // A later start for the same document asked for the window.
    void raiseRequested();

  private:
    QString m_name;
    QLocalServer *m_server = nullptr;
};

} // namespace dz

/*
 * Gives each server and document pair one local socket name, lets a later start ask the running
 * instance to come forward, and lets the running instance answer that request. The name is derived
 * from the server identity and the document id, so the same pair always meets at the same socket.
 * The first instance calls claim(); later ones try forwardToRunning().
 */
#include "core/session/DocumentInstance.h"

#include "core/session/TrustedServers.h"

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QUrl>

namespace dz
{

namespace
{

const QByteArray raiseMessage = QByteArrayLiteral("raise\n");

// Origin plus path with trailing slashes removed, so "…/app/" and "…/app" give the same key. When
// serverOrigin is empty, the raw host is used.
QString serverIdentity(const QString &host)
{
    const QString origin = serverOrigin(host);
    if (origin.isEmpty())
        return host;
    QString path = QUrl(host.trimmed()).path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return origin + path;
}

} // namespace

DocumentInstance::DocumentInstance(const QString &host, const QString &docId, QObject *parent)
    : QObject(parent)
{
    const QByteArray key = serverIdentity(host).toUtf8() + '\n' + docId.toUtf8();
    // The first 32 hex characters of the hash keep the socket path short.
    const QByteArray digest = QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32);
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    m_name = folder + QStringLiteral("/digitizer-") + QString::fromLatin1(digest);
}

DocumentInstance::~DocumentInstance() = default;

bool DocumentInstance::forwardToRunning(int timeoutMs) const
{
    QLocalSocket socket;
    socket.connectToServer(m_name);
    // Each of the three waits gets its own timeout, so the whole call may take up to three times
    // timeoutMs.
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(raiseMessage);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // The answer tells that the message was read, not only queued.
    return socket.waitForReadyRead(timeoutMs) && socket.readAll().startsWith("ok");
}

bool DocumentInstance::claim()
{
    if (m_server)
        return true;
    auto *server = new QLocalServer(this);
    // Limits the socket to the current user.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(m_name)) {
        // A socket file left by a program that died: nobody answered on it just now.
        QLocalServer::removeServer(m_name);
        if (!server->listen(m_name)) {
            delete server;
            return false;
        }
    }
    connect(server, &QLocalServer::newConnection, this, [this, server] {
        while (QLocalSocket *peer = server->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                // Partial data stays buffered until a whole line has arrived.
                if (!peer->canReadLine())
                    return;
                // Reads at most 64 bytes. Any other line gets no "ok", so the sender's
                // forwardToRunning returns false.
                if (peer->readLine(64) == raiseMessage) {
                    peer->write("ok\n");
                    peer->flush();
                    emit raiseRequested();
                }
                // The connection is closed after every complete line; the disconnected connection
                // above deletes the peer.
                peer->disconnectFromServer();
            });
        }
    });
    m_server = server;
    return true;
}

} // namespace dz

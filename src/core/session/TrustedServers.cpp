#include "core/session/TrustedServers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

namespace dz
{

namespace
{

bool listHolds(const QString &path, const QString &origin)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    // An address list is a few lines; a huge file is not one.
    const QByteArray text = file.read(1 << 20);
    for (const QByteArray &raw : text.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (serverOrigin(line) == origin)
            return true;
    }
    return false;
}

} // namespace

QString serverOrigin(const QString &address)
{
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return QString();
    const QString scheme = url.scheme().toLower();
    int defaultPort = -1;
    if (scheme == QLatin1String("http"))
        defaultPort = 80;
    else if (scheme == QLatin1String("https"))
        defaultPort = 443;
    const int port = url.port(defaultPort);
    QString host = url.host(QUrl::FullyEncoded).toLower();
    // QUrl returns an IPv6 host without brackets; adding them back keeps the host apart from the
    // ":port" that follows.
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']'); // an IPv6 address
    QString origin = scheme + QStringLiteral("://") + host;
    if (port >= 0)
        origin += QLatin1Char(':') + QString::number(port);
    return origin;
}

TrustedServers::TrustedServers(const QString &administratorList, const QString &operatorList)
    : m_administratorList(administratorList), m_operatorList(operatorList)
{
}

TrustedServers TrustedServers::standard()
{
    return TrustedServers(standardAdministratorList(), standardOperatorList());
}

QString TrustedServers::standardAdministratorList()
{
    return QStringLiteral("/etc/digitizer/trusted-hosts");
}

QString TrustedServers::standardOperatorList()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/digitizer/trusted-hosts");
}

bool TrustedServers::isTrusted(const QString &address) const
{
    const QString origin = serverOrigin(address);
    if (origin.isEmpty())
        return false;
    return listHolds(m_administratorList, origin) || listHolds(m_operatorList, origin);
}

bool TrustedServers::accept(const QString &address) const
{
    const QString origin = serverOrigin(address);
    if (origin.isEmpty())
        return false;
    // The operator's settings folder may not exist yet on a first accept, so it is created here.
    if (!QDir().mkpath(QFileInfo(m_operatorList).absolutePath()))
        return false;
    QFile file(m_operatorList);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return false;
    const QByteArray line = origin.toUtf8() + '\n';
    // The file is opened for appending, so accepting the same server twice writes a second
    // identical line; isTrusted stops at the first match either way.
    return file.write(line) == line.size() && file.flush();
}

} // namespace dz

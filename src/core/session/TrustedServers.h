#pragma once
// Which document servers the program uploads to without asking, when a web page names the
// server through a start link. A server is its scheme, host and port: "https://dms.example"
// covers "https://dms.example:443/app/" but neither "http://dms.example" nor another port.
// Two lists, one address a line (blank lines and lines starting with "#" skipped): the
// administrator's, read only, and the operator's, to which an accepted server is added.
// Only the scheme, host and port are ever written, never a path, query or session value.
#include <QString>

namespace dz
{

// "scheme://host:port" in lower case with the scheme's default port filled in; empty for
// an address without a scheme or a host, which is never trusted.
QString serverOrigin(const QString &address);

class TrustedServers
{
  public:
    TrustedServers(const QString &administratorList, const QString &operatorList);
    // /etc/digitizer/trusted-hosts and "trusted-hosts" in the operator's settings folder.
    static TrustedServers standard();
    static QString standardAdministratorList();
    static QString standardOperatorList();

    bool isTrusted(const QString &address) const;
    // Adds the address's server to the operator's list. False when it has no server to add
    // or the list cannot be written; the operator is then asked again at the next start.
    bool accept(const QString &address) const;

  private:
    QString m_administratorList;
    QString m_operatorList;
};

} // namespace dz

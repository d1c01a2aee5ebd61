#pragma once
// Command-line switches: "-name value", "/name value", "-name:value", "-namevalue".
#include <QString>
#include <QStringList>

namespace dz
{

struct SwitchValue {
    bool present = false;
    QString value;
};

// Looks a switch up in `args` (the arguments without the program's own name). The first
// argument that matches decides; see the .cpp for the exact rules.
SwitchValue findSwitch(const QStringList &args, const QString &name);

// The three session values, held for the whole run.
struct SessionValues {
    QString host;      // server base address, switch "host"
    QString docId;     // document id, switch "docId"
    QString sessionId; // the operator's web session id, switch "id"
};

extern QString ParamHost;
extern QString ParamDocId;
extern QString ParamSessionId;

} // namespace dz

#pragma once
// The start-up values from the command line: the switches, and a link of the scheme
// "digitizer" that a web page opens through the desktop ("digitizer://open?host=...").
#include "core/session/CommandLine.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace dz
{

// The values a "digitizer://open?..." link carries; a key the link does not name stays unset.
struct LinkValues {
    std::optional<QString> host;
    std::optional<QString> docId;
    std::optional<QString> sessionId;
};

// Reads one argument as a start link: the scheme "digitizer" and the action "open"
// (both without regard to case), then a query of "key=value" pairs joined by "&".
// Keys are matched as the switch names are (only ASCII letters folded) but whole, not
// as a prefix; the first pair with a key decides, unknown keys are ignored, a key
// without "=" has an empty value. Values are percent-decoded as UTF-8; "+" stays "+".
// Anything else, other schemes included, is not a link.
std::optional<LinkValues> parseStartLink(const QString &argument);

// The session values as start-up takes them: from the switches, and for a value whose
// switch is not given, from the first start link among the arguments.
struct StartValues {
    bool hostGiven = false;    // a switch or the link names the server
    bool hostFromLink = false; // the server came from a link (a web page), not a switch
    SessionValues session;
};
StartValues readStartValues(const QStringList &args);

} // namespace dz

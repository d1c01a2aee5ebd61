#pragma once
// Where the program keeps its settings file OPTION.INI and its Temp folder of upload copies.
// A copy run from a folder its user can write keeps both beside the executable. An
// installed program's folder belongs to the system, so there the operator's own places
// are used: "digitizer/OPTION.INI" in the per-user settings folder (~/.config) and
// "digitizer/Temp" in the per-user cache (~/.cache); same format, same keys.
#include <QString>

namespace dz
{

struct ProgramPlaces {
    QString settingsFile; // OPTION.INI
    QString tempFolder;   // Temp, created (mode 0700) when an upload first needs it
    bool perUser = false;
};

// The places for an executable in `exeFolder`. Where the per-user places are used and the
// operator has no settings file yet, one an administrator left beside the executable is
// copied there once, so the operator starts from the installation's values.
ProgramPlaces programPlaces(const QString &exeFolder);

} // namespace dz

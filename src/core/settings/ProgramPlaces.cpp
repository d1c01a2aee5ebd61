/*
 * Picks the settings file and Temp folder: beside the executable when its folder is writable,
 * otherwise per-user places from QStandardPaths. In the per-user case a settings file beside the
 * executable is copied over once.
 */
#include "core/settings/ProgramPlaces.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace dz
{

ProgramPlaces programPlaces(const QString &exeFolder)
{
    const QDir exe(exeFolder);
    const QString besideExe = exe.filePath(QStringLiteral("OPTION.INI"));
    // The writability of the folder itself decides the choice, not whether OPTION.INI exists.
    if (QFileInfo(exeFolder).isWritable())
        return {besideExe, exe.filePath(QStringLiteral("Temp")), false};

    ProgramPlaces places;
    places.perUser = true;
    places.settingsFile = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                          QStringLiteral("/digitizer/OPTION.INI");
    places.tempFolder = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                        QStringLiteral("/digitizer/Temp");
    // The copy happens only while the operator has no file, so later starts never overwrite the
    // operator's own edits.
    if (!QFileInfo::exists(places.settingsFile) && QFileInfo::exists(besideExe) &&
        QDir().mkpath(QFileInfo(places.settingsFile).absolutePath())) {
        // A failed copy leaves the defaults; closing writes the operator's file anyway.
        if (QFile::copy(besideExe, places.settingsFile))
            QFile::setPermissions(places.settingsFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                           QFileDevice::ReadGroup | QFileDevice::ReadOther);
    }
    return places;
}

} // namespace dz

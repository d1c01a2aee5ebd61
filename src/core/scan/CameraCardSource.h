#pragma once
// Camera memory cards: a mounted removable volume holding a "DCIM" folder. Its images
// are acquired like scanned pages.
#include "core/scan/AcquireSource.h"

#include <QStringList>
#include <functional>

namespace dz
{

struct RemovableVolume {
    QString rootPath; // where it is mounted
};
using VolumeProvider = std::function<QList<RemovableVolume>()>;

// Mounted volumes that are removable media (sysfs "removable" flag, or mounted under
// /media or /run/media as desktop automounters do).
QList<RemovableVolume> mountedRemovableVolumes();

// The card's "DCIM" folder (any letter case), or an empty string.
QString dcimFolder(const QString &rootPath);

// The image files under `dcim`, recursively, sorted by path.
QStringList cardImages(const QString &dcim);

class CameraCardSourceKind : public AcquireSourceKind
{
  public:
    explicit CameraCardSourceKind(VolumeProvider volumes = mountedRemovableVolumes);
    QList<std::shared_ptr<AcquireSource>> sources() override;
    static QString kindId() { return QStringLiteral("dcim"); }

  private:
    VolumeProvider m_volumes;
};

} // namespace dz

/*
 * Finds camera memory cards among mounted volumes and acquires the images stored on them. A volume
 * counts as removable when it is mounted under an automount root or when its block device carries
 * the kernel's removable flag. It is offered as a source only when it has a DCIM folder. Acquiring
 * lists the image files under that folder, lets the operator choose some, then reads each chosen
 * file off the user-interface thread and delivers it. Acquisition stops at the first file that
 * cannot be read and at the first failed delivery.
 */
#include "core/scan/CameraCardSource.h"

#include "core/common/Error.h"
#include "core/common/LongOperation.h"
#include "core/page/PageImage.h"
#include "core/readers/ImageFileReader.h"
#include "core/scan/AcquireUi.h"
#include "core/scan/ResolutionAdjust.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <algorithm>
#include <cmath>

namespace dz
{

namespace
{

// The block device's own "removable" flag, for /dev/sdb1 that of /sys/block/sdb.
bool sysfsRemovable(const QByteArray &device)
{
    // Devices without a /dev/ path, such as network or virtual file systems, are never treated as
    // removable.
    if (!device.startsWith("/dev/"))
        return false;
    QString name = QString::fromLocal8Bit(device.mid(5));
    const QString sys = QStringLiteral("/sys/class/block/") + name;
    // Resolves the sysfs entry for the device to its real folder. A result of "" means the kernel
    // has no such block device.
    QString disk = QFileInfo(sys).canonicalFilePath();
    if (disk.isEmpty())
        return false;
    // A partition's folder sits inside its disk's folder.
    if (QFile::exists(disk + QStringLiteral("/partition")))
        disk = QFileInfo(disk).path();
    QFile flag(disk + QStringLiteral("/removable"));
    if (!flag.open(QIODevice::ReadOnly))
        return false;
    // The flag file holds "1" followed by a newline for removable disks; trimming removes the
    // newline before comparing.
    return flag.readAll().trimmed() == "1";
}

} // namespace

QList<RemovableVolume> mountedRemovableVolumes()
{
    QList<RemovableVolume> result;
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes()) {
        if (!volume.isValid() || !volume.isReady())
            continue;
        const QString root = volume.rootPath();
        const bool automounted =
            root.startsWith(QLatin1String("/media/")) || root.startsWith(QLatin1String("/run/media/"));
        // For example, /run/media/user/CARD qualifies by its path alone, while /mnt/x qualifies
        // only if its disk's flag is set.
        if (automounted || sysfsRemovable(volume.device()))
            result.append({root});
    }
    return result;
}

QString dcimFolder(const QString &rootPath)
{
    const QDir root(rootPath);
    const QStringList dirs = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // The match ignores case, so "dcim" and "Dcim" are also found. The first match in listing
    // order wins, and "" means there is no such folder.
    for (const QString &d : dirs)
        if (d.compare(QLatin1String("DCIM"), Qt::CaseInsensitive) == 0)
            return root.filePath(d);
    return {};
}

QStringList cardImages(const QString &dcim)
{
    static const QStringList suffixes{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                      QStringLiteral("tif"), QStringLiteral("tiff"), QStringLiteral("bmp"),
                                      QStringLiteral("gif"), QStringLiteral("webp")};
    QStringList files;
    // Walks every subfolder, so images in DCIM/100CANON and similar folders are all found.
    QDirIterator it(dcim, QDir::Files | QDir::Readable, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The last suffix is compared in lower case, so "IMG_0001.JPG" matches.
        if (suffixes.contains(QFileInfo(path).suffix().toLower()))
            files.append(path);
    }
    // Sorted as whole path strings, so DCIM/100X/IMG_0009.JPG comes before DCIM/101X/IMG_0001.JPG.
    std::sort(files.begin(), files.end());
    return files;
}

namespace
{

class CameraCardSource : public AcquireSource
{
  public:
    explicit CameraCardSource(QString root) : m_root(std::move(root)) {}
    QString kind() const override { return CameraCardSourceKind::kindId(); }
    QString device() const override { return m_root; }
    // The volume's root path is both the device identifier and the basis of the label. For
    // example, "/media/card" is labelled "Device on /media/card:\".
    QString label() const override { return QStringLiteral("Device on %1:\\").arg(m_root); }

    AcquireOutcome acquire(AcquireUi &ui, const DeliverFn &deliver, CancelFlag &cancel) override
    {
        AcquireOutcome outcome;
        const QString dcim = dcimFolder(m_root);
        const QStringList all = dcim.isEmpty() ? QStringList() : cardImages(dcim);
        if (all.isEmpty()) {
            outcome.status = AcquireOutcome::NoDocuments;
            outcome.message = QStringLiteral("存储卡中没有图像");
            return outcome;
        }
        const std::optional<QStringList> chosen = ui.chooseCardImages(label(), all);
        if (!chosen) {
            outcome.status = AcquireOutcome::Cancelled;
            return outcome;
        }
        // Choosing nothing ends as NoDocuments without a message, unlike a card that holds no
        // images.
        if (chosen->isEmpty()) {
            outcome.status = AcquireOutcome::NoDocuments;
            return outcome;
        }

        // The lambda holds cancel by reference, which is valid because the display is destroyed
        // when this method returns.
        std::unique_ptr<AcquireProgress> display = ui.beginProgress(label(), [&cancel] { cancel.cancel(); });
        for (const QString &path : *chosen) {
            // Shows the page about to be read and the share already done. For example, with 2 of 4
            // files delivered this shows page 3 at 50%.
            display->setStatus(outcome.pages + 1, outcome.pages * 100 / int(chosen->size()));
            if (cancel.isCancelled()) {
                outcome.status = AcquireOutcome::Cancelled;
                return outcome;
            }
            QString readError;
            // The file is read while events keep being processed, so the window stays painted and
            // the cancel button stays live. Any read failure returns a page whose image is null.
            AcquiredPage page = runWhilePumping([&path, &readError] {
                // The program's own reader: large photos, EXIF orientation, nothing printed.
                QImage img;
                IOParams params;
                AcquiredPage p;
                try {
                    if (!readImageFile(path, img, params, &readError))
                        return p;
                } catch (const Error &e) {
                    readError = e.message();
                    return p;
                }
                p.dpiX = params.DpiX;
                p.dpiY = params.DpiY;
                p.image = toViewFormat(img);
                // Converted and brought to equal resolutions here, before delivery, as
                // AcquiredPage requires.
                return adjustResolution(std::move(p));
            });
            if (cancel.isCancelled()) { // the operator cancelled while the file was read
                outcome.status = AcquireOutcome::Cancelled;
                return outcome;
            }
            // Pages delivered before a file that cannot be read stay delivered, and outcome.pages
            // counts them.
            if (page.image.isNull()) {
                outcome.status = AcquireOutcome::Failed;
                outcome.message =
                    QStringLiteral("无法读取图像文件“%1”：%2").arg(QDir::toNativeSeparators(path), readError);
                return outcome;
            }
            // An exception from the receiver ends the acquisition as Failed, so it does not escape
            // acquire().
            try {
                deliver(std::move(page));
            } catch (const std::exception &e) {
                outcome.status = AcquireOutcome::Failed;
                outcome.message = errorText(e);
                return outcome;
            }
            ++outcome.pages;
        }
        outcome.status = AcquireOutcome::Delivered;
        return outcome;
    }

  private:
    QString m_root;
};

} // namespace

CameraCardSourceKind::CameraCardSourceKind(VolumeProvider volumes) : m_volumes(std::move(volumes)) {}

QList<std::shared_ptr<AcquireSource>> CameraCardSourceKind::sources()
{
    QList<std::shared_ptr<AcquireSource>> result;
    // The volume list is requested afresh on every call, and only volumes that have a DCIM folder
    // become sources.
    for (const RemovableVolume &v : m_volumes())
        if (!dcimFolder(v.rootPath).isEmpty())
            result.append(std::make_shared<CameraCardSource>(v.rootPath));
    return result;
}

} // namespace dz

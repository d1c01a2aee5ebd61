/*
 * Saves each image as one file named by its id in the store's temporary folder: a fixed header,
 * then the colour table, then the raw pixel bytes. get() reads them back in the same order and
 * checks the header against a freshly allocated image. Ids come from an atomic counter, so
 * concurrent put() calls write distinct files. put() writes a ".part" file and renames it, so a
 * file under its final name is complete.
 */
#include "core/document/PageStore.h"

#include "core/common/Error.h"

#include <QDir>
#include <QFile>
#include <cstring>

namespace dz
{

namespace
{

constexpr quint32 kMagic = 0x47505a44; // "DZPG"
constexpr quint32 kVersion = 1;

// Written and read as raw struct bytes, so writer and reader must share this exact layout.
struct FileHeader {
    quint32 magic;
    quint32 version;
    qint32 format;
    qint32 width;
    qint32 height;
    qint32 colorCount;
    qint64 bytesPerLine;
    qint64 dataSize;
};

} // namespace

PageStore::PageStore(const QString &parentFolder)
{
    // The XXXXXX part is replaced by QTemporaryDir with a unique suffix.
    const QString base = parentFolder.isEmpty() ? QDir::tempPath() : parentFolder;
    m_dir = std::make_unique<QTemporaryDir>(base + QStringLiteral("/digitizer-pages-XXXXXX"));
    if (!m_dir->isValid())
        throw Error(QStringLiteral("无法创建页面临时文件夹：%1").arg(m_dir->errorString()));
}

PageStore::~PageStore() = default;

QString PageStore::folder() const
{
    return m_dir->path();
}

QString PageStore::pathOf(Id id) const
{
    return m_dir->path() + QStringLiteral("/%1.page").arg(id);
}

PageStore::Id PageStore::put(const QImage &image)
{
    // fetch_add returns the previous value, so ids start at 1 and none repeats.
    const Id id = m_next.fetch_add(1);
    const QString path = pathOf(id);
    const QString temp = path + QStringLiteral(".part");

    FileHeader header{};
    header.magic = kMagic;
    header.version = kVersion;
    // A null image is stored as Format_Invalid with no pixel data; get() turns that back into an
    // empty QImage.
    header.format = image.isNull() ? qint32(QImage::Format_Invalid) : qint32(image.format());
    header.width = image.width();
    header.height = image.height();
    const auto table = image.colorTable();
    header.colorCount = qint32(table.size());
    header.bytesPerLine = image.isNull() ? 0 : image.bytesPerLine();
    header.dataSize = image.isNull() ? 0 : qint64(image.sizeInBytes());

    QFile file(temp);
    // Each failure closes the file, deletes the partial ".part" file and throws, so nothing is
    // left under the final name.
    auto fail = [&](const QString &reason) {
        file.close();
        QFile::remove(temp);
        throw Error(QStringLiteral("无法保存页面图像：%1").arg(reason));
    };
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fail(file.errorString());
    if (file.write(reinterpret_cast<const char *>(&header), sizeof header) != qint64(sizeof header))
        fail(file.errorString());
    if (!table.isEmpty()) {
        const qint64 bytes = qint64(table.size()) * qint64(sizeof(QRgb));
        if (file.write(reinterpret_cast<const char *>(table.constData()), bytes) != bytes)
            fail(file.errorString());
    }
    if (header.dataSize > 0) {
        const char *bits = reinterpret_cast<const char *>(image.constBits());
        qint64 left = header.dataSize;
        while (left > 0) {
            // Writes in chunks of at most 8 MiB (8 << 20 = 8,388,608 bytes) and loops over short
            // writes.
            const qint64 written = file.write(bits, std::min<qint64>(left, 8 << 20));
            if (written <= 0)
                fail(file.errorString());
            bits += written;
            left -= written;
        }
    }
    if (!file.flush())
        fail(file.errorString());
    file.close();
    // Closing can report a write error that flush() did not.
    if (file.error() != QFileDevice::NoError)
        fail(file.errorString());
    if (!QFile::rename(temp, path))
        fail(QStringLiteral("重命名失败"));
    return id;
}

QImage PageStore::get(Id id) const
{
    QFile file(pathOf(id));
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("无法读取页面图像：%1").arg(file.errorString()));
    FileHeader header{};
    if (file.read(reinterpret_cast<char *>(&header), sizeof header) != qint64(sizeof header) ||
        header.magic != kMagic || header.version != kVersion)
        throw Error(QStringLiteral("页面图像文件已损坏"));
    // The empty-image case written by put() for a null image.
    if (header.format == qint32(QImage::Format_Invalid) || header.width <= 0 || header.height <= 0) {
        QImage empty;
        return empty;
    }
    QList<QRgb> table(header.colorCount);
    if (header.colorCount > 0) {
        const qint64 bytes = qint64(header.colorCount) * qint64(sizeof(QRgb));
        if (file.read(reinterpret_cast<char *>(table.data()), bytes) != bytes)
            throw Error(QStringLiteral("页面图像文件已损坏"));
    }
    QImage image(header.width, header.height, QImage::Format(header.format));
    if (image.isNull())
        throw Error(QStringLiteral("内存不足，无法读取页面图像"));
    // QImage aligns each scanline to 4 bytes, so for example a 101×50 Grayscale8 image has 104
    // bytes per line and 5200 bytes in all. When these match the header, reading dataSize bytes
    // fills the pixel buffer exactly.
    if (image.bytesPerLine() != header.bytesPerLine || image.sizeInBytes() != header.dataSize)
        throw Error(QStringLiteral("页面图像文件已损坏"));
    if (!table.isEmpty())
        image.setColorTable(table);
    char *bits = reinterpret_cast<char *>(image.bits());
    qint64 left = header.dataSize;
    // Reads in 8 MiB chunks; a short or failed read before dataSize bytes means a truncated file.
    while (left > 0) {
        const qint64 got = file.read(bits, std::min<qint64>(left, 8 << 20));
        if (got <= 0)
            throw Error(QStringLiteral("页面图像文件已损坏"));
        bits += got;
        left -= got;
    }
    return image;
}

void PageStore::remove(Id id)
{
    // The result is not checked, so removing an id whose file is already gone does nothing.
    QFile::remove(pathOf(id));
}

} // namespace dz

#include "core/store/PageStore.h"

#include "core/common/Error.h"
#include "core/store/PagePreview.h"
#include "core/store/StoreFolder.h"
#include "core/store/Thumbnail.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace dz
{

namespace
{

// Pixels handed to put() and not yet written, beyond which put() waits for the worker:
// a few colour pages, so memory stays flat however fast pages arrive.
constexpr qint64 kMaxPendingBytes = 128LL << 20;
// Up to this many new files are flushed one by one before a manifest; more, and the
// whole file system is flushed at once.
constexpr int kSingleFlushes = 8;
// The id bit of scratch copies (see putScratch).
constexpr quint64 kScratchBit = quint64(1) << 62;

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

[[noreturn]] void cannotStore(const QString &reason)
{
    throw Error(QStringLiteral("无法保存页面图像：%1").arg(reason));
}

// Writes a whole file; on failure nothing of it stays. Not flushed: that is done for many
// files at once before a manifest names them.
void writeWholeFile(const QString &path, const QByteArray &data)
{
    const QByteArray local = QFile::encodeName(path);
    const int fd = ::open(local.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        cannotStore(systemError());
    const char *p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const QString reason = n < 0 ? systemError() : QStringLiteral("磁盘已满");
            ::close(fd);
            ::unlink(local.constData());
            cannotStore(reason);
        }
        p += n;
        left -= n;
    }
    if (::close(fd) != 0) {
        const QString reason = systemError();
        ::unlink(local.constData());
        cannotStore(reason);
    }
}

// A page file appears under its name only once it is whole, so a crash never leaves a
// half page that a later start would take for a page.
void writePageFile(const QString &path, const QByteArray &data)
{
    const QString part = path + QStringLiteral(".part");
    writeWholeFile(part, data);
    if (::rename(QFile::encodeName(part).constData(), QFile::encodeName(path).constData()) != 0) {
        const QString reason = systemError();
        QFile::remove(part);
        cannotStore(reason);
    }
}

// Hands a page file's bytes to `decode`: mapped rather than read, so that a decoder that
// needs only part of them (a reduced decode of new pixels) touches only that part. Page
// files are never changed once written, so the mapping stays valid.
template <typename Decode> QImage decodeFile(const QString &path, Decode decode)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("无法读取页面图像：%1").arg(file.errorString()));
    const qint64 size = file.size();
    if (const uchar *mapped = size > 0 ? file.map(0, size) : nullptr)
        return decode(QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), qsizetype(size)));
    return decode(file.readAll());
}

// The preview beside the page file named by `id` (PagePreview.h).
QString previewFileName(const QString &id)
{
    return QStringLiteral("p%1.jpg").arg(id);
}

// The page's recognised text beside the page file named by `id` (ocr/PageText.h).
QString textFileName(const QString &id)
{
    return QStringLiteral("p%1.text").arg(id);
}

bool flushFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT; // deleted meanwhile: nothing to flush
    const bool ok = ::fdatasync(fd) == 0;
    ::close(fd);
    return ok;
}

struct Entry {
    enum class State { Queued, Written, Failed };
    StoredCoding coding = StoredCoding::None;
    QSize size;
    QImage::Format format = QImage::Format_Invalid;
    QImage pending; // the pixels while they are not written
    State state = State::Written;
    qint64 bytes = 0;
    bool synced = false;  // the file's data is on disk
    bool named = false;   // the manifest on disk names it
    bool dropped = false; // removed from the document; its file goes with the next manifest
    bool preview = false; // a preview file is beside it
};

} // namespace

struct PageStore::Private {
    // Set for a store in a private temporary folder (openForRun()): deleted last, with
    // whatever the store left in it.
    std::unique_ptr<QTemporaryDir> privateRoot;
    PageStore *q = nullptr;
    QString root;
    DocumentOrigin origin;
    StoreFolder folder;
    QString folderPath;

    mutable std::mutex mutex;
    std::condition_variable wake;    // for the worker
    std::condition_variable changed; // for those waiting on it
    std::unordered_map<Id, Entry> entries;
    std::deque<Id> queue;
    qint64 pendingBytes = 0;
    Id next = 1;
    quint64 queued = 0; // pages ever queued
    quint64 done = 0;   // of those, written or failed
    std::optional<Snapshot> manifest;
    quint64 manifestAfter = 0; // the snapshot waits until `done` reaches this
    bool manifestBusy = false;
    std::vector<StoreFolder> retiring;
    QString failure;
    bool keep = false;
    bool stopping = false;
    std::thread worker;

    // Scratch copies are named so that recovery never takes them for pages.
    QString fileName(Id id, StoredCoding coding) const
    {
        if (id & kScratchBit)
            return QStringLiteral("u%1.%2").arg(id & ~kScratchBit).arg(storedSuffix(coding));
        return QStringLiteral("%1.%2").arg(id).arg(storedSuffix(coding));
    }
    QString pathOf(Id id, StoredCoding coding) const
    {
        return folderPath + QLatin1Char('/') + fileName(id, coding);
    }
    QString previewPathOf(Id id) const
    {
        return folderPath + QLatin1Char('/') + previewFileName(QString::number(id));
    }
    QString textPathOf(Id id) const
    {
        return folderPath + QLatin1Char('/') + textFileName(QString::number(id));
    }
    // Writes the page's preview and gives its size; 0 when it could not be written (the
    // page then has none, which costs only time when it is shown).
    qint64 writePreview(Id id, const QImage &reduced) const;
    // Deletes a page's files.
    void removeFiles(Id id, StoredCoding coding, bool preview) const;

    Id enqueue(const QImage &image, bool scratch);
    void run();
    bool writeManifestFile(const Snapshot &snapshot, QString &why);
    void reportFailure(std::unique_lock<std::mutex> &lock, const QString &message);
};

QString PageStore::defaultRoot()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share/digitizer");
    return base + QStringLiteral("/documents");
}

PageStore::PageStore(const QString &root, const DocumentOrigin &origin, QObject *parent)
    : QObject(parent), d(std::make_unique<Private>())
{
    d->q = this;
    d->root = root.isEmpty() ? defaultRoot() : root;
    d->origin = origin;
    d->folder = StoreFolder::create(d->root);
    d->folderPath = d->folder.path();
    d->worker = std::thread([this] { d->run(); });
}

std::unique_ptr<PageStore> PageStore::openForRun(const QString &root, const DocumentOrigin &origin,
                                                 QString *warning)
{
    const QString wanted = root.isEmpty() ? defaultRoot() : root;
    try {
        return std::make_unique<PageStore>(wanted, origin);
    } catch (const Error &e) {
        // The program still runs; only the pages' survival of a crash is lost.
        auto privateRoot =
            std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/digitizer-XXXXXX"));
        if (!privateRoot->isValid())
            throw Error(QStringLiteral("无法使用文档文件夹 %1：%2\n也无法在 %3 中创建临时文件夹：%4")
                            .arg(QDir::toNativeSeparators(wanted), e.message(),
                                 QDir::toNativeSeparators(QDir::tempPath()), privateRoot->errorString()));
        auto store = std::make_unique<PageStore>(privateRoot->path(), origin);
        store->d->privateRoot = std::move(privateRoot);
        if (warning)
            *warning = QStringLiteral("无法使用文档文件夹 %1：%2\n本次的页面暂存在临时文件夹 %3 中，"
                                      "程序意外退出后这些页面将无法恢复。")
                           .arg(QDir::toNativeSeparators(wanted), e.message(),
                                QDir::toNativeSeparators(store->folder()));
        return store;
    }
}

bool PageStore::isPrivate() const
{
    return d->privateRoot != nullptr;
}

PageStore::~PageStore()
{
    {
        std::lock_guard lock(d->mutex);
        d->stopping = true;
    }
    d->wake.notify_all();
    d->worker.join();
    if (d->keep) {
        d->folder.release();
        // A document adopted without a manifest naming its pages stays where it was.
        for (StoreFolder &f : d->retiring)
            f.release();
    } else {
        d->folder.remove();
        for (StoreFolder &f : d->retiring)
            f.remove();
    }
}

QString PageStore::folder() const
{
    return d->folderPath;
}

QString PageStore::root() const
{
    return d->root;
}

DocumentOrigin PageStore::origin() const
{
    return d->origin;
}

PageStore::Id PageStore::put(const QImage &image)
{
    return d->enqueue(image, false);
}

PageStore::Id PageStore::putScratch(const QImage &image)
{
    return d->enqueue(image, true);
}

PageStore::Id PageStore::Private::enqueue(const QImage &image, bool scratch)
{
    std::unique_lock lock(mutex);
    if (!failure.isEmpty())
        throw Error(std::exchange(failure, QString()));
    changed.wait(lock, [&] { return pendingBytes <= kMaxPendingBytes || queue.empty(); });
    const Id id = next++ | (scratch ? kScratchBit : 0);
    Entry &e = entries[id];
    e.coding = pixelCoding(image);
    e.size = image.isNull() ? QSize(0, 0) : image.size();
    e.format = image.format();
    if (e.coding == StoredCoding::None)
        return id; // an empty page has no file
    e.pending = image;
    e.state = Entry::State::Queued;
    pendingBytes += image.sizeInBytes();
    queue.push_back(id);
    ++queued;
    lock.unlock();
    wake.notify_all();
    return id;
}

PageStore::Id PageStore::putNow(const QImage &image)
{
    const CodedImage coded = encodePixels(image);
    const QSize size = image.isNull() ? QSize(0, 0) : image.size();
    return putEncoded(coded.coding, coded.data, size, image.format(),
                      wantsPreview(size, image.format()) ? reduceForPreview(image) : QImage());
}

PageStore::Id PageStore::putEncoded(StoredCoding coding, const QByteArray &data, QSize size,
                                    QImage::Format format, const QImage &reduced)
{
    Id id;
    {
        std::lock_guard lock(d->mutex);
        id = d->next++;
    }
    qint64 previewBytes = 0;
    if (coding != StoredCoding::None) {
        writePageFile(d->pathOf(id, coding), data);
        if (reduced.width() < size.width() && reduced.width() >= kPreviewBox.width() &&
            reduced.height() >= kPreviewBox.height() && wantsPreview(size, format))
            previewBytes = d->writePreview(id, reduced);
    }
    std::lock_guard lock(d->mutex);
    Entry &e = d->entries[id];
    e.coding = coding;
    e.size = size;
    e.format = format;
    e.bytes = coding == StoredCoding::None ? 0 : data.size() + previewBytes;
    e.preview = previewBytes > 0;
    return id;
}

qint64 PageStore::Private::writePreview(Id id, const QImage &reduced) const
{
    const QByteArray jpeg = encodePreview(reduced);
    if (jpeg.isEmpty())
        return 0;
    try {
        writePageFile(previewPathOf(id), jpeg);
    } catch (const Error &) {
        return 0;
    }
    return jpeg.size();
}

void PageStore::Private::removeFiles(Id id, StoredCoding coding, bool preview) const
{
    if (coding != StoredCoding::None)
        QFile::remove(pathOf(id, coding));
    if (preview)
        QFile::remove(previewPathOf(id));
    QFile::remove(textPathOf(id));
}

QImage PageStore::get(Id id) const
{
    StoredCoding coding;
    {
        std::lock_guard lock(d->mutex);
        const auto it = d->entries.find(id);
        if (it == d->entries.end())
            throw Error(QStringLiteral("无法读取页面图像：页面不在存储中"));
        if (it->second.state != Entry::State::Written)
            return it->second.pending;
        coding = it->second.coding;
    }
    if (coding == StoredCoding::None)
        return QImage();
    return decodeFile(d->pathOf(id, coding),
                      [&](const QByteArray &data) { return decodeStored(coding, data); });
}

QImage PageStore::getReduced(Id id, QSize atLeast) const
{
    StoredCoding coding;
    {
        std::lock_guard lock(d->mutex);
        const auto it = d->entries.find(id);
        if (it == d->entries.end())
            throw Error(QStringLiteral("无法读取页面图像：页面不在存储中"));
        if (it->second.state != Entry::State::Written) {
            const QImage &held = it->second.pending;
            return reduceByFactor(held, coveringFactor(held.size(), atLeast));
        }
        coding = it->second.coding;
    }
    if (coding == StoredCoding::None)
        return QImage();
    return decodeFile(d->pathOf(id, coding),
                      [&](const QByteArray &data) { return decodeStoredReduced(coding, data, atLeast); });
}

bool PageStore::getAsJpeg(Id id, int quality, QByteArray &jpeg) const
{
    StoredCoding coding;
    {
        std::lock_guard lock(d->mutex);
        const auto it = d->entries.find(id);
        if (it == d->entries.end() || it->second.state != Entry::State::Written)
            return false;
        coding = it->second.coding;
    }
    if (coding != StoredCoding::Tiff && coding != StoredCoding::Jpeg)
        return false;
    bool ok = false;
    try {
        decodeFile(d->pathOf(id, coding), [&](const QByteArray &data) {
            ok = storedAsJpeg(coding, data, quality, jpeg);
            return QImage();
        });
    } catch (const Error &) {
        return false; // the writer codes the page from its pixels and reports what fails there
    }
    return ok;
}

QImage PageStore::getPreview(Id id) const
{
    {
        std::lock_guard lock(d->mutex);
        const auto it = d->entries.find(id);
        if (it == d->entries.end() || !it->second.preview)
            return QImage();
    }
    QFile file(d->previewPathOf(id));
    if (!file.open(QIODevice::ReadOnly))
        return QImage();
    return decodePreview(file.readAll());
}

PageStore::PageInfo PageStore::info(Id id) const
{
    std::lock_guard lock(d->mutex);
    const auto it = d->entries.find(id);
    if (it == d->entries.end())
        return {};
    return {it->second.size, it->second.format, it->second.coding};
}

qint64 PageStore::storedBytes(Id id) const
{
    std::lock_guard lock(d->mutex);
    const auto it = d->entries.find(id);
    return it == d->entries.end() || it->second.state != Entry::State::Written ? 0 : it->second.bytes;
}

void PageStore::remove(Id id)
{
    std::unique_lock lock(d->mutex);
    const auto it = d->entries.find(id);
    if (it == d->entries.end())
        return;
    Entry &e = it->second;
    if (e.state == Entry::State::Queued) {
        // The worker skips it, or deletes its file when it was already writing it.
        d->pendingBytes -= e.pending.sizeInBytes();
        d->entries.erase(it);
        lock.unlock();
        d->changed.notify_all();
        return;
    }
    if (e.state == Entry::State::Failed || e.coding == StoredCoding::None) {
        d->entries.erase(it);
        return;
    }
    if (e.named || d->manifestBusy) {
        // The manifest on disk names the file: it stays until the next one does not.
        e.dropped = true;
        return;
    }
    const StoredCoding coding = e.coding;
    const bool preview = e.preview;
    d->entries.erase(it);
    lock.unlock();
    d->removeFiles(id, coding, preview);
}

void PageStore::writeManifest(Snapshot snapshot)
{
    writeManifest(std::move(snapshot), StoreFolder());
}

void PageStore::writeManifest(Snapshot snapshot, StoreFolder retireAfter)
{
    {
        std::lock_guard lock(d->mutex);
        d->manifest = std::move(snapshot);
        d->manifestAfter = d->queued;
        // Taken by the worker together with this snapshot, or with a later one that
        // replaces it before it is written.
        if (retireAfter.isValid())
            d->retiring.push_back(std::move(retireAfter));
    }
    d->wake.notify_all();
}

void PageStore::waitIdle()
{
    std::unique_lock lock(d->mutex);
    d->changed.wait(lock, [&] { return d->done == d->queued && !d->manifest && !d->manifestBusy; });
}

void PageStore::setKeepOnClose(bool keep)
{
    std::lock_guard lock(d->mutex);
    d->keep = keep;
}

bool PageStore::keepOnClose() const
{
    std::lock_guard lock(d->mutex);
    return d->keep;
}

PageStore::Id PageStore::adoptFile(const QString &path, StoredCoding coding, QSize size,
                                   QImage::Format format)
{
    Id id;
    {
        std::lock_guard lock(d->mutex);
        id = d->next++;
    }
    bool synced = true;
    qint64 bytes = 0;
    if (coding != StoredCoding::None) {
        const QString target = d->pathOf(id, coding);
        if (::link(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) != 0) {
            // Another file system, or one without hard links: a copy, flushed with the
            // next manifest.
            const QString part = target + QStringLiteral(".part");
            QFile::remove(part);
            QFile source(path);
            if (!source.copy(part)) {
                QFile::remove(part);
                cannotStore(source.errorString());
            }
            if (::rename(QFile::encodeName(part).constData(), QFile::encodeName(target).constData()) != 0) {
                const QString reason = systemError();
                QFile::remove(part);
                cannotStore(reason);
            }
            synced = false;
        }
        bytes = QFileInfo(target).size();
    }
    // The page's preview comes along where it can be linked; without it the page is only
    // slower to show.
    const QFileInfo source(path);
    const QString sourcePreview = source.dir().filePath(previewFileName(source.completeBaseName()));
    const bool preview = coding != StoredCoding::None && QFileInfo::exists(sourcePreview) &&
                         ::link(QFile::encodeName(sourcePreview).constData(),
                                QFile::encodeName(d->previewPathOf(id)).constData()) == 0;
    // So does its recognised text; without it the page is read again.
    const QString sourceText = source.dir().filePath(textFileName(source.completeBaseName()));
    if (QFileInfo::exists(sourceText))
        ::link(QFile::encodeName(sourceText).constData(), QFile::encodeName(d->textPathOf(id)).constData());
    std::lock_guard lock(d->mutex);
    Entry &e = d->entries[id];
    e.coding = coding;
    e.size = size;
    e.format = format;
    e.bytes = bytes + (preview ? QFileInfo(d->previewPathOf(id)).size() : 0);
    e.synced = synced;
    e.preview = preview;
    return id;
}

bool PageStore::putText(Id id, const QByteArray &data)
{
    auto known = [this, id] {
        std::lock_guard lock(d->mutex);
        const auto it = d->entries.find(id);
        return !(id & kScratchBit) && it != d->entries.end() && !it->second.dropped;
    };
    if (!known())
        return false;
    const QString path = d->textPathOf(id);
    writePageFile(path, data);
    // Removed meanwhile: its files are gone, and so must this one be.
    if (!known()) {
        QFile::remove(path);
        return false;
    }
    return true;
}

QByteArray PageStore::getText(Id id) const
{
    QFile file(d->textPathOf(id));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

QString PageStore::takeWriteFailure()
{
    std::lock_guard lock(d->mutex);
    return std::exchange(d->failure, QString());
}

void PageStore::Private::reportFailure(std::unique_lock<std::mutex> &lock, const QString &message)
{
    if (failure.isEmpty())
        failure = message;
    lock.unlock();
    emit q->writeFailed();
    lock.lock();
}

void PageStore::Private::run()
{
    std::unique_lock lock(mutex);
    for (;;) {
        if (manifest && done >= manifestAfter && !(stopping && !keep)) {
            const Snapshot snapshot = std::move(*manifest);
            manifest.reset();
            manifestBusy = true;
            std::vector<StoreFolder> retire = std::move(retiring);
            retiring.clear();
            lock.unlock();
            QString why;
            const bool ok = writeManifestFile(snapshot, why);
            if (ok) {
                for (StoreFolder &f : retire)
                    f.remove();
            }
            lock.lock();
            manifestBusy = false;
            if (!ok) {
                for (StoreFolder &f : retire)
                    retiring.push_back(std::move(f));
                reportFailure(lock, QStringLiteral("无法保存文档的恢复信息：%1").arg(why));
            }
            changed.notify_all();
            continue;
        }
        if (!queue.empty()) {
            const Id id = queue.front();
            queue.pop_front();
            const auto it = entries.find(id);
            if (it == entries.end() || (stopping && !keep)) {
                // Removed before it was written, or the folder is going anyway.
                if (it != entries.end()) {
                    pendingBytes -= it->second.pending.sizeInBytes();
                    entries.erase(it);
                }
                ++done;
                changed.notify_all();
                continue;
            }
            const QImage image = it->second.pending;
            lock.unlock();
            CodedImage coded;
            QString error;
            qint64 previewBytes = 0;
            try {
                coded = encodePixels(image);
                writePageFile(pathOf(id, coded.coding), coded.data);
            } catch (const Error &e) {
                error = e.message();
            }
            if (error.isEmpty() && !(id & kScratchBit) && wantsPreview(image.size(), image.format()))
                previewBytes = writePreview(id, reduceForPreview(image));
            lock.lock();
            const auto now = entries.find(id);
            if (now == entries.end()) {
                // Removed while it was being written.
                if (error.isEmpty())
                    removeFiles(id, coded.coding, previewBytes > 0);
            } else {
                pendingBytes -= image.sizeInBytes();
                Entry &e = now->second;
                if (error.isEmpty()) {
                    e.coding = coded.coding;
                    e.bytes = coded.data.size() + previewBytes;
                    e.state = Entry::State::Written;
                    e.preview = previewBytes > 0;
                    e.pending = QImage();
                } else {
                    e.state = Entry::State::Failed;
                }
            }
            ++done;
            changed.notify_all();
            if (!error.isEmpty())
                reportFailure(lock, error);
            continue;
        }
        if (stopping)
            break;
        wake.wait(lock);
    }
}

bool PageStore::Private::writeManifestFile(const Snapshot &snapshot, QString &why)
{
    DocumentManifest m;
    m.origin = origin;
    m.changed = snapshot.changed.isValid() ? snapshot.changed : QDateTime::currentDateTimeUtc();
    std::vector<Id> named;
    QStringList unsynced;
    std::vector<Id> unsyncedIds;
    {
        std::lock_guard lock(mutex);
        m.pages.reserve(snapshot.pages.size());
        for (qsizetype i = 0; i < snapshot.pages.size(); ++i) {
            const SnapshotPage &sp = snapshot.pages[i];
            const auto it = entries.find(sp.id);
            // Only pages that exist on disk: not a failed write, not one still coming.
            if (it == entries.end() || it->second.state != Entry::State::Written)
                continue;
            const Entry &e = it->second;
            if (i == snapshot.current)
                m.current = int(m.pages.size());
            ManifestPage page;
            page.file = e.coding == StoredCoding::None ? QString() : fileName(sp.id, e.coding);
            page.size = e.size;
            page.format = e.format;
            page.infoText = sp.infoText;
            page.bottomText = sp.bottomText;
            page.params = sp.params;
            m.pages.append(std::move(page));
            named.push_back(sp.id);
            if (e.coding != StoredCoding::None && !e.synced) {
                unsynced.append(pathOf(sp.id, e.coding));
                unsyncedIds.push_back(sp.id);
            }
        }
    }

    const QByteArray folderLocal = QFile::encodeName(folderPath);
    const int dirFd = ::open(folderLocal.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        why = systemError();
        return false;
    }
    bool ok = true;
    // The pages first, all together, then the manifest that names them.
    if (unsynced.size() > kSingleFlushes) {
        ok = ::syncfs(dirFd) == 0;
    } else {
        for (const QString &path : std::as_const(unsynced))
            ok = flushFile(path) && ok;
    }
    ok = ok && ::fsync(dirFd) == 0;
    if (!ok)
        why = systemError();

    const QString target = folderPath + QLatin1Char('/') + DocumentManifest::fileName();
    const QString temp = target + QStringLiteral(".new");
    if (ok) {
        const QByteArray json = m.toJson();
        const QByteArray tempLocal = QFile::encodeName(temp);
        try {
            writeWholeFile(temp, json);
        } catch (const Error &e) {
            why = e.message();
            ok = false;
        }
        if (ok && !flushFile(temp)) {
            why = systemError();
            ok = false;
        }
        if (ok && ::rename(tempLocal.constData(), QFile::encodeName(target).constData()) != 0) {
            why = systemError();
            ok = false;
        }
        if (ok && ::fsync(dirFd) != 0) {
            why = systemError();
            ok = false;
        }
        if (!ok)
            ::unlink(tempLocal.constData());
    }
    ::close(dirFd);
    if (!ok)
        return false;

    QStringList obsolete;
    {
        std::lock_guard lock(mutex);
        for (Id id : unsyncedIds) {
            if (const auto it = entries.find(id); it != entries.end())
                it->second.synced = true;
        }
        const QSet<Id> inManifest(named.begin(), named.end());
        for (auto it = entries.begin(); it != entries.end();) {
            Entry &e = it->second;
            e.named = inManifest.contains(it->first);
            if (e.dropped && !e.named) {
                obsolete.append(pathOf(it->first, e.coding));
                if (e.preview)
                    obsolete.append(previewPathOf(it->first));
                obsolete.append(textPathOf(it->first));
                it = entries.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const QString &path : std::as_const(obsolete))
        QFile::remove(path);
    return true;
}

} // namespace dz

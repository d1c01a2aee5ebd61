#include "core/document/Recovery.h"

#include "core/common/Error.h"
#include "core/output/DocumentPages.h"
#include "core/output/DocumentWriter.h"
#include "core/store/PageStore.h"
#include "core/store/Thumbnail.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dz
{

namespace
{

// The name of a page file the store writes: its id and its coding's suffix.
const QRegularExpression &pageFileName()
{
    static const QRegularExpression re(QStringLiteral("^([0-9]{1,19})\\.(zst|tif|jpg)$"));
    return re;
}

quint64 idOf(const QString &file)
{
    return pageFileName().match(file).captured(1).toULongLong();
}

StoredCoding codingOf(const QString &file)
{
    return storedCodingOfSuffix(QFileInfo(file).suffix());
}

// A manifest entry takes a few hundred bytes (captions, parameters, the name of the file a
// page came from); a manifest larger than these allow for the page files beside it was
// not written by this program.
constexpr qint64 kManifestBaseBytes = 256 << 10;
constexpr qint64 kManifestBytesPerPage = 16 << 10;
// The largest page the readers accept, as zstd's worst case of 8 bytes a pixel.
constexpr qint64 kMaxPageFileBytes = 4LL << 30;

enum class FileRead { Done, Missing, Refused };

// The whole of a regular file of at most maxBytes. Anything else found in a left folder
// (a FIFO, a device, a symbolic link, a file too large) is refused without blocking or
// reading it.
FileRead readRegularFile(const QString &path, qint64 maxBytes, QByteArray &out)
{
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? FileRead::Missing : FileRead::Refused;
    struct stat st {
    };
    FileRead result = FileRead::Refused;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= maxBytes) {
        out = QByteArray(qsizetype(st.st_size), Qt::Uninitialized);
        qsizetype at = 0;
        while (at < out.size()) {
            const ssize_t n = ::read(fd, out.data() + at, size_t(out.size() - at));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            at += n;
        }
        if (at == out.size())
            result = FileRead::Done;
    }
    ::close(fd);
    return result;
}

// What a page file of a left folder decodes to: its own header decides the size and the
// format (a manifest may say anything), and a reduced decode for its thumbnail proves the
// pixels are there. False when the file cannot be read or decoded.
bool inspectPageFile(const QString &path, StoredCoding coding, QSize atLeast, QSize &size,
                     QImage::Format &format, QImage &reduced)
{
    QByteArray data;
    if (readRegularFile(path, kMaxPageFileBytes, data) != FileRead::Done)
        return false;
    try {
        reduced = decodeStoredReduced(coding, data, atLeast, size, format);
    } catch (const Error &) {
        return false;
    }
    return !size.isEmpty() && !reduced.isNull();
}

} // namespace

QString LeftDocument::timeText(const QDateTime &time)
{
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString LeftDocument::questionText() const
{
    return QStringLiteral("上次有未保存的文档（文档编号 %1，%2 页，%3）。要恢复这些页面吗？")
        .arg(m_manifest.origin.docId, QString::number(pageCount()), timeText(m_lastChange));
}

QString LeftDocument::saveElsewhereText() const
{
    return QStringLiteral(
               "上次留下的文档（文档编号 %1，%2 页，%3）不属于当前文档，不能加入。要将它另存为文件吗？")
        .arg(m_manifest.origin.docId, QString::number(pageCount()), timeText(m_lastChange));
}

std::vector<LeftDocument> findLeftDocuments(const QString &root, QStringList *unreadable)
{
    std::vector<LeftDocument> found;
    const QDir dir(root);
    const QStringList names =
        dir.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString &name : names) {
        const QString path = dir.filePath(name);
        std::optional<StoreFolder> folder = StoreFolder::take(path);
        if (!folder) {
            // A running program's, or no document folder; or one a crash left half made
            // before its lock file was named.
            if (StoreFolder::isUnfinishedName(name))
                StoreFolder::removeAbandoned(path);
            continue;
        }
        if (StoreFolder::isUnfinishedName(name)) {
            folder->remove(); // a crash while it was being made: it holds nothing yet
            continue;
        }

        // The page files first: what the manifest may name, and how large it may be.
        const QStringList files = QDir(path).entryList(QDir::Files);
        QSet<QString> present;
        QDateTime newestFile;
        for (const QString &f : files) {
            if (!pageFileName().match(f).hasMatch())
                continue;
            present.insert(f);
            const QDateTime modified = QFileInfo(QDir(path).filePath(f)).lastModified();
            if (!newestFile.isValid() || modified > newestFile)
                newestFile = modified;
        }

        // The manifest's pages whose files are there, then the page files it does not name.
        LeftDocument doc;
        QSet<QString> named;
        QByteArray json;
        const FileRead read =
            readRegularFile(folder->filePath(DocumentManifest::fileName()),
                            kManifestBaseBytes + kManifestBytesPerPage * present.size(), json);
        if (read != FileRead::Missing) {
            bool emptyPageKept = false;
            const auto keepFile = [&](const QString &file) {
                if (file.isEmpty()) {
                    if (emptyPageKept)
                        return false;
                    emptyPageKept = true;
                    return true;
                }
                if (!present.contains(file) || named.contains(file))
                    return false;
                named.insert(file);
                return true;
            };
            std::optional<DocumentManifest> manifest;
            if (read == FileRead::Done)
                manifest = DocumentManifest::fromJson(json, nullptr, keepFile);
            if (!manifest) {
                // Not ours to judge: left alone, lock released, the operator told.
                if (unreadable)
                    unreadable->append(path);
                continue;
            }
            doc.m_manifest = std::move(*manifest);
        }
        for (const QString &f : std::as_const(present)) {
            if (!named.contains(f))
                doc.m_orphans.append(f);
        }
        std::sort(doc.m_orphans.begin(), doc.m_orphans.end(),
                  [](const QString &a, const QString &b) { return idOf(a) < idOf(b); });
        if (doc.pageCount() == 0) {
            folder->remove();
            continue;
        }
        doc.m_lastChange = doc.m_manifest.changed;
        if (!doc.m_orphans.isEmpty() && (!doc.m_lastChange.isValid() || newestFile > doc.m_lastChange))
            doc.m_lastChange = newestFile;
        if (!doc.m_lastChange.isValid())
            doc.m_lastChange = QFileInfo(path).lastModified();
        doc.m_folder = std::move(*folder);
        found.push_back(std::move(doc));
    }
    std::stable_sort(found.begin(), found.end(), [](const LeftDocument &a, const LeftDocument &b) {
        return a.lastChange() > b.lastChange();
    });
    return found;
}

RestoredPages adoptLeftDocument(LeftDocument &doc, PageStore &store)
{
    RestoredPages out;
    out.origin = doc.m_manifest.origin;
    std::vector<PageStore::Id> adopted;
    // A page file taken over as its own header describes it; false when it cannot be read.
    const auto adopt = [&](const QString &file, PreparedPage &prepared) {
        const QString path = doc.m_folder.filePath(file);
        const StoredCoding coding = codingOf(file);
        QImage reduced;
        if (!inspectPageFile(path, coding, kThumbnailBox, prepared.size, prepared.format, reduced)) {
            ++out.unreadable;
            return false;
        }
        prepared.id = store.adoptFile(path, coding, prepared.size, prepared.format);
        adopted.push_back(prepared.id);
        prepared.thumbnail = makeThumbnail(reduced);
        return true;
    };
    try {
        const QList<ManifestPage> &pages = doc.m_manifest.pages;
        for (qsizetype i = 0; i < pages.size(); ++i) {
            const ManifestPage &page = pages[i];
            PreparedPage prepared;
            if (page.file.isEmpty()) {
                prepared.id =
                    store.putEncoded(StoredCoding::None, QByteArray(), QSize(0, 0), QImage::Format_Invalid);
                adopted.push_back(prepared.id);
                prepared.size = QSize(0, 0);
                prepared.format = QImage::Format_Invalid;
            } else if (!adopt(page.file, prepared)) {
                continue;
            }
            prepared.params = page.params;
            if (i == doc.m_manifest.current)
                out.current = int(out.pages.size());
            out.pages.push_back(std::move(prepared));
            out.infoTexts.append(page.infoText);
            out.bottomTexts.append(page.bottomText);
        }
        for (const QString &file : std::as_const(doc.m_orphans)) {
            PreparedPage prepared;
            if (!adopt(file, prepared))
                continue;
            out.pages.push_back(std::move(prepared));
            out.infoTexts.append(QString());
            out.bottomTexts.append(QString());
        }
    } catch (...) {
        for (PageStore::Id id : adopted)
            store.remove(id);
        throw;
    }
    return out;
}

int insertRestored(RestoredPages &&pages, LeftDocument &&doc, PageList &list)
{
    const int base = list.count();
    for (size_t k = 0; k < pages.pages.size(); ++k) {
        const int index = list.insertPrepared(list.count(), std::move(pages.pages[k]));
        list.setInfoText(index, pages.infoTexts.value(qsizetype(k)));
        list.setBottomText(index, pages.bottomTexts.value(qsizetype(k)));
    }
    int current = -1;
    if (pages.current >= 0) {
        current = base + pages.current;
        list.setCurrentIndex(current);
    }
    list.flushManifest(std::move(doc.m_folder));
    return current;
}

int restoreLeftDocument(LeftDocument &&doc, PageList &list)
{
    RestoredPages pages = adoptLeftDocument(doc, list.store());
    return insertRestored(std::move(pages), std::move(doc), list);
}

void discardLeftDocument(LeftDocument &&doc)
{
    doc.m_folder.remove();
}

LeftDocumentOffer offerFor(const LeftDocument &doc, const DocumentOrigin &current, const QDateTime &now)
{
    const DocumentOrigin origin = doc.origin();
    if (origin.docId == current.docId && origin.host == current.host && !origin.host.isEmpty())
        return LeftDocumentOffer::Restore;
    if (origin.host.isEmpty() || doc.lastChange().addDays(kSaveElsewhereDays) < now)
        return LeftDocumentOffer::SaveElsewhere;
    return LeftDocumentOffer::Keep;
}

namespace
{

// The readable pages of a left folder, as the document writer reads them, straight from
// their files.
class LeftDocumentPages : public DocumentPages
{
  public:
    struct Page {
        QString path;
        StoredCoding coding = StoredCoding::None;
        PageShape shape;
        IOParams params;
    };
    explicit LeftDocumentPages(std::vector<Page> pages) : m_pages(std::move(pages)) {}

    int pageCount() const override { return int(m_pages.size()); }
    QImage pageImage(int index) const override
    {
        const Page &page = m_pages[size_t(index)];
        QByteArray data;
        if (readRegularFile(page.path, kMaxPageFileBytes, data) != FileRead::Done)
            throw Error(QStringLiteral("无法读取页面图像文件 %1").arg(page.path));
        return decodeStored(page.coding, data);
    }
    IOParams pageParams(int index) const override { return m_pages[size_t(index)].params; }
    void setPageParams(int index, const IOParams &params) override { m_pages[size_t(index)].params = params; }
    PageShape pageShape(int index) const override { return m_pages[size_t(index)].shape; }
    bool pageAsJpeg(int index, int quality, QByteArray &jpeg) const override
    {
        const Page &page = m_pages[size_t(index)];
        QByteArray data;
        return readRegularFile(page.path, kMaxPageFileBytes, data) == FileRead::Done &&
               storedAsJpeg(page.coding, data, quality, jpeg);
    }

  private:
    std::vector<Page> m_pages;
};

} // namespace

void saveLeftDocument(LeftDocument &&doc, QString &fileName, FileType fileType, const ProgressFn &progress,
                      const CancelFlag *cancel)
{
    std::vector<LeftDocumentPages::Page> pages;
    const auto add = [&](const QString &file, const IOParams &params) {
        LeftDocumentPages::Page page;
        page.path = doc.m_folder.filePath(file);
        page.coding = codingOf(file);
        page.params = params;
        QImage reduced;
        if (inspectPageFile(page.path, page.coding, QSize(1, 1), page.shape.size, page.shape.format, reduced))
            pages.push_back(std::move(page));
    };
    for (const ManifestPage &page : std::as_const(doc.m_manifest.pages)) {
        if (!page.file.isEmpty())
            add(page.file, page.params);
    }
    for (const QString &file : std::as_const(doc.m_orphans))
        add(file, IOParams());
    if (pages.empty())
        throw Error(QStringLiteral("不能保存一个空白图像"));
    LeftDocumentPages document(std::move(pages));
    saveDocument(fileName, fileType, document, progress, cancel);
    doc.m_folder.remove();
}

} // namespace dz

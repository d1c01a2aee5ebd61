#include "core/document/Recovery.h"

#include "core/common/Error.h"
#include "core/document/PageStore.h"
#include "core/document/Thumbnail.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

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

std::vector<LeftDocument> findLeftDocuments(const QString &root)
{
    std::vector<LeftDocument> found;
    const QDir dir(root);
    const QStringList names =
        dir.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QString &name : names) {
        const QString path = dir.filePath(name);
        std::optional<StoreFolder> folder = StoreFolder::take(path);
        if (!folder)
            continue; // a running program's, or no document folder
        if (StoreFolder::isUnfinishedName(name)) {
            folder->remove(); // a crash while it was being made: it holds nothing yet
            continue;
        }

        LeftDocument doc;
        QFile manifestFile(folder->filePath(DocumentManifest::fileName()));
        if (manifestFile.exists()) {
            std::optional<DocumentManifest> manifest;
            if (manifestFile.open(QIODevice::ReadOnly))
                manifest = DocumentManifest::fromJson(manifestFile.readAll());
            if (!manifest)
                continue; // not ours to judge: left alone, lock released
            doc.m_manifest = std::move(*manifest);
        }

        // The manifest's pages whose files are there, then the page files it does not name.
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
        QList<ManifestPage> kept;
        int current = -1;
        QSet<QString> named;
        for (qsizetype i = 0; i < doc.m_manifest.pages.size(); ++i) {
            const ManifestPage &page = doc.m_manifest.pages[i];
            if (!page.file.isEmpty() && !present.contains(page.file))
                continue;
            if (i == doc.m_manifest.current)
                current = int(kept.size());
            named.insert(page.file);
            kept.append(page);
        }
        doc.m_manifest.pages = kept;
        doc.m_manifest.current = current;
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
    try {
        const QList<ManifestPage> &pages = doc.m_manifest.pages;
        for (qsizetype i = 0; i < pages.size(); ++i) {
            const ManifestPage &page = pages[i];
            const StoredCoding coding = page.file.isEmpty() ? StoredCoding::None : codingOf(page.file);
            const PageStore::Id id =
                coding == StoredCoding::None
                    ? store.putEncoded(StoredCoding::None, QByteArray(), QSize(0, 0), QImage::Format_Invalid)
                    : store.adoptFile(doc.m_folder.filePath(page.file), coding, page.size, page.format);
            adopted.push_back(id);
            PreparedPage prepared;
            prepared.id = id;
            prepared.size = coding == StoredCoding::None ? QSize(0, 0) : page.size;
            prepared.format = coding == StoredCoding::None ? QImage::Format_Invalid : page.format;
            prepared.params = page.params;
            if (coding != StoredCoding::None) {
                // A page that cannot be decoded any more would fail every later use.
                try {
                    prepared.thumbnail = makeThumbnail(store.getReduced(id, kThumbnailBox));
                } catch (const Error &) {
                    store.remove(id);
                    adopted.pop_back();
                    ++out.unreadable;
                    continue;
                }
            }
            if (i == doc.m_manifest.current)
                out.current = int(out.pages.size());
            out.pages.push_back(std::move(prepared));
            out.infoTexts.append(page.infoText);
            out.bottomTexts.append(page.bottomText);
        }
        for (const QString &file : std::as_const(doc.m_orphans)) {
            const QString path = doc.m_folder.filePath(file);
            const StoredCoding coding = codingOf(file);
            QImage image;
            try {
                QFile f(path);
                if (!f.open(QIODevice::ReadOnly))
                    throw Error(f.errorString());
                image = decodeStored(coding, f.readAll());
            } catch (const Error &) {
                ++out.unreadable;
                continue;
            }
            const PageStore::Id id = store.adoptFile(path, coding, image.size(), image.format());
            adopted.push_back(id);
            PreparedPage prepared;
            prepared.id = id;
            prepared.size = image.size();
            prepared.format = image.format();
            prepared.thumbnail = makeThumbnail(image);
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

} // namespace dz

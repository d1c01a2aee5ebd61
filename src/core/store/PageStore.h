#pragma once
// The page store: every page image of this run's document, each kept coded in a file of
// its own (see PageCodec.h for the codings), in a folder that outlives the program.
//
// Where: one folder per running document under root() (the per-user application data
// location, "documents"), mode 0700, held with an exclusive lock while the store lives
// (StoreFolder.h). Nothing of the document goes into the system's temporary folder,
// unless the documents folder cannot be made at all (openForRun()).
//
// Pages: put() hands new pixels to the store's worker thread, which codes and writes
// them; it returns the page's id at once, and until the file is written get() returns the
// image in hand. putNow() and putEncoded() write on the calling thread (workers that load
// files). A file is written once and never rewritten: replacing a page's image stores a
// new file, moving a page moves only its id. A large page also gets a preview beside its
// file ("p<id>.jpg", PagePreview.h), which goes with the page.
//
// Recovery: the page list hands the store snapshots of the document (writeManifest); the
// worker writes them as the folder's manifest (DocumentManifest.h), atomically (a
// temporary file renamed over the old one), after flushing every page file the manifest
// names that is not yet on disk, all together. A page whose file could not be written is
// left out of the manifest; a removed page's file is deleted only once no manifest on
// disk names it any more. When the store is destroyed the folder is deleted, unless
// setKeepOnClose(true) asked to keep it for the next start (Recovery.h finds it).
//
// Failures: putNow() and putEncoded() throw dz::Error ("无法保存页面图像：…"). A page
// written by the worker that fails keeps its image in memory (get() still works) and
// stays out of the manifest; the failure is announced by writeFailed() and handed out
// once, by takeWriteFailure() or, failing that, thrown by the next put() (which then stores
// nothing), so a scan stops as it did when every write was synchronous.
//
// Thread rule: every function may be called from any thread, concurrently, except that
// the store must outlive every call. writeFailed() is emitted on the worker thread.
#include "core/store/DocumentManifest.h"
#include "core/store/PageCodec.h"
#include "core/store/StoreFolder.h"

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <memory>

namespace dz
{

class PageStore : public QObject
{
    Q_OBJECT
  public:
    using Id = quint64;

    // Size, pixel format and coding of a stored page, known without decoding it.
    struct PageInfo {
        QSize size;
        QImage::Format format = QImage::Format_Invalid;
        StoredCoding coding = StoredCoding::None;
    };

    // One page of a document snapshot: the page list's order, captions and parameters.
    struct SnapshotPage {
        Id id = 0;
        QString infoText;
        QString bottomText;
        IOParams params;
    };
    struct Snapshot {
        QList<SnapshotPage> pages;
        int current = -1;
        QDateTime changed;
    };

    // Where the document folders live: <AppLocalDataLocation>/documents.
    static QString defaultRoot();

    // Makes this run's document folder under `root` (empty: defaultRoot()) and locks it;
    // `origin` goes into every manifest. Throws dz::Error ("无法创建页面文件夹：…").
    explicit PageStore(const QString &root = QString(), const DocumentOrigin &origin = {},
                       QObject *parent = nullptr);
    // This run's store, as the constructor makes it. When the folder cannot be made there
    // (a file in its place, no permission, a full disk), a store in a private temporary
    // folder instead (mode 0700 under the system's temporary folder, deleted with the
    // store, kept on close or not), so the program still runs; its pages do not survive a
    // crash, and warning receives what the operator is told (the folder, the reason and
    // the temporary folder). warning stays unchanged otherwise. Throws dz::Error only when
    // neither can be made.
    static std::unique_ptr<PageStore> openForRun(const QString &root, const DocumentOrigin &origin,
                                                 QString *warning);
    // Waits for the worker to finish what it was handed, then deletes the folder or, when
    // asked to keep it, leaves it with its lock released.
    ~PageStore() override;
    PageStore(const PageStore &) = delete;
    PageStore &operator=(const PageStore &) = delete;

    QString folder() const;
    QString root() const;
    // A store in a private temporary folder (openForRun()).
    bool isPrivate() const;
    DocumentOrigin origin() const;

    // --- pages ---
    // Stores new pixels: coded and written on the worker; returns the id at once. Waits
    // only while more than a few pages' worth of pixels are still unwritten. Throws the
    // unreported failure of an earlier write, if any, and stores nothing then.
    Id put(const QImage &image);
    // Like put(), for pixels that are not a page of the document (the undo copy of a
    // correction): never named by a manifest, never offered back after a crash.
    Id putScratch(const QImage &image);
    // Codes and writes new pixels on the calling thread. Throws dz::Error on failure.
    Id putNow(const QImage &image);
    // Writes data already coded (a JPEG file's bytes, a copied TIFF page) whose decoding
    // gives an image of that size and format. `reduced`, a reduced decode the caller made
    // anyway, becomes the page's preview when the page gets one (PagePreview.h). Throws
    // dz::Error on failure.
    Id putEncoded(StoredCoding coding, const QByteArray &data, QSize size, QImage::Format format,
                  const QImage &reduced = QImage());
    // The page's image, exactly as it was stored. Throws dz::Error when its file cannot be
    // read or decoded.
    QImage get(Id id) const;
    // A copy that covers atLeast (upright) in both directions, decoded at a reduced scale
    // where the coding allows (JPEG data) and reduced from the full decode otherwise; see
    // decodeStoredReduced(). For painting a page small before its full decode is done,
    // and for thumbnails. Throws like get().
    QImage getReduced(Id id, QSize atLeast) const;
    // The page's preview (PagePreview.h): made when a large page is stored (by the worker
    // for put(), on the calling thread for putNow(), from the caller's reduced decode for
    // putEncoded()). A null image when the page has none (yet); never throws.
    QImage getPreview(Id id) const;
    PageInfo info(Id id) const;
    // The page as one baseline JPEG at `quality`, made from its JPEG data without
    // decoding it (storedAsJpeg()); false when the page holds no such data or is not yet
    // written. For the document writer, on any thread.
    bool getAsJpeg(Id id, int quality, QByteArray &jpeg) const;
    // The page is no longer part of the document.
    void remove(Id id);
    // Bytes the page takes in the folder, its preview included (0 while it is unwritten or
    // empty).
    qint64 storedBytes(Id id) const;

    // --- recovery ---
    // Hands over the document as the page list has it; the worker writes it as the
    // manifest once the pages put before it are written. Only the latest snapshot
    // waiting is written. `retireAfter` (a left document whose pages were adopted) is
    // deleted once a manifest naming the adopted pages is on disk, so that no page is
    // ever in neither folder.
    void writeManifest(Snapshot snapshot, StoreFolder retireAfter);
    void writeManifest(Snapshot snapshot);
    // Waits until every page handed to put() is written (or failed) and the last snapshot
    // handed over is on disk (or failed).
    void waitIdle();
    // Whether the folder stays when the store is destroyed (pages changed since the last
    // successful save or upload) or is deleted (default).
    void setKeepOnClose(bool keep);
    bool keepOnClose() const;
    // Takes over a page file of another folder (a document found left behind): hard-linked
    // into this folder, copied where that is not possible. Throws dz::Error on failure.
    Id adoptFile(const QString &path, StoredCoding coding, QSize size, QImage::Format format);
    // --- recognised text ---
    // Keeps a page's recognised text (ocr/PageText.h) in a file beside its page file
    // ("p<id>.text"), which goes wherever the page's file goes: deleted with it, taken over
    // with it by adoptFile(). Since a page's file never changes, the text stays true to
    // the page's content; a page changed gets a new id and has no text until it is given
    // one. False, nothing kept, for an id no longer (or never) a page of the document.
    // Throws dz::Error when the file cannot be written.
    bool putText(Id id, const QByteArray &data);
    // The page's text as putText() kept it; empty when it has none.
    QByteArray getText(Id id) const;

    // The failure of a worker write not yet reported, and forgets it; empty when none.
    QString takeWriteFailure();

  signals:
    // A page or manifest write on the worker failed; takeWriteFailure() tells what.
    void writeFailed();

  private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace dz

#pragma once
// Disk-backed store of page images. Each image lives in its own file inside a private
// temporary folder that is removed when the store is destroyed; only the images a caller
// is holding are in memory. Files are written once and never rewritten: replacing a
// page's image stores a new file, moving a page moves only its id.
//
// Thread rule: put(), get() and remove() may be called from any thread concurrently.
#include <QImage>
#include <QString>
#include <QTemporaryDir>
#include <atomic>
#include <memory>

namespace dz
{

class PageStore
{
  public:
    using Id = quint64;

    // Creates the private folder under `parentFolder` (default: the system temp folder).
    explicit PageStore(const QString &parentFolder = QString());
    ~PageStore();
    PageStore(const PageStore &) = delete;
    PageStore &operator=(const PageStore &) = delete;

    // Stores a copy of the image and returns its id. Throws dz::Error when the image
    // cannot be written (for example a full disk); nothing is stored then.
    Id put(const QImage &image);
    // Reads an image back. Throws dz::Error when its file cannot be read.
    QImage get(Id id) const;
    void remove(Id id);

    QString folder() const;

  private:
    QString pathOf(Id id) const;

    std::unique_ptr<QTemporaryDir> m_dir;
    std::atomic<Id> m_next{1};
};

} // namespace dz

#include "core/document/DocumentLoader.h"

#include "core/common/Error.h"
#include "core/readers/ImageFileReader.h"
#include "core/readers/JpegReader.h"
#include "core/readers/PdfReader.h"
#include "core/readers/TiffReader.h"
#include "core/store/PageCodec.h"
#include "core/store/PagePreview.h"
#include "core/store/Thumbnail.h"

#include <QFile>
#include <QFileInfo>

#include <deque>
#include <future>
#include <optional>

namespace dz
{

namespace
{

// Pages checked, thumbnailed and stored at once, beside the thread that takes the file
// apart: the machines this runs on have two cores.
constexpr size_t kPagesInFlight = 2;

struct PageOutcome {
    enum class Kind { Stored, StoreFailed, CopyUnreadable };
    Kind kind = Kind::Stored;
    PreparedPage page;
    std::exception_ptr failure;
};

// The pages being checked and stored beside the thread that takes the file apart, oldest
// first; they join the document in the file's order.
class PagesInFlight
{
  public:
    enum class Taken { Stored, Failed, ReadAgain };

    explicit PagesInFlight(PageStore &store) : m_store(store) {}
    size_t size() const { return m_pages.size(); }
    bool empty() const { return m_pages.empty(); }
    void add(int index, std::future<PageOutcome> outcome) { m_pages.emplace_back(index, std::move(outcome)); }

    // Waits for the oldest page and takes it into `result` (moving the progress on). A page
    // the store could not take ends the load (Failed, `result.failure` set); a copy that did
    // not decode is to be read again the ordinary way (ReadAgain, with its index). Either
    // way the pages after it are dropped and read again too.
    std::pair<Taken, int> takeOldest(LoadedPages &result, int pageCount, const ProgressFn &progress)
    {
        const int index = m_pages.front().first;
        PageOutcome outcome = m_pages.front().second.get();
        m_pages.pop_front();
        switch (outcome.kind) {
        case PageOutcome::Kind::Stored:
            result.pages.push_back(std::move(outcome.page));
            if (progress)
                progress(int(qint64(result.pages.size()) * 100 / pageCount));
            return {Taken::Stored, index};
        case PageOutcome::Kind::StoreFailed:
            result.failure = outcome.failure;
            break;
        case PageOutcome::Kind::CopyUnreadable:
            break;
        }
        drop();
        // An earlier page decides: a later page found damaged meanwhile may be fine.
        result.damagedPage = -1;
        result.readProblem.clear();
        return {outcome.kind == PageOutcome::Kind::StoreFailed ? Taken::Failed : Taken::ReadAgain, index};
    }

  private:
    void drop()
    {
        for (auto &[index, outcome] : m_pages) {
            const PageOutcome o = outcome.get();
            if (o.kind == PageOutcome::Kind::Stored)
                m_store.remove(o.page.id);
        }
        m_pages.clear();
    }

    PageStore &m_store;
    std::deque<std::pair<int, std::future<PageOutcome>>> m_pages;
};

// A page copied out of its file: decoded once (JPEG data at a reduced scale) to check it
// and make its thumbnail and preview, then stored as it is.
PageOutcome storeCopiedPage(PageStore &store, const QByteArray &tiff, const IOParams &params)
{
    PageOutcome out;
    PreparedPage &page = out.page;
    QImage reduced;
    QSize size;
    // At the preview's scale where the page is large enough to get one, else at the
    // thumbnail's.
    if (decodeTiffJpegReduced(tiff, kPreviewBox, reduced, &size) ||
        decodeTiffJpegReduced(tiff, kThumbnailBox, reduced, &size)) {
        page.size = size;
        page.format = reduced.format();
        page.thumbnail = makeThumbnail(reduced);
    } else {
        auto reader = TiffReader::fromData(tiff);
        QImage image;
        IOParams ignored;
        if (reader->pageCount() < 1 || !reader->readPage(0, image, ignored)) {
            out.kind = PageOutcome::Kind::CopyUnreadable;
            return out;
        }
        page.size = image.size();
        page.format = image.format();
        page.thumbnail = makeThumbnail(image);
        if (wantsPreview(page.size, page.format))
            reduced = reduceForPreview(image);
    }
    page.params = params;
    try {
        page.id = store.putEncoded(StoredCoding::Tiff, tiff, page.size, page.format, reduced);
    } catch (...) {
        out.kind = PageOutcome::Kind::StoreFailed;
        out.failure = std::current_exception();
    }
    return out;
}

// A page decoded the ordinary way: its pixels are coded and stored.
PageOutcome storeDecodedPage(PageStore &store, const QImage &image, const IOParams &params)
{
    PageOutcome out;
    try {
        out.page.id = store.putNow(image);
    } catch (...) {
        out.kind = PageOutcome::Kind::StoreFailed;
        out.failure = std::current_exception();
        return out;
    }
    out.page.size = image.size();
    out.page.format = image.format();
    out.page.thumbnail = makeThumbnail(image);
    out.page.params = params;
    return out;
}

void readTiffPages(const QString &fileName, PageStore &store, const ProgressFn &progress,
                   const CancelFlag &cancel, LoadedPages &result)
{
    TiffReader reader(fileName); // throws the open error
    result.tiff = true;
    const int n = reader.pageCount();
    if (n == 0)
        result.readProblem = reader.lastError();

    PagesInFlight inFlight(store);
    int next = 0;
    int decodeOnly = -1; // a page whose copy did not decode: read it the ordinary way
    for (;;) {
        const bool more = next < n && result.damagedPage < 0 && !cancel.isCancelled();
        if (more && inFlight.size() < kPagesInFlight) {
            const int j = next++;
            QByteArray copy;
            IOParams params;
            if (j != decodeOnly && reader.copyPage(j, copy, params)) {
                params.fileType = FileType::TIFF;
                params.fileName = fileName;
                inFlight.add(j, std::async(std::launch::async, [&store, copy, params] {
                                 return storeCopiedPage(store, copy, params);
                             }));
                continue;
            }
            QImage image;
            if (!reader.readPage(j, image, params)) {
                result.damagedPage = j;
                result.readProblem = reader.lastError();
                continue; // a damaged page ends the load; the pages before it stay
            }
            params.fileType = FileType::TIFF;
            params.fileName = fileName;
            inFlight.add(j, std::async(std::launch::async, [&store, image = std::move(image), params] {
                             return storeDecodedPage(store, image, params);
                         }));
            continue;
        }
        if (inFlight.empty())
            break;
        const auto [taken, index] = inFlight.takeOldest(result, n, progress);
        if (taken == PagesInFlight::Taken::Failed)
            return;
        if (taken == PagesInFlight::Taken::ReadAgain) {
            next = index;
            decodeOnly = index;
        }
    }
}

// A PDF page's JPEG data, stored as it is after a reduced decode that checks it and makes
// the thumbnail and preview.
PageOutcome storeJpegPage(PageStore &store, const QByteArray &jpegData, const IOParams &params)
{
    PageOutcome out;
    JpegReader jpeg(jpegData);
    QImage reduced;
    if (!jpeg.readHeader() || jpeg.isTooLarge()) {
        out.kind = PageOutcome::Kind::CopyUnreadable;
        return out;
    }
    const QImage::Format format = jpeg.isGrey() ? QImage::Format_Grayscale8 : QImage::Format_RGB888;
    const bool large = wantsPreview(jpeg.size(), format);
    if (!jpeg.read(reduced, large ? kPreviewBox : kThumbnailBox)) {
        out.kind = PageOutcome::Kind::CopyUnreadable;
        return out;
    }
    out.page.size = jpeg.size();
    out.page.format = format;
    out.page.thumbnail = makeThumbnail(reduced);
    out.page.params = params;
    try {
        out.page.id = store.putEncoded(StoredCoding::Jpeg, jpegData, out.page.size, format, reduced);
    } catch (...) {
        out.kind = PageOutcome::Kind::StoreFailed;
        out.failure = std::current_exception();
    }
    return out;
}

// Every page of a PDF, in order, up to the first damaged one; pages taken apart (and
// rendered) here, checked and stored on up to two more threads, as for a TIFF.
void readPdfPages(const QString &fileName, const QString &password, PageStore &store,
                  const ProgressFn &progress, const CancelFlag &cancel, LoadedPages &result)
{
    PdfReader reader(fileName, password); // throws the open error
    result.pdf = true;
    if (reader.needsPassword()) {
        result.needsPassword = true;
        return;
    }
    const int n = reader.pageCount();
    if (n == 0)
        result.readProblem = reader.lastError();

    PagesInFlight inFlight(store);
    int next = 0;
    int renderOnly = -1; // a page whose taken-over data did not decode: render it
    for (;;) {
        const bool more = next < n && result.damagedPage < 0 && !cancel.isCancelled();
        if (more && inFlight.size() < kPagesInFlight) {
            const int j = next++;
            PdfPage page;
            if (!reader.readPage(j, page, j == renderOnly)) {
                result.damagedPage = j;
                result.readProblem = reader.lastError();
                continue;
            }
            if (page.loweredDpi > 0 && result.loweredDpi == 0)
                result.loweredDpi = page.loweredDpi;
            switch (page.data) {
            case PdfPage::Data::Jpeg:
                inFlight.add(j, std::async(std::launch::async, [&store, page = std::move(page)] {
                                 return storeJpegPage(store, page.coded, page.params);
                             }));
                break;
            case PdfPage::Data::Tiff:
                inFlight.add(j, std::async(std::launch::async, [&store, page = std::move(page)] {
                                 return storeCopiedPage(store, page.coded, page.params);
                             }));
                break;
            case PdfPage::Data::Pixels:
                inFlight.add(j, std::async(std::launch::async, [&store, page = std::move(page)] {
                                 return storeDecodedPage(store, page.image, page.params);
                             }));
                break;
            }
            continue;
        }
        if (inFlight.empty())
            break;
        const auto [taken, index] = inFlight.takeOldest(result, n, progress);
        if (taken == PagesInFlight::Taken::Failed)
            return;
        if (taken == PagesInFlight::Taken::ReadAgain) {
            next = index;
            renderOnly = index;
        }
    }
    // Pages the page tree counts but whose objects are gone (a cut file) are damaged too.
    if (result.damagedPage < 0 && !cancel.isCancelled() && !result.failure &&
        reader.declaredPageCount() > n && n > 0) {
        result.damagedPage = n;
        result.readProblem = QStringLiteral("页面对象缺失");
    }
}

// A JPEG file goes into the store as its own bytes; any other image as its pixels. A file
// that cannot be read gives an empty page, as before.
void readStillImage(const QString &fileName, PageStore &store, LoadedPages &result)
{
    QByteArray bytes;
    {
        QFile file(fileName);
        if (QFileInfo(fileName).isFile() && file.open(QIODevice::ReadOnly) &&
            JpegReader::looksLikeJpeg(file.peek(4))) {
            bytes = file.readAll();
            if (bytes.size() != file.size())
                bytes.clear();
        }
    }
    PreparedPage page;
    QImage image;   // pixels to store, when the file is not stored as it is
    QImage reduced; // the JPEG file's reduced decode
    if (!bytes.isEmpty()) {
        JpegReader jpeg(bytes);
        const bool header = jpeg.readHeader();
        if (header && jpeg.isTooLarge())
            throw Error(imageTooLargeText(fileName, jpeg.size()));
        const bool large = header && wantsPreview(jpeg.size(), QImage::Format_RGB888);
        if (header && jpeg.read(reduced, large ? kPreviewBox : kThumbnailBox)) {
            page.size = jpeg.size();
            page.format = jpeg.isGrey() ? QImage::Format_Grayscale8 : QImage::Format_RGB888;
            page.thumbnail = makeThumbnail(reduced);
            page.params = jpegFileParams(fileName, jpeg);
        } else {
            bytes.clear();
        }
    } else {
        IOParams params;
        if (readImageFile(fileName, image, params)) { // throws "图像太大：…"
            page.size = image.size();
            page.format = image.format();
            page.thumbnail = makeThumbnail(image);
            page.params = params;
        } else {
            image = QImage();
        }
    }
    try {
        page.id = bytes.isEmpty()
                      ? store.putNow(image)
                      : store.putEncoded(StoredCoding::Jpeg, bytes, page.size, page.format, reduced);
    } catch (...) {
        result.failure = std::current_exception();
        return;
    }
    if (page.size.isEmpty())
        page.size = QSize(0, 0);
    result.pages.push_back(std::move(page));
}

} // namespace

QString LoadedPages::problemText(const QString &fileName) const
{
    if (!tiff && !pdf)
        return QString();
    if (damagedPage > 0)
        return TiffReader::damagedPageText(fileName, damagedPage);
    if (pages.empty())
        return TiffReader::nothingReadText(fileName, readProblem);
    return QString();
}

LoadedPages readFilePages(const QString &fileName, PageStore &store, const ProgressFn &progress,
                          const CancelFlag &cancel, KindFrom from, const QString &password)
{
    LoadedPages result;
    switch (fileKind(fileName, from)) {
    case FileKind::Tiff:
        readTiffPages(fileName, store, progress, cancel, result);
        break;
    case FileKind::Pdf:
        readPdfPages(fileName, password, store, progress, cancel, result);
        break;
    case FileKind::StillImage:
        readStillImage(fileName, store, result);
        break;
    case FileKind::Unknown:
        break;
    }
    return result;
}

} // namespace dz

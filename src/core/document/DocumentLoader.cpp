#include "core/document/DocumentLoader.h"

#include "core/readers/ImageFileReader.h"
#include "core/readers/TiffReader.h"

#include <future>
#include <optional>

namespace dz
{

namespace
{

void readTiffPages(const QString &fileName, PageStore &store, const ProgressFn &progress,
                   const CancelFlag &cancel, LoadedPages &result)
{
    TiffReader reader(fileName); // throws the open error
    result.tiff = true;
    const int n = reader.pageCount();
    if (n == 0)
        result.readProblem = reader.lastError();
    std::future<PreparedPage> pending;
    auto collect = [&] {
        try {
            result.pages.push_back(pending.get());
        } catch (...) {
            result.failure = std::current_exception();
        }
        if (progress)
            progress(int(qint64(result.pages.size()) * 100 / n));
    };
    for (int j = 0; j < n && !cancel.isCancelled() && !result.failure; ++j) {
        QImage image;
        IOParams params;
        if (!reader.readPage(j, image, params)) {
            result.damagedPage = j;
            result.readProblem = reader.lastError();
            break; // a damaged page ends the load; the pages before it stay
        }
        params.fileType = FileType::TIFF;
        params.fileName = fileName;
        if (pending.valid())
            collect();
        if (result.failure)
            break;
        pending = std::async(std::launch::async, [&store, image = std::move(image), params] {
            return preparePage(store, image, params);
        });
    }
    if (pending.valid())
        collect();
}

void readStillImage(const QString &fileName, PageStore &store, LoadedPages &result)
{
    QImage image;
    IOParams params;
    if (!readImageFile(fileName, image, params))
        image = QImage();
    try {
        result.pages.push_back(
            preparePage(store, image, image.isNull() ? std::optional<IOParams>() : params));
    } catch (...) {
        result.failure = std::current_exception();
    }
}

} // namespace

QString LoadedPages::problemText(const QString &fileName) const
{
    if (!tiff)
        return QString();
    if (damagedPage > 0)
        return TiffReader::damagedPageText(fileName, damagedPage);
    if (pages.empty())
        return TiffReader::nothingReadText(fileName, readProblem);
    return QString();
}

LoadedPages readFilePages(const QString &fileName, PageStore &store, const ProgressFn &progress,
                          const CancelFlag &cancel)
{
    LoadedPages result;
    if (isTiffFileName(fileName))
        readTiffPages(fileName, store, progress, cancel, result);
    else if (isStillImageFileName(fileName))
        readStillImage(fileName, store, result);
    return result;
}

} // namespace dz

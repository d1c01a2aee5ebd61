// Opening image files into the document: the two open commands and LoadTifFile.
#include "app/MainWindow.h"

#include "core/common/Error.h"
#include "core/common/LongOperation.h"
#include "core/document/PageList.h"
#include "core/readers/ImageFileReader.h"
#include "core/readers/TiffReader.h"
#include "widgets/dialogs/Prompts.h"
#include "widgets/strip/ThumbnailStrip.h"

#include <QScopeGuard>
#include <future>
#include <memory>
#include <vector>

namespace dz
{

namespace
{

// What a load prepared on the worker thread: the pages in file order, and the error that
// ended it early (a full disk), raised after the pages read before it were inserted.
struct LoadResult {
    std::vector<PreparedPage> pages;
    std::exception_ptr failure;
};

} // namespace

void MainWindow::actOpenTifExecute(Action *)
{
    OpenFileRequest request;
    request.nameFilters = {QStringLiteral("TIF图像(*.TIF) (*.tif)")};
    request.hideFilterDetails = true;
    const QString fileName = prompts().openFile(this, request);
    if (!fileName.isEmpty())
        LoadTifFile(fileName);
}

void MainWindow::actInsertTifExecute(Action *)
{
    OpenFileRequest request;
    request.nameFilters = imageOpenDialogFilters();
    request.filterIndex = 1;
    const QString fileName = prompts().openFile(this, request);
    if (!fileName.isEmpty())
        LoadTifFile(fileName);
}

void MainWindow::LoadTifFile(const QString &fileName)
{
    m_pages->ensureIOList();
    const int insertAt = m_pages->SelectedImage() < 0 ? m_pages->ImageCount() : m_pages->SelectedImage();
    PageStore &store = *m_store;
    LoadResult result;

    if (isTiffFileName(fileName)) {
        // Opening first raises the file-open error before any page is inserted.
        auto reader = std::make_shared<TiffReader>(fileName);
        m_pages->LockUpdate();
        const auto unlock = qScopeGuard([this] {
            m_pages->UnLockUpdate();
            ImageEnViewListFinishWork();
        });
        runOperation([&](const ProgressFn &progress, const CancelFlag &cancel) {
            // Page j+1 is decoded while page j goes into the store and gets its thumbnail
            // on a second thread; at most two decoded pages are in memory.
            const int n = reader->pageCount();
            std::future<PreparedPage> pending;
            auto collect = [&] {
                try {
                    result.pages.push_back(pending.get());
                } catch (...) {
                    result.failure = std::current_exception();
                }
                progress(int(qint64(result.pages.size()) * 100 / n));
            };
            for (int j = 0; j < n && !cancel.isCancelled() && !result.failure; ++j) {
                QImage image;
                IOParams params;
                if (!reader->readPage(j, image, params))
                    break; // a damaged page ends the load; earlier pages stay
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
        });
        int at = insertAt;
        for (PreparedPage &page : result.pages)
            m_pages->insertPrepared(at++, std::move(page));
    } else if (isStillImageFileName(fileName)) {
        runOperation([&](const ProgressFn &, const CancelFlag &) {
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
        });
        if (!result.pages.empty())
            m_pages->insertPrepared(insertAt, std::move(result.pages.front()));
    }
    if (result.failure)
        std::rethrow_exception(result.failure);

    if (m_pages->ImageCount() == 0) {
        // Nothing was read by the file name's type: read the first image again, its
        // format recognised from the content.
        const int idx = m_pages->AppendImage();
        m_pages->UpdateImage(idx);
        m_pages->setSelectedImage(idx);
        QImage image;
        IOParams params;
        bool read = false;
        runOperation(
            [&](const ProgressFn &, const CancelFlag &) { read = readImageFile(fileName, image, params); });
        if (read) {
            m_pages->SetIEBitmap(idx, image);
            m_pages->setParams(idx, params);
            m_pages->UpdateImage(idx);
        }
        ImageEnViewListImageSelect(idx);
        m_pages->Update();
    } else {
        SetPageCaptions(-1);
        m_pages->setSelectedImage(0);
        ImageEnViewListImageSelect(0);
    }
    ShowPageCount();
}

} // namespace dz

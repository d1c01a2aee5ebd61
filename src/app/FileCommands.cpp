#include "app/FileCommands.h"

#include "app/CurrentPage.h"
#include "core/common/Error.h"
#include "core/common/OperationRunner.h"
#include "core/document/DocumentLoader.h"
#include "core/document/DocumentRules.h"
#include "core/document/PageList.h"
#include "core/readers/ImageFileReader.h"
#include "core/readers/PdfReader.h"
#include "core/readers/TiffReader.h"
#include "widgets/controls/ProgressGauge.h"
#include "widgets/dialogs/Messages.h"
#include "widgets/dialogs/Prompts.h"

#include <QScopeGuard>

namespace dz
{

FileCommands::FileCommands(QWidget &dialogParent, PageList &pages, CurrentPage &current,
                           OperationRunner &runner, ProgressGauge &gauge)
    : m_dialogParent(dialogParent), m_pages(pages), m_current(current), m_runner(runner), m_gauge(gauge)
{
}

void FileCommands::openTiff()
{
    OpenFileRequest request;
    request.nameFilters = {QStringLiteral("TIF图像(*.TIF) (*.tif)")};
    request.hideFilterDetails = true;
    const QString fileName = prompts().openFile(&m_dialogParent, request);
    if (!fileName.isEmpty())
        loadFile(fileName);
}

void FileCommands::insertImage()
{
    OpenFileRequest request;
    request.nameFilters = imageOpenDialogFilters();
    request.filterIndex = 1;
    const QString fileName = prompts().openFile(&m_dialogParent, request);
    if (!fileName.isEmpty())
        loadFile(fileName);
}

void FileCommands::loadFile(const QString &fileName)
{
    m_pages.ensureIOList();
    const int insertAt = m_pages.currentIndex() < 0 ? m_pages.count() : m_pages.currentIndex();
    PageStore &store = m_pages.store();
    LoadedPages loaded;
    bool cancelled = false; // only closing the window cancels a load
    // Reads the file by the kind `from` gives, asking for a PDF's password as long as the
    // one given does not open it; false when the operator cancelled that question.
    auto read = [&](KindFrom from) {
        QString password;
        for (;;) {
            m_pages.lockUpdate();
            const auto unlock = qScopeGuard([this] {
                m_pages.unlockUpdate();
                m_gauge.setPercent(0);
            });
            m_runner.run([&](const ProgressFn &progress, const CancelFlag &cancel) {
                loaded = readFilePages(fileName, store, progress, cancel, from, password);
                cancelled = cancel.isCancelled();
            });
            if (!loaded.needsPassword) {
                // No inserted page becomes current and the strip is not repainted until the end.
                int at = insertAt;
                for (PreparedPage &page : loaded.pages)
                    m_pages.insertPrepared(at++, std::move(page));
                return true;
            }
            const std::optional<QString> answer = prompts().password(
                &m_dialogParent, PdfReader::passwordPromptText(fileName), applicationTitle());
            if (!answer)
                return false;
            password = *answer;
        }
    };
    if (!read(KindFrom::Name))
        return; // the password question was cancelled: nothing changes
    // The pages read so far are in the document: shown as after a complete load.
    const auto showPagesRead = [this] {
        if (m_pages.count() > 0)
            finishLoad();
        m_current.showPageCount();
    };
    if (cancelled && !loaded.failure) {
        // Only closing the window cancels a load: the pages read so far stay, and nothing
        // is reported or read again.
        showPagesRead();
        return;
    }
    if (loaded.failure) {
        // Show the pages read before the failure, then say what went wrong.
        showPagesRead();
        std::rethrow_exception(loaded.failure);
    }

    QString problem = loaded.problemText(fileName);
    if (m_pages.count() == 0 && !loaded.pdf && fileKind(fileName, KindFrom::Content) == FileKind::Pdf) {
        // A PDF under another name: read as one, all its pages.
        if (!read(KindFrom::Content))
            return;
        if (loaded.failure) {
            showPagesRead();
            std::rethrow_exception(loaded.failure);
        }
        if (m_pages.count() > 0)
            problem = loaded.problemText(fileName);
    }
    if (m_pages.count() == 0) {
        // Nothing was read by the file name's type: read the first image again, its
        // format recognised from the content; failing that the document gets one empty
        // page. (A file too large to hold says so and leaves the document empty.)
        QImage image;
        IOParams params;
        QString why;
        bool readImage = false;
        m_runner.run([&](const ProgressFn &, const CancelFlag &) {
            readImage = readImageFile(fileName, image, params, &why);
        });
        const int idx = m_pages.appendEmptyPage();
        m_pages.updateThumbnail(idx);
        m_pages.setCurrentIndex(idx);
        if (readImage) {
            m_pages.setImage(idx, image);
            m_pages.setParams(idx, params);
            m_pages.updateThumbnail(idx);
            problem.clear(); // read after all
        } else if (loaded.tiff || loaded.pdf) {
            problem = TiffReader::nothingReadText(fileName,
                                                  loaded.readProblem.isEmpty() ? why : loaded.readProblem);
        }
        m_current.show(idx);
        m_pages.refresh();
    } else {
        finishLoad();
    }
    m_current.showPageCount();
    // The pages that could be read are in the document; now say what went wrong. A warning
    // rather than an error: the load did what it could, and its text is shown as written.
    if (loaded.loweredDpi > 0)
        prompts().messageBox(&m_dialogParent, PdfReader::loweredDpiText(loaded.loweredDpi),
                             applicationTitle(), BoxIcon::Warning, BoxButtons::Ok);
    if (!problem.isEmpty())
        prompts().messageBox(&m_dialogParent, problem, applicationTitle(), BoxIcon::Warning, BoxButtons::Ok);
}

void FileCommands::finishLoad()
{
    setPageCaptions(m_pages, -1);
    m_pages.setCurrentIndex(0);
    m_current.show(0);
}

} // namespace dz

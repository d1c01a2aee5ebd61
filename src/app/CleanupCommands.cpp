/*
 * Implements the thumbnail strip's clean-up commands on the page list. showMenu builds a popup
 * whose actions run each command through the window's `run` wrapper. Straightening and border
 * removal share applyToSelected: it runs the image operation page by page on the operation runner,
 * then replaces the changed pages on this thread and records them in the undo store. Finding blank
 * pages also works on the runner and sets the marks afterwards. Pages are followed by uid while
 * the worker runs, so a page that has gone in the meantime is skipped.
 */
#include "app/CleanupCommands.h"

#include "app/CurrentPage.h"
#include "core/common/OperationRunner.h"
#include "core/document/PageList.h"
#include "core/imageops/PageCleanup.h"
#include "core/store/UndoStore.h"
#include "widgets/controls/ProgressGauge.h"

#include <QMenu>
#include <QScopeGuard>
#include <QWidget>

#include <algorithm>
#include <optional>
#include <vector>

namespace dz
{

CleanupCommands::CleanupCommands(QWidget &window, PageList &pages, CurrentPage &current, UndoStore &undo,
                                 OperationRunner &runner, ProgressGauge &gauge,
                                 std::function<void(const std::function<void()> &)> run)
    : m_window(window), m_pages(pages), m_current(current), m_undo(undo), m_runner(runner), m_gauge(gauge),
      m_run(std::move(run))
{
}

void CleanupCommands::showMenu(const QPoint &globalPos)
{
    // The menu deletes itself once closed, and each action's connection ends with it.
    auto *menu = new QMenu(&m_window);
    menu->setObjectName(QStringLiteral("stripMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const auto add = [&](const QString &text, void (CleanupCommands::*command)()) {
        QAction *action = menu->addAction(text);
        // Each chosen command goes through `m_run`, so it is refused while busy and its error is
        // shown instead of escaping the menu.
        QObject::connect(action, &QAction::triggered, menu,
                         [this, command] { m_run([this, command] { (this->*command)(); }); });
    };
    const bool selected = m_pages.selectionCount() > 0;
    add(QStringLiteral("自动纠偏"), &CleanupCommands::straightenSelected);
    add(QStringLiteral("去除黑边"), &CleanupCommands::removeBorderSelected);
    add(QStringLiteral("查找空白页"), &CleanupCommands::findBlankSelected);
    // Only the three actions added so far are switched; the blank-page entries added below stay
    // enabled without a selection.
    for (QAction *action : menu->actions())
        action->setEnabled(selected);
    // Deleting and clearing marks are offered only while at least one page carries a mark.
    if (m_pages.blankMarkCount() > 0) {
        menu->addSeparator();
        add(QStringLiteral("删除空白页"), &CleanupCommands::deleteBlankPages);
        add(QStringLiteral("清除空白页标记"), &CleanupCommands::clearMarksSelected);
    }
    menu->popup(globalPos);
}

void CleanupCommands::applyToSelected(const std::function<QImage(const QImage &)> &operation)
{
    // `result` is filled on the worker, and only for a page whose image changed.
    struct Job {
        PageList::Uid uid;
        PageStore::Id image;
        std::optional<PreparedPage> result;
    };
    std::vector<Job> jobs;
    QList<int> selection = m_pages.multiSelection();
    // Sorted so the pages are processed and undone in document order, whatever order they were
    // selected in.
    std::sort(selection.begin(), selection.end());
    for (int index : selection)
        jobs.push_back({m_pages.pageUid(index), m_pages.imageId(index), std::nullopt});
    // An empty selection leaves the gauge and the undo store untouched.
    if (jobs.empty())
        return;

    PageStore &store = m_pages.store();
    // The gauge goes back to 0 on every way out, including the rethrow at the end.
    const auto resetGauge = qScopeGuard([this] { m_gauge.setPercent(0); });
    // A page at a time on the worker: read, changed, handed back to the store; only the pages
    // that changed are replaced, so an undo covers exactly those.
    std::exception_ptr failure;
    try {
        m_runner.run([&](const ProgressFn &progress, const CancelFlag &cancel) {
            // After a cancel, the remaining jobs keep no result and are not replaced.
            for (size_t i = 0; i < jobs.size() && !cancel.isCancelled(); ++i) {
                const QImage before = store.get(jobs[i].image);
                const QImage after = operation(before);
                // An operation that returns its input keeps the same cache key, so that page is
                // neither replaced nor undone.
                if (after.cacheKey() != before.cacheKey())
                    jobs[i].result = preparePage(store, after);
                // With 4 jobs the gauge reads 25, 50, 75 and 100.
                progress(int((i + 1) * 100 / jobs.size()));
            }
        });
    } catch (...) {
        // The pages done before the failure are kept, and undone together.
        failure = std::current_exception();
    }

    bool started = false;
    bool currentChanged = false;
    for (Job &job : jobs) {
        if (!job.result)
            continue;
        const int index = m_pages.indexOfUid(job.uid);
        if (index < 0) {
            // The page was deleted during the run, so its prepared image is removed from the
            // store.
            store.remove(job.result->id);
            continue;
        }
        if (!started) {
            // The previous undo step is dropped only when a page actually changes, so a run that
            // changes nothing keeps it.
            m_undo.clear();
            started = true;
        }
        m_undo.addStored(job.uid, m_pages.replacePrepared(index, std::move(*job.result)));
        m_pages.updateThumbnail(index);
        currentChanged = currentChanged || index == m_pages.currentIndex();
    }
    if (currentChanged)
        m_current.show(m_pages.currentIndex());
    if (failure)
        std::rethrow_exception(failure);
}

void CleanupCommands::straightenSelected()
{
    applyToSelected([](const QImage &page) { return imageops::straighten(page); });
}

void CleanupCommands::removeBorderSelected()
{
    applyToSelected([](const QImage &page) { return imageops::removeBorder(page); });
}

void CleanupCommands::findBlankSelected()
{
    QList<int> selection = m_pages.multiSelection();
    std::sort(selection.begin(), selection.end());
    std::vector<std::pair<PageList::Uid, PageStore::Id>> pages;
    for (int index : selection)
        pages.emplace_back(m_pages.pageUid(index), m_pages.imageId(index));
    if (pages.empty())
        return;
    // A `char` per page rather than `vector<bool>`, so each worker write touches its own element.
    // After a cancel the unvisited pages stay 0 and lose their mark below.
    std::vector<char> blank(pages.size(), 0);
    PageStore &store = m_pages.store();
    const auto resetGauge = qScopeGuard([this] { m_gauge.setPercent(0); });
    m_runner.run([&](const ProgressFn &progress, const CancelFlag &cancel) {
        for (size_t i = 0; i < pages.size() && !cancel.isCancelled(); ++i) {
            blank[i] = imageops::isBlankPage(store.get(pages[i].second)) ? 1 : 0;
            progress(int((i + 1) * 100 / pages.size()));
        }
    });
    for (size_t i = 0; i < pages.size(); ++i)
        m_pages.setBlankMark(m_pages.indexOfUid(pages[i].first), blank[i] != 0);
}

void CleanupCommands::deleteBlankPages()
{
    if (m_pages.blankMarkCount() == 0)
        return;
    // Strip updates are held back while pages go; the guard restores them and the page count even
    // if a deletion throws.
    m_pages.lockUpdate();
    const auto finish = qScopeGuard([this] {
        m_current.showPageCount();
        m_pages.unlockUpdate();
    });
    // The current page is remembered by uid, because deletions shift the indices.
    const PageList::Uid current = m_pages.pageUid(m_pages.currentIndex());
    bool currentDeleted = false;
    // Walking backwards keeps the indices not yet visited valid.
    for (int index = m_pages.count() - 1; index >= 0; --index) {
        if (!m_pages.hasBlankMark(index))
            continue;
        currentDeleted = currentDeleted || m_pages.pageUid(index) == current;
        m_pages.deletePage(index);
    }
    if (currentDeleted) {
        // The view dropped the deleted page, then shows whichever page is current now, if any.
        m_current.blankView();
        if (m_pages.currentIndex() >= 0)
            m_current.show(m_pages.currentIndex());
    }
}

void CleanupCommands::clearMarksSelected()
{
    for (int index : m_pages.multiSelection())
        m_pages.setBlankMark(index, false);
}

} // namespace dz

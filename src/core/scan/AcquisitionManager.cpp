/*
 * Builds the source list by asking each source kind for its devices in order, and records how many
 * came from the first kind so that a default source can be picked. selectAcquireSource() shows
 * that list and stores the operator's choice as a kind and device pair that lasts for the run.
 * acquire() rebuilds the list, finds that pair again or falls back to the first kind's first
 * device, and runs the source while counting the pages handed to the caller. The cancel flag is
 * shared between acquire() and cancel().
 */
#include "core/scan/AcquisitionManager.h"

#include "core/common/Error.h"
#include "core/common/LongOperation.h"
#include "core/scan/AcquireUi.h"
#include "core/scan/CameraCardSource.h"
#include "core/scan/SaneSource.h"

namespace dz
{

namespace
{

std::vector<std::unique_ptr<AcquireSourceKind>> defaultKinds()
{
    std::vector<std::unique_ptr<AcquireSourceKind>> kinds;
    kinds.push_back(std::make_unique<SaneSourceKind>());
    kinds.push_back(std::make_unique<CameraCardSourceKind>());
    return kinds;
}

} // namespace

AcquisitionManager::AcquisitionManager(AcquireUi &ui) : AcquisitionManager(defaultKinds(), ui) {}

AcquisitionManager::AcquisitionManager(std::vector<std::unique_ptr<AcquireSourceKind>> kinds, AcquireUi &ui)
    : m_kinds(std::move(kinds)), m_ui(ui)
{
}

AcquisitionManager::~AcquisitionManager() = default;

QList<std::shared_ptr<AcquireSource>> AcquisitionManager::allSources()
{
    // Looking for devices may take a while (network scanners): keep the window painted.
    return runWhilePumping([this] {
        QList<std::shared_ptr<AcquireSource>> all;
        // Reset before listing, so a list in which the first kind found nothing gives a count of
        // 0.
        m_firstKindCount = 0;
        for (const auto &kind : m_kinds) {
            all.append(kind->sources());
            // Only after the first kind's pass does the list size equal that kind's device count.
            // For example, two scanners followed by one card gives 2.
            if (&kind == &m_kinds.front())
                m_firstKindCount = int(all.size());
        }
        return all;
    });
}

AcquisitionManager::SourceChoice AcquisitionManager::selectAcquireSource()
{
    const QList<std::shared_ptr<AcquireSource>> sources = allSources();
    if (sources.isEmpty())
        return SourceChoice::NoDevices;
    QStringList entries;
    // The default source is the first device of the first kind.
    int current = !m_chosen && m_firstKindCount > 0 ? 0 : -1;
    for (int i = 0; i < sources.size(); ++i) {
        entries.append(sources[i]->label());
        // Devices are matched again by kind and device on every call, because the list is rebuilt
        // each time. A stored choice that is no longer listed leaves no entry highlighted.
        if (m_chosen && *m_chosen == SourceId{sources[i]->kind(), sources[i]->device()})
            current = i;
    }
    const std::optional<int> chosen = m_ui.chooseSource(entries, current);
    // An index outside the list counts as a cancel, so a bad answer from the dialog never stores a
    // choice.
    if (!chosen || *chosen < 0 || *chosen >= sources.size())
        return SourceChoice::Cancelled;
    m_chosen = SourceId{sources[*chosen]->kind(), sources[*chosen]->device()};
    return SourceChoice::Chosen;
}

AcquireOutcome AcquisitionManager::acquire(const DeliverFn &deliver)
{
    // Clears a cancel left over from an earlier run, so it cannot end this acquisition at once.
    m_cancel.reset();
    AcquireOutcome outcome;
    int delivered = 0;
    // Counts a page only after deliver returns, so a page whose delivery threw is not counted.
    const DeliverFn counting = [&](AcquiredPage &&page) {
        deliver(std::move(page));
        ++delivered;
    };
    try {
        const QList<std::shared_ptr<AcquireSource>> sources = allSources();
        std::shared_ptr<AcquireSource> source;
        if (!m_chosen) {
            // The default is only ever the first kind's first device. If that kind found nothing,
            // this fails even when other kinds have devices.
            if (m_firstKindCount > 0)
                source = sources.front();
        } else {
            for (const auto &s : sources) {
                if (*m_chosen == SourceId{s->kind(), s->device()}) {
                    source = s;
                    break;
                }
            }
        }
        if (!source) {
            outcome.status = AcquireOutcome::Failed;
            outcome.message = m_chosen ? QStringLiteral("所选的图像获取设备已不可用")
                                       : QStringLiteral("没有找到图像获取设备");
            return outcome;
        }
        outcome = source->acquire(m_ui, counting, m_cancel);
    } catch (const std::exception &e) {
        outcome.status = AcquireOutcome::Failed;
        outcome.message = errorText(e);
    }
    // Overwrites whatever page count the source reported with the pages that actually reached
    // deliver, and does so on the failure path too.
    outcome.pages = delivered;
    return outcome;
}

} // namespace dz

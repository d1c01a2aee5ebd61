// A feeder run of 10 colour letter pages at 300 dpi from the SANE test scanner into the
// page store, each page handed to the store as it arrives (coded and written on the
// store's worker, beside the acquisition) and inserted into a page list as the scan
// command does, against scanimage --batch writing the same pages into a RAM-backed folder.
// Also the time until the store has written every page, what a scanned colour and a
// scanned black-and-white page take in the store, and that peak memory does not grow with
// the number of sheets.
#include "core/document/PageList.h"
#include "core/scan/AcquireUi.h"
#include "core/scan/AcquisitionManager.h"
#include "core/scan/SaneSource.h"
#include "core/scan/ScanCleanup.h"
#include "core/store/PageStore.h"
#include "support/SaneTestBackend.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

using namespace dz;

namespace
{

ScanSettings g_settings{{"source", QStringLiteral("Automatic Document Feeder")},
                        {"mode", QStringLiteral("Color")},
                        {"depth", 8},
                        {"resolution", 300.0},
                        {"test-picture", QStringLiteral("Color pattern")}};

class BenchUi : public AcquireUi
{
  public:
    int stopAfter = 0; // cancel when this many pages are in (0: never)

    std::optional<int> chooseSource(const QStringList &, int) override { return 0; }
    bool editScanSettings(const QString &, const QList<SaneOption> &, const OptionsProbe &,
                          ScanSettings &s) override
    {
        s = g_settings;
        return true;
    }
    std::optional<QStringList> chooseCardImages(const QString &, const QStringList &i) override { return i; }
    std::unique_ptr<AcquireProgress> beginProgress(const QString &, std::function<void()> cancel) override
    {
        struct P : AcquireProgress {
            int stop;
            std::function<void()> cancel;
            void setStatus(int page, int) override
            {
                if (stop > 0 && page > stop)
                    cancel();
            }
        };
        auto p = std::make_unique<P>();
        p->stop = stopAfter;
        p->cancel = std::move(cancel);
        return p;
    }
};

// Each page into the page store as it arrives and into the page list, as the scan command
// does. Returns the pages delivered; `idleSeconds` receives the time from the end of the
// acquisition until the store had written every page.
int acquireToStore(AcquisitionManager &manager, const QString &root, double *idleSeconds = nullptr,
                   qint64 *storedBytes = nullptr)
{
    PageStore store(root);
    PageList list(store);
    std::vector<PageStore::Id> ids;
    const AcquireOutcome outcome = manager.acquire([&](AcquiredPage &&page) {
        const int index = list.insertPrepared(list.count(), preparePage(store, page.image));
        ids.push_back(list.imageId(index));
    });
    QElapsedTimer t;
    t.start();
    store.waitIdle();
    if (idleSeconds)
        *idleSeconds = t.nsecsElapsed() / 1e9;
    if (storedBytes) {
        *storedBytes = 0;
        for (PageStore::Id id : ids)
            *storedBytes += store.storedBytes(id);
    }
    return outcome.pages;
}

long peakRssKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

void resetPeakRss()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

double g_oursSeconds = 0, g_referenceSeconds = 0, g_idleSeconds = 0;
int g_oursRuns = 0, g_referenceRuns = 0;

void BM_FeederToStore(benchmark::State &state)
{
    BenchUi ui;
    std::vector<std::unique_ptr<AcquireSourceKind>> kinds;
    kinds.push_back(std::make_unique<SaneSourceKind>());
    AcquisitionManager manager(std::move(kinds), ui);
    for (auto _ : state) {
        QTemporaryDir dir(QDir::tempPath() + "/bench_scan_XXXXXX");
        QElapsedTimer t;
        t.start();
        double idle = 0;
        const int pages = acquireToStore(manager, dir.path(), &idle);
        g_oursSeconds += t.nsecsElapsed() / 1e9 - idle;
        g_idleSeconds += idle;
        ++g_oursRuns;
        if (pages != 10)
            state.SkipWithError("the feeder did not deliver 10 pages");
    }
}

void BM_ScanimageBatchToShm(benchmark::State &state)
{
    for (auto _ : state) {
        QTemporaryDir dir(QStringLiteral("/dev/shm/bench_scan_XXXXXX"));
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("SANE_CONFIG_DIR", DZ_SOURCE_DIR "/tests/sane");
        p.setProcessEnvironment(env);
        QElapsedTimer t;
        t.start();
        p.start("scanimage", {"-d", "test", "--source", "Automatic Document Feeder", "--mode", "Color",
                              "--depth", "8", "--resolution", "300", "--test-picture", "Color pattern",
                              "--format=pnm", "--batch=" + dir.path() + "/out%d.pnm"});
        p.waitForFinished(600000);
        g_referenceSeconds += t.nsecsElapsed() / 1e9;
        ++g_referenceRuns;
        if (QDir(dir.path()).entryList(QDir::Files).size() != 10)
            state.SkipWithError("scanimage did not write 10 pages");
    }
}

BENCHMARK(BM_FeederToStore)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ScanimageBatchToShm)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void reportPeakMemory()
{
    BenchUi ui;
    std::vector<std::unique_ptr<AcquireSourceKind>> kinds;
    kinds.push_back(std::make_unique<SaneSourceKind>());
    AcquisitionManager manager(std::move(kinds), ui);
    long peaks[2] = {0, 0};
    int pages[2] = {0, 0};
    const int stops[2] = {2, 0};
    for (int i = 0; i < 2; ++i) {
        QTemporaryDir dir(QDir::tempPath() + "/bench_scan_XXXXXX");
        ui.stopAfter = stops[i];
        const long before = peakRssKb();
        resetPeakRss();
        pages[i] = acquireToStore(manager, dir.path());
        peaks[i] = peakRssKb();
        (void)before;
    }
    std::printf("peak resident memory: %d sheets %ld KiB, %d sheets %ld KiB (ratio %.2f)\n", pages[0],
                peaks[0], pages[1], peaks[1], peaks[0] > 0 ? double(peaks[1]) / double(peaks[0]) : 0.0);
}

// A feeder run with the after-scan clean-up as the scan command runs it: the pages go
// through the clean-up queue beside the acquisition and join the list as they are done.
// Returns the seconds until the last page is in the list.
double cleanedFeederRun(const AfterScan &after, int delayMicroseconds, int *pagesInList)
{
    const ScanSettings saved = g_settings;
    putSetting(g_settings, "read-delay", delayMicroseconds > 0);
    if (delayMicroseconds > 0)
        putSetting(g_settings, "read-delay-duration", delayMicroseconds);
    putAfterScan(g_settings, after);
    BenchUi ui;
    std::vector<std::unique_ptr<AcquireSourceKind>> kinds;
    kinds.push_back(std::make_unique<SaneSourceKind>());
    AcquisitionManager manager(std::move(kinds), ui);
    QTemporaryDir dir(QDir::tempPath() + "/bench_scan_XXXXXX");
    PageStore store(dir.path());
    PageList list(store);
    std::unique_ptr<ScanCleanupQueue> cleanup;
    const auto insertCleaned = [&] {
        for (ScanCleanupQueue::Result &r : cleanup->takeReady())
            if (r.page)
                list.insertPrepared(list.count(), std::move(*r.page));
    };
    QElapsedTimer t;
    t.start();
    manager.acquire([&](AcquiredPage &&page) {
        if (page.after.any()) {
            if (!cleanup)
                cleanup = std::make_unique<ScanCleanupQueue>(store, page.after);
            cleanup->add(std::move(page.image));
            cleanup->waitUntilFewerWaiting(2);
            insertCleaned();
            return;
        }
        list.insertPrepared(list.count(), preparePage(store, page.image));
    });
    if (cleanup) {
        cleanup->waitUntilDone();
        insertCleaned();
    }
    const double seconds = t.nsecsElapsed() / 1e9;
    *pagesInList = list.count();
    store.waitIdle();
    g_settings = saved;
    return seconds;
}

void reportCleanupRuns()
{
    AfterScan all;
    all.straighten = true;
    all.removeBorder = true;
    all.blank = AfterScan::Blank::Mark;
    const int delay = qEnvironmentVariableIntValue("DZ_BENCH_FEEDER_DELAY_US");
    for (const int d : {0, delay > 0 ? delay : 3000}) {
        int offPages = 0, onPages = 0;
        const double off = cleanedFeederRun(AfterScan{}, d, &offPages);
        const double on = cleanedFeederRun(all, d, &onPages);
        std::printf("feeder run of 10 colour pages (read delay %d us a block, %.2f s a page): all clean-up "
                    "off %.2f s (%d pages), straighten + border + blank on %.2f s (%d pages), ratio %.2f "
                    "(target <= 1.30)\n",
                    d, off / 10, off, offPages, on, onPages, on / off);
    }
}

} // namespace

int main(int argc, char **argv)
{
    dz::test::useSaneTestBackend();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (qEnvironmentVariableIsSet("DZ_BENCH_CLEANUP_ONLY")) {
        reportCleanupRuns();
        return 0;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_oursRuns > 0 && g_referenceRuns > 0) {
        const double ours = g_oursSeconds / g_oursRuns, reference = g_referenceSeconds / g_referenceRuns;
        std::printf(
            "feeder run of 10 colour letter pages at 300 dpi: %.3f s into the store, scanimage --batch "
            "to /dev/shm %.3f s, ratio %.2f (target <= 1.30); the store had written every page "
            "%.3f s after the last one arrived\n",
            ours, reference, ours / reference, g_idleSeconds / g_oursRuns);
    }
    reportPeakMemory();
    reportCleanupRuns();
    // What a scanned page takes in the store: colour (zstd) and black and white (Group 4).
    for (const bool colour : {true, false}) {
        putSetting(g_settings, "mode", colour ? QStringLiteral("Color") : QStringLiteral("Gray"));
        putSetting(g_settings, "depth", colour ? 8 : 1);
        BenchUi ui;
        ui.stopAfter = 2;
        std::vector<std::unique_ptr<AcquireSourceKind>> kinds;
        kinds.push_back(std::make_unique<SaneSourceKind>());
        AcquisitionManager manager(std::move(kinds), ui);
        QTemporaryDir dir;
        qint64 bytes = 0;
        const int pages = acquireToStore(manager, dir.path(), nullptr, &bytes);
        if (pages > 0)
            std::printf("a scanned %s letter page at 300 dpi takes %.1f KB in the store\n",
                        colour ? "colour" : "black-and-white", double(bytes) / pages / 1024);
    }
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) > 0)
        std::printf("(load average %.2f)\n", load[0]);
    return 0;
}

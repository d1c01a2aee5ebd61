// A feeder run of 10 colour letter pages at 300 dpi from the SANE test scanner, each page
// written raw to disk as it arrives, against scanimage --batch writing the same pages
// into a RAM-backed folder. Also shows that peak memory does not grow with the number of
// sheets.
#include "core/scan/AcquireUi.h"
#include "core/scan/AcquisitionManager.h"
#include "core/scan/SaneSource.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <fstream>
#include <string>

using namespace dz;

namespace
{

const ScanSettings kSettings{{"source", QStringLiteral("Automatic Document Feeder")},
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
        s = kSettings;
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

// Writes each page's pixels to its own file as it arrives, as the page store does.
int acquireToDisk(AcquisitionManager &manager, const QString &folder)
{
    int n = 0;
    const AcquireOutcome outcome = manager.acquire([&](AcquiredPage &&page) {
        QFile f(QStringLiteral("%1/page%2.raw").arg(folder).arg(++n));
        if (!f.open(QIODevice::WriteOnly))
            return;
        f.write(reinterpret_cast<const char *>(page.image.constBits()), page.image.sizeInBytes());
    });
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

double g_oursSeconds = 0, g_referenceSeconds = 0;
int g_oursRuns = 0, g_referenceRuns = 0;

void BM_FeederToDisk(benchmark::State &state)
{
    BenchUi ui;
    std::vector<std::unique_ptr<AcquireSourceKind>> kinds;
    kinds.push_back(std::make_unique<SaneSourceKind>());
    AcquisitionManager manager(std::move(kinds), ui);
    for (auto _ : state) {
        QTemporaryDir dir(QDir::tempPath() + "/bench_scan_XXXXXX");
        QElapsedTimer t;
        t.start();
        const int pages = acquireToDisk(manager, dir.path());
        g_oursSeconds += t.nsecsElapsed() / 1e9;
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

BENCHMARK(BM_FeederToDisk)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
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
        pages[i] = acquireToDisk(manager, dir.path());
        peaks[i] = peakRssKb();
        (void)before;
    }
    std::printf("peak resident memory: %d sheets %ld KiB, %d sheets %ld KiB (ratio %.2f)\n", pages[0],
                peaks[0], pages[1], peaks[1], peaks[0] > 0 ? double(peaks[1]) / double(peaks[0]) : 0.0);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("SANE_CONFIG_DIR", QByteArray(DZ_SOURCE_DIR "/tests/sane"));
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_oursRuns > 0 && g_referenceRuns > 0) {
        const double ours = g_oursSeconds / g_oursRuns, reference = g_referenceSeconds / g_referenceRuns;
        std::printf("feeder run of 10 colour letter pages at 300 dpi: %.3f s to disk, scanimage --batch to "
                    "/dev/shm %.3f s, ratio %.2f (target <= 1.30)\n",
                    ours, reference, ours / reference);
    }
    reportPeakMemory();
    return 0;
}

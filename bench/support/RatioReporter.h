#pragma once
// The benchmarks' one way of reporting: Google Benchmark's table, then chosen results as
// ratios against a reference measured in the same run (a memcpy of a page, a bare library
// loop, another program), in wall time and in CPU time. With repetitions only the medians
// count.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace dz::bench
{

class RatioReporter : public benchmark::ConsoleReporter
{
  public:
    struct Times {
        double wallSeconds = 0;
        double cpuSeconds = 0;
    };

    RatioReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            if (r.error_occurred || r.iterations <= 0)
                continue;
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median")
                continue;
            const double unit = benchmark::GetTimeUnitMultiplier(r.time_unit);
            const std::string name =
                r.run_name.function_name + (r.run_name.args.empty() ? "" : "/" + r.run_name.args);
            if (!m_times.count(name))
                m_order.push_back(name);
            m_times[name] = {r.GetAdjustedRealTime() / unit, r.GetAdjustedCPUTime() / unit};
            if (!r.report_label.empty())
                m_labels[name] = r.report_label;
        }
    }

    // The times of a benchmark ("BM_Name" or "BM_Name/arg"); zero when it did not run.
    Times times(const std::string &name) const
    {
        const auto found = m_times.find(name);
        return found == m_times.end() ? Times{} : found->second;
    }

    // One line: `what`: measured / reference, wall and CPU. Nothing when either is missing.
    void printRatio(const char *what, const std::string &reference, const std::string &measured) const
    {
        const Times ref = times(reference);
        const Times got = times(measured);
        if (ref.wallSeconds <= 0 || got.wallSeconds <= 0)
            return;
        std::printf("%-52s %7.2f x wall  %7.2f x CPU  (%.3f vs %.3f ms)\n", what,
                    got.wallSeconds / ref.wallSeconds,
                    ref.cpuSeconds > 0 ? got.cpuSeconds / ref.cpuSeconds : 0.0, got.wallSeconds * 1e3,
                    ref.wallSeconds * 1e3);
    }

    // The largest ratio (wall and CPU) allowed for the benchmarks whose names start with
    // `prefix`; printAllAgainst() says whether each met it.
    void setTarget(const std::string &prefix, double ratio) { m_targets.emplace_back(prefix, ratio); }

    // Every other result as a multiple of `reference`.
    void printAllAgainst(const std::string &reference, const char *referenceText) const
    {
        const Times ref = times(reference);
        if (ref.wallSeconds <= 0)
            return;
        std::printf("\nAs a multiple of %s (%.3f ms wall):\n", referenceText, ref.wallSeconds * 1e3);
        for (const std::string &name : m_order) {
            if (name == reference)
                continue;
            const Times t = m_times.at(name);
            const auto label = m_labels.find(name);
            const std::string shown = label == m_labels.end() ? name : name + " (" + label->second + ")";
            const double wall = t.wallSeconds / ref.wallSeconds;
            const double cpu = ref.cpuSeconds > 0 ? t.cpuSeconds / ref.cpuSeconds : 0.0;
            std::printf("  %-62s %9.3f ms  %7.2f x wall  %7.2f x CPU", shown.c_str(), t.wallSeconds * 1e3,
                        wall, cpu);
            if (const double target = targetOf(name); target > 0)
                std::printf("  target %g: %s", target, wall <= target && cpu <= target ? "met" : "MISSED");
            std::printf("\n");
        }
    }

  private:
    double targetOf(const std::string &name) const
    {
        for (const auto &[prefix, ratio] : m_targets)
            if (name.rfind(prefix, 0) == 0)
                return ratio;
        return 0;
    }

    std::vector<std::pair<std::string, double>> m_targets;
    std::map<std::string, Times> m_times;
    std::map<std::string, std::string> m_labels;
    std::vector<std::string> m_order;
};

} // namespace dz::bench

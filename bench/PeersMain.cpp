// A main for the side-by-side benchmarks: runs every benchmark, then prints
// for each workload our time divided by each peer's (below 1 we are faster).
// Benchmarks name themselves "Workload/who/args"; "who" is "ours" for ours.
// With repetitions (best interleaved: --benchmark_repetitions=5
// --benchmark_enable_random_interleaving=true) the ratio of each repetition
// is formed and their median and spread are printed.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) {
                continue;
            }
            // "Workload/who/args..." -> key "Workload/args...", who.
            const std::string name = run.benchmark_name();
            const auto first = name.find('/');
            if (first == std::string::npos) {
                continue;
            }
            const auto second = name.find('/', first + 1);
            const std::string who =
                name.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
            const std::string key =
                name.substr(0, first) + (second == std::string::npos ? "" : name.substr(second));
            times_[key][who].push_back(run.GetAdjustedRealTime());
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-40s %-16s %10s %18s %5s\n", "workload", "peer", "ours/peer", "spread", "runs");
        for (const auto& [key, byWho] : times_) {
            const auto ours = byWho.find("ours");
            if (ours == byWho.end()) {
                continue;
            }
            for (const auto& [who, times] : byWho) {
                if (who == "ours") {
                    continue;
                }
                std::vector<double> ratios;
                for (std::size_t i = 0; i < times.size() && i < ours->second.size(); ++i) {
                    if (times[i] > 0.0) {
                        ratios.push_back(ours->second[i] / times[i]);
                    }
                }
                if (ratios.empty()) {
                    continue;
                }
                std::sort(ratios.begin(), ratios.end());
                const std::size_t n = ratios.size();
                const double median = n % 2 ? ratios[n / 2] : 0.5 * (ratios[n / 2 - 1] + ratios[n / 2]);
                std::printf("%-40s %-16s %10.3f %8.3f - %-7.3f %5zu\n", key.c_str(), who.c_str(), median,
                            ratios.front(), ratios.back(), n);
            }
        }
        std::fflush(stdout);
    }

private:
    std::map<std::string, std::map<std::string, std::vector<double>>> times_;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

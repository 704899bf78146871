// A main for the side-by-side benchmarks: runs every benchmark, then prints
// for each workload our time divided by each peer's (below 1 we are faster).
// Benchmarks name themselves "Workload/who/args"; "who" is "ours" for ours.

#include <benchmark/benchmark.h>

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
            times_[key][who] = run.GetAdjustedRealTime();
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-48s %-18s %10s\n", "workload", "peer", "ours/peer");
        for (const auto& [key, byWho] : times_) {
            const auto ours = byWho.find("ours");
            if (ours == byWho.end()) {
                continue;
            }
            for (const auto& [who, time] : byWho) {
                if (who != "ours" && time > 0.0) {
                    std::printf("%-48s %-18s %10.3f\n", key.c_str(), who.c_str(), ours->second / time);
                }
            }
        }
        std::fflush(stdout);
    }

private:
    std::map<std::string, std::map<std::string, double>> times_;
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

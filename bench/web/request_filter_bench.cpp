// The per-request cost of the page-process filter: every request of every page pays one decision, and every page
// process decodes the snapshot once (and again on each update). Prints "name: nanoseconds" lines.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "platform/web/RequestFilter.h"

using namespace quiven;

namespace {

FilterSnapshot makeSnapshot(int fragments) {
    FilterSnapshot s;
    for (int i = 0; i < fragments; ++i) s.blockFragments.push_back("/ads/banner-" + std::to_string(i) + "/");
    for (int i = 0; i < fragments / 10; ++i) s.replacements.push_back({"/img/spacer-" + std::to_string(i), "blank"});
    return s;
}

void BM_DecidePassing(benchmark::State& state) {
    FilterSnapshot s = makeSnapshot(static_cast<int>(state.range(0)));
    RequestInfo r{"https://www.example.test/assets/js/application.min.js?v=12345", "GET", "", false};
    for (auto _ : state) benchmark::DoNotOptimize(decideRequest(s, r));
}
BENCHMARK(BM_DecidePassing)->Arg(100)->Arg(1000)->Arg(5000);

void BM_DecodeSnapshot(benchmark::State& state) {
    std::string bytes = makeSnapshot(static_cast<int>(state.range(0))).encode();
    for (auto _ : state) {
        FilterSnapshot out;
        benchmark::DoNotOptimize(FilterSnapshot::decode(bytes, out));
    }
}
BENCHMARK(BM_DecodeSnapshot)->Arg(1000)->Arg(5000);

class LineReporter : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs)
            std::printf("%s_ns: %.1f\n", run.benchmark_name().c_str(), run.GetAdjustedRealTime());
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    LineReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

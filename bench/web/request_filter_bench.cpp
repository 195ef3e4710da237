// The per-request cost of the page-process filter: every request of every page pays one decision, and every page
// process decodes the rules and builds their matcher once (and again on each update). Prints "name: nanoseconds"
// lines.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "platform/web/RequestFilter.h"

using namespace quiven;

namespace {

FilterSnapshot makeSnapshot(int fragments) {
    FilterSnapshot s;
    s.adBlockEnabled = true;
    for (int i = 0; i < fragments; ++i) s.adFilters.push_back("*/ads/banner-" + std::to_string(i) + "/*");
    s.replacements.push_back({"http://read.test/css/reading.css", "reading"});
    s.imageExemption = "img.test/m/images";
    return s;
}

void BM_DecidePassing(benchmark::State& state) {
    RequestFilter filter;
    filter.setRules(makeSnapshot(static_cast<int>(state.range(0))));
    RequestInfo r{"https://www.example.test/assets/js/application.min.js?v=12345", "GET", "", false};
    for (auto _ : state) benchmark::DoNotOptimize(filter.decide(r));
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

// What a page process does when new rules arrive: decode, build the matcher, swap.
void BM_TakeRules(benchmark::State& state) {
    std::string bytes = makeSnapshot(static_cast<int>(state.range(0))).encode();
    RequestFilter filter;
    for (auto _ : state) {
        FilterSnapshot out;
        FilterSnapshot::decode(bytes, out);
        filter.setRules(std::move(out));
    }
}
BENCHMARK(BM_TakeRules)->Arg(1000)->Arg(5000);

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

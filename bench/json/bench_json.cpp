// Reads and writes one generated 5 MB document with our JSON code and with nlohmann-json in the same run, and
// prints both throughputs and their ratio (ours / nlohmann; above 1 means faster).
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include "sharing/json/Json.h"

using namespace quiven;

namespace {

// A document shaped like web-service replies: an array of records with short keys, text, numbers, flags and
// small nested lists.
std::string makeDocument(std::size_t targetBytes) {
    std::mt19937 rng(42);
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    static const char* words[] = {"alpha", "beta", "gamma", "delta", "caf\xc3\xa9", "na\\\"me", "line\\nbreak",
                                  "path/to/file", "\xe2\x82\xac 12", "\\u00e9t\\u00e9"};
    std::string doc = "[";
    for (int i = 0; doc.size() < targetBytes; ++i) {
        if (i) doc += ",";
        doc += "{\"id\":" + std::to_string(100000 + i) + ",\"rev\":\"" + std::to_string(rng()) + "\",\"name\":\"";
        for (int w = 0, n = 2 + pick(6); w < n; ++w) doc += std::string(w ? " " : "") + words[pick(10)];
        doc += "\",\"size\":" + std::to_string(rng() % 10000000) + ",\"ratio\":" + std::to_string(pick(1000)) + "." +
               std::to_string(pick(1000)) + ",\"is_dir\":" + (pick(2) ? "true" : "false") +
               ",\"parent\":null,\"tags\":[";
        for (int t = 0, n = pick(5); t < n; ++t) doc += std::string(t ? "," : "") + "\"" + words[pick(10)] + "\"";
        doc += "],\"meta\":{\"modified\":\"Sat, 12 Dec 2026 18:00:00 +0000\",\"bytes\":" + std::to_string(rng()) +
               ",\"thumb_exists\":false}}";
    }
    return doc + "]";
}

template <typename F>
double bestSeconds(int runs, F&& f) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

}  // namespace

int main() {
    const std::string doc = makeDocument(5 * 1024 * 1024);
    const double mb = static_cast<double>(doc.size()) / (1024.0 * 1024.0);
    constexpr int kRuns = 7;

    JsonParser parser;
    std::size_t sink = 0;
    const double oursParse = bestSeconds(kRuns, [&] {
        auto v = parser.objectWithString(doc);
        if (!v) {
            std::fprintf(stderr, "parse failed: %s\n", JsonBase::describeTrace(parser.errorTrace()).c_str());
            std::exit(1);
        }
        sink += v->asArray().size();
    });
    const double theirsParse = bestSeconds(kRuns, [&] { sink += nlohmann::json::parse(doc).size(); });

    const Value ours = *parser.objectWithString(doc);
    const nlohmann::json theirs = nlohmann::json::parse(doc);
    JsonWriter writer;
    std::size_t oursBytes = 0, theirsBytes = 0;
    const double oursWrite = bestSeconds(kRuns, [&] { oursBytes = writer.stringWithObject(ours)->size(); });
    const double theirsWrite = bestSeconds(kRuns, [&] { theirsBytes = theirs.dump().size(); });

    std::printf("document_mb: %.2f\n", mb);
    std::printf("parse_ours_mb_per_s: %.1f\n", mb / oursParse);
    std::printf("parse_nlohmann_mb_per_s: %.1f\n", mb / theirsParse);
    std::printf("parse_ratio: %.2f\n", theirsParse / oursParse);
    std::printf("write_ours_mb_per_s: %.1f\n", static_cast<double>(oursBytes) / (1024.0 * 1024.0) / oursWrite);
    std::printf("write_nlohmann_mb_per_s: %.1f\n", static_cast<double>(theirsBytes) / (1024.0 * 1024.0) / theirsWrite);
    std::printf("write_ratio: %.2f\n", theirsWrite / oursWrite);
    return sink == 0;
}

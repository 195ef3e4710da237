// Reads two generated 5 MB documents with our JSON reader, RapidJSON and nlohmann-json in the same run, each in
// turn round after round (the order turning too, so that a busy moment of the machine falls on all alike), and
// prints the medians and ratios (ours / theirs in MB/s; above 1 means faster). "read" counts the parse and the
// release of the result, as a caller pays them; "parse" only the parse. Writing is compared with nlohmann-json.
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "sharing/json/Json.h"

using namespace quiven;

namespace {

constexpr int kRounds = 11;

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

// A timeline as microblog services send it: many small objects whose text mixes scripts, emoji (raw and as
// escaped surrogate pairs), escaped slashes, mentions and tags, with a nested user.
std::string makeTimeline(std::size_t targetBytes) {
    std::mt19937 rng(7);
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    static const char* words[] = {"hello",
                                  "world",
                                  "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e",
                                  "\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82",
                                  "\xf0\x9f\x98\x80",
                                  "caf\xc3\xa9",
                                  "\\u2603",
                                  "\\ud83d\\ude00",
                                  "#tag",
                                  "@someone",
                                  "http:\\/\\/example.com\\/x"};
    constexpr int kWords = sizeof words / sizeof *words;
    std::string doc = "[";
    for (int i = 0; doc.size() < targetBytes; ++i) {
        if (i) doc += ",";
        const std::string id = std::to_string(1000000000000000000ULL + rng());
        doc += "{\"id\":" + id + ",\"id_str\":\"" + id + "\",\"text\":\"";
        for (int w = 0, n = 3 + pick(12); w < n; ++w) doc += std::string(w ? " " : "") + words[pick(kWords)];
        doc += "\",\"created_at\":\"Sat Dec 12 18:00:00 +0000 2026\",\"favorited\":" +
               std::string(pick(2) ? "true" : "false") + ",\"retweet_count\":" + std::to_string(pick(500)) +
               ",\"user\":{\"id\":" + std::to_string(rng()) + ",\"screen_name\":\"user" +
               std::to_string(pick(1000)) + "\",\"name\":\"" + words[pick(kWords)] + " " + words[pick(kWords)] +
               "\"}}";
    }
    return doc + "]";
}

double seconds(const std::function<void()>& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::exit(1);
}

// Element count of the top-level array, so that no reader's work can be left out by the compiler.
std::size_t sink = 0;

void benchRead(const char* name, const std::string& doc) {
    const double mb = static_cast<double>(doc.size()) / (1024.0 * 1024.0);
    JsonParser parser;
    // read: parse and release; parse: the parse alone, the result released outside the timing.
    struct Reader {
        const char* name;
        std::function<void()> read;
        std::function<double()> parse;
    };
    std::array<Reader, 3> readers{
        Reader{"ours",
               [&] {
                   auto v = parser.objectWithString(doc);
                   if (!v) fail(JsonBase::describeTrace(parser.errorTrace()).c_str());
                   sink += v->asArray().size();
               },
               [&] {
                   std::optional<Value> v;
                   const double s = seconds([&] { v = parser.objectWithString(doc); });
                   if (!v) fail("parse failed");
                   sink += v->asArray().size();
                   return s;
               }},
        Reader{"rapidjson",
               [&] {
                   rapidjson::Document d;
                   d.Parse(doc.c_str(), doc.size());
                   if (d.HasParseError()) fail("rapidjson: parse failed");
                   sink += d.Size();
               },
               [&] {
                   rapidjson::Document d;
                   const double s = seconds([&] { d.Parse(doc.c_str(), doc.size()); });
                   if (d.HasParseError()) fail("rapidjson: parse failed");
                   sink += d.Size();
                   return s;
               }},
        Reader{"nlohmann",
               [&] { sink += nlohmann::json::parse(doc).size(); },
               [&] {
                   nlohmann::json j;
                   const double s = seconds([&] { j = nlohmann::json::parse(doc); });
                   sink += j.size();
                   return s;
               }},
    };
    for (auto& r : readers) r.read();  // warm: the heap has grown once for each

    std::array<std::vector<double>, 3> read, parse;
    for (int round = 0; round < kRounds; ++round)
        for (int k = 0; k < 3; ++k) {
            const int i = (round + k) % 3;
            read[i].push_back(seconds(readers[i].read));
            parse[i].push_back(readers[i].parse());
        }

    std::printf("json_%s_document_mb: %.2f\n", name, mb);
    for (const char* kind : {"read", "parse"}) {
        const auto& times = std::string(kind) == "read" ? read : parse;
        const double ours = mb / median(times[0]);
        for (int i = 0; i < 3; ++i)
            std::printf("json_%s_%s_%s_mb_per_s: %.1f\n", name, kind, readers[i].name, mb / median(times[i]));
        for (int i = 1; i < 3; ++i)
            std::printf("json_%s_%s_ratio_%s: %.2f\n", name, kind, readers[i].name, ours / (mb / median(times[i])));
    }
}

void benchWrite(const std::string& doc) {
    JsonParser parser;
    const Value ours = *parser.objectWithString(doc);
    const nlohmann::json theirs = nlohmann::json::parse(doc);
    JsonWriter writer;
    std::size_t oursBytes = 0, theirsBytes = 0;
    std::vector<double> a, b;
    for (int round = 0; round < kRounds; ++round) {
        a.push_back(seconds([&] { oursBytes = writer.stringWithObject(ours)->size(); }));
        b.push_back(seconds([&] { theirsBytes = theirs.dump().size(); }));
    }
    const double oursRate = static_cast<double>(oursBytes) / (1024.0 * 1024.0) / median(a);
    const double theirsRate = static_cast<double>(theirsBytes) / (1024.0 * 1024.0) / median(b);
    std::printf("json_write_ours_mb_per_s: %.1f\n", oursRate);
    std::printf("json_write_nlohmann_mb_per_s: %.1f\n", theirsRate);
    std::printf("json_write_ratio_nlohmann: %.2f\n", oursRate / theirsRate);
}

}  // namespace

int main() {
    const std::string document = makeDocument(5 * 1024 * 1024);
    const std::string timeline = makeTimeline(5 * 1024 * 1024);
    std::printf("json_rounds: %d\n", kRounds);
    benchRead("records", document);
    benchRead("timeline", timeline);
    benchWrite(document);
    return sink == 0;
}

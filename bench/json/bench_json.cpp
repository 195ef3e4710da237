// Reads four generated documents with our JSON reader, RapidJSON and nlohmann-json in the same run, each in turn
// round after round (the order turning too, so that a busy moment of the machine falls on all alike), and prints the
// medians and ratios (ours / theirs in MB/s; above 1 means faster). Times are the thread's CPU time, so that a machine
// shared with other work slows the readers less unevenly than wall time would. Each reader's turn starts with an
// untimed read, so that it meets the heap as its own last read left it, not as another library's release did (the
// allocator bills tidying up after one reader's many small blocks to the next one's large request).
//   read     the parse and the release of the result, as a caller pays them;
//   parse    the parse alone;
//   numbers  the parse, a pass that reads every number as a double, and the release. Our reader keeps a number that
//            is not a 64-bit integer as its text until it is read; the others convert every number while parsing.
// Writing the records is compared with RapidJSON and nlohmann-json.
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <ctime>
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
std::string makeRecords(std::size_t targetBytes) {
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

// 200,000 doubles as a service that sends measurements writes them: the shortest text that reads back the same
// value, mostly 16 to 19 characters.
std::string makeNumbers() {
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> value(-1000.0, 1000.0);
    std::string doc = "[";
    char buf[32];
    for (int i = 0; i < 200000; ++i) {
        if (i) doc += ",";
        doc.append(buf, std::to_chars(buf, buf + sizeof buf, value(rng)).ptr);
    }
    return doc + "]";
}

// Chains of objects and arrays nested 200 levels deep each (401 levels with the top-level array; the reader's limit
// is 512), every level with a number and a short text beside the next level.
std::string makeNested(std::size_t targetBytes) {
    constexpr int kLevels = 200;
    std::string doc = "[";
    for (int chain = 0; doc.size() < targetBytes; ++chain) {
        if (chain) doc += ",";
        for (int level = 0; level < kLevels; ++level)
            doc += "{\"depth\":" + std::to_string(level) + ",\"name\":\"n" + std::to_string(chain) + "\",\"next\":[";
        doc += "true";
        for (int level = 0; level < kLevels; ++level) doc += "]}";
    }
    return doc + "]";
}

double cpuSeconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double seconds(const std::function<void()>& f) {
    const double t0 = cpuSeconds();
    f();
    return cpuSeconds() - t0;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::exit(1);
}

// Element counts and number sums, so that no reader's work can be left out by the compiler.
std::size_t sink = 0;
double numberSink = 0;

double sumNumbers(const Value& v) {
    switch (v.type()) {
        case Value::Type::Integer:
        case Value::Type::Double:
        case Value::Type::Decimal: return v.toDouble();
        case Value::Type::Array: {
            double s = 0;
            for (const Value& e : v.asArray()) s += sumNumbers(e);
            return s;
        }
        case Value::Type::Dictionary: {
            double s = 0;
            for (const Value& e : v.asDictionary().values()) s += sumNumbers(e);
            return s;
        }
        default: return 0;
    }
}

double sumNumbers(const rapidjson::Value& v) {
    if (v.IsNumber()) return v.GetDouble();
    double s = 0;
    if (v.IsArray())
        for (const auto& e : v.GetArray()) s += sumNumbers(e);
    else if (v.IsObject())
        for (const auto& m : v.GetObject()) s += sumNumbers(m.value);
    return s;
}

double sumNumbers(const nlohmann::json& v) {
    if (v.is_number()) return v.get<double>();
    double s = 0;
    if (v.is_structured())
        for (const auto& e : v) s += sumNumbers(e);
    return s;
}

void benchRead(const char* name, const std::string& doc) {
    const double mb = static_cast<double>(doc.size()) / (1024.0 * 1024.0);
    JsonParser parser;
    auto ours = [&] {
        auto v = parser.objectWithString(doc);
        if (!v) fail(JsonBase::describeTrace(parser.errorTrace()).c_str());
        return v;
    };
    auto theirs = [&](rapidjson::Document& d) {
        d.Parse(doc.c_str(), doc.size());
        if (d.HasParseError()) fail("rapidjson: parse failed");
    };
    // read: parse and release; parse: the parse alone, the result released outside the timing; numbers: parse,
    // read every number, release.
    struct Reader {
        const char* name;
        std::function<void()> read;
        std::function<double()> parse;
        std::function<void()> numbers;
    };
    std::array<Reader, 3> readers{
        Reader{"ours", [&] { sink += ours()->asArray().size(); },
               [&] {
                   std::optional<Value> v;
                   const double s = seconds([&] { v = ours(); });
                   sink += v->asArray().size();
                   return s;
               },
               [&] { numberSink += sumNumbers(*ours()); }},
        Reader{"rapidjson",
               [&] {
                   rapidjson::Document d;
                   theirs(d);
                   sink += d.Size();
               },
               [&] {
                   rapidjson::Document d;
                   const double s = seconds([&] { theirs(d); });
                   sink += d.Size();
                   return s;
               },
               [&] {
                   rapidjson::Document d;
                   theirs(d);
                   numberSink += sumNumbers(d);
               }},
        Reader{"nlohmann", [&] { sink += nlohmann::json::parse(doc).size(); },
               [&] {
                   nlohmann::json j;
                   const double s = seconds([&] { j = nlohmann::json::parse(doc); });
                   sink += j.size();
                   return s;
               },
               [&] { numberSink += sumNumbers(nlohmann::json::parse(doc)); }},
    };
    for (auto& r : readers) r.read();  // warm: the heap has grown once for each

    constexpr std::array<const char*, 3> kinds{"read", "parse", "numbers"};
    std::array<std::array<std::vector<double>, 3>, 3> times;  // [kind][reader]
    for (int round = 0; round < kRounds; ++round)
        for (int k = 0; k < 3; ++k) {
            const int i = (round + k) % 3;
            readers[i].read();
            times[0][i].push_back(seconds(readers[i].read));
            times[1][i].push_back(readers[i].parse());
            times[2][i].push_back(seconds(readers[i].numbers));
        }

    std::printf("json_%s_document_mb: %.2f\n", name, mb);
    for (std::size_t kind = 0; kind < kinds.size(); ++kind) {
        const double ours = mb / median(times[kind][0]);
        for (int i = 0; i < 3; ++i)
            std::printf("json_%s_%s_%s_mb_per_s: %.1f\n", name, kinds[kind], readers[i].name,
                        mb / median(times[kind][i]));
        for (int i = 1; i < 3; ++i)
            std::printf("json_%s_%s_ratio_%s: %.2f\n", name, kinds[kind], readers[i].name,
                        ours / (mb / median(times[kind][i])));
    }
}

void benchWrite(const std::string& doc) {
    JsonParser parser;
    const Value ours = *parser.objectWithString(doc);
    rapidjson::Document rapid;
    rapid.Parse(doc.c_str(), doc.size());
    const nlohmann::json nlohmannDoc = nlohmann::json::parse(doc);
    JsonWriter writer;
    std::array<std::size_t, 3> bytes{};
    std::array<std::function<void()>, 3> writers{
        [&] { bytes[0] = writer.stringWithObject(ours)->size(); },
        [&] {
            rapidjson::StringBuffer out;
            rapidjson::Writer<rapidjson::StringBuffer> w(out);
            rapid.Accept(w);
            bytes[1] = out.GetSize();
        },
        [&] { bytes[2] = nlohmannDoc.dump().size(); },
    };
    std::array<std::vector<double>, 3> times;
    for (int round = 0; round < kRounds; ++round)
        for (int k = 0; k < 3; ++k) {
            const int i = (round + k) % 3;
            writers[i]();
            times[i].push_back(seconds(writers[i]));
        }
    std::array<double, 3> rate{};
    for (int i = 0; i < 3; ++i) rate[i] = static_cast<double>(bytes[i]) / (1024.0 * 1024.0) / median(times[i]);
    std::printf("json_write_ours_mb_per_s: %.1f\n", rate[0]);
    std::printf("json_write_rapidjson_mb_per_s: %.1f\n", rate[1]);
    std::printf("json_write_nlohmann_mb_per_s: %.1f\n", rate[2]);
    std::printf("json_write_ratio_rapidjson: %.2f\n", rate[0] / rate[1]);
    std::printf("json_write_ratio_nlohmann: %.2f\n", rate[0] / rate[2]);
}

}  // namespace

int main() {
    const std::string records = makeRecords(5 * 1024 * 1024);
    std::printf("json_rounds: %d\n", kRounds);
    benchRead("records", records);
    benchRead("timeline", makeTimeline(5 * 1024 * 1024));
    benchRead("numbers", makeNumbers());
    benchRead("nested", makeNested(5 * 1024 * 1024));
    benchWrite(records);
    return sink == 0 || numberSink == 0;
}

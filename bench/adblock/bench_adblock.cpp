// Time per blocking decision, indexed against the plain walk over every filter, for growing generated filter lists
// over one fixed set of generated request addresses. Prints `name: value` lines.
//
//   bench_adblock [path/to/filters.txt]   (the default list is measured too when its path is given)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/web/adblock/FilterSnapshot.h"

using quiven::adblock::FilterSnapshot;
using Clock = std::chrono::steady_clock;

namespace {

// Generates a seeded set of distinct filter patterns and request addresses, then times three ways
// a FilterSnapshot decides each address, on growing prefixes of the filter list. generate draws
// everything from one Generator seeded with 42, so every run sees the same filters and addresses.
// run times the snapshot's build, and report passes each decision method to measure, which warms
// up, times each call on its own and sorts the times to read the median and the 99th percentile.
// main first prints what a pair of clock reads costs, then runs each list size, two long-address
// cases and, when a path is given, a list read from that file.
class Generator {
public:
    explicit Generator(unsigned seed) : rng_(seed) {}

    // Both ends are included: below(3) yields 0, 1 or 2.
    size_t below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
    bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }

    std::string word() {
        static const char* kSyllables[] = {"ad", "ba", "co", "de", "fi", "go", "ka", "li", "ma", "no", "pi", "ra",
                                           "sa", "te", "vo", "xu", "zen", "tra", "ck", "ser", "ver", "me", "dia"};
        std::string w;
        // 3 + below(3) gives words of three to five syllables.
        for (size_t n = 3 + below(3); n > 0; --n)
            w += kSyllables[below(std::size(kSyllables))];
        // About 30% of words get a number from 0 to 99 appended, so the same syllables still make
        // many distinct words.
        if (chance(0.3))
            w += std::to_string(below(100));
        return w;
    }
    std::string host() {
        static const char* kTlds[] = {".com", ".net", ".org", ".io", ".de", ".co.uk", ".tv"};
        std::string h = word();
        // About 40% of hosts get a second word in front, as a subdomain.
        if (chance(0.4))
            h = word() + "." + h;
        return h + kTlds[below(std::size(kTlds))];
    }

private:
    std::mt19937_64 rng_;
};

struct Workload {
    std::vector<std::string> filters;  // the smaller lists are prefixes of this one
    // The hosts named by the host filters. About a tenth of the addresses are built on them, so
    // some requests hit filters.
    std::vector<std::string> adHosts;
    std::vector<std::string> urls;
};

Workload generate(size_t filterCount, size_t urlCount) {
    Generator g(42);
    Workload w;
    // A repeated pattern is dropped, so the loop keeps drawing until filterCount distinct filters
    // exist, kept in the order they first appeared.
    std::set<std::string> distinct;
    auto add = [&](std::string filter) {
        if (distinct.insert(filter).second)
            w.filters.push_back(std::move(filter));
    };
    while (w.filters.size() < filterCount) {
        // kind picks the filter's form: 55% host filters, 20% a path word, 10% an http host
        // prefix, 10% a host with a later path word, 5% three-letter keys.
        const size_t kind = g.below(100);
        if (kind < 55) {
            w.adHosts.push_back(g.host());
            add((g.chance(0.5) ? "*://" : "*.") + w.adHosts.back() + "/*");
        } else if (kind < 75) {
            add("*/" + g.word() + (g.chance(0.5) ? "/*" : ".js*"));
        } else if (kind < 85) {
            add("http://" + g.host() + "/" + g.word() + "*");
        } else if (kind < 95) {
            add("*" + g.host() + "/*/" + g.word() + "*");
        } else {
            add("*/" + g.word().substr(0, 3) + "/*");  // short keys
        }
    }
    std::vector<std::string> sites;
    for (int i = 0; i < 5000; ++i)
        sites.push_back((g.chance(0.6) ? "www." : "") + g.host());
    static const char* kExtensions[] = {".js", ".png", ".css", ".html", "", ".jpg", ".php"};
    while (w.urls.size() < urlCount) {
        std::string url = g.chance(0.7) ? "https://" : "http://";
        url += g.chance(0.1) ? w.adHosts[g.below(w.adHosts.size())] : sites[g.below(sites.size())];
        for (size_t n = 1 + g.below(4); n > 0; --n)
            url += "/" + g.word();
        url += kExtensions[g.below(std::size(kExtensions))];
        if (g.chance(0.4))
            url += "?id=" + std::to_string(g.below(1000000)) + "&ref=" + g.word();
        w.urls.push_back(std::move(url));
    }
    return w;
}

struct Times {
    double median = 0, p99 = 0;
    size_t blocked = 0;
};

template <class Decide>
Times measure(const std::vector<std::string>& urls, size_t count, Decide decide) {
    // With a single address, as in the long-address runs, the warm-up decides that same address
    // once before it is timed.
    for (size_t i = 0; i < std::min<size_t>(count, 1000); ++i)  // warm the caches (and repeat a lone address)
        (void)decide(urls[i]);
    std::vector<double> ns;
    ns.reserve(count);
    Times t;
    for (size_t i = 0; i < count; ++i) {
        const auto start = Clock::now();
        const bool blocked = decide(urls[i]);
        const auto end = Clock::now();
        // The bool adds 0 or 1, counting the blocked addresses.
        t.blocked += blocked;
        ns.push_back(std::chrono::duration<double, std::nano>(end - start).count());
    }
    std::sort(ns.begin(), ns.end());
    // For 2,000 times the median is index 1000 and the p99 is index min(1999, 1980) = 1980. With
    // one time, both are index 0.
    t.median = ns[ns.size() / 2];
    t.p99 = ns[std::min(ns.size() - 1, ns.size() * 99 / 100)];
    return t;
}

void report(const std::string& name, const FilterSnapshot& s, const std::vector<std::string>& urls,
            size_t scanUrls, double buildMs) {
    // The decision and the index are timed on every address. The plain walk is timed only on the
    // first scanUrls addresses.
    const Times decision = measure(urls, urls.size(), [&](const std::string& u) { return s.shouldFilterURL(u); });
    const Times index = measure(urls, urls.size(), [&](const std::string& u) { return s.decideByIndex(u); });
    const Times scan = measure(urls, scanUrls, [&](const std::string& u) { return s.decideByScan(u); });
    std::printf("%s_filters: %zu\n", name.c_str(), s.size());
    std::printf("%s_build_ms: %.2f\n", name.c_str(), buildMs);
    // Only shouldFilterURL's answers give the blocked share.
    std::printf("%s_blocked_percent: %.2f\n", name.c_str(), 100.0 * double(decision.blocked) / double(urls.size()));
    std::printf("%s_decision_median_ns: %.0f\n", name.c_str(), decision.median);
    std::printf("%s_decision_p99_ns: %.0f\n", name.c_str(), decision.p99);
    std::printf("%s_index_median_ns: %.0f\n", name.c_str(), index.median);
    std::printf("%s_index_p99_ns: %.0f\n", name.c_str(), index.p99);
    std::printf("%s_scan_urls: %zu\n", name.c_str(), scanUrls);
    std::printf("%s_scan_median_ns: %.0f\n", name.c_str(), scan.median);
    std::printf("%s_scan_p99_ns: %.0f\n", name.c_str(), scan.p99);
    std::fflush(stdout);
}

void run(const std::string& name, const std::vector<std::string>& filters, const std::vector<std::string>& urls,
         size_t scanUrls) {
    const auto start = Clock::now();
    // Only make is timed as the build. The decisions are timed later in report.
    const auto snapshot = FilterSnapshot::make(filters);
    const double buildMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    report(name, *snapshot, urls, scanUrls, buildMs);
}

}  // namespace

int main(int argc, char** argv) {
    const Workload w = generate(50000, 100000);
    {
        std::vector<double> ns;
        // Two reads back to back. Their median is the floor that each timed decision includes.
        for (int i = 0; i < 100000; ++i) {
            const auto a = Clock::now();
            const auto b = Clock::now();
            ns.push_back(std::chrono::duration<double, std::nano>(b - a).count());
        }
        std::sort(ns.begin(), ns.end());
        std::printf("urls: %zu\nclock_overhead_median_ns: %.0f\n", w.urls.size(), ns[ns.size() / 2]);
    }
    // The plain walk over 50,000 filters takes about a millisecond per address: it is timed on a prefix of the URLs.
    const struct {
        size_t filters, scanUrls;
    } sizes[] = {{10, 100000}, {100, 100000}, {1000, 100000}, {10000, 10000}, {50000, 2000}};
    // Each size copies a prefix of the one generated list, so a larger list holds every filter of
    // the smaller ones.
    for (const auto& size : sizes)
        run("filters" + std::to_string(size.filters),
            std::vector<std::string>(w.filters.begin(), w.filters.begin() + long(size.filters)), w.urls,
            size.scanUrls);

    // Long addresses: a large data: address, and one that repeats the single key a thousand filters share.
    {
        const std::vector<std::string> longUrls = {"data:image/png;base64," + std::string(1 << 20, 'A')};
        // The whole 50,000-filter list against one 1 MiB address, decided and scanned once each.
        run("long_address_filters50000", w.filters, longUrls, 1);
        std::vector<std::string> shared;
        for (int i = 0; i < 1000; ++i)
            shared.push_back("*aaaaaaaa*b" + std::to_string(i));
        run("repeated_key", shared, {std::string(1 << 18, 'a')}, 1);
    }

    if (argc > 1) {
        std::ifstream in(argv[1]);
        std::stringstream text;
        text << in.rdbuf();
        std::vector<std::string> lines;
        std::string line;
        // Every line becomes a filter as it stands, blank lines included.
        while (std::getline(text, line))
            lines.push_back(line);
        run("default_list", lines, w.urls, 100000);
    }
    return 0;
}

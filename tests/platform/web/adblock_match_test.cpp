/*
 * Tests the address filters. filterDoesMatch treats '*' as its only wildcard, and a filter with no
 * star at one end is anchored at that end. It finds each literal piece at its leftmost place after
 * the previous one, without backtracking, and compares case-sensitively. FilterSnapshot answers
 * the same question for a list of filters in three ways: shouldFilterURL, a plain scan and an
 * index. Every snapshot test requires all three to agree. The tests also cover an exception that
 * lets some addresses through despite a match, the de-duplication of filters, and
 * SharedFilterSnapshot's swapping while threads read. The bundled filters.txt is checked both for
 * form and for what it blocks.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "platform/foundation/Paths.h"
#include "platform/web/adblock/FilterMatch.h"
#include "platform/web/adblock/FilterSnapshot.h"

namespace adblock_match_test {
using namespace quiven::adblock;

namespace {

struct MatchCase {
    std::string filter, address;
    bool match;
};

// All three ways to the decision must agree with the expectation.
void expectDecision(const FilterSnapshot& s, std::string_view address, bool expected, const std::string& what) {
    // Each call checks one path, so a failure names the path that disagreed, together with the
    // filter list and the address.
    EXPECT_EQ(s.shouldFilterURL(address), expected) << what << " / " << address;
    EXPECT_EQ(s.decideByScan(address), expected) << what << " / " << address;
    EXPECT_EQ(s.decideByIndex(address), expected) << what << " / " << address;
}

std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        const size_t nl = text.find('\n', start);
        // The text after the last newline is always kept, so "a\nb\n" gives {"a", "b", ""}. A
        // trailing newline in filters.txt therefore yields an empty row, which WellFormedLines
        // rejects.
        lines.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
        if (nl == std::string::npos)
            return lines;
        start = nl + 1;
    }
}

}  // namespace

TEST(FilterDoesMatch, Anchoring) {
    for (const MatchCase& c : std::vector<MatchCase>{
             // no star: the whole address
             {"http://a.com/x", "http://a.com/x", true},
             {"http://a.com/x", "http://a.com/xy", false},
             {"http://a.com/x", "xhttp://a.com/x", false},
             // trailing star: a prefix
             {"http://ads.*", "http://ads.example.com/b.js", true},
             {"http://ads.*", "http://ads.", true},
             {"http://ads.*", "https://ads.example.com/", false},
             {"ab*", "xab", false},
             // leading star: the first occurrence must end the address
             {"*.gif", "http://x/a.gif", true},
             {"*.gif", "http://x/a.gif?v=1", false},
             {"*.com", "http://a.com/b.com", false},
             // both: anywhere
             {"*/ads/*", "http://x/ads/1.js", true},
             {"*/ads/*", "http://x/ad/1.js", false},
             {"*doubleclick.net*", "https://g.doubleclick.net/tag", true},
         })
        EXPECT_EQ(filterDoesMatch(c.filter, c.address), c.match) << c.filter << " / " << c.address;
}

// An empty filter matches only an empty address. Stars next to each other act as one, so "a**b"
// matches "ab". "*a*" still needs an "a" and fails on "".
TEST(FilterDoesMatch, EmptyPiecesAndStarsAlone) {
    for (const MatchCase& c : std::vector<MatchCase>{
             {"", "", true},
             {"", "http://a", false},
             {"", " ", false},
             {"*", "", true},
             {"*", "http://a.com/", true},
             {"***", "x", true},
             {"a**b", "axb", true},
             {"a**b", "ab", true},
             {"a**b", "abx", false},
             {"**a*b**", "xxaxbxx", true},
             {"*a*", "", false},
         })
        EXPECT_EQ(filterDoesMatch(c.filter, c.address), c.match) << c.filter << " / " << c.address;
}

// Only '*' is special: '.', '?' and brackets must appear as written, in the same case.
TEST(FilterDoesMatch, CaseSensitiveLiteralText) {
    for (const MatchCase& c : std::vector<MatchCase>{
             {"*ADS*", "http://x/ads/", false},
             {"*ads*", "http://X/ADS/", false},
             {"*Ads*", "http://x/Ads/", true},
             {"*a.b*", "axb", false},   // "." is literal
             {"*a?b*", "a?b", true},    // so is "?"
             {"*[ad]*", "x[ad]y", true},
         })
        EXPECT_EQ(filterDoesMatch(c.filter, c.address), c.match) << c.filter << " / " << c.address;
}

TEST(FilterDoesMatch, LeftmostOccurrenceWithoutBacktracking) {
    for (const MatchCase& c : std::vector<MatchCase>{
             {"http://a*b", "http://axb", true},
             {"http://a*b", "http://axbxb", false},  // B in the middle and at the end
             {"http://a*b*", "http://axbxb", true},
             {"*.gif", "http://x/a.gif.gif", false},
             {"*b*a*", "ab", false},     // pieces in order
             {"*a*a*", "a", false},      // one occurrence serves one piece
             {"*aa*aa*", "aaa", false},  // occurrences do not overlap
             {"*aa*aa*", "aaaa", true},
             {"x*abc", "xababc", true},  // the first occurrence starts late but is the leftmost whole one
         })
        EXPECT_EQ(filterDoesMatch(c.filter, c.address), c.match) << c.filter << " / " << c.address;
}

// An extension counts anywhere in the address, even inside a query or before ".html", but only in
// lower case.
TEST(IsImage, ExtensionsAnywhereCaseSensitive) {
    for (const auto& [address, image] : std::vector<std::pair<std::string, bool>>{
             {"http://x/a.jpg", true},
             {"http://x/a.jpeg", true},
             {"http://x/a.png", true},
             {"http://x/a.gif", true},
             {"http://x/a.bmp", true},
             {"http://x/favicon.ico", true},
             {"http://x/logo.svg", true},
             {"http://x/pixel?f=.png", true},
             {"http://x/a.png.html", true},
             {"http://x/A.PNG", false},
             {"http://x/app.js", false},
             {"", false},
         })
        EXPECT_EQ(isImage(address), image) << address;
}

// Any matching filter blocks, whatever its place in the list. An address holding the impression
// exception passes even when a filter such as "*impression*" or "*news*" matches, also with
// "impressions" after it. "Impression" in other case is not exempt.
TEST(FilterSnapshot, DecisionAndException) {
    struct Case {
        std::vector<std::string> filters;
        std::string address;
        bool blocked;
    };
    const std::vector<Case> cases = {
        {{}, "http://ads.example.com/", false},
        {{"*/ads/*"}, "http://x/ads/b.js", true},
        {{"*/ads/*"}, "http://x/news/b.js", false},
        {{"*/ads/*"}, "http://x/ajax/ads/impression?id=1", false},
        {{"*/ads/*", "*impression*"}, "http://x/ajax/ads/impression", false},
        {{"*news*"}, "http://x/ajax/ads/impression/news", false},
        {{"*/ads/*"}, "http://x/ajax/ads/impressions", false},
        {{"*/ads/*"}, "http://x/ajax/ads/Impression", true},
        {{""}, "", true},
        {{""}, "http://x/", false},
        {{"", "*.gif"}, "http://x/a.gif", true},
        {{"*"}, "http://any.where/", true},
        {{"*"}, "", true},
        {{"*x*"}, "", false},
        {{"*.com", "*.net*"}, "http://a.com/b.com", false},
        {{"http://a*b", "*zz*"}, "http://axbxb", false},
        {{"*zz*", "http://a*b*"}, "http://axbxb", true},
    };
    // The same cases once with the short list alone, once among many unrelated filters.
    std::vector<std::string> filler;
    // The 300 filler filters can match none of the case addresses, so any change in the decision
    // comes from the index's handling of a larger list.
    for (int i = 0; i < 300; ++i)
        filler.push_back("*unrelated-" + std::to_string(i) + ".example/*");
    for (const Case& c : cases) {
        std::string what;
        for (const std::string& f : c.filters)
            what += "[" + f + "]";
        expectDecision(FilterSnapshot(c.filters), c.address, c.blocked, what);
        std::vector<std::string> padded = filler;
        // The case's filters go in the middle of the filler, away from both ends.
        padded.insert(padded.begin() + 150, c.filters.begin(), c.filters.end());
        expectDecision(FilterSnapshot(padded), c.address, c.blocked, what + " among others");
    }
}

TEST(FilterSnapshot, DropsDuplicatesKeepsOrder) {
    // Only the first copy of a filter stays, in first-seen order; the empty filter counts as a
    // filter and is de-duplicated too.
    FilterSnapshot s({"*b*", "*a*", "*b*", "", ""});
    EXPECT_EQ(s.filters(), (std::vector<std::string>{"*b*", "*a*", ""}));
}

// The index must give exactly the plain walk's answer. Small alphabets make pieces recur, overlap and nearly match;
// the lengths cover keys of every size and long pieces.
TEST(FilterSnapshot, IndexEqualsScanOnGeneratedFilters) {
    struct Shape {
        std::string alphabet;
        size_t filters;
        size_t maxFilterLength;
        size_t maxAddressLength;
    };
    const std::vector<Shape> shapes = {
        {"ab*", 1, 8, 12},      {"ab*", 5, 10, 16},     {"ab/.*", 20, 14, 30},
        {"abc/.*", 200, 16, 40}, {"abcd/.:*", 2000, 24, 60}, {"abcdefgh/.*", 5000, 30, 80},
        {std::string("a\0\xff/*", 5), 300, 12, 30},  // bytes that a signed char or a C string would mangle
    };
    // A fixed seed makes each generated filter and address, and any failure, repeat from run to
    // run.
    std::mt19937 rng(20261212);
    size_t blocked = 0, total = 0;
    for (const Shape& shape : shapes) {
        for (int round = 0; round < 20; ++round) {
            auto text = [&](size_t maxLength, bool stars) {
                std::uniform_int_distribution<size_t> len(0, maxLength);
                // Every alphabet ends with '*'. Without stars the last symbol is left out, so an
                // address never contains a star.
                std::uniform_int_distribution<size_t> pick(0, shape.alphabet.size() - (stars ? 1 : 2));
                std::string s(len(rng), ' ');
                for (char& ch : s)
                    ch = shape.alphabet[pick(rng)];
                return s;
            };
            std::vector<std::string> filters;
            for (size_t i = 0; i < shape.filters; ++i)
                filters.push_back(text(shape.maxFilterLength, true));
            const FilterSnapshot s(filters);
            for (int i = 0; i < 400; ++i) {
                // Addresses built around a filter's pieces match far more often than random text.
                std::string address = text(shape.maxAddressLength, false);
                if (i % 2 == 0) {
                    // With i even, the address is built from one of the filters, taken in turn.
                    std::string f = filters[i % filters.size()];
                    for (char& ch : f)
                        if (ch == '*')
                            ch = shape.alphabet[i % (shape.alphabet.size() - 1)];
                    // Example: i = 2 gives three characters of the random address, then the filled
                    // filter, then two more. When i is a multiple of 4 the prefix is left off, and
                    // when i is a multiple of 8 the suffix too, so anchored filters get exact
                    // fits.
                    address = (i % 4 == 0 ? "" : address.substr(0, 3)) + f + (i % 8 == 0 ? "" : address.substr(0, 2));
                }
                // Every fiftieth address, i = 0 included, gets the exception text inserted at its
                // middle, so the paths are compared on the exception as well.
                if (i % 50 == 0)
                    address.insert(address.size() / 2, std::string(kImpressionException));
                const bool scan = s.decideByScan(address);
                ASSERT_EQ(s.decideByIndex(address), scan) << "filters " << shape.filters << " address " << address;
                ASSERT_EQ(s.shouldFilterURL(address), scan) << "filters " << shape.filters << " address " << address;
                blocked += scan;
                ++total;
            }
            // One filter at a time shows a filter the index cannot find, which a crowd of matches would hide.
            if (shape.filters <= 20) {
                for (const std::string& f : filters) {
                    const FilterSnapshot one({f});
                    for (int i = 0; i < 40; ++i) {
                        const std::string address = text(shape.maxAddressLength, false);
                        ASSERT_EQ(one.decideByIndex(address), filterDoesMatch(f, address)) << f << " / " << address;
                    }
                }
            }
        }
    }
    // Both answers must be well represented for the comparison to mean something.
    EXPECT_GT(blocked, total / 10);
    // Together with the line before, this requires between a tenth and nine tenths of all the
    // addresses to be blocked.
    EXPECT_LT(blocked, total - total / 10);
}

TEST(FilterSnapshot, ReadersKeepTheirSnapshotWhileItIsReplaced) {
    SharedFilterSnapshot shared;
    // A new SharedFilterSnapshot already hands out a snapshot that blocks nothing.
    EXPECT_FALSE(shared.current()->shouldFilterURL("http://ads.example.com/"));

    const auto blocking = FilterSnapshot::make({"*ads.example.com*"});
    const auto passing = FilterSnapshot::make({"*other.example*", "*more.example*"});
    shared.replace(blocking);
    const auto held = shared.current();
    shared.replace(passing);
    // A snapshot still held keeps its own answer after it has been replaced.
    EXPECT_TRUE(held->shouldFilterURL("http://ads.example.com/"));
    EXPECT_FALSE(shared.current()->shouldFilterURL("http://ads.example.com/"));

    // Loading threads decide while the main thread swaps lists: each answer belongs to the snapshot it read.
    std::atomic<bool> stop{false};
    std::atomic<int> mismatches{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&] {
            while (!stop.load()) {
                const auto s = shared.current();
                // The blocking snapshot has one filter and blocks this address, while the passing
                // one has two and lets it through. A reader that finds the answer and the size out
                // of step has seen a mixed state.
                if (s->shouldFilterURL("http://ads.example.com/") != (s->size() == 1))
                    ++mismatches;
            }
        });
    for (int i = 0; i < 2000; ++i)
        shared.replace(i % 2 ? blocking : FilterSnapshot::make({"*other.example*", "*more.example*"}));
    stop = true;
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(mismatches.load(), 0);

    // Replacing with nullptr leaves an empty snapshot, not a null one.
    shared.replace(nullptr);
    EXPECT_EQ(shared.current()->size(), 0u);
}

TEST(DefaultFilterList, WellFormedLines) {
    const std::vector<std::string> lines = split(quiven::test::readFile(quiven::Paths::resource("filters.txt")));
    ASSERT_GT(lines.size(), 200u);
    std::set<std::string> seen;
    for (const std::string& line : lines) {
        // Every piece of the split becomes a row: no blank rows, no stray carriage returns or spaces.
        EXPECT_FALSE(line.empty());
        EXPECT_EQ(line.find_first_of(" \t\r"), std::string::npos) << line;
        EXPECT_TRUE(seen.insert(line).second) << "duplicate " << line;
        // A pattern needs a literal of some length, or it blocks half the web.
        size_t longest = 0, start = 0;
        for (size_t star; (star = line.find('*', start)) != std::string::npos; start = star + 1)
            longest = std::max(longest, star - start);
        // The text after the last star, or the whole line if it has no star, counts too.
        longest = std::max(longest, line.size() - start);
        EXPECT_GE(longest, 5u) << line;
    }
}

// Known ad and tracker hosts must be blocked, while ordinary pages, plain images, the impression
// exception, "about:blank" and the empty address must all pass.
TEST(DefaultFilterList, BlocksAdsAndTrackersPassesOrdinaryPages) {
    const auto s = FilterSnapshot::make(split(quiven::test::readFile(quiven::Paths::resource("filters.txt"))));
    for (const auto& [address, blocked] : std::vector<std::pair<std::string, bool>>{
             {"https://securepubads.g.doubleclick.net/tag/js/gpt.js", true},
             {"https://pagead2.googlesyndication.com/pagead/js/adsbygoogle.js?client=ca-pub-1", true},
             {"https://www.google-analytics.com/analytics.js", true},
             {"https://www.googletagmanager.com/gtag/js?id=G-1", true},
             {"https://ib.adnxs.com/ut/v3/prebid", true},
             {"https://cdn.taboola.com/libtrc/site/loader.js", true},
             {"https://sb.scorecardresearch.com/beacon.js", true},
             {"https://connect.facebook.net/en_US/fbevents.js", true},
             {"http://ads.example.org/banner.gif", true},
             {"http://127.0.0.1:8080/ads/banner.png", true},
             {"http://127.0.0.1:8080/js/prebid.js", true},
             {"https://www.example.com/ajax/ads/impression?id=7", false},
             {"https://en.wikipedia.org/wiki/Main_Page", false},
             {"https://www.example.com/images/logo.png", false},
             {"https://news.example.net/2026/12/uploads.js", false},
             {"https://stats.stackexchange.com/questions", false},
             {"https://shop.example.com/downloads/readme.txt", false},
             {"http://127.0.0.1:8080/index.html", false},
             {"http://127.0.0.1:8080/app.js", false},
             {"http://127.0.0.1:8080/image.png", false},
             {"about:blank", false},
             {"", false},
         })
        expectDecision(*s, address, blocked, "default list");
}

}  // namespace adblock_match_test

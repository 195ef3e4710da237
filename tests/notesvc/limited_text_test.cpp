// A note's title and tag names made to fit the service's rules: lengths in characters, cuts on character
// boundaries, and nothing the service refuses left in.
#include <gtest/gtest.h>

#include "notesvc/schema/LimitedText.h"

using namespace quiven;

namespace {

// Concatenates `times` copies of `piece`; zero or a negative count gives an empty string. The
// cases use it to build inputs longer than the limits, so that the cut point falls where each case
// needs it.
std::string repeated(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// The limit is counted in characters, not bytes: 300 two-byte characters (600 bytes) come out as
// 255 characters (510 bytes). With 254 single-byte characters before it, the four-byte character
// is the 255th and is kept whole while the "zz" after it is dropped. A blank in 255th place is cut
// and then trimmed from the end.
TEST(NoteSvcLimitedText, TitlesKeepTheirTextWithinTheServiceRule) {
    const struct {
        const char* name;
        std::string text;
        std::string title;
    } cases[] = {
        {"kept as it is", "Q&A <b> \"x\"", "Q&A <b> \"x\""},
        {"255 characters of two bytes", repeated("\xC3\xA9", 300), repeated("\xC3\xA9", 255)},
        {"a four-byte character at the cut", repeated("a", 254) + "\xF0\x9F\x8C\x8D" + "zz",
         repeated("a", 254) + "\xF0\x9F\x8C\x8D"},
        {"a blank at the cut goes too", repeated("a", 254) + " b", repeated("a", 254)},
        {"line ends and tabs are one blank", "one\r\ntwo\tthree\xE2\x80\xA8" "four", "one two three four"},
        {"other control characters go", "a\x01" "b\x7F" "c\xC2\x9F" "d", "abcd"},
        {"blanks leave both ends", "\xC2\xA0\xE3\x80\x80 x y \t", "x y"},
        {"bytes that are not text", "caf\xE9", "caf\xEF\xBF\xBD"},
        {"nothing left", " \t\x01 \xC2\xA0", ""},
        {"empty", "", ""},
    };
    // Streaming the case name labels any failing expectation with the case it came from.
    for (const auto& c : cases) EXPECT_EQ(noteSvcTitle(c.text), c.title) << c.name;
}

// Each input element may hold several names, split at commas, control characters and separators.
// Every piece is then trimmed and cut to 100 characters. Empty pieces and repeats are dropped, so
// "a,a" after an earlier "a" adds nothing.
TEST(NoteSvcLimitedText, TagNamesAreSplitTrimmedCutAndCounted) {
    using Names = std::vector<std::string>;
    const struct {
        const char* name;
        Names names;
        Names fitted;
    } cases[] = {
        {"commas split", {"two,three", "four"}, {"two", "three", "four"}},
        {"control characters and separators split", {"a\tb", "c\xE2\x80\xA9" "d"}, {"a", "b", "c", "d"}},
        {"blanks leave both ends", {"\xC2\xA0web\xE3\x80\x80", " x y "}, {"web", "x y"}},
        {"100 characters at most", {repeated("\xC3\xA9", 150)}, {repeated("\xC3\xA9", 100)}},
        {"empty names and repeats go", {"", ",,", "a", "a,a", " "}, {"a"}},
    };
    for (const auto& c : cases) EXPECT_EQ(noteSvcTagNames(c.names), c.fitted) << c.name;

    Names many;
    // The 150 names are distinct, so only the count limit applies. The first 100 are kept in input
    // order: t0 through t99, with t100 to t149 dropped.
    for (int i = 0; i < 150; ++i) many.push_back("t" + std::to_string(i));
    const Names kept = noteSvcTagNames(many);
    ASSERT_EQ(kept.size(), 100u);
    EXPECT_EQ(kept.front(), "t0");
    EXPECT_EQ(kept.back(), "t99");
}

}  // namespace

// The small text helpers every layer shares: one home each, so a fault here shows everywhere at once.
#include <gtest/gtest.h>

#include <libxml/parser.h>

#include <set>

#include "common/TextUtil.h"

using namespace quiven;

namespace {

TEST(TextUtil, SplitGivesOneMorePieceThanSeparators) {
    struct Case {
        std::string text, separator;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {"", ",", {""}},
        {"a", ",", {"a"}},
        {",", ",", {"", ""}},
        {"a,,b,", ",", {"a", "", "b", ""}},
        {"IMG[[TYPE]]x.png[[CHUNK]]A[[TYPE]]", "[[CHUNK]]", {"IMG[[TYPE]]x.png", "A[[TYPE]]"}},
        {"aaa", "aa", {"", "a"}},  // a separator found is not searched again
        {"searchVALUE:", "VALUE:", {"search", ""}},
    };
    for (const Case& c : cases) EXPECT_EQ(split(c.text, c.separator), c.pieces) << c.text;
}

TEST(TextUtil, ReplaceAllReplacesLeftToRightWithoutSearchingWhatItWrote) {
    struct Case {
        std::string text, from, to, result;
    };
    const Case cases[] = {
        {"", "a", "b", ""},
        {"abc", "x", "y", "abc"},
        {"abc", "abc", "", ""},
        {"aaa", "aa", "b", "ba"},             // overlapping: the leftmost wins, its bytes are not used again
        {"aaaa", "aa", "b", "bb"},            // adjacent
        {"abab", "ab", "abab", "abababab"},   // what was written is not searched again
        {"a&b&&c", "&", "&amp;", "a&amp;b&amp;&amp;c"},
        {"xhttp://a/x", "http://a/", "L/", "xL/x"},
        {"abc", "", "x", "abc"},              // an empty `from` changes nothing
        {std::string("a\0b\0", 4), std::string("\0", 1), "0", "a0b0"},
    };
    for (const Case& c : cases) EXPECT_EQ(replaceAll(c.text, c.from, c.to), c.result) << c.text << " " << c.from;
}

TEST(TextUtil, HexDigitsBothWays) {
    const std::string bytes("\x00\x09\x7f\x80\xff", 5);
    EXPECT_EQ(hexString(bytes), "00097f80ff");
    EXPECT_EQ(hexString(bytes, true), "00097F80FF");
    const unsigned char raw[] = {0xab, 0x01};
    EXPECT_EQ(hexString(raw, sizeof raw), "ab01");
    EXPECT_EQ(hexString(""), "");

    const std::string digits = "0123456789abcdefABCDEF";
    for (char c : digits) EXPECT_EQ(hexDigitValue(c), c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10) << c;
    // The neighbours of each digit range, and a byte above ASCII.
    for (char c : {'/', ':', '@', 'G', '`', 'g', ' ', '\xC3'}) EXPECT_EQ(hexDigitValue(c), -1) << c;
}

TEST(TextUtil, RandomHexIsFreshLowerCaseHex) {
    std::set<std::string> seen;
    for (int i = 0; i < 8; ++i) {
        const std::string r = randomHex(16);
        ASSERT_EQ(r.size(), 32u);
        EXPECT_EQ(r.find_first_not_of("0123456789abcdef"), std::string::npos) << r;
        seen.insert(r);
    }
    EXPECT_EQ(seen.size(), 8u);
    EXPECT_EQ(randomHex(0), "");
}

TEST(TextUtil, FilePathsBecomeAddressesWithOnlyUnsafeBytesEscaped) {
    const std::string path = "/tmp/a b#c%d?e~f.g_h-i/caf\xC3\xA9";
    EXPECT_EQ(escapedPath(path), "/tmp/a%20b%23c%25d%3Fe~f.g_h-i/caf%C3%A9");
    EXPECT_EQ(fileURL(path), "file:///tmp/a%20b%23c%25d%3Fe~f.g_h-i/caf%C3%A9");
    EXPECT_EQ(lower("MiXeD-ÄB"), "mixed-Äb");  // letters beyond ASCII pass through
}

TEST(TextUtil, CodePointsAreReadStrictly) {
    const struct {
        std::string text;
        std::vector<char32_t> points;
    } cases[] = {
        {"a\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80", {'a', 0xE9, 0x65E5, 0x1F600}},
        // Overlong, a surrogate, above U+10FFFF, a lone continuation byte, a cut sequence: one byte each.
        {"\xC0\xAF", {kMalformedUTF8, kMalformedUTF8}},
        {"\xED\xA0\x80", {kMalformedUTF8, kMalformedUTF8, kMalformedUTF8}},
        {"\xF4\x90\x80\x80", {kMalformedUTF8, kMalformedUTF8, kMalformedUTF8, kMalformedUTF8}},
        {"\x80x", {kMalformedUTF8, 'x'}},
        {"\xE6\x97", {kMalformedUTF8, kMalformedUTF8}},
    };
    for (const auto& c : cases) {
        std::vector<char32_t> points;
        for (std::size_t at = 0; at < c.text.size();) points.push_back(nextCodePoint(c.text, at));
        EXPECT_EQ(points, c.points) << c.text;
    }
}

// One rule for every markup the browser writes (a note, a bookmark file, the source viewer, the media page): what
// an XML parser reads back from element content and from a quoted attribute value, with either quote, is the text
// with only what XML cannot hold taken out.
TEST(TextUtil, MarkupEscapingReadsBackAsTheTextInContentAndAttributes) {
    const struct {
        std::string text;
        std::string escaped;
        std::string readBack;
    } cases[] = {
        {"Q&A <b>\"x\" 'y'", "Q&amp;A &lt;b&gt;&quot;x&quot; &apos;y&apos;", "Q&A <b>\"x\" 'y'"},
        {"&amp;", "&amp;amp;", "&amp;"},
        {"line\nnext\ttab", "line&#10;next&#9;tab", "line\nnext\ttab"},
        {"crlf\r\nend\r", "crlf&#10;end", "crlf\nend"},
        {std::string("a\x01" "b\x0B" "c\x0C" "d\x1F" "e\0f", 11), "abcdef", "abcdef"},
        {"\xEF\xBF\xBE\xEF\xBF\xBFz", "z", "z"},
        {"caf\xE9 \xC3", "caf\xEF\xBF\xBD \xEF\xBF\xBD", "caf\xEF\xBF\xBD \xEF\xBF\xBD"},
        {"\x7F\xC2\x85 日本 🌍", "\x7F\xC2\x85 日本 🌍", "\x7F\xC2\x85 日本 🌍"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string escaped = markupEscaped(c.text);
        EXPECT_EQ(escaped, c.escaped);
        for (char quote : {'"', '\''}) {
            const std::string document = std::string("<e a=") + quote + escaped + quote + ">" + escaped + "</e>";
            xmlDocPtr doc = xmlReadMemory(document.data(), static_cast<int>(document.size()), nullptr, "UTF-8",
                                          XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
            ASSERT_TRUE(doc) << document;
            xmlNodePtr root = xmlDocGetRootElement(doc);
            xmlChar* attribute = xmlGetProp(root, reinterpret_cast<const xmlChar*>("a"));
            xmlChar* content = xmlNodeGetContent(root);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(attribute)), c.readBack);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(content)), c.readBack);
            xmlFree(attribute);
            xmlFree(content);
            xmlFreeDoc(doc);
        }
    }
}

}  // namespace

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "common/BaseURL.h"
#include "common/TextUtil.h"
#include "common/UnicodeURL.h"
#include "platform/foundation/Log.h"

using namespace quiven;

namespace {
struct Case {
    std::string in, out;
};

class QuietLog : public ::testing::Test {
protected:
    void SetUp() override {
        setLogSink([this](const std::string& l) { lines.push_back(l); });
    }
    void TearDown() override { setLogSink(nullptr); }
    std::vector<std::string> lines;
};
}  // namespace

TEST(BaseURL, Domain) {
    for (const Case& c : std::vector<Case>{
             {"https://secure.example.com/a/b?c=d", "secure.example.com"},
             {"http://example.com", "example.com"},
             {"example.com", "example.com"},
             {"http://example.com:8080/x", "example.com:8080"},
             {"HTTP://Example.com/x", "HTTP:"},  // removal is case-sensitive
             {"", ""},
         })
        EXPECT_EQ(BaseURL::domain(c.in), c.out) << c.in;
}

TEST(BaseURL, RemovePort) {
    for (const Case& c : std::vector<Case>{
             {"http://example.com:8080/path", "http://example.com"},
             {"example.com:8080", "example.com:8080"},
             {"example.com", "example.com"},
             {"http://example.com/a", "http://example.com/a"},
         })
        EXPECT_EQ(BaseURL::removePort(c.in), c.out) << c.in;
}

TEST(BaseURL, GetBase) {
    for (const Case& c : std::vector<Case>{
             {"http://example.com", "http://example.com/"},
             {"http://example.com/", "http://example.com/"},
             {"http://example.com/dir/sub/file.html?q=1/2", "http://example.com/dir/sub/"},
             {"http://example.com/file.html", "http://example.com/"},
         })
        EXPECT_EQ(BaseURL::getBase(c.in), c.out) << c.in;
}

TEST(BaseURL, FileNameAndQueryRemoval) {
    EXPECT_EQ(BaseURL::fileName("http://example.com/dir/archive.zip?token=1/2"), "archive.zip");
    EXPECT_EQ(BaseURL::fileName("http://example.com/dir/"), "");
    EXPECT_EQ(BaseURL::fileName("plain"), "plain");
    EXPECT_EQ(BaseURL::removeVars("http://a/b?c?d"), "http://a/b");
}

TEST_F(QuietLog, EncodingAndDecoding) {
    EXPECT_EQ(BaseURL::urlEncodeValue("a b&c=d/e?f#g%h+i"), "a%20b%26c%3Dd%2Fe%3Ff%23g%25h%2Bi");
    EXPECT_EQ(BaseURL::urlEncodeValue("!*'();:@$,[]"), "%21%2A%27%28%29%3B%3A%40%24%2C%5B%5D");
    EXPECT_EQ(BaseURL::urlEncodeValue("-_.~Az09"), "-_.~Az09");
    EXPECT_EQ(BaseURL::urlEncodeValue("é"), "%C3%A9");
    EXPECT_EQ(BaseURL::urlDecodeValue("%C3%A9t%C3%A9%20x"), "été x");
    EXPECT_EQ(BaseURL::urlDecodeValue("a+b"), "a+b");
    // Malformed escapes and bytes that are not UTF-8 leave the input unchanged.
    EXPECT_EQ(BaseURL::urlDecodeValue("100%"), "100%");
    EXPECT_EQ(BaseURL::urlDecodeValue("%zz"), "%zz");
    EXPECT_EQ(BaseURL::urlDecodeValue("%FF"), "%FF");
}

TEST_F(QuietLog, DecodedAddressesAreLoggedOnlyAtDebugLevel) {
    bool was = debugLogging();
    setDebugLogging(false);
    BaseURL::urlDecodeValue("http%3A%2F%2Fprivate.test%2Fpath");
    EXPECT_TRUE(BaseURL().convertEntiesInString(std::string("tom &amp; jerry")) == "tom & jerry");
    EXPECT_TRUE(lines.empty()) << lines.front();
    setDebugLogging(true);
    BaseURL::urlDecodeValue("http%3A%2F%2Fprivate.test%2Fpath");
    setDebugLogging(was);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines.back(), "debug: excapedString: http://private.test/path");
}

TEST(BaseURL, TypeTests) {
    EXPECT_TRUE(BaseURL::isVideo("video/mp4"));
    EXPECT_FALSE(BaseURL::isVideo("video/webm"));
    for (const char* t : {"text/plain", "application/xhtml+xml", "text/vnd.wap.wml", "application/xml"})
        EXPECT_TRUE(BaseURL::isHTML(t)) << t;
    EXPECT_FALSE(BaseURL::isHTML("application/zip"));
}

// Downloads, saved pages, the start page and the view-source page all open local files through this address: a
// name with blanks, "#", "%", "?" or non-ASCII letters must still name the file and nothing after it.
TEST(FileURL, EscapesAllButUnreservedBytesAndSlashes) {
    for (const Case& c : std::vector<Case>{
             {"/home/me/Documents/report.pdf", "file:///home/me/Documents/report.pdf"},
             {"/tmp/My Report #2 (50%)?.pdf", "file:///tmp/My%20Report%20%232%20%2850%25%29%3F.pdf"},
             {"/tmp/a-b_c.d~e/caf\xC3\xA9", "file:///tmp/a-b_c.d~e/caf%C3%A9"},
             {"/", "file:///"},
         })
        EXPECT_EQ(fileURL(c.in), c.out) << c.in;
}

TEST(FavIcon, Url) {
    EXPECT_EQ(FavIcon::getFaviconURL("https://example.com/a/b"), "http://example.com/favicon.ico");
    EXPECT_EQ(FavIcon::getFaviconURL(""), "");
    EXPECT_EQ(FavIcon::getFaviconURL(std::nullopt), "");
}

TEST_F(QuietLog, EntityDecoding) {
    for (const Case& c : std::vector<Case>{
             {"Tom &amp; Jerry", "Tom & Jerry"},
             {"&lt;b&gt; &quot;q&quot; &apos;", "<b> \"q\" '"},
             {"&#233;t&#xE9;", "été"},
             {"plain", "plain"},
             {"cut &nbsp; here", "cut "},  // not an XML entity: the parser stops there
         })
        EXPECT_EQ(EntitiesConverter().convertEntiesInString(c.in), c.out) << c.in;

    EXPECT_EQ(EntitiesConverter().convertEntiesInString(std::nullopt), "");
    BaseURL b;
    EXPECT_EQ(b.convertEntiesInString(std::string("a&amp;")), "a&");
    EXPECT_EQ(b.convertEntiesInString(std::string("b")), "a&b");  // results accumulate per object
    b.convertEntiesInString(std::nullopt);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "ERROR : Parameter string is nil"), lines.end());
}

TEST(UnicodeURL, ToAsciiAndBack) {
    for (const Case& c : std::vector<Case>{
             {"http://bücher.de/path", "http://xn--bcher-kva.de/path"},
             {"http://user:pw@bücher.de:8080/a?b#c", "http://user:pw@xn--bcher-kva.de:8080/a?b#c"},
             {"bücher.de", "xn--bcher-kva.de"},
             {"http://faß.de/", "http://xn--fa-hia.de/"},  // non-transitional, as the engine reads it
             {"http://example.com/a%20b", "http://example.com/a%20b"},  // not escaped twice
             {"http://example.com/a b", "http://example.com/a%20b"},
             {"http://example.com/été", "http://example.com/%C3%A9t%C3%A9"},
             {"http://example.com/%zz", "http://example.com/%zz"},
             {"http://example.com/a|b^c{d}", "http://example.com/a|b^c{d}"},
             {"http://example.com/a#frag[1]", "http://example.com/a#frag[1]"},
             {"about:blank", "about:blank"},
         })
        EXPECT_EQ(UnicodeURL::asciiString(c.in), c.out) << c.in;

    EXPECT_EQ(UnicodeURL::unicodeString(std::string("http://xn--bcher-kva.de/x")), "http://bücher.de/x");
    EXPECT_EQ(UnicodeURL::unicodeHost("http://xn--bcher-kva.de:81/x"), "bücher.de");
    EXPECT_EQ(UnicodeURL::asciiString(std::nullopt), std::nullopt);
    EXPECT_EQ(UnicodeURL::URLWithUnicodeString(std::nullopt), "about:blank");
}

// What is loaded and kept is the address given, byte for byte: an escaped "&", "#", "/", "?", "%" or "=" is a letter
// of a value, not a separator. Only the address field shows escaped letters beyond ASCII as letters, and Return on
// what it shows loads the same address again.
TEST(UnicodeURL, EscapesStayAsWrittenAndOnlyLettersBeyondASCIIShowDecoded) {
    struct Row {
        std::string address, kept, shown;
    };
    const std::string form = "http://127.0.0.1:8000/echo.html?name=A%26B%23C&z=%2F%3F%25&w=%3D";
    for (const Row& r : std::vector<Row>{
             {form, form, form},
             {"http://h.test/r?q=Zo+%26+Co", "http://h.test/r?q=Zo+%26+Co", "http://h.test/r?q=Zo+%26+Co"},
             {"http://h.test/%41%7e%20%2e%2E/", "http://h.test/%41%7e%20%2e%2E/", "http://h.test/%41%7e%20%2e%2E/"},
             {"http://xn--bcher-kva.de/%E4%B8%AD?q=%C3%A9%26#%F0%9F%98%80", "http://bücher.de/%E4%B8%AD?q=%C3%A9%26#%F0%9F%98%80",
              "http://bücher.de/中?q=é%26#😀"},
             // Escapes written in lower case, broken UTF-8 and a lone "%" show as they are.
             {"http://h.test/%c3%a9/%C3/%FF%41/%E4%B8/100%", "http://h.test/%c3%a9/%C3/%FF%41/%E4%B8/100%",
              "http://h.test/%c3%a9/%C3/%FF%41/%E4%B8/100%"},
             // Letters that would not be seen or would read as a separator stay escaped.
             {"http://h.test/a%E2%80%AEb%C2%A0c%EF%BC%8Fd%EF%BC%9Fe%E2%80%8B",
              "http://h.test/a%E2%80%AEb%C2%A0c%EF%BC%8Fd%EF%BC%9Fe%E2%80%8B",
              "http://h.test/a%E2%80%AEb%C2%A0c%EF%BC%8Fd%EF%BC%9Fe%E2%80%8B"},
             {"http://[2001:db8::1]:8080/%41%C3%A9", "http://[2001:db8::1]:8080/%41%C3%A9",
              "http://[2001:db8::1]:8080/%41é"},
         }) {
        SCOPED_TRACE(r.address);
        EXPECT_EQ(UnicodeURL::asciiString(r.address), r.address);
        EXPECT_EQ(UnicodeURL::URLWithUnicodeString(r.address), r.address);
        EXPECT_EQ(UnicodeURL::unicodeString(r.address), r.kept);
        EXPECT_EQ(UnicodeURL::asciiString(r.kept), r.address);
        EXPECT_EQ(UnicodeURL::displayString(r.address), r.shown);
        EXPECT_EQ(UnicodeURL::asciiString(r.shown), r.address);
    }
}

// The host converted is the one the engine reaches: the parts are found as its URL parser finds them. A host the
// name conversion refuses is not loaded at all (the engine would read its bytes as another name), and the user part
// is escaped as the rest is.
TEST(UnicodeURL, TheHostConvertedIsTheHostTheEngineReaches) {
    const std::string a70(70, 'a');
    std::string longName;  // 128 labels of "ü" ("xn--tda"): 255 code points, 1023 octets in ASCII
    for (int i = 0; i < 128; ++i) longName += i ? ".ü" : "ü";
    struct Row {
        std::string given;
        std::optional<std::string> loads;  // nullopt: refused
    };
    for (const Row& r : std::vector<Row>{
             // The user part ends at the authority's last "@"; an "@" after the authority is not in it.
             {"http://a@b@bücher.example/", "http://a@b@xn--bcher-kva.example/"},
             {"http://user@bücher.example/p@q.example/", "http://user@xn--bcher-kva.example/p@q.example/"},
             {"http://bü?x@y.example/", "http://xn--b-eha?x@y.example/"},
             {"http://bü#@y.example/", "http://xn--b-eha#@y.example/"},
             // A web address's "\" ends the authority as "/" does, and its slashes may be either, in any number.
             {"http://bü\\hdt", "http://xn--b-eha\\hdt"},
             {"https:\\\\bücher.example\\x", "https:\\\\xn--bcher-kva.example\\x"},
             {"http:bücher.example/", "http:xn--bcher-kva.example/"},
             {"http:///bücher.example/a//b", "http:///xn--bcher-kva.example/a//b"},
             {"ws://bücher.example:81/s", "ws://xn--bcher-kva.example:81/s"},
             {"file://bücher/x", "file://xn--bcher-kva/x"},
             // A scheme the engine does not know has an opaque host (escaped, never converted), or none.
             {"foo://bücher.example\\x/", "foo://b%C3%BCcher.example\\x/"},
             {"mailto:ü@bücher.example", "mailto:%C3%BC@b%C3%BCcher.example"},
             // Tabs and line breaks count for nothing, wherever they stand: the engine drops them, so they are
             // dropped, never escaped into a port, path or query. Escapes in a host beyond ASCII are read as its
             // letters.
             {"http://bü\tcher.example/", "http://xn--bcher-kva.example/"},
             {"http://f:\n/c", "http://f:/c"},
             {"http://a:80\t/", "http://a:80/"},
             {"http://a:1\n", "http://a:1"},
             {"http://h.example/a\tb?c\nd", "http://h.example/ab?cd"},
             {"h\tt\ntp:/\r/us\ter:p\nw@h.exa\tmple:8\t1/p\r\n#f\tg", "http://user:pw@h.example:81/p#fg"},
             {"ht\ttp://b\rü.example:\n81/x\ty?\t", "http://xn--b-eha.example:81/xy?"},
             {"http://bü%C3%9F.example/", "http://xn--b-qfa0g.example/"},
             {"http://[::1]:8080/ü", "http://[::1]:8080/%C3%BC"},
             {"bücher.example:81/x", "xn--bcher-kva.example:81/x"},
             // The user part: blanks, controls and letters beyond ASCII escaped, "@" and ":" as written.
             {"http://a b:c d@h.example/", "http://a%20b:c%20d@h.example/"},
             {"http://jürgen:pä\x01ss@bücher.example/", "http://j%C3%BCrgen:p%C3%A4%01ss@xn--bcher-kva.example/"},
             // Refused: a label over 63 octets, an empty label, a letter or separator no name holds, broken text.
             {"http://café." + a70 + ".example/", std::nullopt},
             {"http://bücher." + a70 + "/", std::nullopt},
             {"http://a@b@bücher." + a70 + ".example/", std::nullopt},
             {"http://bü..example/", std::nullopt},
             {"http://a<b.bü/", std::nullopt},
             {"http://bü%zz.example/", std::nullopt},
             {"http://b\xFF\xFEr.example/", std::nullopt},
             {"http://xn--a.bü/", std::nullopt},
             {"http://bü\xE2\x80\x8D.example/", std::nullopt},  // a joiner out of context
             {"http://a\xD7\x90.example/", std::nullopt},       // Latin and Hebrew in one label
             {"http://bü%2Fx.example/", std::nullopt},           // an escaped "/"
             // A label starting with a digit beside a right-to-left one breaks the bidi rule, which the engine on
             // this system applies too (newer IDNA reads "1.xn--mhb"); a name whose ASCII form is over 253 octets.
             {"http://1.\xD9\x8A/", std::nullopt},
             {"http://" + longName + "/", std::nullopt},
             // A code point no name may hold, in an ASCII host too, as written or escaped: a control, a blank, DEL,
             // "%", a NUL (which would cut the text the engine is given to "http://good.example"). An address in
             // brackets holds an IPv6 address or nothing.
             {"http://a\x01" "b.example/", std::nullopt},
             {"http://a b.example/", std::nullopt},
             {"http://a\x7F" "b.example/", std::nullopt},
             {"http://good.example" + std::string(1, '\0') + ".evil/", std::nullopt},
             {"http://good.example%00.evil/", std::nullopt},
             {"http://a%20b.example/", std::nullopt},
             {"http://a%25b.example/", std::nullopt},
             {"http://100%.example/", std::nullopt},
             {"http://a<b.example/", std::nullopt},
             {"http://a^b.example/", std::nullopt},
             {"http://b%FF.example/", std::nullopt},
             {"http://[::1\x01]/", std::nullopt},
             {"http://[::1]x/", std::nullopt},
             {"http://[fe80::1%25eth0]/", std::nullopt},
             {"http://[1:2]/", std::nullopt},
             // A name no site is known by, which the engine would take: a ";", where its network layer ends the host
             // (and so reaches 127.0.0.1 on the scheme's own port), a letter no name system holds, an empty label, a
             // number that is no IPv4 address.
             {"https://127.0.0.1;evil.example/", std::nullopt},
             {"https://good.example;evil.example:8443/", std::nullopt},
             {"https://+/", std::nullopt},
             {"https://a'b.example/", std::nullopt},
             {"https://./", std::nullopt},
             {"https://h../", std::nullopt},
             {"https://.h/", std::nullopt},
             {"https://a..b.example/", std::nullopt},
             {"http://1.2.3.256/", std::nullopt},
             {"http://example.123/", std::nullopt},
             // An ASCII host goes as written, as it always did: the engine reads it itself.
             {"http://" + a70 + ".example/", "http://" + a70 + ".example/"},
             {"http://Ex_ample.COM/", "http://Ex_ample.COM/"},
             {"http://b%C3%BCcher.example/", "http://b%C3%BCcher.example/"},
             {"http://ex%61mple.example/", "http://ex%61mple.example/"},
             // A final "." ends a name (the engine keeps it, and "h." is not "h" to it), with a port too.
             {"https://h./", "https://h./"},
             {"https://H.Example.:8443/x", "https://H.Example.:8443/x"},
             {"https://bücher.de./", "https://xn--bcher-kva.de./"},
             // A broken "xn--" label in ASCII goes as written: the engine judges it itself (it reaches "xn--ls8h").
             {"https://xn--ls8h.example/", "https://xn--ls8h.example/"},
             {"https://XN--ZZ.example/", "https://XN--ZZ.example/"},
             {"http://0x7f.1/", "http://0x7f.1/"},
             {"http://[::ffff:127.0.0.1]/", "http://[::ffff:127.0.0.1]/"},
         }) {
        SCOPED_TRACE(r.given);
        EXPECT_EQ(UnicodeURL::asciiString(r.given), r.loads);
        EXPECT_EQ(UnicodeURL::URLWithUnicodeString(r.given), r.loads.value_or("about:blank"));
        EXPECT_EQ(UnicodeURL::refusedHost(r.given).has_value(), !r.loads.has_value());
    }
    EXPECT_EQ(UnicodeURL::refusedHost("http://a@b@café." + a70 + ".example:8080/x"), "café." + a70 + ".example");
    EXPECT_EQ(UnicodeURL::refusedHost("http://bücher.example/"), std::nullopt);
    // Told as written, but for what would not show or would cut the message.
    EXPECT_EQ(UnicodeURL::refusedHost("http://a\x01" "b.exa\tmple/"), "a%01b.example");
    EXPECT_EQ(UnicodeURL::refusedHost("http://good.example" + std::string(1, '\0') + ".evil/"), "good.example%00.evil");
    EXPECT_EQ(UnicodeURL::refusedHost("http://a b%25.example/"), "a b%25.example");
    EXPECT_EQ(UnicodeURL::refusedHost("https://127.0.0.1;evil.example:8443/"), "127.0.0.1;evil.example");
    EXPECT_EQ(UnicodeURL::hostToASCII("café." + a70), "café." + a70);
}

// A host shows in Unicode only when it reads as what it is: valid, no look-alike of a separator, no script mixed in
// among Latin letters, no label that looks like an ASCII one; else in ASCII, which is what it then stays in the tab,
// its history and saved entry too. Right-to-left letters never change the order in which the address is drawn.
TEST(UnicodeURL, AHostShowsInUnicodeOnlyWhenItReadsAsWhatItIs) {
    struct Row {
        std::string address, shown;
    };
    for (const Row& r : std::vector<Row>{
             {"http://xn--bcher-kva.example/", "http://bücher.example/"},
             {"http://WWW.xn--bcher-kva.example/", "http://WWW.bücher.example/"},
             {"http://xn--fa-hia.example/", "http://faß.example/"},
             {"http://xn--e1afmkfd.xn--p1ai/", "http://пример.рф/"},
             {"http://xn--e1afmkfd.example/", "http://пример.example/"},
             {"http://xn--4dbrk0ce.example/a", "http://ישראל.example/a"},
             // Look-alikes stay ASCII: a Cyrillic "а" among Latin letters, U+2215 for "/", all-Cyrillic "сор" and
             // "аррӏе", a dotless "ı", digits of two systems.
             {"http://xn--pypal-4ve.com/", "http://xn--pypal-4ve.com/"},
             {"http://xn--banklogin-og4e.example/", "http://xn--banklogin-og4e.example/"},
             {"http://xn--n1aeb.com/", "http://xn--n1aeb.com/"},
             {"http://xn--80ak6aa92e.com/", "http://xn--80ak6aa92e.com/"},
             {"http://xn--bm-gpa.com/", "http://xn--bm-gpa.com/"},
             {"http://xn--abc2-xkj.example/", "http://xn--abc2-xkj.example/"},
             // A broken "xn--" label shows as written.
             {"http://xn--a.example/", "http://xn--a.example/"},
             // A right-to-left name that would pull the port or a path of digits to its other side stays ASCII.
             {"http://xn--4db.xn--5db/1/2", "http://xn--4db.xn--5db/1/2"},
             {"http://xn--4dbrk0ce.xn--4dbrk0ce:8080/", "http://xn--4dbrk0ce.xn--4dbrk0ce:8080/"},
         }) {
        SCOPED_TRACE(r.address);
        EXPECT_EQ(UnicodeURL::displayString(r.address), r.shown);
        EXPECT_EQ(UnicodeURL::unicodeString(r.address), r.shown);
        EXPECT_EQ(lower(*UnicodeURL::asciiString(r.shown)), lower(r.address)) << "what shows loads the same host";
    }
    // A stored name of an earlier release in Unicode shows as the name it reaches.
    EXPECT_EQ(UnicodeURL::displayString(std::string("http://p\xD0\xB0ypal.com/")), "http://xn--pypal-4ve.com/");
    EXPECT_EQ(UnicodeURL::unicodeHost("http://u@xn--pypal-4ve.com:81/"), "xn--pypal-4ve.com");
    EXPECT_EQ(UnicodeURL::hostToUnicode("xn--bcher-kva.example"), "bücher.example");
}

// What follows the host is drawn in the order it is sent: right-to-left letters and digits stay escaped, written
// ones too, while a left-to-right letter shows.
TEST(UnicodeURL, ThePathShowsInTheOrderItIsSent) {
    struct Row {
        std::string address, shown;
    };
    for (const Row& r : std::vector<Row>{
             {"http://h.example/?z=%D7%90/%D7%91", "http://h.example/?z=%D7%90/%D7%91"},
             {"http://h.example/%D8%B9%D8%B1%D8%A8%D9%8A/1", "http://h.example/%D8%B9%D8%B1%D8%A8%D9%8A/1"},
             {"http://h.example/%D9%A1/%D9%A2", "http://h.example/%D9%A1/%D9%A2"},
             {"http://h.example/\xD7\x90/\xD7\x91?%C3%A9", "http://h.example/%D7%90/%D7%91?é"},
             {"http://\xD7\x90@h.example/", "http://%D7%90@h.example/"},
             {"http://h.example/a\xE2\x80\xAE" "b", "http://h.example/a%E2%80%AEb"},
         }) {
        SCOPED_TRACE(r.address);
        EXPECT_EQ(UnicodeURL::displayString(r.address), r.shown);
        EXPECT_EQ(UnicodeURL::asciiString(r.shown), UnicodeURL::asciiString(r.address));
    }
}

TEST(UnicodeURL, Splitting) {
    EXPECT_EQ(UnicodeURL::splitAfterString("http://x", "://"), (std::pair<std::string, std::string>{"http://", "x"}));
    EXPECT_EQ(UnicodeURL::splitAfterString("nothing", "@"), (std::pair<std::string, std::string>{"", "nothing"}));
    EXPECT_EQ(UnicodeURL::splitBeforeCharactersInSet("host/p?q", "/?#"),
              (std::pair<std::string, std::string>{"host", "/p?q"}));
    EXPECT_EQ(UnicodeURL::splitBeforeCharactersInSet("host", "/?#"), (std::pair<std::string, std::string>{"host", ""}));
}

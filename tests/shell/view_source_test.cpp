// The source viewer's pieces that need no engine: the escaping of the markup into the template, the decoding of a
// fetched body, the user agent of a refetch, and mailing the source to a stand-in mail program.
#include <gtest/gtest.h>
#include <glib.h>

#include "StandInDesktop.h"
#include "TestSupport.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/MailComposer.h"
#include "shell/ViewSourceViewController.h"

namespace quiven {
namespace {

using Variant = ViewSourceViewController::Variant;

TEST(ViewSourceTemplate, MarkupAndEntitiesShowAsWritten) {
    struct Case {
        const char* source;
        const char* shown;
    } cases[] = {
        {"<p>a</p>", "&lt;p&gt;a&lt;/p&gt;"},
        // An entity stays an entity in the view: "&" goes first, so "&lt;" is not decoded by the viewer.
        {"a &lt; b &amp; c", "a &amp;lt; b &amp;amp; c"},
        {"if (a < b && c > d)", "if (a &lt; b &amp;&amp; c &gt; d)"},
        {"</code></pre><script>x()</script>", "&lt;/code&gt;&lt;/pre&gt;&lt;script&gt;x()&lt;/script&gt;"},
        // Quotes show as written (the one escaping rule also serves attribute values).
        {"\"quotes\" 'stay'", "&quot;quotes&quot; &apos;stay&apos;"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ViewSourceViewController::escape(c.source), c.shown) << c.source;
        std::string page = ViewSourceViewController::sourcePage(Variant::Fetched, ViewSourceViewController::escape(c.source));
        EXPECT_NE(page.find(std::string("<pre><code>") + c.shown + "</code></pre>"), std::string::npos) << c.source;
    }
}

TEST(ViewSourceTemplate, VariantsDifferInTabsHighlightingAndTheFullSourceLink) {
    std::string highlighted = ViewSourceViewController::sourcePage(Variant::Highlighted, "x");
    std::string fetched = ViewSourceViewController::sourcePage(Variant::Fetched, "x");
    std::string own = ViewSourceViewController::sourcePage(Variant::PageSource, "x", "http://h.test/a?b=1&c=\"2\"><i>");
    EXPECT_NE(highlighted.find("hljs.tabReplace = '    ';"), std::string::npos);
    EXPECT_NE(highlighted.find("hljs.initHighlightingOnLoad()"), std::string::npos);
    EXPECT_NE(fetched.find("hljs.tabReplace = '  ';"), std::string::npos);
    EXPECT_EQ(fetched.find("initHighlightingOnLoad"), std::string::npos);
    EXPECT_EQ(fetched.find("Get Full Source"), std::string::npos);
    for (const std::string& page : {highlighted, fetched, own}) {
        EXPECT_NE(page.find("XHTML Mobile 1.0"), std::string::npos);
        EXPECT_NE(page.find("<meta charset=\"utf-8\"/>"), std::string::npos);
        EXPECT_NE(page.find("href=\"default.css\""), std::string::npos);
        EXPECT_NE(page.find("src=\"highlight.pack.js\""), std::string::npos);
    }
    EXPECT_NE(own.find("Source obtained through JavaScript to save an additional request."), std::string::npos);
    // The page's address cannot leave its attribute.
    EXPECT_NE(own.find("<a href=\"http://h.test/a?b=1&amp;c=&quot;2&quot;&gt;&lt;i&gt;\">Get Full Source</a>"),
              std::string::npos);
    EXPECT_EQ(ViewSourceViewController::resourceBaseURL().rfind("file:///", 0), 0u);
}

TEST(ViewSourceFetch, BodiesAreReadByTheirCharsetThenAsUtf8ThenAsLatin1) {
    struct Case {
        std::string body;
        std::string contentType;
        std::string text;
    } cases[] = {
        {"caf\xE9", "text/html; charset=ISO-8859-1", "caf\xC3\xA9"},
        {"caf\xC3\xA9", "text/html; charset=utf-8", "caf\xC3\xA9"},
        {"\x82\xA0", "text/html;charset=\"Shift_JIS\"", "\xE3\x81\x82"},
        // No charset in the reply: the document's own meta element names it.
        {"<meta charset=\"windows-1252\">\x80", "text/html", "<meta charset=\"windows-1252\">\xE2\x82\xAC"},
        {"caf\xC3\xA9", "text/html", "caf\xC3\xA9"},
        {"caf\xE9", "text/html", "caf\xC3\xA9"},
        // An unknown charset falls back the same way.
        {"caf\xE9", "text/html; charset=no-such-set", "caf\xC3\xA9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ViewSourceViewController::decodeBody(c.body, c.contentType), c.text) << c.contentType;
}

TEST(ViewSourceFetch, RefetchUserAgentIsTheChosenOneOrMarked) {
    auto& defaults = UserDefaults::standardUserDefaults();
    defaults.setInteger("browserUserAgent", 10);  // none chosen
    EXPECT_EQ(ViewSourceViewController::refetchUserAgent("Engine/1.0"), "Engine/1.0 Safari/528.16");
    EXPECT_EQ(ViewSourceViewController::refetchUserAgent("X Safari/528.16"), "X Safari/528.16");
    EXPECT_EQ(ViewSourceViewController::refetchUserAgent(""), "Safari/528.16");
    defaults.setInteger("browserUserAgent", 3);
    EXPECT_EQ(ViewSourceViewController::refetchUserAgent("Engine/1.0"), "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)");
    defaults.removeObjectForKey("browserUserAgent");
}

// The value of a parameter of a mailto: address, unescaped (nothing when it is not there).
std::optional<std::string> parameter(const std::string& mailto, const std::string& name) {
    std::string line = mailto.substr(0, mailto.find('\n'));
    for (std::size_t at = line.find('?'); at != std::string::npos; at = line.find('&', at + 1)) {
        std::string pair = line.substr(at + 1, line.find('&', at + 1) - at - 1);
        if (pair.rfind(name + "=", 0) != 0) continue;
        char* value = g_uri_unescape_string(pair.c_str() + name.size() + 1, nullptr);
        std::string out = value ? value : "";
        g_free(value);
        return out;
    }
    return std::nullopt;
}

// Far beyond what one program argument holds once escaped: the source goes as a file, whole.
TEST(ViewSourceMail, TheSourceReachesTheMailProgramInTheBodyOrAsAnAttachment) {
    test::ScopedHome home;
    test::StandInDesktop desktop({"mailto"});
    std::string large = "<!DOCTYPE html><html><body>";
    while (large.size() < 300 * 1024) large += "<p class=\"row\">caf\xC3\xA9 & cr\xC3\xA8me \xE2\x80\x94 a row of text</p>\n";
    large += "</body></html>";
    struct Case {
        std::string source;
        bool attached;
    } cases[] = {{"<p>small &amp; kind</p>", false}, {large, true}};
    for (const auto& c : cases) {
        desktop.forget();
        ASSERT_TRUE(ViewSourceViewController::mailSource("http://h.test/p?q=1", c.source)) << c.attached;
        const std::string handed = desktop.handed();
        ASSERT_FALSE(handed.empty()) << c.attached;
        EXPECT_LE(handed.size(), MailComposer::kLongestInlineMail + 1);
        EXPECT_EQ(parameter(handed, "subject"), "Page Source: http://h.test/p?q=1");
        auto attachment = parameter(handed, "attach");
        if (!c.attached) {
            EXPECT_EQ(parameter(handed, "body"), c.source);
            EXPECT_FALSE(attachment);
            continue;
        }
        ASSERT_TRUE(attachment);
        char* path = g_filename_from_uri(attachment->c_str(), nullptr, nullptr);
        ASSERT_TRUE(path) << *attachment;
        const std::filesystem::path file = path;
        g_free(path);
        // Without xdg-email the attachment may be ignored: the body names the file instead of calling it attached.
        EXPECT_EQ(parameter(handed, "body"),
                  "The page source is in the file " + file.string() + "; attach it if your mail program has not.");
        EXPECT_EQ(file.filename(), ViewSourceViewController::kSourceFileName);
        EXPECT_EQ(test::readFile(file), large);
    }
}

TEST(ViewSourceMail, WithoutAMailProgramItSaysSoAndLeavesNoFileBehind) {
    test::ScopedHome home;
    test::StandInDesktop desktop({});
    EXPECT_FALSE(ViewSourceViewController::mailSource("http://h.test/", std::string(200 * 1024, 'x')));
    EXPECT_FALSE(ViewSourceViewController::mailSource("http://h.test/", "<p>small</p>"));
    for (const auto& entry : std::filesystem::directory_iterator(Paths::tmp()))
        EXPECT_NE(entry.path().filename().string().rfind("mail-", 0), 0u) << entry.path();
}

// xdg-email starts but finds no mail program: the sender hears of it once it has ended.
TEST(ViewSourceMail, AMailTheMailToolTurnedDownIsReported) {
    test::ScopedHome home;
    test::StandInDesktop desktop({}, true);
    int failures = 0;
    ASSERT_TRUE(ViewSourceViewController::mailSource("http://h.test/", "<p>small</p>", [&] { ++failures; }));
    ASSERT_TRUE(MainQueue::runUntil([&] { return failures > 0; }, 10));
    EXPECT_EQ(failures, 1);
}

}  // namespace
}  // namespace quiven

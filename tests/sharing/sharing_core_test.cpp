// The share item, the manager's stored state (favourites, exclusions, logins, helpers) and the service request.
#include <gtest/gtest.h>

#include <atomic>

#include "LoopbackHttpServer.h"
#include "TestSupport.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Image.h"
#include "sharing/core/Share.h"
#include "sharing/core/ShareItem.h"
#include "sharing/core/ShareOAuthView.h"
#include "sharing/core/ShareRequest.h"

using namespace quiven;

namespace {

// Builds a string vector from a brace list of literals so the expected name lists below read as
// plain literals.
std::vector<std::string> names(std::initializer_list<const char*> list) { return {list.begin(), list.end()}; }

// Checks the URL item's dictionary round trip, re-escaping of an unescaped stored address, the
// keys a file item writes, and image encoding and decoding.
TEST(ShareItem, DictionaryFormKeepsAddressesAndWhatTravelsWithIt) {
    // Escapes survive the round trip (an earlier design unescaped "%20" into a space and lost the address).
    ShareItem page = ShareItem::URL("http://example.com/a%20b?x=%26y#f", "T");
    page.setTags("one two");
    page.setCustomValue("1", "shared");
    const Dictionary d = page.dictionaryRepresentation();
    EXPECT_EQ(d["URL"].toString(), "http://example.com/a%20b?x=%26y#f");
    const ShareItem back = ShareItem::itemFromDictionary(d);
    EXPECT_EQ(back.shareType(), ShareType::URL);
    EXPECT_EQ(back.URL(), "http://example.com/a%20b?x=%26y#f");
    EXPECT_EQ(back.title(), "T");
    EXPECT_EQ(back.tags(), "one two");
    EXPECT_TRUE(back.customBoolForSwitchKey("shared"));

    // A queue file of an earlier version holds the unescaped text: it is escaped again, not dropped.
    Dictionary old{{"shareType", 1}, {"URL", "http://example.com/a b/ü%"}};
    // Worked example: the space becomes %20, "ü" becomes its UTF-8 bytes %C3%BC, and the lone
    // trailing "%" becomes %25.
    EXPECT_EQ(ShareItem::itemFromDictionary(old).URL(), "http://example.com/a%20b/%C3%BC%25");

    // A file's bytes, name and type travel beside the dictionary; an image goes as PNG.
    const Dictionary file = ShareItem::file(Data{1, 2, 3}, "a.bin", "application/octet-stream", "A").dictionaryRepresentation();
    // The bytes, file name and type do not appear among the dictionary's keys; the expected order
    // is shareType, then title.
    EXPECT_EQ(file.keys(), names({"shareType", "title"}));
    // A 3 by 2 image: column 0 black, the other columns white; the lambda ignores y.
    auto image = Image::imageWithPixels(3, 2, [](int x, int) { return x ? Color::white() : Color::black(); }, false);
    const ShareItem picture = ShareItem::itemFromDictionary(ShareItem::image(image, "P").dictionaryRepresentation());
    ASSERT_TRUE(picture.image());
    // Only the width is compared after the dictionary round trip.
    EXPECT_EQ(picture.image()->pixelWidth(), 3);
    // A queued image travels as JPEG beside the queue; pixels with alpha are flattened.
    auto clear = Image::imageWithPixels(4, 4, [](int, int) { return Color{1, 0, 0, 0.5}; }, true);
    // Both the opaque image and the half-transparent red one must encode and decode.
    for (const auto& img : {image, clear}) {
        const Data jpeg = img->jpegData(1.0);
        ASSERT_GT(jpeg.size(), 2u);
        // 0xFF 0xD8 is the JPEG start-of-image marker, so the data is JPEG whatever the source
        // image held.
        EXPECT_EQ(jpeg[0], 0xFF);
        EXPECT_EQ(jpeg[1], 0xD8);
        auto decoded = Image::imageWithData(jpeg);
        ASSERT_TRUE(decoded);
        // The decoded width must match: 3 for the first image, 4 for the second.
        EXPECT_EQ(decoded->pixelWidth(), img->pixelWidth());
    }
    // A default item writes only shareType 0 and no other key.
    EXPECT_EQ(ShareItem().dictionaryRepresentation(), (Dictionary{{"shareType", 0}}));

    // Switch values: only "1" is on; an absent value creates the custom values and removes nothing.
    ShareItem item;
    // With no value given, an item that had no custom map gets an empty one.
    item.setCustomValue(std::nullopt, "k");
    EXPECT_TRUE(item.custom() && item.custom()->empty());
    // Each of these spellings reads as off; only the exact string "1", as set earlier, reads as
    // on.
    for (const char* v : {"0", "true", "YES"}) {
        item.setCustomValue(v, "k");
        EXPECT_FALSE(item.customBoolForSwitchKey("k")) << v;
    }
    // A key never set reads as off rather than failing.
    EXPECT_FALSE(item.customBoolForSwitchKey("missing"));
}

// Percent-encoding leaves only letters, digits and "~-._" unescaped; every other byte becomes %XX.
TEST(ShareHelpers, EncodingEscapesEveryReservedCharacter) {
    // The first pair shows "&amp;" read as "&" before escaping, giving %26, and a space gives %20;
    // an absent value encodes to an empty string.
    const std::pair<std::optional<std::string>, std::string> encode[] = {
        {"a&amp;b c", "a%26b%20c"},
        // Passwords and values with reserved characters arrive as typed.
        {"p+w=1&x@y:z/?#;,$!*'()[]", "p%2Bw%3D1%26x%40y%3Az%2F%3F%23%3B%2C%24%21%2A%27%28%29%5B%5D"},
        {"~-._ü", "~-._%C3%BC"},
        {std::nullopt, ""},
    };
    for (const auto& [in, out] : encode) EXPECT_EQ(ShareEncode(in), out) << in.value_or("(none)");
    // The address encoder escapes the scheme's colon and slashes too, so a whole address fits in
    // one parameter value.
    EXPECT_EQ(ShareEncodeURL("http://a.b/c?d=e"), "http%3A%2F%2Fa.b%2Fc%3Fd%3De");
    EXPECT_EQ(ShareEncodeURL(std::nullopt), "");
    // "%@" is replaced by the argument.
    EXPECT_EQ(ShareLocalizedString("Saving to %@", {"Loopback"}), "Saving to Loopback");
    const Error e = Share::error("x");
    EXPECT_EQ(e.domain, "sharing");
    EXPECT_EQ(e.code, 1);
}

TEST(ShareFavourites, DefaultsExclusionsAndPushing) {
    test::ScopedHome home;
    // First read: the defaults, stored.
    EXPECT_EQ(Share::favoriteSharersForType(ShareType::URL), names({"ShareTwitter", "ShareFacebook", "ShareReadItLater"}));
    EXPECT_EQ(Share::favoriteSharersForType(ShareType::File), names({"ShareMail", "ShareEvernote"}));
    EXPECT_TRUE(Share::favoriteSharersForType(ShareType::Undefined).empty());
    // A share moves its service to the front and keeps three; again, it is not repeated.
    Share::pushOnFavorites("ShareDelicious", ShareType::URL);
    // Worked example: pushing ShareDelicious onto Twitter, Facebook, ReadItLater puts it first and
    // drops ReadItLater, keeping three.
    EXPECT_EQ(Share::favoriteSharersForType(ShareType::URL), names({"ShareDelicious", "ShareTwitter", "ShareFacebook"}));
    // An entry already present moves to the front instead of being added twice: Delicious,
    // Twitter, Facebook becomes Facebook, Delicious, Twitter.
    Share::pushOnFavorites("ShareFacebook", ShareType::URL);
    EXPECT_EQ(Share::favoriteSharersForType(ShareType::URL), names({"ShareFacebook", "ShareDelicious", "ShareTwitter"}));
    // A service switched off leaves the list, and the shorter list is what is stored.
    UserDefaults::standardUserDefaults().setObject(Share::kExcludedKey, Dictionary{{"ShareFacebook", "1"}});
    // With ShareFacebook marked "1" under the excluded key, reading filters it out.
    EXPECT_EQ(Share::favoriteSharersForType(ShareType::URL), names({"ShareDelicious", "ShareTwitter"}));
    // The filtered two-entry list is written back under the URL type's key, SHARE_FAVS_1.
    EXPECT_EQ(UserDefaults::standardUserDefaults().arrayForKey("SHARE_FAVS_1")->size(), 2u);
}

// A secret store that refuses everything.
class BrokenKeychain : public Keychain {
public:
    // The comma operator runs fail first, then the call yields false, so every operation reports
    // failure with an error.
    bool set(const std::string&, const std::string&, const std::string&, Error* e) override { return fail(e), false; }
    std::optional<std::string> get(const std::string&, const std::string&, Error* e) override {
        return fail(e), std::nullopt;
    }
    bool remove(const std::string&, const std::string&, Error* e) override { return fail(e), false; }
    bool removeAll(const std::string&, Error* e) override { return fail(e), false; }

private:
    // Fills code 7 and the message the log check searches for; a null error pointer is left
    // untouched.
    static void fail(Error* e) {
        if (e) *e = Error{kErrorDomain, 7, "the secret service is locked", {}};
    }
};

TEST(ShareLogins, KeptInTheKeychainAndFailuresLoggedWithoutTheValue) {
    // A reference to the in-memory store is kept so its raw items can be inspected.
    MemoryKeychain& keychain = Keychain::useMemoryKeychain();
    Share::setAuthValue("s3cret", "password", "ShareLoopback");
    // The value sits under "SHARE_AUTH_" plus the sharer id, with the key name as the account.
    EXPECT_EQ(keychain.items().at({"SHARE_AUTH_ShareLoopback", "password"}), "s3cret");
    EXPECT_EQ(Share::getAuthValueForKey("password", "ShareLoopback"), "s3cret");
    Share::removeAuthValueForKey("password", "ShareLoopback");
    EXPECT_EQ(Share::getAuthValueForKey("password", "ShareLoopback"), std::nullopt);
    // Removing the only value leaves the store empty.
    EXPECT_EQ(keychain.size(), 0u);

    std::vector<std::string> lines;
    // Captured lines are checked only after the sink is reset, so a failing assertion cannot leave
    // it capturing.
    setLogSink([&](const std::string& line) { lines.push_back(line); });
    // From here every keychain call fails; each of the three calls below must log exactly one
    // line.
    Keychain::install(std::make_unique<BrokenKeychain>());
    Share::setAuthValue("s3cret", "password", "ShareLoopback");
    EXPECT_EQ(Share::getAuthValueForKey("password", "ShareLoopback"), std::nullopt);
    Share::removeAuthValueForKey("password", "ShareLoopback");
    setLogSink(nullptr);
    // Restores a working store so later tests do not meet the broken one.
    Keychain::useMemoryKeychain();
    ASSERT_EQ(lines.size(), 3u);
    for (const auto& line : lines) {
        EXPECT_NE(line.find("ShareLoopback"), std::string::npos) << line;
        EXPECT_NE(line.find("the secret service is locked"), std::string::npos) << line;
        // Each logged line names the service and the store's error, but never the secret value.
        EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
    }
}

TEST(ShareOAuthView, CallbackIsTheSameAddressNotOneThatContainsIt) {
    const std::string callback = "http://cb.quiven.invalid/oauth/done";
    // Worked cases: letter case and an explicit port 80 still match, and query and fragment are
    // ignored; https, port 8080, a longer path, the callback inside a query, a longer host and a
    // user-info prefix all differ.
    const std::pair<const char*, bool> cases[] = {
        {"http://cb.quiven.invalid/oauth/done?oauth_token=a&oauth_verifier=b", true},
        {"HTTP://CB.Quiven.invalid:80/oauth/done", true},
        {"http://cb.quiven.invalid/oauth/done#x", true},
        {"https://cb.quiven.invalid/oauth/done", false},
        {"http://cb.quiven.invalid:8080/oauth/done", false},
        {"http://cb.quiven.invalid/oauth/done/extra", false},
        {"http://evil.example/?next=http://cb.quiven.invalid/oauth/done", false},
        {"http://cb.quiven.invalid.evil.example/oauth/done", false},
        {"http://cb.quiven.invalid@evil.example/oauth/done", false},
    };
    for (const auto& [url, expected] : cases) EXPECT_EQ(ShareOAuthView::isCallbackURL(url, callback), expected) << url;
    // Pieces with exactly one "=" count, as written.
    const auto params = ShareOAuthView::queryParams("http://cb/x?a=1&b&c=2&d=3=4&e=%41");
    ASSERT_TRUE(params);
    // "b" has no "=" and "d=3=4" has two, so both are dropped; "%41" stays undecoded.
    EXPECT_EQ(*params, (ShareOAuthViewDelegate::QueryParams{{"a", "1"}, {"c", "2"}, {"e", "%41"}}));
    // An address with no query gives no map at all, not an empty one.
    EXPECT_FALSE(ShareOAuthView::queryParams("http://cb/x"));
}

TEST(ShareRequest, SuccessIsTwoHundredOrTwoHundredOneAndTheBodyGoesWhole) {
    test::LoopbackHttpServer server;
    // The handler runs on the server's thread, so the status is atomic and what it records is
    // guarded by m.
    std::atomic<int> status{200};
    std::string seenMethod, seenBody, seenType;
    std::mutex m;
    auto handler = [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(m);
        seenMethod = req.method;
        seenBody = req.body;
        seenType = req.get_header_value("Content-Type");
        res.status = status;
        // A 204 reply carries no body; the others carry UTF-8 text with an "é" to show the result
        // arrives whole.
        res.set_content(status == 204 ? "" : "r\xc3\xa9ponse", "text/plain; charset=utf-8");
    };
    server.server().Get("/x", handler);
    server.server().Post("/x", handler);
    server.server().Put("/x", handler);

    struct Case {
        int status;
        std::optional<std::string> params;
        std::optional<std::string> method;
        bool success;
        const char* sentMethod;
    };
    // Only 200 and 201 succeed; 204, 302 and 500 fail. With no method given, a body is sent as
    // POST and no body as GET.
    const Case cases[] = {
        {200, std::nullopt, "POST", true, "GET"},  // a method without a body is a GET
        {201, "t=caf\xc3\xa9&u=1", "POST", true, "POST"},
        {204, "a=1", "PUT", false, "PUT"},
        {302, std::nullopt, std::nullopt, false, "GET"},
        {500, "a=1", std::nullopt, false, "POST"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        status = c.status;
        int calls = 0;
        // Starts as the opposite of the expected value, so a callback that never runs fails the
        // check.
        bool success = !c.success;
        std::string result;
        auto request = ShareRequest::requestWithURL(
            server.url("/x"), c.params,
            [&](ShareRequest& r) {
                ++calls;
                success = r.success();
                result = r.getResult();
            },
            c.method, true);
        request.reset();  // it keeps itself until it has answered
        // Runs the main queue until the callback has fired, within the given limit.
        ASSERT_TRUE(MainQueue::runUntil([&] { return calls > 0; }, 10));
        // Runs on a little longer so a second callback would be caught before the count of exactly
        // one is checked.
        MainQueue::runFor(0.05);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(success, c.success);
        std::lock_guard lock(m);
        EXPECT_EQ(seenMethod, c.sentMethod);
        EXPECT_EQ(seenBody, c.params.value_or(""));
        // The form content type is checked only when a body was sent.
        if (c.params) {
            EXPECT_EQ(seenType, "application/x-www-form-urlencoded");
        }
        // A 204 has no body, so its result is not compared.
        if (c.status != 204) {
            EXPECT_EQ(result, "r\xc3\xa9ponse");
        }
    }

    // No server: the exchange still ends, without success or status.
    test::LoopbackHttpServer gone;
    // The address is taken before the server stops, so it names a port nothing answers.
    const std::string nowhere = gone.url("/x");
    gone.server().stop();
    bool ended = false;
    int statusSeen = -1;
    // The callback still runs when the connection fails, and the status code then reads 0.
    ShareRequest::requestWithURL(nowhere, std::nullopt, [&](ShareRequest& r) {
        ended = true;
        statusSeen = r.statusCode();
    }, std::nullopt, true);
    ASSERT_TRUE(MainQueue::runUntil([&] { return ended; }, 10));
    EXPECT_EQ(statusSeen, 0);
}

}  // namespace

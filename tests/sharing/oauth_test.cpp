// OAuth 1.0a request signing: published example signatures, the base string and header layout, parameters in
// queries and bodies, token replies and token storage.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Keychain.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "sharing/core/Digest.h"
#include "sharing/core/URLEncoding.h"
#include "sharing/oauth/OAAsynchronousDataFetcher.h"
#include "sharing/oauth/OAMutableURLRequest.h"

using namespace quiven;

namespace {

// The example of RFC 5849 section 1.2 (client "printer.example.com", server "photos.example.net").
const OAConsumer kConsumer("dpf43f3p2l4k3l03", "kd24iq12o263ja94");
// The token secret joins the consumer secret in the signing key as "consumerSecret&tokenSecret".
const OAToken kAccessToken("nnpp935s01sl7vtp", "pfsferu6ol9j7j98");

// plaintext gives a PLAINTEXT provider, whose signature is the key itself, as the plaintext test
// shows.
std::shared_ptr<const OASignatureProviding> plaintext() { return std::make_shared<OAPlaintextSignatureProvider>(); }

}  // namespace

TEST(OAuthSigning, PublishedHmacSha1Examples) {
    // RFC 5849 section 1.2: the signature over its published base string.
    const std::string rfcBase =
        "GET&http%3A%2F%2Fphotos.example.net%2Fphotos&file%3Dvacation.jpg%26oauth_consumer_key%3Ddpf43f3p2l4k3l03%26"
        "oauth_nonce%3DchapoH%26oauth_signature_method%3DHMAC-SHA1%26oauth_timestamp%3D137131202%26oauth_token%3D"
        "nnpp935s01sl7vtp%26size%3Doriginal";
    // signClearText takes a base string and the key "consumerSecret&tokenSecret". This checks the
    // keyed-hash and Base64 step alone, apart from how a request builds its base string.
    EXPECT_EQ(OAHMAC_SHA1SignatureProvider().signClearText(rfcBase, "kd24iq12o263ja94&pfsferu6ol9j7j98"),
              "MdpQcU8iPSUjWoN/UDMsK2sui9I=");

    // The same request with oauth_version, which this consumer always sends (the OAuth Core 1.0 example):
    // the whole request, nonce and timestamp injected.
    OAMutableURLRequest request("http://photos.example.net/photos", kConsumer, kAccessToken, std::nullopt, nullptr,
                                "kllo9940pd9333jh", "1191242096");
    // For a GET the parameters go into the query, in the order given.
    request.setParameters({{"file", "vacation.jpg"}, {"size", "original"}});
    EXPECT_EQ(request.URL(), "http://photos.example.net/photos?file=vacation.jpg&size=original");
    // The base string is the method, the encoded URL without its query and the encoded sorted
    // pairs, joined by "&". The pairs include the query values and every oauth_ value except
    // oauth_signature. Pair text is encoded a second time, which is why "=" and "&" appear as %3D
    // and %26.
    EXPECT_EQ(request.signatureBaseString(),
              "GET&http%3A%2F%2Fphotos.example.net%2Fphotos&file%3Dvacation.jpg%26oauth_consumer_key%3D"
              "dpf43f3p2l4k3l03%26oauth_nonce%3Dkllo9940pd9333jh%26oauth_signature_method%3DHMAC-SHA1%26"
              "oauth_timestamp%3D1191242096%26oauth_token%3Dnnpp935s01sl7vtp%26oauth_version%3D1.0%26size%3Doriginal");
    // prepare computes the signature and sets the Authorization header, so signature() is read
    // only after it.
    request.prepare();
    EXPECT_EQ(request.signature(), "tR3+Ty81lMeYAr/Fid0kMTYa/WM=");
    // The header order is realm, consumer key, token, method, signature, timestamp, nonce and
    // version. Values are percent-encoded, so the signature's "+", "/" and "=" appear as %2B, %2F
    // and %3D. With no realm given (std::nullopt), realm is empty.
    EXPECT_EQ(request.valueForHTTPHeaderField("Authorization"),
              "OAuth realm=\"\", oauth_consumer_key=\"dpf43f3p2l4k3l03\", oauth_token=\"nnpp935s01sl7vtp\", "
              "oauth_signature_method=\"HMAC-SHA1\", oauth_signature=\"tR3%2BTy81lMeYAr%2FFid0kMTYa%2FWM%3D\", "
              "oauth_timestamp=\"1191242096\", oauth_nonce=\"kllo9940pd9333jh\", oauth_version=\"1.0\"");
    // Besides signing, the request sets a timeout of 10 and a cache policy that ignores local
    // data.
    EXPECT_EQ(request.timeoutInterval(), 10);
    EXPECT_EQ(request.cachePolicy(), MutableURLRequest::CachePolicy::ReloadIgnoringLocalCacheData);
}

TEST(OAuthSigning, PlaintextKeysOfTheTemporaryAndTokenRequests) {
    // RFC 5849 section 1.2, first step: no token, so the key ends in "&"; an extra OAuth value joins the header.
    OAMutableURLRequest initiate("https://photos.example.net/initiate", kConsumer, std::nullopt, "Photos",
                                 plaintext(), "wIjqoS", "137131200");
    initiate.setHTTPMethod("POST");
    // An extra OAuth value goes to the end of the header after oauth_version, with its value
    // percent-encoded.
    initiate.setOAuthParameterName("oauth_callback", "http://printer.example.com/ready");
    initiate.prepare();
    // With no token, the PLAINTEXT signature is the consumer secret followed by "&" and an empty
    // token secret.
    EXPECT_EQ(initiate.signature(), "kd24iq12o263ja94&");
    EXPECT_EQ(initiate.valueForHTTPHeaderField("Authorization"),
              "OAuth realm=\"Photos\", oauth_consumer_key=\"dpf43f3p2l4k3l03\", oauth_signature_method=\"PLAINTEXT\", "
              "oauth_signature=\"kd24iq12o263ja94%26\", oauth_timestamp=\"137131200\", oauth_nonce=\"wIjqoS\", "
              "oauth_version=\"1.0\", oauth_callback=\"http%3A%2F%2Fprinter.example.com%2Fready\"");
    // Without a token the base string has no oauth_token pair at all, not even an empty one.
    EXPECT_EQ(initiate.signatureBaseString().find("oauth_token"), std::string::npos);

    // Second step: the temporary token's secret follows the "&".
    OAMutableURLRequest token("https://photos.example.net/token", kConsumer, OAToken("hh8y41x9cueuliin", "hdro6908p8h5va26"),
                              "Photos", plaintext(), "walatlh", "137131201");
    token.setHTTPMethod("POST");
    token.setOAuthParameterName("oauth_verifier", "hfdp7dh39dks9884");
    token.prepare();
    // With a token, its secret follows the "&".
    EXPECT_EQ(token.signature(), "kd24iq12o263ja94&hdro6908p8h5va26");
    // The optional is dereferenced because prepare has set the header.
    const std::string header = *token.valueForHTTPHeaderField("Authorization");
    // The token sits between the consumer key and the signature method. The "&" inside the
    // plaintext signature is sent as %26.
    EXPECT_NE(header.find("oauth_consumer_key=\"dpf43f3p2l4k3l03\", oauth_token=\"hh8y41x9cueuliin\", "
                          "oauth_signature_method=\"PLAINTEXT\", oauth_signature=\"kd24iq12o263ja94%26hdro6908p8h5va26\""),
              std::string::npos)
        << header;
    // The extra value comes last, as in the first step.
    EXPECT_TRUE(header.ends_with(", oauth_verifier=\"hfdp7dh39dks9884\"")) << header;
}

TEST(OAuthSigning, PairsSortByNameThenValue) {
    // There is no token and no realm. The fixed nonce "N" and timestamp "1" make the base string
    // predictable.
    OAMutableURLRequest r("http://api.example.com/v2/posts/add", OAConsumer("ck", "cs"), std::nullopt, std::nullopt,
                          nullptr, "N", "1");
    // Sorting the "name=value" texts would put "a-b=1" before "a=2" ("-" sorts before "="); names come first.
    r.setParameters({{"a-b", "1"}, {"a", "2"}, {"a", "10"}, {"a.c", "x y"}, {"tags", "\xc3\xa9/+"}});
    // Pairs sort by name and then by value, both compared as text. So "a" comes before "a-b" and
    // "a.c", and for the two "a" pairs "10" comes before "2". Values are encoded twice: a space
    // becomes %2520 and the UTF-8 bytes become %25C3%25A9.
    EXPECT_EQ(r.signatureBaseString(),
              "GET&http%3A%2F%2Fapi.example.com%2Fv2%2Fposts%2Fadd&"
              "a%3D10%26a%3D2%26a-b%3D1%26a.c%3Dx%2520y%26oauth_consumer_key%3Dck%26oauth_nonce%3DN%26"
              "oauth_signature_method%3DHMAC-SHA1%26oauth_timestamp%3D1%26oauth_version%3D1.0%26"
              "tags%3D%25C3%25A9%252F%252B");
}

TEST(OAuthSigning, ExtraValuesMultipartBodiesAndRepeatedPrepare) {
    OAMutableURLRequest r("http://example.com/upload", OAConsumer("ck", "cs"), OAToken("tk", "ts"), std::nullopt,
                          nullptr, "N", "1");
    r.setHTTPMethod("POST");
    r.setOAuthParameterName("oauth_note", "two words");
    // An empty name is ignored and a nullopt value adds nothing, so only oauth_note is kept.
    r.setOAuthParameterName("", "ignored");
    r.setOAuthParameterName("oauth_missing", std::nullopt);
    EXPECT_EQ(r.extraOAuthParameters().size(), 1u);
    // setValue takes the value first and the header name second. A multipart type keeps the body
    // from being read as form pairs.
    r.setValue("multipart/form-data; boundary=xyz", "Content-Type");
    r.setHTTPBody("--xyz\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nb=c&d=e\r\n--xyz--\r\n");
    // The body's pairs stay out of the signature; the extra value is encoded once among the pairs.
    EXPECT_EQ(r.signatureBaseString(),
              "POST&http%3A%2F%2Fexample.com%2Fupload&oauth_consumer_key%3Dck%26oauth_nonce%3DN%26"
              "oauth_note%3Dtwo%2520words%26oauth_signature_method%3DHMAC-SHA1%26oauth_timestamp%3D1%26"
              "oauth_token%3Dtk%26oauth_version%3D1.0");
    r.prepare();
    const auto first = r.valueForHTTPHeaderField("Authorization");
    // In the header the extra value is encoded once, so the space is %20. In the base string it is
    // encoded twice.
    EXPECT_TRUE(first->ends_with(", oauth_note=\"two%20words\"")) << *first;
    // The signature equals a direct keyed hash of the base string with the key "cs&ts".
    EXPECT_EQ(r.signature(), OAHMAC_SHA1SignatureProvider().signClearText(r.signatureBaseString(), "cs&ts"));
    // After the first prepare the request keeps its header. A second prepare, even after a new
    // extra value, leaves the Authorization header as it was.
    r.setOAuthParameterName("oauth_late", "x");
    r.prepare();
    EXPECT_EQ(r.valueForHTTPHeaderField("Authorization"), first);
}

TEST(OAuthParameters, QueryAndBodyRoundTrip) {
    // Parameters already in the URL's query are read back as parameters.
    OAMutableURLRequest get("http://example.com/p?old=1", OAConsumer("k", "s"));
    EXPECT_EQ(get.parameters()->size(), 1u);
    get.setParameters({{"q", "a b&c=d"}, {"empty", ""}, {"\xc3\xa9", "~"}});
    // setParameters replaces the whole query, so "old" is gone. Everything except unreserved
    // characters is encoded, so "~" stays, the UTF-8 name becomes %C3%A9 and an empty value keeps
    // its "=".
    EXPECT_EQ(get.URL(), "http://example.com/p?q=a%20b%26c%3Dd&empty=&%C3%A9=~");
    // Reading back decodes to the same pairs in the same order.
    EXPECT_EQ(*get.parameters(),
              (std::vector<OARequestParameter>{{"q", "a b&c=d"}, {"empty", ""}, {"\xc3\xa9", "~"}}));

    OAMutableURLRequest post("http://example.com/p", OAConsumer("k", "s"));
    post.setHTTPMethod("POST");
    // A POST without a body has no parameters (nullopt), which is not the same as an empty list.
    EXPECT_FALSE(post.parameters().has_value());  // no body
    post.setParameters({{"a", "1"}, {"b", "x/y"}});
    // For a POST the parameters become the body, with matching type and length: "a=1&b=x%2Fy" is
    // 11 bytes. The URL gains no query.
    EXPECT_EQ(post.HTTPBody(), "a=1&b=x%2Fy");
    EXPECT_EQ(post.valueForHTTPHeaderField("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(post.valueForHTTPHeaderField("Content-Length"), "11");
    EXPECT_EQ(post.URL(), "http://example.com/p");

    // A piece without "=" is a name with an empty value; empty pieces are skipped; a bad escape stays as written.
    OAMutableURLRequest odd("http://example.com/p?flag&&x=%zz&y=%41", OAConsumer("k", "s"));
    // "%41" decodes to "A", while "%zz" is kept as written.
    EXPECT_EQ(*odd.parameters(), (std::vector<OARequestParameter>{{"flag", ""}, {"x", "%zz"}, {"y", "A"}}));
    OAMutableURLRequest del("http://example.com/p?", OAConsumer("k", "s"));
    del.setHTTPMethod("DELETE");
    // A DELETE on a URL with an empty query reports no parameters.
    EXPECT_FALSE(del.parameters().has_value());
}

TEST(OAuthToken, ReadsTheThreeValuesAmongOtherPairs) {
    // The token, its secret and the session handle are taken by name and decoded. Other pairs and
    // a piece without "=" are skipped.
    const OAToken t = OAToken::fromHTTPResponseBody(
        "x=1&oauth_token=ab%2Bc&junk&oauth_callback_confirmed=true&oauth_token_secret=s%2Fe%20c&"
        "oauth_session_handle=h&z=");
    EXPECT_EQ(t.key(), "ab+c");
    EXPECT_EQ(t.secret(), "s/e c");
    EXPECT_EQ(t.sessionHandle(), "h");
    // A body that is not a form gives empty key and secret, not an error.
    const OAToken none = OAToken::fromHTTPResponseBody("<html>error</html>");
    EXPECT_TRUE(none.key().empty());
    EXPECT_TRUE(none.secret().empty());
}

TEST(OAuthToken, StoredInTheKeychainNeverInDefaultsOrLogs) {
    // The cast assumes the shared keychain is the in-memory one. clear starts the test with no
    // items.
    auto& keychain = dynamic_cast<MemoryKeychain&>(Keychain::shared());
    keychain.clear();
    std::vector<std::string> lines;
    // Every log line is captured, so the end of the test can check that none contains "secret".
    setLogSink([&](const std::string& l) { lines.push_back(l); });
    auto& defaults = UserDefaults::standardUserDefaults();

    // A result of 0 means stored. The secret goes under kKeychainService with a name made of
    // OAUTH_, the app name, the provider name and _SECRET, and it stays out of the defaults.
    EXPECT_EQ(OAToken("tok", "very-secret").storeInKeychainWithServiceProviderName("Delicious", "app"), 0);
    EXPECT_EQ(keychain.items().at({OAToken::kKeychainService, "OAUTH_app_Delicious_SECRET"}), "very-secret");
    EXPECT_FALSE(defaults.hasKey("OAUTH_app_Delicious_SECRET"));
    auto back = OAToken::fromKeychainWithServiceProviderName("Delicious", "app");
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->key(), "tok");
    EXPECT_EQ(back->secret(), "very-secret");
    // A provider with nothing stored gives nullopt.
    EXPECT_FALSE(OAToken::fromKeychainWithServiceProviderName("Other", "app").has_value());

    // Values an older version kept in the defaults move to the keychain.
    defaults.setString("OAUTH_app_Old_KEY", "k2");
    defaults.setString("OAUTH_app_Old_SECRET", "s2");
    // The pair is read from the defaults and returned, and both defaults keys are removed
    // afterwards.
    auto moved = OAToken::fromKeychainWithServiceProviderName("Old", "app");
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(moved->secret(), "s2");
    EXPECT_FALSE(defaults.hasKey("OAUTH_app_Old_SECRET"));
    EXPECT_FALSE(defaults.hasKey("OAUTH_app_Old_KEY"));

    // The sink is removed before the test ends because it refers to the local vector lines.
    setLogSink(nullptr);
    for (const auto& l : lines) EXPECT_EQ(l.find("secret"), std::string::npos) << l;
}

TEST(OAuthSigning, FreshNonceAndWholeSecondTimestamp) {
    OAMutableURLRequest a("http://example.com/", OAConsumer("k", "s"));
    OAMutableURLRequest b("http://example.com/", OAConsumer("k", "s"));
    // Two requests made one after the other get different nonces.
    EXPECT_NE(a.nonce(), b.nonce());
    // The nonce is 36 characters of upper-case hex digits and hyphens. The timestamp holds only
    // digits, which means whole seconds with no fraction.
    EXPECT_EQ(a.nonce().size(), 36u);
    EXPECT_EQ(a.nonce().find_first_not_of("0123456789ABCDEF-"), std::string::npos) << a.nonce();
    EXPECT_EQ(a.timestamp().find_first_not_of("0123456789"), std::string::npos) << a.timestamp();
}

TEST(Digest, Md5TextAndRawDigest) {
    struct Case {
        std::string bytes, hex;
    };
    // Each case pairs input bytes with their lower-case hex MD5. The last input is built with an
    // explicit length so the embedded zero byte is kept.
    for (const Case& c : std::vector<Case>{
             {"", "d41d8cd98f00b204e9800998ecf8427e"},
             {"a", "0cc175b9c0f1b6a831c399e269772661"},
             {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
             {std::string("\0\xff", 2), "d07d34efac6328007ad67c7e0a985e00"},
         }) {
        const Data data(c.bytes.begin(), c.bytes.end());
        EXPECT_EQ(md5(data), c.hex) << c.hex;
        // md5Digest gives raw bytes. Writing each byte as two lower-case hex digits must give the
        // same text as md5.
        const MD5Digest raw = md5Digest(data);
        std::string fromRaw;
        for (auto b : raw) {
            char buf[3];
            // buf holds two digits and the terminator.
            std::snprintf(buf, sizeof buf, "%02x", b);
            fromRaw += buf;
        }
        EXPECT_EQ(fromRaw, c.hex);
    }
}

TEST(URLEncoding, OnlyUnreservedCharactersStay) {
    EXPECT_EQ(URLEncodedString("AZaz09-._~"), "AZaz09-._~");
    // Every reserved or unsafe character, the space and each UTF-8 byte become %XX with upper-case
    // hex digits.
    EXPECT_EQ(URLEncodedString("!*'();:@&=+$,/?%#[] \"<>\xc3\xa9"),
              "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D%20%22%3C%3E%C3%A9");
    EXPECT_EQ(URLDecodedString("%C3%A9%20x"), "\xc3\xa9 x");
    // A "%" without two digits after it stays as written.
    EXPECT_EQ(URLDecodedString("100%"), "100%");
}

TEST(OAuthFetcher, WithoutAConnectionTheFetchFailsAtOnce) {
    // A factory that returns no connection makes start fail synchronously, without any main-queue
    // run.
    OAURLConnection::setFactory([](const MutableURLRequest&, OAURLConnection::Callbacks) { return nullptr; });
    auto request = std::make_shared<OAMutableURLRequest>("http://127.0.0.1:1/x", kConsumer, kAccessToken);
    int finished = 0, failed = 0;
    auto fetcher = OAAsynchronousDataFetcher::asynchronousFetcherWithRequest(
        request, [&](const OAServiceTicket&, const Data&) { ++finished; },
        [&](const OAServiceTicket& ticket, const std::optional<Error>& error) {
            ++failed;
            // The ticket points at the same request object and has no response and no body. The
            // error is empty because no connection existed to report one.
            EXPECT_EQ(ticket.request, request.get());
            EXPECT_EQ(ticket.response, nullptr);
            EXPECT_FALSE(ticket.didSucceed);
            EXPECT_FALSE(ticket.body().has_value());
            EXPECT_FALSE(error.has_value());
        });
    fetcher->start();
    // setFactory(nullptr) is called right after start, so the stub factory reaches no other test.
    OAURLConnection::setFactory(nullptr);
    EXPECT_EQ(finished, 0);
    EXPECT_EQ(failed, 1);
    // Even a failed start prepares the request first, so it is signed and carries its header.
    EXPECT_TRUE(request->didPrepare());
    EXPECT_TRUE(request->valueForHTTPHeaderField("Authorization").has_value());
}

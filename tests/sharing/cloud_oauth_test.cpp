// The cloud-storage signing layer: parameters, signed GET and POST requests, the credential store with its
// keychain items, and the address helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/foundation/Keychain.h"
#include "sharing/cloud/CloudOAuthCredentialConcreteStore.h"
#include "sharing/cloud/CloudOAuthException.h"
#include "sharing/cloud/CloudOAuthURLRequest.h"
#include "sharing/cloud/CloudURLAdditions.h"
#include "sharing/core/URLEncoding.h"

using namespace quiven;

namespace {

using Params = std::vector<CloudURLRequestParameter>;

// The reference cast throws std::bad_cast unless the shared keychain is a MemoryKeychain, so
// keychain tests need the in-memory keychain installed.
MemoryKeychain& memoryKeychain() { return dynamic_cast<MemoryKeychain&>(Keychain::shared()); }

// Serialises parameters in the order given, each as an encoded name=value pair joined by "&", so
// the expected strings below also check order.
std::string joined(const Params& ps) { return CloudURLRequestParameter::parameterStringForParameters(ps); }

// Builds a store holding consumer and access credentials, so its parameters carry an oauth_token
// and its signing key has both secrets.
CloudOAuthCredentialConcreteStore linkedStore() {
    CloudOAuthCredentialConcreteStore store({{kCloudOAuthCredentialConsumerKey, "qkzrm48tdw02vpe"},
                                             {kCloudOAuthCredentialConsumerSecret, "c/secret"},
                                             {kCloudOAuthSignatureMethod, "HMAC-SHA1"},
                                             {kCloudOAuthCredentialAccessToken, "at"},
                                             {kCloudOAuthCredentialAccessTokenSecret, "a&t"}});
    // Pinning the clock makes oauth_timestamp always "1300000000" (checked in the POST body
    // below); the nonce still changes on every call.
    store.setClock([] { return std::int64_t{1300000000}; });
    return store;
}

// Runs f and returns the name and reason of a CloudOAuthException; if nothing is thrown it returns
// an empty pair, so the comparison fails instead of the test crashing; other exception types
// escape and fail the test.
template <typename F>
std::pair<std::string, std::string> thrown(F&& f) {
    try {
        f();
    } catch (const CloudOAuthException& e) {
        return {e.name(), e.reason()};
    }
    return {};
}

}  // namespace

TEST(CloudURLRequestParameter, EncodingOrderingAndParsing) {
    // "/" and space are escaped but "~" stays literal.
    EXPECT_EQ(CloudURLRequestParameter("path", "/a b~c").URLEncodedParameterString(), "path=%2Fa%20b~c");
    // A missing value still writes the "=" with nothing after it.
    EXPECT_EQ(CloudURLRequestParameter("hash", std::nullopt).URLEncodedParameterString(), "hash=");
    // rfind from position 0 is a starts-with test; the middle of the description is an object
    // address and varies.
    EXPECT_EQ(CloudURLRequestParameter("k", "v").description().rfind("<CloudURLRequestParameter: 0x", 0), 0u);
    EXPECT_TRUE(CloudURLRequestParameter("k", "v").description().ends_with(" k=v>"));

    // Equal names by value, different names by name alone.
    Params ps = {{"b", "1"}, {"a", "z"}, {"a", "10"}, {"a", "2"}, {"a-b", "0"}};
    // Sorting compares names first and values only on equal names, both as plain strings: "10" <
    // "2" < "z", and "a" sorts before "a-b" because it is a prefix.
    std::sort(ps.begin(), ps.end());
    EXPECT_EQ(joined(ps), "a=10&a=2&a=z&a-b=0&b=1");

    // Values are decoded and re-encoded, so "%2F" survives; the name "n%20m" is not decoded, so
    // its "%" becomes "%25". "flag" without "=" gets an empty value, and the empty segment between
    // "&&" is dropped.
    EXPECT_EQ(joined(CloudURLRequestParameter::parametersFromString("x=%2Fa%20b&n%20m=1&flag&&y=")),
              "x=%2Fa%20b&n%2520m=1&flag=&y=");  // names are taken as written
    // For a repeated name the later value wins (a=3), and values are decoded to their UTF-8 bytes.
    const Dictionary d = CloudURLRequestParameter::parameterDictionaryFromString("a=1&b=%C3%A9&a=3");
    EXPECT_EQ(d, (Dictionary{{"a", "3"}, {"b", "\xc3\xa9"}}));
    EXPECT_TRUE(CloudURLRequestParameter::parameterDictionaryFromString(std::nullopt).empty());
    // The output keeps the dictionary's own order (z before a) rather than sorting.
    EXPECT_EQ(CloudURLRequestParameter::parameterStringForDictionary(Dictionary{{"z", "1"}, {"a", "x y"}}),
              "z=1&a=x%20y");
}

TEST(CloudOAuthURLRequest, SignsThePublishedExample) {
    // RFC 5849 section 1.2: the signed parameter list of the final request gives the published signature.
    CloudOAuthURLRequest request("http://photos.example.net/photos",
                                 Params{{"size", "original"},
                                        {"oauth_consumer_key", "dpf43f3p2l4k3l03"},
                                        {"oauth_token", "nnpp935s01sl7vtp"},
                                        {"oauth_signature_method", "HMAC-SHA1"},
                                        {"oauth_timestamp", "137131202"},
                                        {"oauth_nonce", "chapoH"},
                                        {"file", "vacation.jpg"}});
    // The returned request is the one urlRequest() holds afterwards, as the last assertion checks.
    const MutableURLRequest& signed_ = request.urlRequestSignedWithSecret("kd94hf93k423kf44&pfkkdhi9sl3r4s00", "HMAC-SHA1");
    EXPECT_EQ(signed_.HTTPMethod(), "GET");
    // Parameters are sorted by name, and oauth_signature is appended last with "/" and "=" escaped
    // as %2F and %3D.
    EXPECT_EQ(signed_.URL(),
              "http://photos.example.net/photos?file=vacation.jpg&oauth_consumer_key=dpf43f3p2l4k3l03&"
              "oauth_nonce=chapoH&oauth_signature_method=HMAC-SHA1&oauth_timestamp=137131202&"
              "oauth_token=nnpp935s01sl7vtp&size=original&oauth_signature=MdpQcU8iPSUjWoN%2FUDMsK2sui9I%3D");
    // A GET carries everything in the query, so the body is empty.
    EXPECT_TRUE(signed_.HTTPBody().empty());
    ASSERT_TRUE(request.urlRequest().has_value());
    EXPECT_EQ(request.urlRequest()->URL(), signed_.URL());
}

TEST(CloudOAuthURLRequest, PostBodiesPlaintextAndRefusals) {
    CloudOAuthCredentialConcreteStore store = linkedStore();
    Params ps = store.oauthParameters();
    ps.push_back({"path", "/Saved Pages"});
    ps.push_back({"root", "dropbox"});
    CloudOAuthURLRequest post("https://api.example.com/0/fileops/create_folder", ps);
    post.setHTTPMethod("POST");
    // With PLAINTEXT the signature is the signing key itself. The oauth_signature_method parameter
    // still says HMAC-SHA1, because the list came from the store and only the argument picks the
    // method.
    const MutableURLRequest& r = post.urlRequestSignedWithSecret(store.signingKey(), "PLAINTEXT");
    // A POST keeps the address free of a query; the parameters move to the body.
    EXPECT_EQ(r.URL(), "https://api.example.com/0/fileops/create_folder");
    const std::string& body = r.HTTPBody();
    // The nonce varies, so only the text around it is checked.
    EXPECT_TRUE(body.starts_with("oauth_consumer_key=qkzrm48tdw02vpe&oauth_nonce=")) << body;
    // Worked signature: the key is encoded "c/secret" + "&" + encoded "a&t" = "c%2Fsecret&a%26t";
    // encoding that again for the body gives "c%252Fsecret%26a%2526t".
    EXPECT_TRUE(body.ends_with("&oauth_signature_method=HMAC-SHA1&oauth_timestamp=1300000000&oauth_token=at&"
                               "oauth_version=1.0&path=%2FSaved%20Pages&root=dropbox&"
                               "oauth_signature=c%252Fsecret%26a%2526t"))
        << body;
    EXPECT_EQ(r.valueForHTTPHeaderField("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(r.valueForHTTPHeaderField("Content-Length"), std::to_string(body.size()));

    // HMAC-SHA1 signatures are 28 Base64 characters ending in one "=".
    CloudOAuthURLRequest get("http://api.example.com/0/account/info", store.oauthParameters());
    const std::string url = get.urlRequestSignedWithSecret(store.signingKey(), "HMAC-SHA1").URL();
    // 17 is the length of "&oauth_signature=", so the substring starts at the signature's first
    // character.
    const std::string sig = URLDecodedString(url.substr(url.find("&oauth_signature=") + 17));
    // A SHA-1 digest is 20 bytes; Base64 takes ceil(20/3) = 7 groups of 4 = 28 characters, and 20
    // mod 3 = 2 leaves exactly one "=" of padding.
    EXPECT_EQ(sig.size(), 28u);
    EXPECT_TRUE(sig.ends_with("=") && !sig.ends_with("=="));

    CloudOAuthURLRequest rsa("http://api.example.com/x", Params{{"a", "1"}});
    // The method name is checked before anything is signed, and the reason quotes it.
    EXPECT_EQ(thrown([&] { rsa.urlRequestSignedWithSecret("k&", "RSA-SHA1"); }),
              std::make_pair(std::string("Unsupported Signature Method"),
                             std::string("The signature method \"RSA-SHA1\" is not currently support by CloudOAuthConnection")));
    CloudOAuthURLRequest put("http://api.example.com/x", Params{{"a", "1"}});
    put.setHTTPMethod("PUT");
    EXPECT_EQ(thrown([&] { put.urlRequestSignedWithSecret("k&", "PLAINTEXT"); }),
              std::make_pair(std::string("UnhandledHTTPMethodException"),
                             std::string("The requested HTTP method, PUT, is not supported")));
    // Built from an address alone, the request is refused like PUT, while the parameter-list
    // constructor above gave GET.
    CloudOAuthURLRequest bare("http://api.example.com/x");
    EXPECT_EQ(thrown([&] { bare.urlRequestSignedWithSecret("k&", "PLAINTEXT"); }).first, "UnhandledHTTPMethodException");
}

TEST(CloudOAuthURLRequest, BaseStringNormalisesTheAddress) {
    CloudOAuthURLRequest r("http://example.com");
    // Base string = method & encoded address & encoded parameter string. The bare host gains a
    // trailing "/", and the already encoded "%2F" is encoded again to "%252F".
    EXPECT_EQ(CloudOAuthSignatureParameter::signatureBaseStringUsingParameterString("a=1&b=%2F", r),
              "GET&http%3A%2F%2Fexample.com%2F&a%3D1%26b%3D%252F");

    MutableURLRequest platform("https://example.com/0/metadata/dropbox/x?hash=abc&list=true");
    platform.setHTTPMethod("POST");
    // Wrapping a platform request splits its query into parameters, strips it from the address and
    // keeps the method.
    CloudOAuthURLRequest fromPlatform(platform);
    EXPECT_EQ(fromPlatform.url(), "https://example.com/0/metadata/dropbox/x");
    EXPECT_EQ(fromPlatform.HTTPMethod(), "POST");
    EXPECT_EQ(joined(fromPlatform.parameters()), "hash=abc&list=true");
}

TEST(CloudOAuthCredentialStore, ParametersKeysAndTokenPrecedence) {
    CloudOAuthCredentialConcreteStore bare({{kCloudOAuthCredentialConsumerKey, "ck"},
                                            {kCloudOAuthCredentialConsumerSecret, "cs"},
                                            {kCloudOAuthSignatureMethod, "HMAC-SHA1"}});
    const Params first = bare.oauthParameters();
    // Without any token there are five parameters; oauth_token is absent rather than empty.
    ASSERT_EQ(first.size(), 5u);
    std::vector<std::string> names;
    for (const auto& p : first) names.push_back(p.name());
    EXPECT_EQ(names, (std::vector<std::string>{"oauth_consumer_key", "oauth_signature_method", "oauth_timestamp",
                                               "oauth_nonce", "oauth_version"}));
    // Each call makes a fresh nonce.
    EXPECT_NE(first[3].value(), bare.oauthParameters()[3].value());
    // No clock was set here, so the timestamp comes from the real clock; only its all-digit form
    // is checked.
    EXPECT_EQ(first[2].value()->find_first_not_of("0123456789"), std::string::npos);
    // With no token secret the key still ends in "&".
    EXPECT_EQ(bare.signingKey(), "cs&");

    bare.setRequestToken("rt");
    bare.setRequestTokenSecret("r/s");
    EXPECT_EQ(bare.oauthTokenParameter()->value(), "rt");
    // The token secret is encoded inside the key: "r/s" becomes "r%2Fs".
    EXPECT_EQ(bare.signingKey(), "cs&r%2Fs");
    bare.setAccessToken("at");
    bare.setAccessTokenSecret("as");
    // Once set, the access token takes precedence over the request token for both oauth_token and
    // the secret.
    EXPECT_EQ(bare.oauthTokenParameter()->value(), "at");
    EXPECT_EQ(bare.tokenSecret(), "as");
    EXPECT_EQ(bare.oauthParameters().size(), 6u);
    // The token parameter goes second, after the consumer key, making six.
    EXPECT_EQ(bare.oauthParameters()[1].name(), "oauth_token");

    bare.setVersionParameter(CloudURLRequestParameter("oauth_version", "1.0a"));
    // The replacement version parameter stays in the last slot.
    EXPECT_EQ(bare.oauthParameters().back().value(), "1.0a");

    // Discarding clears all four token values but keeps the consumer credentials, so the key falls
    // back to "cs&".
    bare.discardOAuthCredentials();
    EXPECT_FALSE(bare.accessToken() || bare.accessTokenSecret() || bare.requestToken() || bare.requestTokenSecret());
    EXPECT_FALSE(bare.oauthTokenParameter().has_value());
    EXPECT_EQ(bare.signingKey(), "cs&");
    EXPECT_EQ(bare.consumerKey(), "ck");
}

TEST(CloudOAuthCredentialStore, KeychainItemsStayInTheirOwnPlace) {
    MemoryKeychain& keychain = memoryKeychain();
    // The shared keychain outlives each test, so it is emptied first.
    keychain.clear();
    // Another part of the program keeps an item with an account of the same name.
    keychain.set("SHARE_AUTH_ShareDelicious", kCloudOAuthCredentialAccessToken, "other");

    CloudOAuthCredentialConcreteStore store({{kCloudOAuthCredentialConsumerKey, "ck"}}, "https://api.example.com/0",
                                            "https://www.example.com/auth");
    // The service name is built from the authorisation host and then the API host, which keeps it
    // apart from services used elsewhere.
    EXPECT_EQ(store.keychainService(), "CloudOAuth www.example.com api.example.com");
    // Setting a credential updates the in-memory entry and writes a keychain item under this
    // service.
    store.setCredential("tok", kCloudOAuthCredentialAccessToken);
    EXPECT_EQ(store.accessToken(), "tok");
    EXPECT_EQ(store.findValueFromKeychainUsingName(kCloudOAuthCredentialAccessToken), "tok");
    store.setCredential("tok2", kCloudOAuthCredentialAccessToken);  // updates the item
    EXPECT_EQ(store.findValueFromKeychainUsingName(kCloudOAuthCredentialAccessToken), "tok2");

    store.setAccessToken(std::nullopt);  // removes the entry and the item
    EXPECT_FALSE(store.accessToken().has_value());
    EXPECT_FALSE(store.findValueFromKeychainUsingName(kCloudOAuthCredentialAccessToken).has_value());

    // A store without addresses (the session's) only deletes its own items.
    CloudOAuthCredentialConcreteStore session(CloudOAuthCredentialConcreteStore::Credentials{{kCloudOAuthCredentialAccessToken, "t"}});
    session.setCredential("s", kCloudOAuthCredentialAccessTokenSecret);
    session.removeCredentialNamed(kCloudOAuthCredentialAccessTokenSecret);
    session.discardOAuthCredentials();
    // Only the unrelated item remains: each store removed its own items and never touched the
    // same-named account under the other service.
    EXPECT_EQ(keychain.items(), (std::map<std::pair<std::string, std::string>, std::string>{
                                    {{"SHARE_AUTH_ShareDelicious", kCloudOAuthCredentialAccessToken}, "other"}}));
}

TEST(CloudURLAdditions, DomainMatchesAtADotBoundary) {
    struct Case {
        std::string url, domain;
        bool matches;
    };
    // The cases show matching ignores case, port and user info, treats a leading dot in the domain
    // as optional, accepts a suffix only at a dot boundary, and compares an IP address only as a
    // whole.
    for (const Case& c : std::vector<Case>{
             {"http://example.com/x", "example.com", true},
             {"http://www.example.com/x", "example.com", true},
             {"http://a.b.example.com", "example.com", true},
             {"http://WWW.Example.COM", "example.com", true},
             {"http://evilexample.com", "example.com", false},
             {"http://example.com.evil.org", "example.com", false},
             {"http://example.com", ".example.com", true},
             {"http://api.example.com:8080/0", ".example.com", true},
             {"http://badexample.com", ".example.com", false},
             {"http://example.org", "example.com", false},
             {"http://10.0.0.1/x", "10.0.0.1", true},
             {"http://10.0.0.1", "0.0.1", false},
             {"http://user@example.com", "example.com", true},
         })
        EXPECT_EQ(domainMatches(c.url, c.domain), c.matches) << c.url << " in " << c.domain;
}

TEST(CloudURLAdditions, AddressesAndIPAddresses) {
    // The cases show 255 in a part is rejected while 254 is accepted, leading zeros are allowed,
    // and exactly four non-empty numeric parts with nothing trailing are required.
    for (const auto& [text, ip] : std::vector<std::pair<std::string, bool>>{{"127.0.0.1", true},
                                                                            {"254.254.254.254", true},
                                                                            {"0001.2.3.4", true},
                                                                            {"1.2.3.255", false},
                                                                            {"1.2.3", false},
                                                                            {"1.2.3.4.5", false},
                                                                            {"1.2..4", false},
                                                                            {"a.b.c.d", false},
                                                                            {"1.2.3.4 ", false}})
        EXPECT_EQ(isIPAddress(text), ip) << text;

    // "/" is added only when the path is empty and there is no query.
    EXPECT_EQ(absoluteNormalizedString("http://example.com"), "http://example.com/");
    EXPECT_EQ(absoluteNormalizedString("http://example.com?a=1"), "http://example.com?a=1");
    EXPECT_EQ(absoluteNormalizedString("http://example.com/p"), "http://example.com/p");
    // The address is cut at the first "?", so a later "?" goes with it.
    EXPECT_EQ(urlByRemovingQuery("http://example.com/p?a=1?b"), "http://example.com/p");
    EXPECT_EQ(urlByRemovingQuery("http://example.com/p"), "http://example.com/p");
    // New pairs are encoded and joined with "&" when a query exists, otherwise with "?"; existing
    // escapes are left as written.
    EXPECT_EQ(urlByAddingParameters("http://example.com/p?a=%2F", {{"b", "x y"}}), "http://example.com/p?a=%2F&b=x%20y");
    EXPECT_EQ(urlByAddingParameters("http://example.com/p", {{"b", "1"}}), "http://example.com/p?b=1");
    // A dictionary key already in the query is not replaced; both values of a would be absent or
    // present, here only the old one stays.
    EXPECT_EQ(urlByAddingParameterDictionary("http://example.com/p?a=old", Dictionary{{"a", "new"}, {"b", "2"}}),
              "http://example.com/p?a=old&b=2");
    EXPECT_EQ(urlByAddingParameterDictionary("http://example.com/p", Dictionary{{"b", "2"}}), "http://example.com/p?b=2");
    // An empty dictionary adds no "?".
    EXPECT_EQ(urlByAddingParameterDictionary("http://example.com/p", Dictionary{}), "http://example.com/p");
    // Only "~", "-", "." and "_" are left literal among these characters; space becomes %20.
    EXPECT_EQ(stringByAddingURIPercentEscapes(":/?=,!$&'()*+;[]@#~ -._"),
              "%3A%2F%3F%3D%2C%21%24%26%27%28%29%2A%2B%3B%5B%5D%40%23~%20-._");
}

TEST(CloudURLAdditions, ReplyTextEncoding) {
    // A missing or unknown charset falls back to UTF-8, and known names come back upper-cased.
    EXPECT_EQ(textEncodingForName(std::nullopt), "UTF-8");
    EXPECT_EQ(textEncodingForName("utf-8"), "UTF-8");
    EXPECT_EQ(textEncodingForName("iso-8859-1"), "ISO-8859-1");
    EXPECT_EQ(textEncodingForName("no-such-charset"), "UTF-8");
    // The lower-case header name and the "Charset" parameter are both recognised regardless of
    // case, and the quotes around the value are removed.
    HTTPURLResponse response("http://example.com/", 200, {{"content-type", "text/plain; Charset=\"windows-1252\""}});
    EXPECT_EQ(response.textEncodingName(), "windows-1252");
    EXPECT_EQ(textEncodingForName(response.textEncodingName()), "WINDOWS-1252");
    // A content type with no charset gives no encoding name at all, rather than a default.
    EXPECT_FALSE(HTTPURLResponse("u", 200, {{"Content-Type", "application/json"}}).textEncodingName().has_value());
}

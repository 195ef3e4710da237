// The download cache against a server on 127.0.0.1: hits, revalidation with 304, expiry by age, what the server forbids
// storing, the two stores and clearing.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "HttpTestSupport.h"
#include "TestSupport.h"
#include "http/HttpDownloadCache.h"

using namespace quiven;
using namespace quiven::test;

namespace {

// Fixture with one loopback server whose /page handler counts every request and every 304 it
// sends. It also holds a cache rooted in a temporary folder and a clock the cache reads, so
// entries can be aged by adding seconds instead of sleeping.
class HttpCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The handler sends 304 only when If-None-Match equals the exact ETag it hands out, so
        // each conditional request from the cache shows up in notModified. Any other request gets
        // the full body with whatever cacheControl holds at that moment, which the tests change
        // between fetches.
        server.server.Get("/page", [this](const httplib::Request& req, httplib::Response& res) {
            ++hits;
            if (req.get_header_value("If-None-Match") == "\"v1\"") {
                ++notModified;
                res.status = 304;
                return;
            }
            res.set_header("ETag", "\"v1\"");
            res.set_header("Cache-Control", cacheControl);
            res.set_content("page body", "text/plain");
        });
        server.start();
        // The storage path has to be set before any fetch can store anything; ASSERT stops SetUp
        // if the folders cannot be made.
        ASSERT_TRUE(cache.setStoragePath((dir.path() / "cache").string()));
        // The cache asks this lambda for the time. Adding 61 to clock, for example, pushes an
        // entry stored with max-age=60 one second past its limit.
        cache.setClock([this] { return clock.load(); });
    }

    // Runs one request to /page through the cache and blocks until the delegate reports its end.
    // The delegate is unset before returning because d is a local that dies with this call.
    std::shared_ptr<HttpRequest> fetch(int policy, int storage = CacheForSessionDurationCacheStoragePolicy) {
        auto r = HttpRequest::requestWithURL(server.url("/page"), &cache, policy);
        r->setCacheStoragePolicy(storage);
        RecordingDelegate d;
        r->setDelegate(&d);
        r->startAsynchronous();
        // EXPECT rather than ASSERT, because an ASSERT cannot return from a function that returns
        // a value.
        EXPECT_TRUE(d.waitForEnd());
        r->setDelegate(nullptr);
        return r;
    }

    TempDir dir;
    HttpDownloadCache cache;
    std::string cacheControl = "max-age=60";
    // Atomic because the server thread increments them while the test thread reads them.
    std::atomic<int> hits{0}, notModified{0};
    // Starts at the real current time; it is atomic because the cache may call the clock lambda
    // off the test thread.
    std::atomic<double> clock{Date::now().secondsSince1970};
    LoopbackServer server;  // stops first: its handlers use the members above
};

// A first fetch with OnlyLoadIfNotCached reaches the server and stores the response. The second is
// then answered from the session store, leaving hits at 1.
TEST_F(HttpCacheTest, StoredResponsesAreServedWithoutTheServer) {
    auto first = fetch(OnlyLoadIfNotCachedCachePolicy);
    EXPECT_FALSE(first->didUseCachedResponse());
    EXPECT_EQ(hits, 1);
    std::string key = HttpDownloadCache::keyForRequest(*first);
    // The key's shape is pinned: 32 characters, all of them digits or upper-case A to F.
    EXPECT_EQ(key.size(), 32u);
    EXPECT_EQ(key.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "cache" / "SessionStore" / (key + ".cacheddata")));

    auto second = fetch(OnlyLoadIfNotCachedCachePolicy);
    EXPECT_TRUE(second->didUseCachedResponse());
    EXPECT_EQ(second->responseStatusCode(), 200);
    EXPECT_EQ(bodyOf(*second), "page body");
    EXPECT_EQ(hits, 1);
    auto headers = cache.cachedHeadersForRequest(*second);
    ASSERT_TRUE(headers);
    EXPECT_EQ((*headers)["ETag"], "\"v1\"");
    // Next to the server's own headers, the cache keeps a fetch-date header of its own.
    EXPECT_TRUE(headers->count("X-HttpRequest-Fetch-date"));

    // Keys are over the URL as given: the host's case matters.
    auto a = HttpRequest::requestWithURL("http://Example.test/x");
    auto b = HttpRequest::requestWithURL("http://example.test/x");
    EXPECT_NE(HttpDownloadCache::keyForRequest(*a), HttpDownloadCache::keyForRequest(*b));
}

// With ReloadIfDifferent, a stored entry is revalidated. The server's 304 still yields status 200,
// the stored body and didUseCachedResponse.
TEST_F(HttpCacheTest, RevalidationWithNotModifiedUsesTheStoredBody) {
    fetch(ReloadIfDifferentCachePolicy);
    auto again = fetch(ReloadIfDifferentCachePolicy);
    EXPECT_EQ(notModified, 1);
    EXPECT_TRUE(again->didUseCachedResponse());
    EXPECT_EQ(again->responseStatusCode(), 200);
    EXPECT_EQ(bodyOf(*again), "page body");

    // Even when the stored age has run out, the server's answer keeps the data.
    clock = clock + 3600;
    // 3600 s is far beyond max-age=60, yet the request still revalidates, gets a 304 (notModified
    // is now 2) and serves the stored body.
    auto late = fetch(ReloadIfDifferentCachePolicy);
    EXPECT_EQ(notModified, 2);
    EXPECT_EQ(bodyOf(*late), "page body");
}

TEST_F(HttpCacheTest, FreshnessFollowsTheMaximumAge) {
    fetch(ReloadIfDifferentCachePolicy);
    // probe is never started. It serves only as a lookup key for the cache's query methods.
    auto probe = HttpRequest::requestWithURL(server.url("/page"));
    EXPECT_TRUE(cache.isCachedDataCurrentForRequest(*probe));
    // 61 s after fetching, an entry with max-age=60 is no longer current.
    clock = clock + 61;
    EXPECT_FALSE(cache.isCachedDataCurrentForRequest(*probe));

    // A maximum age given by the caller replaces the server's; 0 is stale at once.
    cacheControl = "max-age=0";
    // Clearing first makes the next fetch store a fresh entry carrying the new header.
    cache.clearCachedResponsesForStoragePolicy(CacheForSessionDurationCacheStoragePolicy);
    fetch(ReloadIfDifferentCachePolicy);
    // With max-age=0 the entry is stale without moving the clock at all.
    EXPECT_FALSE(cache.isCachedDataCurrentForRequest(*probe));
    cache.clearCachedResponsesForStoragePolicy(CacheForSessionDurationCacheStoragePolicy);
    {
        auto r = HttpRequest::requestWithURL(server.url("/page"), &cache, ReloadIfDifferentCachePolicy);
        // The caller's 30 seconds are written into the stored Cache-Control in place of the
        // server's max-age=0, as the check below reads back.
        r->setSecondsToCache(30);
        r->startSynchronous();
    }
    EXPECT_EQ((*cache.cachedHeadersForRequest(*probe))["Cache-Control"], "max-age=30");
    EXPECT_TRUE(cache.isCachedDataCurrentForRequest(*probe));
    // 31 s is past max-age=30, so the entry is stale.
    clock = clock + 31;
    EXPECT_FALSE(cache.isCachedDataCurrentForRequest(*probe));
}

// no-store anywhere in the list and in any letter case keeps a response out, and so does no-cache;
// private and public responses are stored.
TEST_F(HttpCacheTest, CacheControlDirectivesDecideWhatIsStored) {
    struct Case {
        const char* cacheControl;
        bool stored;
    };
    const Case cases[] = {
        {"no-store, private", false}, {"private, no-store", false}, {"max-age=60, no-cache", false},
        {"NO-STORE", false},          {"private, max-age=60", true}, {"public", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cacheControl);
        cacheControl = c.cacheControl;
        // Clearing each round stops an entry left by an earlier case from making a non-storing
        // case look stored.
        cache.clearCachedResponsesForStoragePolicy(CacheForSessionDurationCacheStoragePolicy);
        auto r = fetch(OnlyLoadIfNotCachedCachePolicy);
        EXPECT_EQ(cache.cachedHeadersForRequest(*r).has_value(), c.stored);
    }
    // Stored anyway when the headers are not respected.
    cacheControl = "no-store";
    // With the headers ignored, even a no-store response is kept.
    cache.setShouldRespectCacheControlHeaders(false);
    auto r = fetch(OnlyLoadIfNotCachedCachePolicy);
    EXPECT_TRUE(cache.cachedHeadersForRequest(*r).has_value());
}

TEST_F(HttpCacheTest, SessionAndPermanentStores) {
    auto permanent = fetch(OnlyLoadIfNotCachedCachePolicy, CachePermanentlyCacheStoragePolicy);
    std::string key = HttpDownloadCache::keyForRequest(*permanent);
    // The permanent store uses the same key and file naming as the session store, in its own
    // folder.
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "cache" / "PermanentStore" / (key + ".cacheddata")));

    // Policy 1 stores nothing.
    auto probe = HttpRequest::requestWithURL(server.url("/page"));
    auto ignored = HttpRequest::requestWithURL(server.url("/page"), &cache, IgnoreCachePolicy);
    // Goes to the server, since nothing in the session store holds the key yet; the check below
    // shows it wrote nothing there.
    ignored->startSynchronous();
    EXPECT_EQ(bodyOf(*ignored), "page body");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "cache" / "SessionStore" / (key + ".cacheddata")));

    // An entry in both stores is served from the session store.
    // Setting the storage path empties the session store and keeps the permanent one.
    std::filesystem::copy_file(dir.path() / "cache" / "PermanentStore" / (key + ".cacheddata"),
                               dir.path() / "cache" / "SessionStore" / (key + ".cacheddata"));
    // Copying both the data and the headers file gives the session store a whole entry for the
    // same key.
    std::filesystem::copy_file(dir.path() / "cache" / "PermanentStore" / (key + ".cachedheaders"),
                               dir.path() / "cache" / "SessionStore" / (key + ".cachedheaders"));
    // Lookup prefers the session store when both stores hold the key.
    EXPECT_NE(cache.pathToCachedResponseDataForRequest(*probe).find("SessionStore"), std::string::npos);
    // Setting the path again empties the session store, so the same lookup now falls back to the
    // permanent store.
    ASSERT_TRUE(cache.setStoragePath((dir.path() / "cache").string()));
    EXPECT_NE(cache.pathToCachedResponseDataForRequest(*probe).find("PermanentStore"), std::string::npos);

    cache.clearCachedResponsesForStoragePolicy(CachePermanentlyCacheStoragePolicy);
    // With both stores now empty for this key, the path comes back empty and no headers are found.
    EXPECT_TRUE(cache.pathToCachedResponseDataForRequest(*probe).empty());
    EXPECT_FALSE(cache.cachedHeadersForRequest(*probe));

    // A file where a folder must go is an error, not a crash.
    writeFile(dir.path() / "blocked", "x");
    Error error;
    // The path names a file, so the folders cannot be made; the call returns false and fills
    // error.
    EXPECT_FALSE(cache.setStoragePath((dir.path() / "blocked").string(), &error));
    EXPECT_NE(error.description.find("because a file already exists"), std::string::npos);
    // After the failed call, the probe's entry is not reported current.
    EXPECT_FALSE(cache.isCachedDataCurrentForRequest(*probe));

    cache.setDefaultCachePolicy(UseDefaultCachePolicy);
    // UseDefaultCachePolicy is not kept as the default; it reads back as
    // ReloadIfDifferentCachePolicy.
    EXPECT_EQ(cache.defaultCachePolicy(), ReloadIfDifferentCachePolicy);
}

}  // namespace

// The filter table and the UI process's side of request filtering: the typed-address decision, the rules it hands
// to the page processes, and the notifications of looked-up requests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "StoreTest.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "store/AdFilter.h"
#include "store/FilteredCache.h"

using namespace quiven;

namespace {

std::vector<std::string> defaultList() {
    std::string text = test::readFile(Paths::resource(AdFilter::kDefaultListResource));
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    lines.push_back(text.substr(start));
    return lines;
}

std::vector<std::string> patterns(const std::vector<AdFilter>& filters) {
    std::vector<std::string> out;
    for (const auto& f : filters) out.push_back(f.filter);
    return out;
}

class AdFilterTest : public test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        UserDefaults::standardUserDefaults().setBool("enableAdBlock", true);
        UserDefaults::standardUserDefaults().setBool("displayImage", true);
    }
};

// A fresh installation blocks with the default list: the table is made and filled on first use, once.
TEST_F(AdFilterTest, FreshInstallFillsTheDefaultListOnce) {
    std::vector<std::string> list = defaultList();
    ASSERT_GT(list.size(), 100u);
    EXPECT_EQ(patterns(AdFilter::getEnabledFilters()), list);
    EXPECT_TRUE(AdFilter::initialCreate());
    EXPECT_EQ(AdFilter::getFilters().size(), list.size()) << "a second start adds nothing";
    EXPECT_EQ(queryInt("SELECT COUNT(*) FROM filter WHERE enabled = 1"), static_cast<std::int64_t>(list.size()));

    FilteredCache::updateFilters();
    EXPECT_TRUE(FilteredCache::shouldFilterURL("http://ad.doubleclick.net/ddm/x.js"));
    EXPECT_FALSE(FilteredCache::shouldFilterURL("http://127.0.0.1/index.html"));
}

TEST_F(AdFilterTest, AddUpdateDeleteAndLists) {
    AdFilter a("*zzz-first*");
    ASSERT_TRUE(a.addFilter());
    EXPECT_GT(a.adFilterID, 0);
    AdFilter b("*zzz-second*");
    ASSERT_TRUE(b.addFilter());
    EXPECT_EQ(b.adFilterID, a.adFilterID + 1);

    AdFilter loaded(a.adFilterID);
    EXPECT_EQ(loaded.filter, "*zzz-first*");
    EXPECT_TRUE(loaded.enabled);

    // A pattern is data: quotes and SQL in it are stored as written.
    AdFilter odd("*'; DROP TABLE filter; --*");
    ASSERT_TRUE(odd.addFilter());
    EXPECT_EQ(AdFilter(odd.adFilterID).filter, "*'; DROP TABLE filter; --*");

    a.enabled = false;
    a.filter = "*zzz-first-edited*";
    ASSERT_TRUE(a.updateFilter());
    ASSERT_TRUE(b.deleteFilter());

    auto all = AdFilter::getFilters();
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end(), [](const AdFilter& x, const AdFilter& y) {
        return x.filter < y.filter;
    }));
    auto edited = std::find_if(all.begin(), all.end(), [&](const AdFilter& f) { return f.adFilterID == a.adFilterID; });
    ASSERT_NE(edited, all.end());
    EXPECT_EQ(edited->filter, "*zzz-first-edited*");
    EXPECT_FALSE(edited->enabled);
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [&](const AdFilter& f) { return f.adFilterID == b.adFilterID; }),
              0);

    auto enabled = patterns(AdFilter::getEnabledFilters());
    EXPECT_EQ(std::count(enabled.begin(), enabled.end(), "*zzz-first-edited*"), 0);
    EXPECT_EQ(std::count(enabled.begin(), enabled.end(), "*zzz-second*"), 0);
    for (const auto& f : AdFilter::getEnabledFilters()) EXPECT_EQ(f.adFilterID, 0);

    // The same pattern twice is read once.
    AdFilter twice("*zzz-twice*"), again("*zzz-twice*");
    ASSERT_TRUE(twice.addFilter() && again.addFilter());
    enabled = patterns(AdFilter::getEnabledFilters());
    EXPECT_EQ(std::count(enabled.begin(), enabled.end(), "*zzz-twice*"), 1);
}

TEST_F(AdFilterTest, ResetRestoresTheDefaultListAndIdsKeepGrowing) {
    AdFilter mine("*mine*");
    ASSERT_TRUE(mine.addFilter());
    auto before = AdFilter::getFilters();
    for (auto& f : before) f.deleteFilter();
    EXPECT_TRUE(AdFilter::getEnabledFilters().empty()) << "an emptied list stays empty";

    ASSERT_TRUE(AdFilter::resetFilters());
    EXPECT_EQ(patterns(AdFilter::getEnabledFilters()), defaultList());
    EXPECT_GT(queryInt("SELECT MIN(id) FROM filter"), mine.adFilterID);
}

// Every piece of the list is a row, so a trailing newline gives an empty pattern, which blocks nothing that has an
// address. A missing list gives no rows and no failure.
TEST_F(AdFilterTest, DefaultListIsSplitAtEveryNewline) {
    ASSERT_TRUE(DataBase::openDB());  // from the installed schema, before the resources move
    test::TempDir resources;
    test::writeFile(resources.path() / AdFilter::kDefaultListResource, "*ads*\n\n*track*\n");
    std::string previous = std::getenv("QUIVEN_RESOURCES") ? std::getenv("QUIVEN_RESOURCES") : "";
    setenv("QUIVEN_RESOURCES", resources.path().c_str(), 1);
    bool usesEnv = Paths::resourceDirectory() == resources.path();
    EXPECT_TRUE(usesEnv) << "resources beside the test program hide QUIVEN_RESOURCES";
    if (usesEnv) {
        auto rows = patterns(AdFilter::getFilters());
        EXPECT_EQ(rows, (std::vector<std::string>{"", "", "*ads*", "*track*"}));
        FilteredCache::updateFilters();
        EXPECT_FALSE(FilteredCache::shouldFilterURL("http://a.test/"));
        EXPECT_TRUE(FilteredCache::shouldFilterURL("http://a.test/ads"));

        std::filesystem::remove(resources.path() / AdFilter::kDefaultListResource);
        EXPECT_TRUE(AdFilter::resetFilters());
        EXPECT_TRUE(AdFilter::getFilters().empty());
    }
    if (previous.empty())
        unsetenv("QUIVEN_RESOURCES");
    else
        setenv("QUIVEN_RESOURCES", previous.c_str(), 1);
}

TEST_F(AdFilterTest, TypedAddressDecision) {
    for (auto& f : AdFilter::getFilters()) f.deleteFilter();
    for (const char* p : {"*/promo-slot/*", "http://exact.test/", "*.gif"}) {
        AdFilter f(p);
        ASSERT_TRUE(f.addFilter());
    }
    // Not in force until the rules are refreshed.
    EXPECT_FALSE(FilteredCache::shouldFilterURL("http://a.test/promo-slot/1"));
    FilteredCache::updateFilters();
    struct Case {
        const char* address;
        bool blocked;
    } cases[] = {
        {"http://a.test/promo-slot/1", true},
        {"http://a.test/promo-slot/ajax/ads/impression", false},
        {"http://exact.test/", true},
        {"http://exact.test/x", false},
        {"http://a.test/x.gif?y", false},
        {"http://a.test/x.gif", true},
        {"http://a.test/PROMO-SLOT/1", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(FilteredCache::shouldFilterURL(c.address), c.blocked) << c.address;

    // The switch is read at every decision.
    UserDefaults::standardUserDefaults().setBool("enableAdBlock", false);
    EXPECT_FALSE(FilteredCache::shouldFilterURL("http://a.test/promo-slot/1"));
}

// The switches reach the rules on updateFilters and resetCache; the substitute addresses are part of them.
TEST_F(AdFilterTest, ResetCacheTakesTheSwitches) {
    FilteredCache::updateFilters();
    EXPECT_TRUE(FilteredCache::rules().adBlockEnabled);
    EXPECT_TRUE(FilteredCache::rules().displayImages);
    size_t count = FilteredCache::rules().adFilters.size();

    auto& defaults = UserDefaults::standardUserDefaults();
    defaults.setBool("enableAdBlock", false);
    defaults.setBool("displayImage", false);
    FilteredCache::resetCache();
    FilterSnapshot rules = FilteredCache::rules();
    EXPECT_FALSE(rules.adBlockEnabled);
    EXPECT_FALSE(rules.displayImages);
    EXPECT_EQ(rules.adFilters.size(), count);
    ASSERT_EQ(rules.replacements.size(), 1u);
    EXPECT_EQ(rules.replacements[0].url, FilteredCache::kReadabilityStyleSheetURL);

    RequestDecision d = FilteredCache::cachedResponseForRequest({"http://a.test/photo.jpg", "GET", "", false});
    EXPECT_EQ(d.kind, RequestDecision::Kind::Replace);
    EXPECT_EQ(d.substituteURL, substituteURL(kBlankImageSubstitute));
    d = FilteredCache::cachedResponseForRequest({FilteredCache::kReadabilityStyleSheetURL, "GET", "", false});
    EXPECT_EQ(d.substituteURL, substituteURL(FilteredCache::kReadabilitySubstitute));
}

TEST_F(AdFilterTest, ResetDatabasesRemovesThePagesDatabases) {
    auto databases = Paths::library() / "WebKit" / "Databases";
    test::writeFile(databases / "site" / "db.sqlite", "x");
    FilteredCache::resetDatabases();
    EXPECT_FALSE(std::filesystem::exists(databases));
    FilteredCache::resetDatabases();  // nothing there: no failure
}

TEST_F(AdFilterTest, CachedRequestArrivesOnTheMainThread) {
    std::vector<bool> onMain;
    auto token = NotificationCenter::defaultCenter().addObserver(
        this, FilteredCache::kCachedRequestNotification, [&](const Notification&) {
            onMain.push_back(MainQueue::isMainThread());
        });
    std::thread loader([] { FilteredCache::sendNotification(); });
    loader.join();
    FilteredCache::sendNotification();
    EXPECT_TRUE(MainQueue::runUntil([&] { return onMain.size() == 2; }, 5));
    EXPECT_EQ(onMain, (std::vector<bool>{true, true}));
    NotificationCenter::defaultCenter().removeObserver(token);
}

}  // namespace

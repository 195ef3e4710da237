#include "store/History.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <thread>

#include "StoreTest.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "store/HistoryClear.h"

using namespace quiven;
using testing::ElementsAre;

namespace {

constexpr std::time_t kJan5Noon = 1767614400;  // 2026-01-05 12:00 UTC
constexpr std::time_t kDay = 24 * 60 * 60;

class HistoryTest : public test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        History::setClock([this] { return now_.load(); });
    }
    void TearDown() override {
        History::setClock(nullptr);
        StoreTest::TearDown();
    }

    History visit(const std::string& url, const std::string& name = "") {
        History h;
        h.setUrl(url);
        h.setName(name);
        h.addHistory();
        return h;
    }
    std::int64_t rows() {
        History::lastURL();  // the table exists from the first history operation on
        return queryInt("SELECT COUNT(*) FROM " + History::historyTableName());
    }
    static std::vector<std::string> urls(const std::vector<History>& entries) {
        std::vector<std::string> out;
        for (const auto& e : entries) out.push_back(e.url());
        return out;
    }

    // What the suggestions stand for: the newest distinct entries whose address or name is like the text.
    static std::vector<std::string> plainSuggestions(const std::string& text) {
        DataBase::Session db;
        Statement st(db.handle(), "SELECT url FROM " + History::historyTableName() +
                                      " WHERE url LIKE ?1 OR name LIKE ?1 GROUP BY name, url, favicon_id "
                                      "ORDER BY MAX(id) DESC LIMIT 15");
        st.bindText(1, "%" + text + "%");
        std::vector<std::string> out;
        while (st.stepRow()) out.push_back(st.text(0).value_or(""));
        return out;
    }

    // Rows written straight into the table in one transaction, {name, address} for each index: many, quickly.
    static void insertRows(int count, const std::function<std::pair<std::string, std::string>(int)>& row) {
        DataBase::Session db;
        History::lastURL();  // creates the table
        Statement st(db.handle(),
                     "INSERT INTO " + History::historyTableName() + "(name, url, created) VALUES(?, ?, 'x')");
        ASSERT_TRUE(db.exec("BEGIN"));
        for (int i = 0; i < count; ++i) {
            const auto [name, url] = row(i);
            st.bindText(1, name).bindText(2, url);
            ASSERT_TRUE(st.stepDone()) << st.errorMessage();
            st.reset();
        }
        ASSERT_TRUE(db.exec("COMMIT"));
    }

    // Runs the index builds the browser starts after its first page, until none is under way.
    static void buildsAfterTheFirstPage() {
        bool idle = false;
        History::startSearchIndexBuilds([&] { idle = true; });
        ASSERT_TRUE(MainQueue::runUntil([&] { return idle; }, 60));
    }

    std::atomic<std::time_t> now_{kJan5Noon};
};

TEST_F(HistoryTest, DayTextIsMonthDayCommaYear) {
    EXPECT_EQ(History::dayText(kJan5Noon), "January 5, 2026");
    EXPECT_EQ(History::dayText(kJan5Noon + 300 * kDay), "November 1, 2026");
}

TEST_F(HistoryTest, VisitsAreRecordedWithTheirDayAndEmptyInputHandled) {
    History page = visit("http://127.0.0.1/a", "Page A");
    EXPECT_GT(page.historyID(), 0);
    EXPECT_EQ(page.created(), "January 5, 2026");

    History untitled = visit("http://127.0.0.1/b");
    EXPECT_EQ(untitled.name(), "http://127.0.0.1/b");

    History nothing = visit("", "no address");
    EXPECT_EQ(nothing.historyID(), 0);

    EXPECT_EQ(rows(), 2);
    EXPECT_EQ(History::lastURL(), std::optional<std::string>("http://127.0.0.1/b"));
    auto day = History::getHistoryForDate("January 5, 2026");
    ASSERT_EQ(day.size(), 2u);
    EXPECT_EQ(day[0].name(), "http://127.0.0.1/b");
    EXPECT_EQ(day[1].name(), "Page A");
    EXPECT_FALSE(day[1].favicon().has_value());
}

TEST_F(HistoryTest, AnEmptyHistoryHasNoDaysAndNoLastAddress) {
    EXPECT_TRUE(History::getDateArray().empty());
    EXPECT_FALSE(History::lastURL().has_value());
    EXPECT_TRUE(History::getHistoryForToken("a").empty());
}

TEST_F(HistoryTest, PrivateModeWithHistoryDisabledRecordsNothing) {
    struct Case {
        double privateMode;
        double disableHistory;
        bool recorded;
    };
    const Case cases[] = {{0, 0, true}, {1, 0, true}, {0, 1, true}, {1, 1, false}, {1.7, 2.2, false}, {0.5, 1, true}};
    auto& defaults = UserDefaults::standardUserDefaults();
    for (const Case& c : cases) {
        defaults.setDouble("privateMode", c.privateMode);
        defaults.setDouble("PM_DisableHistory", c.disableHistory);
        std::int64_t before = rows();
        History h = visit("http://127.0.0.1/private", "p");
        EXPECT_EQ(rows() - before, c.recorded ? 1 : 0) << c.privateMode << "/" << c.disableHistory;
        EXPECT_EQ(h.historyID() > 0, c.recorded);
    }
}

TEST_F(HistoryTest, SuggestionsMatchNameOrAddressNewestFirstAtMostFifteen) {
    for (int i = 0; i < 20; ++i) visit("http://127.0.0.1/page" + std::to_string(i), "Title " + std::to_string(i));
    visit("http://127.0.0.1/other", "Recipes for Quince");
    visit("http://127.0.0.1/page3", "Title 3");  // a repeat visit moves the entry to the front, once

    auto byAddress = History::getHistoryForToken("page");
    ASSERT_EQ(byAddress.size(), 15u);
    EXPECT_EQ(byAddress[0].url(), "http://127.0.0.1/page3");
    EXPECT_EQ(byAddress[1].url(), "http://127.0.0.1/page19");
    EXPECT_EQ(byAddress[14].url(), "http://127.0.0.1/page6");

    // By title, ASCII case ignored.
    EXPECT_THAT(urls(History::getHistoryForToken("QUINCE")), ElementsAre("http://127.0.0.1/other"));
    EXPECT_TRUE(History::getHistoryForToken("absent").empty());
    // The typed text is a LIKE pattern: "_" and "%" match more than themselves.
    EXPECT_THAT(urls(History::getHistoryForToken("page1_")),
                ElementsAre("http://127.0.0.1/page19", "http://127.0.0.1/page18", "http://127.0.0.1/page17",
                            "http://127.0.0.1/page16", "http://127.0.0.1/page15", "http://127.0.0.1/page14",
                            "http://127.0.0.1/page13", "http://127.0.0.1/page12", "http://127.0.0.1/page11",
                            "http://127.0.0.1/page10"));
    EXPECT_EQ(History::getHistoryForToken("Title%9").size(), 2u);
}

// Suggestions go through a trigram index; whatever the input, they must be what a plain scan of the table gives.
TEST_F(HistoryTest, IndexedSuggestionsAgreeWithAPlainScanAfterEveryKindOfChange) {
    const char* const names[] = {
        "Über Café", "Quotes \"and\" 'apostrophes'", "100% pure_data", "GitHub — code", "", "x", "Recipes", "ab"};
    const char* const hosts[] = {"127.0.0.1", "127.0.0.1:8080", "localhost.test", "xn--caf-dma.test"};
    for (int i = 0; i < 400; ++i) {
        if (i % 100 == 0) now_ = now_ + kDay;
        visit(std::string("http://") + hosts[i % 4] + "/p" + std::to_string(i % 37) + "?q=" + std::to_string(i % 5),
              names[i % 8]);
    }
    auto reference = [](const std::string& text) { return plainSuggestions(text); };
    const std::string inputs[] = {"h",       "H",       "x",       "z",          "Z",    "ab",    "AB",
                                  "é",       "É",       "ü",       "Über",       "über", "café",  "CAFÉ",
                                  "\"and\"", "\"",      "'",       "100%",       "%",    "_",     "pure_d",
                                  "p3",      "p36?q=4", "8080/p1", "github — c", "—",    "zzqxj", "127.0.0.1/p2",
                                  "?q=",     "http://", "ecipe",   "\xff\xfe"};
    auto checkAll = [&](const char* stage) {
        for (const std::string& in : inputs)
            EXPECT_EQ(urls(History::getHistoryForToken(in)), reference(in)) << stage << ": " << in;
    };
    checkAll("after recording");
    History::removeDate(History::dayText(kJan5Noon + kDay));
    History::getHistoryForToken("Recipes")[0].remove();
    checkAll("after deleting");
    UserDefaults::standardUserDefaults().setInteger(History::maxHistoryKey(), 1);
    History::removeLimit();
    checkAll("after trimming");
    History::clearHistory();
    visit("http://127.0.0.1/fresh", "Fresh start");
    checkAll("after clearing");
    EXPECT_THAT(urls(History::getHistoryForToken("fresh")), ElementsAre("http://127.0.0.1/fresh"));
}

// Such a table can be long: it is searched without an index until the first page is there, then indexed.
TEST_F(HistoryTest, ATableFromBeforeTheIndexIsIndexedAfterTheFirstPage) {
    {
        DataBase::Session db;
        ASSERT_TRUE(
            db.exec("CREATE TABLE history1 (id INTEGER PRIMARY KEY, name VARCHAR, url VARCHAR, created date, "
                    "favicon_id INTEGER);"
                    "INSERT INTO history1(name, url, created) VALUES ('Old page', 'http://127.0.0.1/old', 'x'),"
                    "(NULL, 'http://127.0.0.1/untitled', 'x')"));
    }
    DataBase::finalizeStatements();
    for (const bool built : {false, true}) {
        SCOPED_TRACE(built ? "built" : "before the first page");
        if (built) buildsAfterTheFirstPage();
        EXPECT_THAT(urls(History::getHistoryForToken("old page")), ElementsAre("http://127.0.0.1/old"));
        EXPECT_THAT(urls(History::getHistoryForToken("untitled")), ElementsAre("http://127.0.0.1/untitled"));
        EXPECT_THAT(urls(History::getHistoryForToken("ol")), ElementsAre("http://127.0.0.1/old"));
        EXPECT_EQ(queryInt("SELECT COUNT(*) FROM sqlite_master WHERE name = 'historySearch1'"), built ? 1 : 0);
    }
}

// Inputs that few rows hold, lying among the oldest of many rows whose common letters would make a walk through the
// table find nothing to stop it: they must still list exactly what a plain scan lists.
TEST_F(HistoryTest, RareInputsAmongManyCommonRowsAgreeWithAPlainScan) {
    {
        DataBase::Session db;
        History::lastURL();  // creates the table
        Statement st(db.handle(), "INSERT INTO " + History::historyTableName() + "(name, url, created) VALUES(?, ?, 'x')");
        auto row = [&](const std::string& name, const std::string& url) {
            st.bindText(1, name).bindText(2, url);
            ASSERT_TRUE(st.stepDone()) << st.errorMessage();
            st.reset();
        };
        ASSERT_TRUE(db.exec("BEGIN"));
        row("Jukebox night", "http://127.0.0.1/jukebox");
        row("Ærøskøbing ferry", "http://127.0.0.1/ferry");
        row("ærø harbour", "http://127.0.0.1/harbour");
        row("abcdefghi", "http://127.0.0.1/alphabet");
        for (int i = 0; i < 20; ++i) row("Quokka " + std::to_string(i), "http://127.0.0.1/quokka/" + std::to_string(i));
        for (int i = 0; i < 3000; ++i) {
            // Five zephyr entries, the first visited twice: it is listed once, where its newest visit puts it.
            if (i % 500 == 0 && i < 2500) row("Zephyr wind", "http://127.0.0.1/zephyr/" + std::to_string(i / 500));
            if (i == 2800) row("Zephyr wind", "http://127.0.0.1/zephyr/0");
            // Rows that hold every third trigram of "abcdefghi" but not the text itself.
            if (i >= 2700 && i < 2900) row("abc def ghi " + std::to_string(i), "http://127.0.0.1/spread");
            row("Page about news " + std::to_string(i), "http://127.0.0.1/news/" + std::to_string(i % 700));
        }
        ASSERT_TRUE(db.exec("COMMIT"));
    }
    const struct {
        std::string text;
        std::size_t found;
    } cases[] = {
        {"j", 1},         {"J", 1},          {"ju", 1},       {"UK", 1},        {"jukebox", 1},      {"qj", 0},
        {"jz", 0},        {"!", 0},          {"z", 5},        {"Ze", 5},        {"zephyr", 5},       {"ZEPHYR W", 5},
        {"quo", 15},      {"kk", 15},        {"Æ", 1},        {"æ", 1},         {"ø", 2},            {"ærø", 1},
        {"j%x", 1},       {"%j", 1},         {"j_k", 1},      {"z_p%/3", 1},    {"abcdefghi", 1},    {"def ghi", 15},
        {"e", 15},        {"ne", 15},        {"news 29", 15}, {"news/699", 4},  {"about newz", 0},   {"", 15},
    };
    for (const auto& c : cases) {
        const auto found = urls(History::getHistoryForToken(c.text));
        EXPECT_EQ(found, plainSuggestions(c.text)) << c.text;
        EXPECT_EQ(found.size(), c.found) << c.text;
    }
}

// Short inputs common in the index whose rows are old, under thousands of newer rows without them: the lookup reads
// the newest rows, then the older ones from the vocabulary (or, for a run in very many entries, the rest of the
// table); the list is still exactly the plain scan's, repeats collapsed where their newest visit puts them.
TEST_F(HistoryTest, CommonShortInputsWhoseRowsAreOldAgreeWithAPlainScan) {
    {
        DataBase::Session db;
        History::lastURL();  // creates the table
        Statement st(db.handle(), "INSERT INTO " + History::historyTableName() + "(name, url, created) VALUES(?, ?, 'x')");
        auto row = [&](const std::string& name, const std::string& url) {
            st.bindText(1, name).bindText(2, url);
            ASSERT_TRUE(st.stepDone()) << st.errorMessage();
            st.reset();
        };
        ASSERT_TRUE(db.exec("BEGIN"));
        std::string manyQ;  // 26 trigrams that start with "q" a row
        for (char c = 'a'; c <= 'z'; ++c) manyQ += std::string("q") + c + " ";
        for (int i = 0; i < 1300; ++i) row(manyQ + std::to_string(i), "http://127.0.0.1/many/" + std::to_string(i % 20));
        for (int i = 0; i < 3000; ++i) row("Jamboree " + std::to_string(i % 40), "http://127.0.0.1/jam/" + std::to_string(i % 40));
        for (int i = 0; i < 5000; ++i) {
            if (i == 100) row("Jamboree late", "http://127.0.0.1/jam/late");
            if (i == 900) row("Jamboree 39", "http://127.0.0.1/jam/39");  // a repeat of an old entry
            if (i == 4990) row("qa late", "http://127.0.0.1/many/late");
            row("Page about news " + std::to_string(i), "http://127.0.0.1/news/" + std::to_string(i % 700));
        }
        ASSERT_TRUE(db.exec("COMMIT"));
    }
    for (const char* text : {"j", "J", "ja", "jamboree", "q", "qa", "Q"}) {
        const auto found = urls(History::getHistoryForToken(text));
        EXPECT_EQ(found, plainSuggestions(text)) << text;
        EXPECT_EQ(found.size(), 15u) << text;
    }
}

// Inputs of the addresses' own form, whose every trigram many rows hold but which few rows hold whole, and a run whose
// rarest trigrams meet in more rows than the run itself (so that its other trigrams must narrow the rest): the list
// is still exactly the plain scan's.
TEST_F(HistoryTest, InputsRarerThanEachOfTheirTrigramsAgreeWithAPlainScan) {
    insertRows(8000, [](int i) {
        std::string section = i % 2 ? "search" : "category";
        int page = i * 7919 % 100000, id = i * 104729 % 1000003;
        if (i == 20) {
            section = "search";
            page = 99999;
        }
        if (i == 30) id = 99999;
        if (i == 40) page = 12345;
        std::string name = "Page " + std::to_string(i);
        if (i % 5 == 0) name = "habitat abel " + std::to_string(i);  // a fifth of the rows
        if (i % 7 == 1) name = "alpha beta " + std::to_string(i);    // a seventh, holding most of "alphabeta"
        if (i == 3) name = "alphabeta one";
        if (i == 11) name = "Alphabeta two";
        return std::pair(name, "http://127.0.0.1/" + section + "/" + std::to_string(page) + "?ref=home&id=" +
                                   std::to_string(id));
    });
    const struct {
        std::string text;
        std::size_t found;
    } cases[] = {
        {"search/99999?ref", 1},  {"ref=home&id=99999", 1}, {"category/12345?ref=home", 1}, {"?ref=home&id=4242", 1},
        {"y/4?ref", 0},           {"h/99", 15},             {"alphabeta", 2},                {"ALPHABETA T", 1},
        {"alpha beta 7", 15},     {"abel 7990", 1},         {"home&id=4242%ref", 0},         {"category/_2345?", 1},
    };
    for (const auto& c : cases) {
        const auto found = urls(History::getHistoryForToken(c.text));
        EXPECT_EQ(found, plainSuggestions(c.text)) << c.text;
        EXPECT_EQ(found.size(), c.found) << c.text;
    }
}

// A lookup reuses what earlier keystrokes learnt of a run's trigrams while the table keeps its range of ids: a title
// changed in place, a row deleted from the middle or a visit added must still give the plain scan's list at every
// keystroke, also for a trigram that no row held before.
TEST_F(HistoryTest, AnAddressTypedKeyByKeyAgreesWithAPlainScanWhileTheTableChanges) {
    insertRows(6000, [](int i) {
        const std::string page = std::to_string(i * 7919 % 100000), id = std::to_string(i * 104729 % 1000003);
        const std::string section = i % 2 ? "search/" : "category/";
        return std::pair("Page " + std::to_string(i), "http://127.0.0.1/" + section + page + "?ref=home&id=" + id);
    });
    const std::string typed[] = {"category/12345?ref=home", "Zq9&id="};
    auto typeAll = [&](const char* stage, std::size_t expected) {
        for (const std::string& text : typed) {
            for (std::size_t n = 1; n <= text.size(); ++n)
                EXPECT_EQ(urls(History::getHistoryForToken(text.substr(0, n))), plainSuggestions(text.substr(0, n)))
                    << stage << ": " << text.substr(0, n);
            EXPECT_EQ(History::getHistoryForToken(text).size(), expected) << stage << ": " << text;
        }
    };
    typeAll("at first", 0);
    const std::string table = History::historyTableName();
    {
        DataBase::Session db;
        const std::string retitle = "UPDATE " + table + " SET name = 'CATEGORY/12345?Ref=Home Zq9&id=' WHERE id = 3000";
        ASSERT_TRUE(db.exec(retitle.c_str()));
    }
    typeAll("after a title changed", 1);
    ASSERT_TRUE(History::removeId(3000));
    typeAll("after its row went", 0);
    visit("http://127.0.0.1/category/12345?ref=home&id=1", "zq9&ID=");
    typeAll("after a visit", 1);
}

// Thousands of old rows hold the run and the newest hold only its last trigram: the rows are looked for a window of
// ids at a time, newest first, the windows widening through the rows without it and narrowing where every row has
// it. The list is still exactly the plain scan's.
TEST_F(HistoryTest, ARunThatThousandsOfOldRowsHoldAgreesWithAPlainScan) {
    insertRows(12000, [](int i) {
        const std::string section = i < 8000 ? (i % 3 ? "category/12" : "category/34") : "search/12";
        return std::pair("Page " + std::to_string(i),
                         "http://127.0.0.1/" + section + "?ref=home&id=" + std::to_string(i));
    });
    for (const std::string text : {"category/12", "Category/12?ref", "category/34?", "gory/12?ref=home&id=1"}) {
        const auto found = urls(History::getHistoryForToken(text));
        EXPECT_EQ(found, plainSuggestions(text)) << text;
        EXPECT_EQ(found.size(), 15u) << text;
    }
}

// A suggestion lookup reads on a connection of its own: while one is under way, the store's other calls neither
// wait for it nor change what it reads.
TEST_F(HistoryTest, StoreCallsGoOnWhileASuggestionReadIsUnderWay) {
    visit("http://127.0.0.1/before", "Before");
    std::promise<void> reading, written;
    std::thread lookup([&] {
        DataBase::ReadSession reader;
        ASSERT_TRUE(reader);
        Statement st(reader.handle(), "SELECT url FROM " + History::historyTableName() + " ORDER BY id");
        ASSERT_TRUE(st.stepRow());  // the read is open: its snapshot is taken
        reading.set_value();
        written.get_future().wait();
        EXPECT_EQ(st.text(0), "http://127.0.0.1/before");
        EXPECT_FALSE(st.stepRow()) << "a row recorded after the read began";
    });
    reading.get_future().wait();
    History during = visit("http://127.0.0.1/during", "During");
    EXPECT_GT(during.historyID(), 0);
    EXPECT_EQ(History::lastURL(), std::optional<std::string>("http://127.0.0.1/during"));
    written.set_value();
    lookup.join();
    EXPECT_THAT(urls(History::getHistoryForToken("during")), ElementsAre("http://127.0.0.1/during"));
}

TEST_F(HistoryTest, DaysAreListedNewestFirstAndDeletedWhole) {
    const std::string day1 = History::dayText(kJan5Noon), day2 = History::dayText(kJan5Noon + kDay),
                      day3 = History::dayText(kJan5Noon + 2 * kDay);
    visit("http://127.0.0.1/a", "A");
    visit("http://127.0.0.1/b", "B");
    now_ = kJan5Noon + kDay;
    visit("http://127.0.0.1/a", "A");
    visit("http://127.0.0.1/c", "C");
    visit("http://127.0.0.1/a", "A");
    now_ = kJan5Noon + 2 * kDay;
    visit("http://127.0.0.1/d", "D");

    EXPECT_THAT(History::getDateArray(), ElementsAre(day3, day2, day1));
    EXPECT_THAT(urls(History::getHistoryForDate(day2)), ElementsAre("http://127.0.0.1/a", "http://127.0.0.1/c"));

    // Removing an entry removes every visit of its address on that day only.
    History::getHistoryForDate(day2)[0].remove();
    EXPECT_THAT(urls(History::getHistoryForDate(day2)), ElementsAre("http://127.0.0.1/c"));
    EXPECT_THAT(urls(History::getHistoryForDate(day1)), ElementsAre("http://127.0.0.1/b", "http://127.0.0.1/a"));

    EXPECT_TRUE(History::removeDate(day1));
    EXPECT_THAT(History::getDateArray(), ElementsAre(day3, day2));
    EXPECT_EQ(rows(), 2);
}

TEST_F(HistoryTest, TrimmingKeepsTheConfiguredNumberOfNewestDayAddressPairs) {
    struct Case {
        int maxHistory;
        int pairs;
        int expectedPairs;
        bool oldVisitKept;
    };
    // Index 1 keeps 50 pairs: the 51st newest pair is found and everything older than its newest visit goes,
    // older visits of newer pairs included. 0 and 8 (out of range) keep everything.
    const Case cases[] = {
        {0, 60, 60, true}, {8, 60, 60, true}, {1, 50, 50, true}, {1, 51, 51, false}, {1, 60, 51, false}};
    for (const Case& c : cases) {
        History::clearHistory();
        UserDefaults::standardUserDefaults().setInteger(History::maxHistoryKey(), c.maxHistory);
        visit("http://127.0.0.1/revisited", "old visit");
        for (int i = 0; i < c.pairs - 1; ++i) visit("http://127.0.0.1/p" + std::to_string(i));
        visit("http://127.0.0.1/revisited", "new visit");
        History::removeLimit();
        SCOPED_TRACE(testing::Message() << c.maxHistory << " " << c.pairs);
        EXPECT_EQ(
            queryInt("SELECT COUNT(*) FROM (SELECT DISTINCT created, url FROM " + History::historyTableName() + ")"),
            c.expectedPairs);
        auto revisited = queryTexts("SELECT name FROM " + History::historyTableName() +
                                    " WHERE url = 'http://127.0.0.1/revisited' ORDER BY id");
        if (c.oldVisitKept) {
            EXPECT_THAT(revisited, ElementsAre("old visit", "new visit"));
        } else {
            EXPECT_THAT(revisited, ElementsAre("new visit"));
        }
    }
}

TEST_F(HistoryTest, SizeChoicesAndTheirTexts) {
    const std::map<int, std::pair<int, std::string>> table = {
        {0, {0, "Unlimited"}}, {1, {50, "50"}},   {2, {100, "100"}}, {3, {150, "150"}},     {4, {200, "200"}},
        {5, {250, "250"}},     {6, {300, "300"}}, {7, {500, "500"}}, {8, {0, "Unlimited"}}, {-1, {0, "Unlimited"}}};
    for (const auto& [index, expected] : table) {
        EXPECT_EQ(History::MaxHistoryIntValue(index), expected.first) << index;
        EXPECT_EQ(History::MaxHistoryString(index), expected.second) << index;
    }
    EXPECT_EQ(History::maxHistoryKey(), "MaxHistory");
}

TEST_F(HistoryTest, ClearingMovesToTheNextNumberedTableWithItsIndexes) {
    visit("http://127.0.0.1/a", "A");
    ASSERT_EQ(History::historyTableName(), "history1");
    {
        Dictionary icon{{"data", Value(Data{1, 2, 3})}, {"favIconUrl", Value("http://127.0.0.1/favicon.ico")}};
        History(1).updateFavIcon(icon);
    }
    ASSERT_EQ(queryInt("SELECT COUNT(*) FROM favicon"), 1);

    EXPECT_TRUE(History::clearHistory());
    EXPECT_TRUE(History::ClearHistoryHelper(true));
    EXPECT_EQ(History::historyTableName(), "history3");
    EXPECT_TRUE(History::getDateArray().empty()) << "empty at once";
    EXPECT_TRUE(clearHistoryAndWait());
    EXPECT_EQ(History::historyTableName(), "history4");
    EXPECT_EQ(UserDefaults::standardUserDefaults().integerForKey("historyTable"), 4);
    EXPECT_THAT(queryTexts("SELECT name FROM sqlite_master WHERE name GLOB 'history[0-9]*' ORDER BY name"),
                ElementsAre("history4"));
    EXPECT_THAT(queryTexts("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'history4' "
                           "ORDER BY name"),
                ElementsAre("nameIndexhistory4", "urlIndexhistory4"));
    // Icons of the visited sites go with the history.
    EXPECT_EQ(queryInt("SELECT COUNT(*) FROM favicon"), 0);
    EXPECT_TRUE(History::getDateArray().empty());

    visit("http://127.0.0.1/after", "After");
    EXPECT_EQ(queryInt("SELECT COUNT(*) FROM history4"), 1);
}

// Clear History on a long history: the lists are empty at once, and the window goes on while the visits are taken off
// the disk (its store calls run between the clear's steps, some of the visits gone, some left), what it records
// meanwhile kept. Once the store says the history is cleared, neither the file nor its log holds any of its visits
// (also those the log held when the clear began) or icons. So too when the program ends between two steps: the next
// start takes the rest away. Cleared in one go on the window's thread, the window stood still for 4 s at a million
// visits, and the log kept thousands of the visits' texts after a checkpoint.
TEST_F(HistoryTest, ClearedHistoryLeavesTheDiskWhileTheWindowGoesOn) {
    constexpr int kVisits = 20000;
    const std::string iconBytes = "icon of a cleared visit";
    for (const bool restarted : {false, true}) {
        SCOPED_TRACE(restarted ? "the program ended between two steps" : "");
        DataBase::finalizeStatements();
        for (const auto& entry : std::filesystem::directory_iterator(DataBase::getDBPath().parent_path()))
            if (entry.path().filename().string().starts_with(DataBase::kFileName)) std::filesystem::remove(entry.path());
        insertRows(kVisits, [](int i) {
            return std::pair("Cleared visit " + std::to_string(i), "http://127.0.0.1/cleared/" + std::to_string(i));
        });
        const std::string cleared = History::historyTableName();
        {
            DataBase::Session db;
            Statement icon(db.handle(), "INSERT INTO favicon (base_url, data) VALUES (?, ?)");
            for (int i = 0; i < 50; ++i) {
                icon.bindText(1, "http://127.0.0.1/cleared/icon" + std::to_string(i));
                icon.bindBlob(2, Data(iconBytes.begin(), iconBytes.end()));
                ASSERT_TRUE(icon.stepDone());
                icon.reset();
            }
            ASSERT_TRUE(db.exec(("UPDATE " + cleared + " SET favicon_id = id % 50 + 1").c_str()));
        }
        // The last visits before the clear, in the log only.
        for (int i = 0; i < 20; ++i) visit("http://127.0.0.1/cleared/recent" + std::to_string(i), "Cleared visit");

        // What the window sees, kept beyond the test by whatever is still queued for its loop.
        struct Window {
            std::optional<bool> cleared;
            std::vector<std::int64_t> leftAtVisits;  // the cleared visits left at each visit made meanwhile
            int made = 0;
            bool ended = false;
        };
        auto window = std::make_shared<Window>();
        ASSERT_TRUE(History::clearHistory([window](bool ok) { window->cleared = ok; }));
        EXPECT_TRUE(History::getDateArray().empty()) << "empty at once";
        if (restarted) {
            History::stopSearchIndexBuilds();
            DataBase::finalizeStatements();
            History::lastURL();  // the next start
        }
        // The window: a visit at each turn of its loop.
        std::shared_ptr<std::function<void()>> browse = std::make_shared<std::function<void()>>();
        *browse = [this, window, cleared, weak = std::weak_ptr(browse)] {
            if ((window->ended = window->ended || window->cleared.has_value())) return;
            visit("http://127.0.0.1/meanwhile/" + std::to_string(window->made++), "meanwhile");
            DataBase::Session db;  // the table may go between two store calls
            Statement exists(db.handle(), "SELECT 1 FROM sqlite_master WHERE name = ?1");
            exists.bindText(1, cleared);
            window->leftAtVisits.push_back(exists.stepRow() ? queryInt("SELECT COUNT(*) FROM " + cleared) : 0);
            if (auto next = weak.lock()) MainQueue::post(*next);
        };
        MainQueue::post(*browse);
        const bool ended = MainQueue::runUntil([window] { return window->ended; }, 120);
        window->ended = true;
        ASSERT_TRUE(ended) << "a clear that never ends";

        EXPECT_TRUE(*window->cleared);
        EXPECT_TRUE(std::any_of(window->leftAtVisits.begin(), window->leftAtVisits.end(),
                                [](std::int64_t left) { return left > 0 && left < kVisits; }))
            << "the window's store calls ran between the clear's steps";
        EXPECT_EQ(queryInt("SELECT COUNT(*) FROM " + History::historyTableName() + " WHERE url LIKE '%/meanwhile/%'"),
                  window->made);
        EXPECT_EQ(queryInt("SELECT COUNT(*) FROM favicon"), 0);
        for (const auto& file : {DataBase::getDBPath(), std::filesystem::path(DataBase::getDBPath()) += "-wal"}) {
            const std::string bytes = test::fileBytes(file);
            for (const std::string& text : {std::string("Cleared visit"), std::string("/cleared/"), iconBytes})
                EXPECT_EQ(bytes.find(text), std::string::npos) << file.filename() << " holds " << text;
        }
    }
}

// The program's end in the middle of a clear leaves none of the cleared visits in the log (the rest of the clear is
// made at the next start): the end folds the log into the file and takes it away, also after a search of the history,
// whose reading connection, closed last, kept the log as it was.
TEST_F(HistoryTest, AClearTheProgramsEndCutsShortLeavesNothingInTheLog) {
    for (int i = 0; i < 50; ++i) visit("http://127.0.0.1/cleared/" + std::to_string(i), "Cleared visit");
    ASSERT_EQ(urls(History::getHistoryForToken("cleared/7")).size(), 1u);
    ASSERT_TRUE(History::clearHistory());
    History::stopSearchIndexBuilds();
    DataBase::finalizeStatements();
    const std::filesystem::path log = std::filesystem::path(DataBase::getDBPath()) += "-wal";
    EXPECT_EQ(test::fileBytes(log).find("/cleared/"), std::string::npos);
}

// A clear's steps make each index of the cleared table a table of its own tree, then empty it. Another connection to the
// file (here the store's reading one), which read the schema before, learns of it: a read through the index finds none,
// and SQLite's check of the file finds nothing wrong once part of the entries went. The schema's rows were edited
// without a new schema version: that connection still took the tree for the table's index and read it as the steps
// freed its pages, and its check found the index short of the table's rows. (A visit without a name, which the steps
// take away first, has the index made a table in a step that changes the schema in no other way.)
TEST_F(HistoryTest, AnotherConnectionSeesTheIndexTheClearMadeATable) {
    insertRows(3000, [](int i) {
        return std::pair("Cleared visit " + std::to_string(i), "http://127.0.0.1/cleared/" + std::to_string(i));
    });
    const std::string cleared = History::historyTableName(), index = "nameIndex" + cleared;
    {
        DataBase::Session db;
        const std::string nameless = "INSERT INTO " + cleared + " (url, created) VALUES ('http://127.0.0.1/x', 'x')";
        ASSERT_TRUE(db.exec(nameless.c_str()));
    }
    const std::string throughIndex = "SELECT COUNT(*) FROM " + cleared + " INDEXED BY " + index + " WHERE name > ''";
    // A statement's answer on the reading connection, or its error.
    const auto onReader = [](const std::string& sql) {
        DataBase::ReadSession reader;
        sqlite3_stmt* st = nullptr;
        std::string answer;
        if (sqlite3_prepare_v2(reader.handle(), sql.c_str(), -1, &st, nullptr) == SQLITE_OK)
            while (sqlite3_step(st) == SQLITE_ROW) {
                if (!answer.empty()) answer += '\n';
                answer += reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            }
        if (sqlite3_errcode(reader.handle()) != SQLITE_DONE && sqlite3_errcode(reader.handle()) != SQLITE_OK)
            answer = std::string("error: ") + sqlite3_errmsg(reader.handle());
        sqlite3_finalize(st);
        return answer;
    };
    const auto isTable = [&] {
        return queryInt("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = '" + index + "'") == 1;
    };

    History::stopSearchIndexBuilds();  // the clear's steps are taken here, one at a time
    History::UpdateHistoryTableID();
    History::lastURL();  // the next table
    for (int steps = 0; !isTable(); ++steps) {
        ASSERT_LT(steps, 1000);
        ASSERT_EQ(onReader(throughIndex), "3000") << "the schema as it is before the step";
        DataBase::Session db;
        ASSERT_EQ(clearHistoryStep(db, History::historyTableID()), ClearStep::More);
    }
    EXPECT_EQ(onReader(throughIndex), "error: no such index: " + index);
    {
        DataBase::Session db;
        ASSERT_EQ(clearHistoryStep(db, History::historyTableID()), ClearStep::More);  // a piece of its entries
    }
    ASSERT_LT(queryInt("SELECT COUNT(*) FROM " + index), 3000);
    EXPECT_EQ(onReader("PRAGMA integrity_check"), "ok");
}

TEST_F(HistoryTest, AnIconArrivingAfterAClearIsNotGivenToANewerEntry) {
    History early = visit("http://127.0.0.1/early", "Early");
    ASSERT_TRUE(clearHistoryAndWait());
    History later = visit("http://127.0.0.1/later", "Later");
    ASSERT_EQ(later.historyID(), early.historyID());  // ids start again in the new table
    later.updateFavIcon(Dictionary{{"favIconUrl", Value("http://127.0.0.1:8080/favicon.ico")}});
    early.updateFavIcon(Dictionary{{"data", Value(Data{9})}, {"favIconUrl", Value("http://127.0.0.1/favicon.ico")}});
    auto entries = History::getHistoryForToken("later");
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_TRUE(entries[0].favicon().has_value());
    EXPECT_TRUE(entries[0].favicon()->empty()) << "the later entry keeps its own (empty) icon";
    EXPECT_EQ(queryInt("SELECT COUNT(*) FROM favicon WHERE base_url = 'http://127.0.0.1/favicon.ico'"), 0)
        << "nor is the cleared visit's icon kept";
}

TEST_F(HistoryTest, TheMigrationReplacesTheOldSingleTable) {
    {
        DataBase::Session db;
        ASSERT_TRUE(db.exec("CREATE TABLE history (id INTEGER PRIMARY KEY, name VARCHAR, url VARCHAR)"));
    }
    History::updateTables();
    EXPECT_EQ(queryInt("SELECT COUNT(*) FROM sqlite_master WHERE name = 'history'"), 0);
    EXPECT_EQ(queryInt("SELECT COUNT(*) FROM sqlite_master WHERE name = 'favicon'"), 1);
    EXPECT_EQ(History::historyTableName(), "history2");
    visit("http://127.0.0.1/a", "A");
    EXPECT_EQ(rows(), 1);
}

// ---- the search index in doubt ----

// Runs SQL on the database file through a connection of its own, as another program (or damage) would.
void onTheFile(const std::string& sql) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(DataBase::getDBPath().c_str(), &raw), SQLITE_OK);
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << sql << ": " << message;
    sqlite3_free(message);
    sqlite3_close(raw);
}

std::string searchName() { return "historySearch" + History::historyTableName().substr(7); }

std::string withIndex(std::string sql) {
    for (std::size_t pos; (pos = sql.find("{S}")) != std::string::npos;) sql.replace(pos, 3, searchName());
    return sql;
}

// After the browser ends, the file's index is left in doubt; at the next start and after, visits are recorded,
// found by their suggestions, and cleared, and once built again after the first page the index is sound.
TEST_F(HistoryTest, AnIndexInDoubtAtStartIsBuiltAgainAndTheHistoryGoesOn) {
    const struct {
        const char* what;
        const char* sql;
    } cases[] = {
        {"settings of another format", "UPDATE {S}_config SET v = 5 WHERE k = 'version'"},
        {"settings of an unknown kind", "INSERT INTO {S}_config VALUES ('pgsz', -1)"},
        {"a table of it missing", "DROP TABLE {S}_docsize"},
        {"a trigger missing", "DROP TRIGGER {S}Insert"},
        {"its rows lost", "INSERT INTO {S}({S}) VALUES ('delete-all')"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DataBase::finalizeStatements();
        for (const auto& entry : std::filesystem::directory_iterator(DataBase::getDBPath().parent_path()))
            if (entry.path().filename().string().starts_with(DataBase::kFileName))
                std::filesystem::remove(entry.path());
        visit("http://alpha.test/", "alpha");
        visit("http://bravo.test/", "bravo");
        DataBase::finalizeStatements();
        onTheFile(withIndex(c.sql));

        visit("http://charlie.test/", "charlie");
        EXPECT_EQ(History::lastURL(), "http://charlie.test/");
        for (const char* text : {"alpha", "charlie", "ravo.t"})
            EXPECT_EQ(urls(History::getHistoryForToken(text)), plainSuggestions(text)) << text;
        EXPECT_THAT(urls(History::getHistoryForToken("charlie")), ElementsAre("http://charlie.test/"));
        buildsAfterTheFirstPage();
        for (const char* text : {"alpha", "charlie", "ravo.t"})
            EXPECT_EQ(urls(History::getHistoryForToken(text)), plainSuggestions(text)) << text;
        {
            DataBase::Session db;
            EXPECT_TRUE(db.exec(withIndex("INSERT INTO {S}({S}) VALUES ('integrity-check')").c_str()));
        }
        EXPECT_TRUE(clearHistoryAndWait());
        EXPECT_EQ(rows(), 0);
    }
}

// An index damaged while the browser runs fails the next statement that reaches it: that statement's visit is
// still recorded, a search still finds what the history holds, and the index is built again after it.
TEST_F(HistoryTest, AnIndexThatFailsInUseIsBuiltAgainAndTheHistoryGoesOn) {
    for (const bool searchFirst : {false, true}) {
        SCOPED_TRACE(searchFirst ? "search first" : "visit first");
        visit("http://alpha.test/", "alpha");
        visit("http://bravo.test/", "bravo");
        onTheFile(withIndex("UPDATE {S}_data SET block = X'FFFFFFFFFFFFFFFFFFFF' WHERE id = 10"));
        if (searchFirst) {
            EXPECT_THAT(urls(History::getHistoryForToken("bravo")), ElementsAre("http://bravo.test/"));
        }
        visit("http://charlie.test/", "charlie");
        EXPECT_EQ(History::lastURL(), "http://charlie.test/");
        for (const char* text : {"alpha", "bravo", "charlie"})
            EXPECT_EQ(urls(History::getHistoryForToken(text)), plainSuggestions(text)) << text;
        buildsAfterTheFirstPage();
        EXPECT_EQ(queryInt(withIndex("SELECT COUNT(*) FROM sqlite_master WHERE name = '{S}'")), 1);
        for (const char* text : {"alpha", "bravo", "charlie"})
            EXPECT_EQ(urls(History::getHistoryForToken(text)), plainSuggestions(text)) << text;
        EXPECT_TRUE(clearHistoryAndWait());
    }
}

// ---- icons, through a fake fetcher (no network) ----

class HistoryIconTest : public HistoryTest {
protected:
    void SetUp() override {
        HistoryTest::SetUp();
        IconFetcher::setFetcher([this](const std::string& url) -> std::optional<Data> {
            std::lock_guard lock(mutex_);
            requested_.push_back(url);
            if (url.find("noicon") != std::string::npos) return std::nullopt;
            return Data{0x89, 'P', 'N', 'G'};
        });
        NotificationCenter::defaultCenter().addObserver(this, History::kFaviconComplete, [this](const Notification& n) {
            EXPECT_TRUE(MainQueue::isMainThread());
            std::lock_guard lock(mutex_);
            completed_.push_back(n.userInfo);
        });
    }
    void TearDown() override {
        NotificationCenter::defaultCenter().removeObserver(this);
        HistoryTest::TearDown();
    }
    bool waitForCompletions(std::size_t n) {
        return MainQueue::runUntil(
            [&] {
                std::lock_guard lock(mutex_);
                return completed_.size() >= n;
            },
            10);
    }

    std::mutex mutex_;
    std::vector<std::string> requested_;
    std::vector<Dictionary> completed_;
};

TEST_F(HistoryIconTest, AFetchedIconIsStoredOnceAndSharedByTheSitesEntries) {
    visit("https://127.0.0.1/one", "One");
    visit("https://127.0.0.1/two", "Two");
    ASSERT_TRUE(waitForCompletions(2));
    {
        std::lock_guard lock(mutex_);
        // The page's own scheme is kept for its icon.
        EXPECT_THAT(requested_, testing::Each(std::string("https://127.0.0.1/favicon.ico")));
        EXPECT_EQ(completed_[0]["faviconData"], Value(Data{0x89, 'P', 'N', 'G'}));
    }
    EXPECT_EQ(queryInt("SELECT COUNT(*) FROM favicon"), 1);
    auto entries = History::getHistoryForToken("127.0.0.1");
    ASSERT_EQ(entries.size(), 2u);
    for (const auto& e : entries) {
        ASSERT_TRUE(e.favicon().has_value()) << e.url();
        EXPECT_EQ(*e.favicon(), (Data{0x89, 'P', 'N', 'G'}));
    }
}

TEST_F(HistoryIconTest, AFailedDownloadStillLinksAnEmptyIconRowAndAnnouncesWithoutData) {
    visit("http://noicon.127.0.0.1.test/page", "No icon");
    ASSERT_TRUE(waitForCompletions(1));
    {
        std::lock_guard lock(mutex_);
        EXPECT_FALSE(completed_[0].contains("faviconData"));
        EXPECT_EQ(completed_[0]["url"], Value("http://noicon.127.0.0.1.test/page"));
    }
    EXPECT_EQ(queryInt("SELECT COUNT(*) FROM favicon WHERE data IS NULL"), 1);
    auto entries = History::getHistoryForToken("No icon");
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_TRUE(entries[0].favicon().has_value());
    EXPECT_TRUE(entries[0].favicon()->empty());
}

TEST_F(HistoryIconTest, PrivateModeStillAnnouncesTheIconButStoresNothing) {
    UserDefaults::standardUserDefaults().setInteger("privateMode", 1);
    UserDefaults::standardUserDefaults().setInteger("PM_DisableHistory", 1);
    visit("http://127.0.0.1/secret", "Secret");
    ASSERT_TRUE(waitForCompletions(1));
    EXPECT_EQ(queryInt("SELECT COUNT(*) FROM favicon"), 0);
    EXPECT_EQ(rows(), 0);
}

TEST_F(HistoryIconTest, CredentialsInThePageAddressAreNotSentForTheIcon) {
    visit("", "An empty address fetches no icon");
    visit("http://user:secret@127.0.0.1:8080/page", "Login page");
    ASSERT_TRUE(waitForCompletions(1));
    std::lock_guard lock(mutex_);
    EXPECT_THAT(requested_, ElementsAre("http://127.0.0.1:8080/favicon.ico"));
}

}  // namespace

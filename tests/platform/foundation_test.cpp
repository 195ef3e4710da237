#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <random>
#include <thread>

#include "TestSupport.h"
#include "platform/foundation/FileMove.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"

using namespace quiven;

namespace {

Dictionary everyKind() {
    Dictionary nested{{"inner", Value(Array{Value(1), Value("two"), Value(3.5)})}};
    return Dictionary{
        {"bool", Value(true)},
        {"falseBool", Value(false)},
        {"int", Value(-42)},
        {"big", Value(static_cast<long long>(1) << 40)},
        {"double", Value(0.6)},
        {"string", Value("héllo <&>")},
        {"empty", Value("")},
        {"data", Value(Data{0, 1, 2, 255})},
        {"date", Value(Date{1700000000})},  // property lists keep whole seconds
        {"array", Value(Array{Value("a"), Value(false), Value(Dictionary{{"k", Value("v")}})})},
        {"dict", Value(nested)},
    };
}

// A binary property list of `count` arrays, each holding `refs` references to the next; the last one is empty.
// One reference each nests `count` deep; two each share every level twice over.
Data chainedArrays(std::uint32_t count, int refs) {
    Data out{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    auto put32 = [&](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
    };
    std::vector<std::uint32_t> offsets;
    for (std::uint32_t i = 0; i < count; ++i) {
        offsets.push_back(static_cast<std::uint32_t>(out.size()));
        bool last = i + 1 == count;
        out.push_back(static_cast<std::uint8_t>(0xA0 | (last ? 0 : refs)));
        if (!last)
            for (int r = 0; r < refs; ++r) put32(i + 1);
    }
    auto table = static_cast<std::uint32_t>(out.size());
    for (auto o : offsets) put32(o);
    out.insert(out.end(), 6, 0);
    out.push_back(4);  // offset size
    out.push_back(4);  // reference size
    for (std::uint64_t v : {std::uint64_t{count}, std::uint64_t{0}, std::uint64_t{table}})
        for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
    return out;
}

std::string nestedXml(int depth) {
    std::string x = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    for (int i = 0; i < depth; ++i) x += "<array>";
    for (int i = 0; i < depth; ++i) x += "</array>";
    return x + "</plist>";
}

}  // namespace

TEST(UserDefaults, EveryTypeSurvivesTheFileAndAbsentStaysApart) {
    test::TempDir dir;
    auto file = dir.path() / "defaults.plist";
    {
        UserDefaults d(file);
        Dictionary all = everyKind();
        for (std::size_t i = 0; i < all.size(); ++i) d.setObject(all.keys()[i], all.values()[i]);
        d.setBool("zeroBool", false);
        d.setInteger("zero", 0);
        d.setString("blank", "");
        d.setFloat("float", 0.9f);
    }
    UserDefaults d(file);  // a new process would read the same file
    Dictionary all = everyKind();
    for (std::size_t i = 0; i < all.size(); ++i) {
        auto v = d.objectForKey(all.keys()[i]);
        ASSERT_TRUE(v) << all.keys()[i];
        EXPECT_EQ(*v, all.values()[i]) << all.keys()[i];
    }
    EXPECT_FLOAT_EQ(d.floatForKey("float"), 0.9f);
    EXPECT_EQ(d.stringForKey("string"), "héllo <&>");
    EXPECT_EQ(d.integerForKey("big"), static_cast<long long>(1) << 40);

    // Set-but-false/0/"" are present; a key never set is absent yet reads as false/0/nullopt.
    EXPECT_TRUE(d.hasKey("zeroBool"));
    EXPECT_TRUE(d.hasKey("zero"));
    EXPECT_EQ(d.stringForKey("blank"), "");
    EXPECT_FALSE(d.hasKey("never"));
    EXPECT_FALSE(d.boolForKey("never"));
    EXPECT_EQ(d.integerForKey("never"), 0);
    EXPECT_EQ(d.stringForKey("never"), std::nullopt);

    d.removeObjectForKey("zero");
    EXPECT_FALSE(UserDefaults(file).hasKey("zero"));
}

TEST(UserDefaults, LenientNumberReadsFollowTheStoredValue) {
    test::TempDir dir;
    UserDefaults d(dir.path() / "d.plist");
    d.setFloat("privateMode", 1.0f);
    d.setString("yes", "YES");
    d.setDouble("half", 0.5);
    EXPECT_TRUE(d.boolForKey("privateMode"));
    EXPECT_EQ(d.integerForKey("privateMode"), 1);
    EXPECT_TRUE(d.boolForKey("yes"));
    EXPECT_EQ(d.integerForKey("half"), 0);  // truncated, as float settings are read
    EXPECT_EQ(d.stringForKey("half"), "0.5");
}

TEST(UserDefaults, RegistrationDomainIsConsultedButNeverPersisted) {
    test::TempDir dir;
    auto file = dir.path() / "d.plist";
    {
        UserDefaults d(file);
        d.registerDefaults(Dictionary{{"UserAgent", Value("Custom/1.0")}, {"x", Value(7)}});
        EXPECT_EQ(d.stringForKey("UserAgent"), "Custom/1.0");
        d.setInteger("x", 8);  // a stored value wins over a registered one
        EXPECT_EQ(d.integerForKey("x"), 8);
        d.removeObjectForKey("x");
        EXPECT_EQ(d.integerForKey("x"), 7);
        d.setBool("stored", true);
        ASSERT_TRUE(d.synchronize());
    }
    UserDefaults reread(file);
    EXPECT_FALSE(reread.hasKey("UserAgent"));
    EXPECT_FALSE(reread.hasKey("x"));
    EXPECT_TRUE(reread.boolForKey("stored"));
}

TEST(UserDefaults, WritesLeaveNoTemporaryFilesAndSurviveACorruptFile) {
    test::TempDir dir;
    auto file = dir.path() / "d.plist";
    test::writeFile(file, "not a property list");
    UserDefaults d(file);
    EXPECT_FALSE(d.hasKey("anything"));
    d.setString("k", "v");
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path()))
        files += e.path().filename().string().find(".damaged-") == std::string::npos;  // the corrupt file, kept
    EXPECT_EQ(files, 1);
    EXPECT_EQ(UserDefaults(file).stringForKey("k"), "v");
}

// Values written behind read back at once and reach the file from the store's own thread: a burst ends on the file
// with its last values, a write that returns with its values on the file is never overtaken by an older state (not
// even one the store's thread took before it and is held with until after it), a removal goes the same way, and the
// store's end waits for what was asked of it.
TEST(UserDefaults, WritesBehindReachTheFileNewestLast) {
    test::TempDir dir;
    const auto file = dir.path() / "tabs.plist";
    auto onFile = [&](const char* key) {
        auto stored = PropertyList::readFile(file);
        return stored && stored->isDictionary() ? (*stored)[key] : Value();
    };
    auto eventually = [](const std::function<bool()>& holds) {
        for (int i = 0; i < 1000 && !holds(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return holds();
    };
    {
        UserDefaults store(file);
        for (int i = 1; i <= 200; ++i) store.setObjectWrittenBehind("n", Value(i));
        EXPECT_EQ(store.integerForKey("n"), 200);
        EXPECT_TRUE(eventually([&] { return onFile("n").toInteger() == 200; })) << onFile("n").toInteger();
        for (int i = 1; i <= 50; ++i) store.setObjectWrittenBehind("n", Value(1000 + i));
        store.setBool("written", true);
        EXPECT_EQ(onFile("n").toInteger(), 1050);
        EXPECT_TRUE(onFile("written").toBool());
        store.setObjectWrittenBehind("gone", Value("soon"));
        store.setObjectWrittenBehind("gone", Value());
        EXPECT_FALSE(store.hasKey("gone"));
        store.setObjectWrittenBehind("last", Value("at the end"));
    }
    EXPECT_EQ(onFile("n").toInteger(), 1050);
    EXPECT_EQ(onFile("last"), Value("at the end"));
    EXPECT_TRUE(onFile("gone").isNull());
    {
        std::promise<void> taken, letGo;
        const std::shared_future<void> goes = letGo.get_future().share();
        std::atomic<int> rounds{0};
        UserDefaults store(file);
        store.setWriteBehindHook([&taken, goes, &rounds] {
            if (rounds++ > 0) return;
            taken.set_value();
            goes.wait_for(std::chrono::minutes(1));
        });
        store.setObjectWrittenBehind("n", Value(2000));
        ASSERT_EQ(taken.get_future().wait_for(std::chrono::minutes(1)), std::future_status::ready);
        store.setObject("n", Value(2001));
        EXPECT_EQ(onFile("n").toInteger(), 2001);
        letGo.set_value();
    }
    EXPECT_EQ(onFile("n").toInteger(), 2001) << "the older state held on the store's thread landed last";
    int files = 0;
    for (auto& entry : std::filesystem::directory_iterator(dir.path())) files += entry.is_regular_file();
    EXPECT_EQ(files, 1);
}

// Settings files that once stopped the program at every start: nesting deep enough to exhaust the stack, and
// plain damage. Each is moved aside, never deleted, and the program starts with its defaults and says so once.
TEST(UserDefaults, AnUnreadableFileIsMovedAsideAndTheStoreStartsWithDefaults) {
    Data deepBinary = chainedArrays(200000, 1);
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"deeply nested XML", nestedXml(200000)},
        {"deeply nested binary", std::string(deepBinary.begin(), deepBinary.end())},
        {"not a property list", "not a property list"},
        {"empty", ""},
        {"an array, not a dictionary", "<plist version=\"1.0\"><array><string>x</string></array></plist>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        auto file = dir.path() / "defaults.plist";
        test::writeFile(file, c.bytes);
        UserDefaults d(file);
        d.registerDefaults(Dictionary{{"enableAdBlock", Value(true)}});
        EXPECT_TRUE(d.boolForKey("enableAdBlock"));
        EXPECT_FALSE(std::filesystem::exists(file));

        auto aside = d.takeDamagedFileNotice();
        ASSERT_TRUE(aside);
        EXPECT_EQ(aside->parent_path(), dir.path());
        EXPECT_TRUE(aside->filename().string().starts_with("defaults.plist.damaged-")) << *aside;
        EXPECT_EQ(test::readFile(*aside), c.bytes);
        EXPECT_FALSE(d.takeDamagedFileNotice()) << "told once";

        d.setString("k", "v");
        UserDefaults again(file);
        EXPECT_EQ(again.stringForKey("k"), "v");
        EXPECT_FALSE(again.takeDamagedFileNotice());
        EXPECT_EQ(test::readFile(*aside), c.bytes) << "the damaged file is kept";
    }

    // A zero byte inside a string or key made libplist abort at every start; the text now reads up to it.
    {
        test::TempDir dir;
        auto file = dir.path() / "defaults.plist";
        std::string text = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>k</key><string>a";
        text += '\0';
        text += "b</string><key>c";
        text += '\0';
        text += "d</key><true/><key>n</key><integer>7</integer></dict></plist>";
        test::writeFile(file, text);
        UserDefaults d(file);
        EXPECT_EQ(d.stringForKey("k"), "a");
        EXPECT_TRUE(d.boolForKey("c"));
        EXPECT_EQ(d.integerForKey("n"), 7);
        EXPECT_FALSE(d.takeDamagedFileNotice());
    }

    // A file that reads, but holds what its owner finds damaged, is set aside the same way.
    {
        test::TempDir dir;
        auto file = dir.path() / "passcode.plist";
        UserDefaults(file).setString("passcode", "no value of ours");
        const std::string bytes = test::readFile(file);
        UserDefaults d(file);
        d.setAside("holds no value of ours");
        EXPECT_FALSE(d.hasKey("passcode"));
        EXPECT_FALSE(std::filesystem::exists(file));
        auto aside = d.takeDamagedFileNotice();
        ASSERT_TRUE(aside);
        EXPECT_TRUE(aside->filename().string().starts_with("passcode.plist.damaged-")) << *aside;
        EXPECT_EQ(test::readFile(*aside), bytes);
        EXPECT_FALSE(d.takeDamagedFileNotice()) << "told once";
    }

    // A second damaged file in the same second keeps the first one.
    test::TempDir dir;
    auto file = dir.path() / "defaults.plist";
    test::writeFile(file, "first");
    auto first = UserDefaults(file).takeDamagedFileNotice();
    test::writeFile(file, "second");
    auto second = UserDefaults(file).takeDamagedFileNotice();
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(test::readFile(*first), "first");
    EXPECT_EQ(test::readFile(*second), "second");
}

TEST(UserDefaults, StandardStoreFollowsTheHomeFolder) {
    {
        test::ScopedHome home;
        UserDefaults::standardUserDefaults().setString("where", "first");
        EXPECT_TRUE(std::filesystem::exists(home.path() / "Library/Preferences/defaults.plist"));
    }
    test::ScopedHome other;
    EXPECT_FALSE(UserDefaults::standardUserDefaults().hasKey("where"));
}

// The saved tabs and the passcode lock live apart from the settings: an earlier release's values move out of the
// settings file when first read (and only then), and a damaged settings file set aside at the next start takes
// neither with it.
TEST(UserDefaults, KeptValuesMoveOutOfTheSettingsFileAndOutliveItsDamage) {
    test::ScopedHome home;
    const auto prefs = home.path() / "Library" / "Preferences";
    std::filesystem::create_directories(prefs);
    const Value tabs(Dictionary{{"tabs", Array{"http://127.0.0.1/a"}}, {"indexOfCurrentTab", 0}});
    ASSERT_TRUE(PropertyList::writeFile(
        Value(Dictionary{{"savedTabs", tabs}, {"passcode", "stored hash"}, {"homePage", "http://127.0.0.1/"}}),
        prefs / "defaults.plist", PropertyList::Format::Xml));
    // A process that starts anew: every store reads its file again.
    auto restart = [] { test::ScopedHome elsewhere; userDefaults().hasKey("x"); savedTabsStore(); passcodeStore(); };
    restart();

    EXPECT_EQ(passcodeStore().stringForKey("passcode"), "stored hash");
    EXPECT_EQ(savedTabsStore().objectForKey("savedTabs"), tabs);
    EXPECT_EQ(UserDefaults(prefs / "passcode.plist").stringForKey("passcode"), "stored hash");
    EXPECT_EQ(UserDefaults(prefs / "savedTabs.plist").objectForKey("savedTabs"), tabs);
    UserDefaults settingsFile(prefs / "defaults.plist");
    EXPECT_FALSE(settingsFile.hasKey("passcode"));
    EXPECT_FALSE(settingsFile.hasKey("savedTabs"));
    EXPECT_EQ(settingsFile.stringForKey("homePage"), "http://127.0.0.1/");

    // A copy an older release wrote into the settings file again does not replace the newer value.
    passcodeStore().setString("passcode", "newer hash");
    userDefaults().setString("passcode", "older hash");
    EXPECT_EQ(passcodeStore().stringForKey("passcode"), "newer hash");
    EXPECT_FALSE(userDefaults().hasKey("passcode"));

    test::writeFile(prefs / "defaults.plist", "damaged");
    restart();
    EXPECT_TRUE(userDefaults().takeDamagedFileNotice());
    EXPECT_FALSE(userDefaults().hasKey("homePage"));
    EXPECT_EQ(passcodeStore().stringForKey("passcode"), "newer hash");
    EXPECT_EQ(savedTabsStore().objectForKey("savedTabs"), tabs);
}

TEST(PropertyList, RoundTripsInBothFormats) {
    Value root(everyKind());
    for (auto format : {PropertyList::Format::Xml, PropertyList::Format::Binary}) {
        Data bytes = PropertyList::write(root, format);
        auto back = PropertyList::read(bytes);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, root);
    }
    EXPECT_EQ(PropertyList::read(Data{'x', 'y'}), std::nullopt);
    EXPECT_EQ(PropertyList::read(Data{}), std::nullopt);
}

// Dates are 64-bit: outside 1901-2038 they survive both formats, whether written here or by another program, and a
// fraction before 2001 keeps its sign.
TEST(PropertyList, DatesOutsideThe32BitRangeKeepTheirValue) {
    const double y1800 = -5364662400, y2100 = 4102446896, y0001 = -62135596800, y9999 = 253402300799;
    Dictionary dates{{"1800", Value(Date{y1800})},
                     {"2100", Value(Date{y2100})},
                     {"0001", Value(Date{y0001})},
                     {"9999", Value(Date{y9999})},
                     {"fraction", Value(Date{1700000000.25})},
                     {"before2001", Value(Date{800000000.25})}};
    for (auto format : {PropertyList::Format::Xml, PropertyList::Format::Binary}) {
        auto back = PropertyList::read(PropertyList::write(Value(dates), format));
        ASSERT_TRUE(back && back->isDictionary());
        const Dictionary& d = back->asDictionary();
        EXPECT_EQ(d.find("1800")->asDate().secondsSince1970, y1800);
        EXPECT_EQ(d.find("2100")->asDate().secondsSince1970, y2100);
        EXPECT_EQ(d.find("0001")->asDate().secondsSince1970, y0001);
        EXPECT_EQ(d.find("9999")->asDate().secondsSince1970, y9999);
        // XML keeps whole seconds; binary keeps the fraction.
        EXPECT_EQ(d.find("fraction")->asDate().secondsSince1970,
                  format == PropertyList::Format::Xml ? 1700000000.0 : 1700000000.25);
        EXPECT_EQ(d.find("before2001")->asDate().secondsSince1970,
                  format == PropertyList::Format::Xml ? 800000000.0 : 800000000.25);
    }
    std::string other = "<plist version=\"1.0\"><array><date>2100-01-01T00:00:00Z</date>"
                        "<date>1850-07-04T12:00:00Z</date></array></plist>";
    auto read = PropertyList::read(Data(other.begin(), other.end()));
    ASSERT_TRUE(read && read->isArray());
    EXPECT_EQ(read->asArray()[0].asDate().secondsSince1970, 4102444800);
    EXPECT_EQ(read->asArray()[1].asDate().secondsSince1970, -3770884800);
    // No date that the format cannot write is invented: it is left out like a null.
    Data bytes = PropertyList::write(Value(Array{Value(Date{std::nan("")}), Value(Date{1e300}), Value(1)}),
                                     PropertyList::Format::Binary);
    EXPECT_EQ(PropertyList::read(bytes), Value(Array{Value(1)}));
}

// What libplist cannot take safely is refused before it sees it; ordinary depth and sharing still read.
TEST(PropertyList, NestingAndSharingAreLimited) {
    EXPECT_TRUE(PropertyList::read(chainedArrays(500, 1)));
    EXPECT_FALSE(PropertyList::read(chainedArrays(100000, 1)));
    std::string xml = nestedXml(500);
    EXPECT_TRUE(PropertyList::read(Data(xml.begin(), xml.end())));
    xml = nestedXml(100000);
    EXPECT_FALSE(PropertyList::read(Data(xml.begin(), xml.end())));
    // Each level referenced twice: 40 levels would copy out to 2^40 arrays.
    EXPECT_TRUE(PropertyList::read(chainedArrays(4, 2)));
    EXPECT_FALSE(PropertyList::read(chainedArrays(40, 2)));
    // A dictionary key with a zero in its text made libplist abort the program: such a list is refused.
    Data zeroKey{'b', 'p', 'l', 'i', 's', 't', '0', '0', 0xD1, 0x01, 0x02, 0x62, 0x00, 0x61, 0x00, 0x00, 0x09,
                 0x08, 0x0B, 0x10};
    // The trailer: offset and reference sizes 1, three objects, the top one 0, the offsets at byte 17.
    for (std::uint8_t b : {0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0,
                           0, 0, 0, 0, 0, 0, 0, 17})
        zeroKey.push_back(b);
    EXPECT_FALSE(PropertyList::read(zeroKey));
    zeroKey[15] = 0x62;  // "ab": the same list without the zero reads
    EXPECT_EQ(PropertyList::read(zeroKey), Value(Dictionary{{"ab", Value(true)}}));
    // A string with a zero byte reads up to it, as such a string is written.
    std::string zero = std::string("<plist version=\"1.0\"><string>a") + '\0' + "b</string></plist>";
    EXPECT_EQ(PropertyList::read(Data(zero.begin(), zero.end())), Value("a"));
}

// Text that is not UTF-8 (bytes from a server) once made binary lists that nothing could read back.
TEST(PropertyList, TextThatIsNotUtf8IsWrittenAsUtf8) {
    Dictionary d{{"caf\xE9", Value("na\xEFve \xFF")}, {"ok", Value("fine")}};
    for (auto format : {PropertyList::Format::Xml, PropertyList::Format::Binary}) {
        auto back = PropertyList::read(PropertyList::write(Value(d), format));
        ASSERT_TRUE(back && back->isDictionary());
        EXPECT_EQ(back->asDictionary()["caf\xEF\xBF\xBD"], Value("na\xEF\xBF\xBDve \xEF\xBF\xBD"));
        EXPECT_EQ(back->asDictionary()["ok"], Value("fine"));
    }
}

TEST(PropertyList, KeepsInsertionOrderAndDropsNulls) {
    Dictionary d;
    d.set("z", Value(1));
    d.set("a", Value(nullptr));
    d.set("m", Value(2));
    auto back = PropertyList::read(PropertyList::write(Value(d), PropertyList::Format::Xml));
    ASSERT_TRUE(back && back->isDictionary());
    EXPECT_EQ(back->asDictionary().keys(), (std::vector<std::string>{"z", "m"}));
}

// A dictionary's entries share one block that grows, shifts on removal and is copied by hand: every step is checked
// against a plain list of pairs, across the size where lookups switch to the hash index.
TEST(Dictionary, AgreesWithAPlainListThroughGrowthRemovalCopiesAndMoves) {
    std::vector<std::pair<std::string, std::string>> model;
    Dictionary d;
    auto expectSame = [&](const Dictionary& x, const std::string& where) {
        ASSERT_EQ(x.size(), model.size()) << where;
        for (std::size_t i = 0; i < model.size(); ++i) {
            ASSERT_EQ(x.keys()[i], model[i].first) << where;
            ASSERT_EQ(x.values()[i], Value(model[i].second)) << where;
            const Value* found = x.find(model[i].first);
            ASSERT_TRUE(found) << where << " " << model[i].first;
            ASSERT_EQ(*found, Value(model[i].second)) << where;
        }
        ASSERT_FALSE(x.contains("absent")) << where;
    };
    std::mt19937 rng(3);
    for (int step = 0; step < 3000; ++step) {
        // Long keys and values too, so that moves between blocks carry heap-held strings.
        const std::string key = "k" + std::to_string(rng() % 40) + (rng() % 3 ? "" : std::string(20, 'x'));
        const std::string value = std::to_string(step) + (step % 2 ? std::string(30, 'v') : "");
        const auto at = std::find_if(model.begin(), model.end(), [&](const auto& e) { return e.first == key; });
        switch (rng() % 6) {
            case 0: case 1: case 2:
                d.set(key, Value(value));
                if (at != model.end()) at->second = value;
                else model.emplace_back(key, value);
                break;
            case 3:
                ASSERT_EQ(d.remove(key), at != model.end());
                if (at != model.end()) model.erase(at);
                break;
            case 4: {
                Dictionary copy = d;
                d.set("only-in-original", Value(1));  // the copy shares nothing with its source
                ASSERT_NO_FATAL_FAILURE(expectSame(copy, "copy at step " + std::to_string(step)));
                d.remove("only-in-original");
                Dictionary moved = std::move(copy);
                d = moved;
                break;
            }
            case 5:
                if (rng() % 20 == 0) {
                    d.clear();
                    model.clear();
                }
                break;
        }
        ASSERT_NO_FATAL_FAILURE(expectSame(d, "step " + std::to_string(step)));
    }
    EXPECT_THROW(d.keys().at(d.size()), std::out_of_range);
    EXPECT_EQ(Dictionary({{"a", Value(1)}, {"b", Value(2)}}), Dictionary({{"b", Value(2)}, {"a", Value(1)}}));
}

TEST(Paths, QuivenHomeIsolatesEveryFolder) {
    test::ScopedHome home;
    for (auto p : {Paths::documents(), Paths::library(), Paths::caches(), Paths::tmp(), Paths::preferences()}) {
        EXPECT_EQ(p.string().rfind(home.path().string(), 0), 0u) << p;
        EXPECT_TRUE(std::filesystem::is_directory(p)) << p;
    }
    EXPECT_NE(Paths::documents(), Paths::library());
    EXPECT_EQ(std::filesystem::status(Paths::tmp()).permissions() & std::filesystem::perms::group_all,
              std::filesystem::perms::none);
}

TEST(Paths, ResourcesAreFound) { EXPECT_TRUE(std::filesystem::is_directory(Paths::resourceDirectory())); }

TEST(NotificationCenter, PostFromWorkerThreadReachesObserverOnThatThread) {
    NotificationCenter center;
    int owner = 0;
    std::atomic<bool> got{false};
    std::thread::id seenOn;
    std::string url;
    center.addObserver(&owner, "LoadURL", [&](const Notification& n) {
        seenOn = std::this_thread::get_id();
        url = n.userInfo["URL"].asString();
        got = true;
    });
    std::thread::id workerId;
    std::thread worker([&] {
        workerId = std::this_thread::get_id();
        center.postNotificationName("LoadURL", {}, Dictionary{{"URL", Value("http://127.0.0.1/")}, {"NewTab", Value(1)}});
    });
    worker.join();
    EXPECT_TRUE(got);
    EXPECT_EQ(seenOn, workerId);
    EXPECT_EQ(url, "http://127.0.0.1/");
}

TEST(NotificationCenter, RemovedObserversAndOtherNamesAreNotCalled) {
    NotificationCenter center;
    int a = 0, b = 0;
    int calledA = 0, calledB = 0;
    center.addObserver(&a, "LoadingStarted", [&](const Notification&) { ++calledA; });
    center.addObserver(&a, "LoadingStopped", [&](const Notification&) { ++calledA; });
    // An observer that removes another during delivery: the removed one is skipped.
    center.addObserver(&b, "LoadingStarted", [&](const Notification&) {
        ++calledB;
        center.removeObserver(&a);
    });
    center.addObserver(&a, "LoadingStarted", [&](const Notification&) { ++calledA; });
    center.postNotificationName("LoadingStarted");
    EXPECT_EQ(calledA, 1);
    EXPECT_EQ(calledB, 1);
    center.postNotificationName("LoadingStopped");
    center.postNotificationName("Other");
    EXPECT_EQ(calledA, 1);
}

TEST(MainQueue, PostAndWaitFromWorkerReturnsAfterTheMainLoopRanTheBlock) {
    std::atomic<bool> ranOnMain{false};
    std::atomic<bool> workerDone{false};
    std::atomic<bool> blockRanBeforeReturn{false};
    std::thread worker([&] {
        MainQueue::postAndWait([&] { ranOnMain = MainQueue::isMainThread(); });
        blockRanBeforeReturn = ranOnMain.load();
        workerDone = true;
    });
    EXPECT_TRUE(MainQueue::runUntil([&] { return workerDone.load(); }, 5));
    worker.join();
    EXPECT_TRUE(ranOnMain);
    EXPECT_TRUE(blockRanBeforeReturn);
}

// A child process ends as main does; a static of its own tells through a pipe whether the statics were torn down,
// and whether detached work still ran then.
TEST(Worker, TheProcessEndsWithoutTearingDownStaticsUnderWorkStillRunning) {
    struct Case {
        bool workRunning;
        int status;
        const char* told;
    };
    for (const Case& c : {Case{false, 0, "torn down"}, Case{true, 7, ""}}) {
        SCOPED_TRACE(c.workRunning);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(fds[0]);
            struct Teller {
                int fd;
                ~Teller() {
                    const std::string told = Worker::running() ? "torn down under work" : "torn down";
                    (void)!write(fd, told.data(), told.size());
                }
            };
            static Teller teller{fds[1]};
            std::atomic<bool> started{false};
            if (c.workRunning) {
                Worker::detach([&started] {
                    started = true;
                    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
                });
                while (!started) std::this_thread::yield();
            }
            Worker::endProcessIfBusy(c.workRunning ? 7 : 3);
            std::exit(0);
        }
        close(fds[1]);
        std::string told;
        char buffer[64];
        for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) told.append(buffer, n);
        close(fds[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.status);
        EXPECT_EQ(told, c.told);
    }
}

TEST(MainQueue, PostRunsInOrderOnTheMainThread) {
    std::vector<int> order;
    std::thread worker([&] {
        for (int i = 0; i < 5; ++i) MainQueue::post([&order, i] { order.push_back(i); });
    });
    worker.join();
    EXPECT_TRUE(MainQueue::runUntil([&] { return order.size() == 5; }, 5));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(MainQueue, CancelledDelayedCallsDoNotRun) {
    int owner = 0, other = 0;
    bool cancelledRan = false, byOwnerRan = false, keptRan = false;
    auto id = MainQueue::after(0.05, [&] { cancelledRan = true; });
    MainQueue::after(0.05, [&] { byOwnerRan = true; }, &owner);
    MainQueue::after(0.05, [&] { keptRan = true; }, &other);
    MainQueue::cancel(id);
    MainQueue::cancelPrevious(&owner);
    EXPECT_TRUE(MainQueue::runUntil([&] { return keptRan; }, 5));
    MainQueue::runFor(0.1);
    EXPECT_FALSE(cancelledRan);
    EXPECT_FALSE(byOwnerRan);
}

TEST(MainQueue, RepeatingTimerRunsUntilCancelled) {
    int ticks = 0;
    MainQueue::TimerId id = 0;
    id = MainQueue::every(0.01, [&] {
        if (++ticks == 3) MainQueue::cancel(id);
    });
    MainQueue::runFor(0.3);
    EXPECT_EQ(ticks, 3);
}

TEST(Keychain, MemoryDoubleStoresReplacesAndDeletes) {
    MemoryKeychain& k = Keychain::useMemoryKeychain();
    EXPECT_EQ(&Keychain::shared(), &k);
    EXPECT_EQ(k.get("svc", "me"), std::nullopt);
    EXPECT_TRUE(k.set("svc", "me", "one"));
    EXPECT_TRUE(k.set("svc", "me", "two"));
    EXPECT_TRUE(k.set("svc", "you", "three"));
    EXPECT_EQ(k.get("svc", "me"), "two");
    EXPECT_TRUE(k.remove("svc", "me"));
    EXPECT_FALSE(k.remove("svc", "me"));
    EXPECT_EQ(k.size(), 1u);
}

namespace {

// Everything a folder holds, so that a leftover copy or partial file shows.
std::vector<std::string> entries(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

using MoveFunction = std::error_code (*)(const std::string&, const std::string&, MoveMode);

}  // namespace

TEST(FileMove, MovesWithinAndAcrossFileSystemsKeepingBytesAndPermissions) {
    test::TempDir here;
    test::OtherFileSystemDir there(here.path());
    struct Case {
        const char* what;
        MoveFunction move;
        bool acrossDevices;
    } cases[] = {
        {"rename on one file system", moveFile, false},
        {"copy forced on one file system", copyThenRemove, false},
        {"onto another file system", moveFile, true},
    };
    std::string body(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 131 + i / 4099);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.acrossDevices && !there.available()) continue;  // the forced copy stands in for it
        const auto targetDir = c.acrossDevices ? there.path() : here.path() / "out";
        std::filesystem::create_directories(targetDir);
        const auto source = here.path() / "body.part", target = targetDir / "body.bin";
        test::writeFile(source, body);
        std::filesystem::permissions(source, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        test::writeFile(target, "an older file");  // replaced

        EXPECT_FALSE(c.move(source.string(), target.string(), MoveMode::kReplace));
        EXPECT_EQ(test::readFile(target), body);
        EXPECT_FALSE(std::filesystem::exists(source));
        EXPECT_EQ(std::filesystem::status(target).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        EXPECT_EQ(entries(targetDir), std::vector<std::string>{"body.bin"});
        std::filesystem::remove(target);
    }
}

TEST(FileMove, AFailedOrRefusedMoveLeavesTheSourceAndNoPartialFile) {
    test::TempDir here;
    test::OtherFileSystemDir other(here.path());
    // Across file systems when the machine has two; the forced copy crosses none but takes the same path.
    const auto there = other.available() ? other.path() : here.path() / "other";
    std::filesystem::create_directories(there);
    const auto source = here.path() / "body.part";
    for (MoveFunction move : {moveFile, copyThenRemove}) {
        test::writeFile(source, "the body");
        // An exclusive move never replaces what is already there.
        test::writeFile(there / "taken.bin", "mine");
        EXPECT_EQ(move(source.string(), (there / "taken.bin").string(), MoveMode::kExclusive),
                  std::errc::file_exists);
        EXPECT_EQ(test::readFile(there / "taken.bin"), "mine");
        EXPECT_EQ(test::readFile(source), "the body");
        // A target folder that is not there.
        EXPECT_TRUE(move(source.string(), (there / "missing" / "a.bin").string(), MoveMode::kReplace));
        EXPECT_EQ(test::readFile(source), "the body");
        EXPECT_EQ(entries(there), std::vector<std::string>{"taken.bin"});
        // A source that is not there.
        EXPECT_TRUE(move((here.path() / "gone").string(), (there / "b.bin").string(), MoveMode::kReplace));
        EXPECT_EQ(entries(there), std::vector<std::string>{"taken.bin"});
    }
}

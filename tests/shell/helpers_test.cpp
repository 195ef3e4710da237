/*
 * Checks the shell's helper code against stored settings: the browser user-agent choice, file-type
 * tests, the help message, passcode storage and how damaged passcode files are handled, shake
 * detection, review-prompt timing and colour themes. Most tests write settings through defaults()
 * and then read them back through the code under test. Tests on the Shell fixture each get a
 * test::ScopedHome, and the passcode test relies on it starting with no code set. TearDown puts
 * back the tablet flag and the RateApp clock, which the code reads globally, so one test's choice
 * does not reach the next.
 */
#include <gtest/gtest.h>

#include <vector>

#include "TestSupport.h"
#include "common/BrowserUserAgents.h"
#include "common/Device.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "common/TextUtil.h"
#include "settings/StartupScreenSettingsView.h"
#include "shell/HelperFunctions.h"
#include "shell/Passcode.h"
#include "shell/RateApp.h"
#include "shell/ShakeDetector.h"
#include "shell/UIColorTheme.h"

using namespace quiven;

namespace {
class Shell : public ::testing::Test {
protected:
    // Both of these are set by the tests themselves and are not reset by the scoped home, so they
    // are restored here.
    void TearDown() override {
        Device::setIsIpad(false);
        RateApp::setClock(nullptr);
    }
    // The one standard store that the code under test also reads, so a value set here is what it
    // sees.
    UserDefaults& defaults() { return UserDefaults::standardUserDefaults(); }
    test::ScopedHome home;
};
}  // namespace

TEST_F(Shell, UserAgentTableFollowsTheChoiceAndTheFormFactor) {
    // code is the value stored under browserUserAgent; an empty agentStartsWith means no override
    // is expected for that code.
    struct Case {
        long long code;
        bool tablet;
        std::optional<std::string> agentStartsWith;
    };
    // Code 0 gives a different agent on phone and tablet, so the form factor is part of each case;
    // 10 and 13 give no agent although 10 has a name below.
    for (const Case& c : std::vector<Case>{
             {0, false, "Mozilla/5.0 (iPhone; U; CPU iPhone OS 4_3_3"},
             {0, true, "Mozilla/5.0 (iPad; U; CPU OS 4_3_5"},
             {3, false, "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)"},
             {6, false, "MOT-V3i/08.B4.34R"},
             {11, false, "Mozilla/5.0 (Macintosh; Intel Mac OS X 10.6; rv:5.0.1)"},
             {10, false, std::nullopt},
             {13, false, std::nullopt},
             {-1, false, std::nullopt},
             {12, false, std::nullopt},  // custom without a custom text: no override
         }) {
        Device::setIsIpad(c.tablet);
        defaults().setInteger("browserUserAgent", c.code);
        auto agent = BrowserUserAgents::getBrowserUserAgent();
        if (!c.agentStartsWith) {
            EXPECT_EQ(agent, std::nullopt) << c.code;
        } else {
            ASSERT_TRUE(agent) << c.code;
            // rfind with start 0 only tries position 0, so the result is 0 exactly when the agent
            // begins with the expected prefix; the long agents are matched by prefix only.
            EXPECT_EQ(agent->rfind(*c.agentStartsWith, 0), 0u) << c.code << ": " << *agent;
        }
    }
    // With a custom text stored, code 12 returns that text as it is, where the loop above got none
    // for the same code.
    defaults().setString("CustomUA", "MyAgent/1");
    defaults().setInteger("browserUserAgent", 12);
    EXPECT_EQ(BrowserUserAgents::getBrowserUserAgent(), "MyAgent/1");

    // A name can exist for a code that yields no agent (10); a code with no name gives "Unknown
    // Value", and startupName follows the same rule for 3 and 7.
    EXPECT_EQ(BrowserUserAgents::UserAgentStringName(10), "Firefox 4");
    EXPECT_EQ(BrowserUserAgents::UserAgentStringName(13), "Unknown Value");
    EXPECT_EQ(StartupScreenSettingsView::startupName(5), "Bookmark Folder");
    EXPECT_EQ(StartupScreenSettingsView::startupName(3), "Unknown Value");
    EXPECT_EQ(StartupScreenSettingsView::startupName(7), "Unknown Value");
}

TEST(HelperFunctions, FileTypeTests) {
    // Upper-case extensions are accepted as well as lower-case ones, so the lookup ignores case;
    // an empty extension is rejected.
    for (const char* e : {"DOCM", "document", "doc", "PDF", "webarchive", "3gp", "numbers"})
        EXPECT_TRUE(HelperFunctions::canHandleFile(e)) << e;
    for (const char* e : {"rtf", "zip", "", "exe"}) EXPECT_FALSE(HelperFunctions::canHandleFile(e)) << e;
    EXPECT_TRUE(HelperFunctions::isZip("ZIP"));
    EXPECT_FALSE(HelperFunctions::isZip("gz"));
    EXPECT_TRUE(HelperFunctions::isAVFile("MOV"));
    EXPECT_FALSE(HelperFunctions::isAVFile("avi"));
    test::TempDir dir;
    test::writeFile(dir.path() / "f", "x");
    // isDirectory is false both for a plain file and for a path that does not exist.
    EXPECT_TRUE(HelperFunctions::isDirectory(dir.path().string()));
    EXPECT_FALSE(HelperFunctions::isDirectory((dir.path() / "f").string()));
    EXPECT_FALSE(HelperFunctions::isDirectory((dir.path() / "missing").string()));
    EXPECT_TRUE(HelperFunctions::checkIfExist((dir.path() / "f").string()));
    EXPECT_GT(HelperFunctions::memAvailable(), 0u);
}

TEST_F(Shell, HelpMessageReportsTheSettings) {
    // The private-mode flags are stored as floats here, and 1 is reported as Enabled.
    defaults().setFloat("privateMode", 1);
    defaults().setFloat("PM_DisableHistory", 1);
    defaults().setBool("addDotCom", true);
    defaults().setString("TLD_SUFFIX", ".org");
    defaults().setInteger("startupType", 5);
    Passcode::set("1234");
    std::string m = HelperFunctions::helpMessage();
    // The two private-mode options that were never set show as Disabled, and the block's exact
    // text and order are checked.
    EXPECT_NE(m.find("\nPrivate Mode: Enabled\n -Clear History:Enabled\n -Clear Cookies:Disabled\n -Clear Session:"
                     "Disabled\n"),
              std::string::npos)
        << m;
    EXPECT_NE(m.find("\nAuto Append TLD: .org\n"), std::string::npos);
    EXPECT_NE(m.find("\nLoad on Startup: Bookmark Folder\n"), std::string::npos);
    EXPECT_NE(m.find("\nPasscode Lock: Enabled\n"), std::string::npos);
    // The tablet flag is false after TearDown, so the phone label is expected.
    EXPECT_NE(m.find("\nDevice: iPhone/iPod\n"), std::string::npos);
    EXPECT_EQ(m.find("TV Out"), std::string::npos);
    // The message starts with three line ends, then the dashed rule, then the version line.
    EXPECT_EQ(m.rfind("\n\n\n------------------------\nVersion: ", 0), 0u);
}

TEST_F(Shell, PasscodeIsStoredHashedApartFromTheSettingsAndAClearValueIsMigrated) {
    EXPECT_FALSE(Passcode::isSet());
    EXPECT_FALSE(Passcode::verify("1234"));
    Passcode::set("1234");
    // The passcode lives under its own "passcode" key in a separate store, and the stored text is
    // a hash, not the four digits.
    std::string stored = *passcodeStore().stringForKey("passcode");
    EXPECT_TRUE(Passcode::isHashed(stored)) << stored;
    EXPECT_FALSE(defaults().hasKey("passcode"));
    EXPECT_TRUE(Passcode::isSet());
    EXPECT_TRUE(Passcode::verify("1234"));
    EXPECT_FALSE(Passcode::verify("1235"));

    Passcode::clear();
    // migrateIfNeeded returns true when it moved a clear code out of the settings, hashing it on
    // the way.
    defaults().setString("passcode", "4321");  // in clear, in the settings file, as an earlier release stored it
    EXPECT_TRUE(Passcode::migrateIfNeeded());
    EXPECT_TRUE(Passcode::isHashed(*passcodeStore().stringForKey("passcode")));
    EXPECT_FALSE(defaults().hasKey("passcode")) << "read once, then kept in its own file";
    EXPECT_TRUE(Passcode::verify("4321"));
    // With the settings key already gone, a second migration finds nothing and returns false.
    EXPECT_FALSE(Passcode::migrateIfNeeded());

    Passcode::clear();
    EXPECT_FALSE(Passcode::isSet());
}

// A passcode file holding a value this program never writes is damage (an iteration count outside the range would
// make every code typed at the lock cost minutes): the file is set aside, the lock is off, and start-up is told once.
TEST_F(Shell, APasscodeThisProgramDidNotWriteIsSetAsideAndTheLockIsOff) {
    // A 32-character salt and the lowest allowed count give a well-formed hash, which the cases
    // below alter one field at a time.
    const std::string salt(32, 'a');
    const std::string good = Passcode::hash("1234", salt, Passcode::kMinIterations);
    // The iteration count sits in the hash text between two '$' signs, so withCount swaps only
    // that field to plant a hash with another count.
    const std::string count = "$" + std::to_string(Passcode::kMinIterations) + "$";
    auto withCount = [&](const std::string& n) { return Value(replaceAll(good, count, "$" + n + "$")); };
    // Writes the passcode file directly as an XML property list, bypassing Passcode::set, so
    // values the program itself would never write can be planted; returns whether the write
    // succeeded.
    auto storeValue = [](const Value& value) {
        const auto file = Paths::preferences() / "passcode.plist";
        std::filesystem::create_directories(file.parent_path());
        return PropertyList::writeFile(Value(Dictionary{{"passcode", value}}), file, PropertyList::Format::Xml);
    };
    // Each entry is labelled for the trace; "no text" stores a dictionary where a string is
    // expected, and the clear values are cases no four-digit lock could accept.
    const std::vector<std::pair<std::string, Value>> damaged = {
        {"two billion iterations", withCount("2000000000")},
        {"no iterations", withCount("0")},
        {"fewer than written", withCount(std::to_string(Passcode::kMinIterations - 1))},
        {"more than written", withCount(std::to_string(Passcode::kMaxIterations + 1))},
        {"a negative count", withCount("-100000")},
        {"a count with a leading zero", withCount("0" + std::to_string(Passcode::kMinIterations))},
        {"a short salt", Value(replaceAll(good, salt, "abc"))},
        {"a hash that is not hex", Value(good.substr(0, good.size() - 1) + "g")},
        {"a fifth part", Value(good + "$00")},
        {"no text", Value(Dictionary{{"hash", good}})},
        // Taken in clear, none of these could ever be typed at a lock screen that takes four digits.
        {"five digits", Value("12345")},
        {"three digits", Value("123")},
        {"letters", Value("abcd")},
        {"digits and a blank", Value("12 4")},
        {"four digits and a line end", Value("1234\n")},
        {"digits beyond ASCII", Value("\xef\xbc\x91\xef\xbc\x92\xef\xbc\x93\xef\xbc\x94")},
        {"another algorithm's hash", Value(replaceAll(good, "pbkdf2_sha256$", "pbkdf2_sha1$"))},
    };
    for (const auto& [what, value] : damaged) {
        SCOPED_TRACE(what);
        // A fresh home per case keeps an earlier case's set-aside file or pending notice from
        // leaking into this one.
        test::ScopedHome fresh;
        ASSERT_TRUE(storeValue(value));
        EXPECT_FALSE(Passcode::isSet());
        EXPECT_FALSE(Passcode::verify("1234"));
        // takeSetAsideNotice returns the path of the renamed file the first time it is called,
        // then nothing.
        auto aside = Passcode::takeSetAsideNotice();
        ASSERT_TRUE(aside);
        EXPECT_TRUE(aside->filename().string().starts_with("passcode.plist.damaged-")) << *aside;
        // value_or(Value()) turns a failed read into an empty Value that fails the comparison
        // instead of being dereferenced.
        EXPECT_EQ(PropertyList::readFile(*aside).value_or(Value())["passcode"], value) << "kept as it was";
        EXPECT_FALSE(std::filesystem::exists(Paths::preferences() / "passcode.plist"));
        EXPECT_FALSE(Passcode::takeSetAsideNotice()) << "told once";
    }
    // An earlier release's code in clear still opens (and is hashed on the way); its empty text is no lock.
    for (const std::string clear : {"0000", "4321"}) {
        test::ScopedHome fresh;
        ASSERT_TRUE(storeValue(Value(clear)));
        EXPECT_FALSE(Passcode::takeSetAsideNotice()) << clear;
        EXPECT_TRUE(Passcode::isSet()) << clear;
        EXPECT_FALSE(Passcode::verify("1235")) << clear;
        EXPECT_TRUE(Passcode::verify(clear)) << clear;
    }
    {
        test::ScopedHome fresh;
        // An empty stored text is neither a lock nor damage, so it is not set aside and no notice
        // is given.
        ASSERT_TRUE(storeValue(Value("")));
        EXPECT_FALSE(Passcode::takeSetAsideNotice());
        EXPECT_FALSE(Passcode::isSet());
    }
    // What this program writes stays, at either end of the range.
    for (int iterations : {Passcode::kMinIterations, Passcode::kMaxIterations}) {
        test::ScopedHome fresh;
        ASSERT_TRUE(storeValue(Value(Passcode::hash("1234", salt, iterations))));
        EXPECT_FALSE(Passcode::takeSetAsideNotice()) << iterations;
        EXPECT_TRUE(Passcode::verify("1234")) << iterations;
        EXPECT_FALSE(Passcode::verify("1235")) << iterations;
    }
}

// Trace: the first sample has nothing to compare with; {1,1,0} moves two axes by 1 and reports;
// the next two shakes are not reported again; {1,1.1,0.5} moves only z by more than 0.2, which
// calms the detector; after that, {0,0,0} reports again.
TEST(ShakeDetector, OneReportPerShakeUntilTheDeviceCalmsDown) {
    ShakeDetector d;
    // Continuous shaking reports once; a sample that moves at most one axis by more than 0.2 calms the detector.
    std::vector<Acceleration> samples = {{0, 0, 0}, {1, 1, 0}, {0, 0, 0}, {1, 1, 0}, {1, 1.1, 0.5}, {1, 1, 0}};
    std::vector<bool> reports;
    for (auto s : samples) reports.push_back(d.accelerometerDidAccelerate(s));
    EXPECT_EQ(reports, (std::vector<bool>{false, true, false, false, false, false}));
    EXPECT_TRUE(d.accelerometerDidAccelerate({0, 0, 0}));

    // A shake needs at least two axes changing by more than the threshold.
    EXPECT_FALSE(AccelerationIsShaking({0, 0, 0}, {1, 0, 0}, 0.74));  // one axis is not a shake
    // Two axes change by 0.8, which is above 0.74.
    EXPECT_TRUE(AccelerationIsShaking({0, 0, 0}, {0, -0.8, 0.8}, 0.74));
    EXPECT_FALSE(AccelerationIsShaking({0, 0, 0}, {0.74, 0.74, 0}, 0.74));  // strictly above the threshold
}

TEST_F(Shell, RateAppAsksOnceEveryFiveDays) {
    double now = 1000000;
    // An injected clock lets the test move time forward by setting now instead of waiting.
    RateApp::setClock([&] { return now; });
    // Right after the ask date is set, asking is not yet allowed.
    RateApp::setDateToAsk();
    EXPECT_FALSE(RateApp::canAskToRate());
    now += RateApp::kInterval + 1;
    EXPECT_TRUE(RateApp::canAskToRate());
    // A true answer moves the ask date on, so a second call at the same moment is false.
    EXPECT_FALSE(RateApp::canAskToRate());
    now += RateApp::kInterval + 1;
    Device::setIsIpad(true);
    // On a tablet the prompt is refused even when it is due.
    EXPECT_FALSE(RateApp::canAskToRate());
    Device::setIsIpad(false);
    RateApp::setDontAsk();
    EXPECT_FALSE(RateApp::canAskToRate());

    std::string opened;
    defaults().setString("reviewPageURL", "https://reviews.example.org/quiven?id=1");
    // The opener only records the address, so rateIt can be checked without opening anything;
    // rateIt marks "rated" and opens the stored reviewPageURL.
    RateApp::setURLOpener([&](const std::string& u) {
        opened = u;
        return true;
    });
    EXPECT_TRUE(RateApp::rateIt());
    EXPECT_TRUE(defaults().boolForKey("rated"));
    EXPECT_EQ(opened, "https://reviews.example.org/quiven?id=1");
    // The opener and the address key are cleared here because TearDown does not reset them.
    RateApp::setURLOpener(nullptr);
    defaults().removeObjectForKey("reviewPageURL");
}

TEST_F(Shell, ColourThemes) {
    // Themes 2 and 14 have names; 15 has no name but still has a colour below, and -1 has neither.
    EXPECT_EQ(UIColorTheme::nameForTheme(2), "Gray");
    EXPECT_EQ(UIColorTheme::nameForTheme(14), "Safari-iPad");
    EXPECT_EQ(UIColorTheme::nameForTheme(15), "");
    EXPECT_EQ(UIColorTheme::nameForTheme(-1), "");
    for (long long outside : {1LL, 16LL, -3LL, 99LL})
        EXPECT_EQ(UIColorTheme::colorForTheme(outside, 1), UIColorTheme::defaultColor()) << outside;
    // The alpha argument becomes the colour's alpha unchanged.
    EXPECT_EQ(UIColorTheme::colorForTheme(15, 0.5f), (ThemeColor{0.9f, 0.9f, 0.9f, 0.5f}));

    // getUIColor and barsTinted read the stored colorTheme: 14 leaves the bars untinted, while 5
    // tints them.
    defaults().setInteger("colorTheme", 14);
    EXPECT_FALSE(UIColorTheme::barsTinted());
    EXPECT_EQ(UIColorTheme::getUIColor(1), (ThemeColor{0.6588f, 0.6745f, 0.7254f, 1}));
    defaults().setInteger("colorTheme", 5);
    EXPECT_TRUE(UIColorTheme::barsTinted());
    EXPECT_EQ(UIColorTheme::getUIColor(0.3f), (ThemeColor{0.69f, 0, 0, 0.3f}));
}

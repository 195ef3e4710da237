/*
 * Runs ReleaseMigrations against settings as each stored release would leave them, and checks
 * which hooks fire, whether the run counts as a first launch, and which default keys are written.
 * Every hook is replaced by a recorder, so the test sees which steps run without touching
 * databases or files. registry() states, for each key, the value expected and a predicate over
 * stored release and form factor. The ladder test checks each key is present exactly when its
 * predicate holds; releaseNumber ends at 19 or stays above it.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "TestSupport.h"
#include "common/Device.h"
#include "platform/foundation/UserDefaults.h"
#include "shell/ReleaseMigrations.h"

using namespace quiven;

namespace {

// Every key of the start-up registry: its value, and the stored releases that write it.
// Fresh installs are release 0 (absent); r > 19 runs only the database copy and the first-run defaults.
struct KeyRule {
    std::string key;
    Value value;
    // Takes the stored release (0 for a fresh install) and whether the device is a tablet, and
    // says whether the run should write the key.
    std::function<bool(long long r, bool tablet)> writtenFor;
};

bool firstRun(long long r) { return r != 18 && r != 19; }  // defaults were never initialised in these fixtures

std::vector<KeyRule> registry() {
    // upTo(n) covers every release up to n, including 0; step17(n) does the same but also excludes
    // 18 and 19.
    auto upTo = [](long long n) { return [n](long long r, bool) { return r <= n; }; };
    auto step17 = [](long long n) { return [n](long long r, bool) { return r <= n && r != 18 && r != 19; }; };
    return {
        {"defaultsInitialized", Value(true), [](long long r, bool) { return firstRun(r); }},
        {"displayImage", Value(true), [](long long r, bool) { return firstRun(r); }},
        {"fullScreenTransparency", Value(0.6f), [](long long r, bool) { return firstRun(r); }},
        {"homePage", Value("http://home.test/"), [](long long r, bool) { return firstRun(r); }},
        {"colorTheme", Value(0), [](long long r, bool) { return firstRun(r); }},
        {"MaxHistory", Value(4), [](long long r, bool) { return firstRun(r); }},
        {"enableTabReload", Value(true), [](long long r, bool) { return firstRun(r); }},
        {"displayTabs", Value(true), upTo(2)},
        {"startupType", Value(2), upTo(2)},
        {"fs1_ButtonType", Value(2), upTo(4)},
        {"fs2_ButtonType", Value(3), upTo(4)},
        {"fs3_ButtonType", Value(0), upTo(4)},
        {"fs4_ButtonType", Value(0), upTo(4)},
        {"fs5_ButtonType", Value(0), upTo(4)},
        {"fs6_ButtonType", Value(4), upTo(4)},
        {"fs7_ButtonType", Value(1), upTo(4)},
        {"MT1_Type", Value(19), step17(5)},
        {"MT2_Type", Value(18), step17(5)},
        {"MT3_Type", Value(12), step17(5)},
        {"MT4_Type", Value(16), step17(5)},
        {"enableStatusBarRegularScreen", Value(true), [](long long r, bool tablet) { return tablet && r <= 5; }},
        {"PM_ClearCookies", Value(true), step17(9)},
        {"PM_DisableHistory", Value(true), step17(9)},
        {"PM_ClearSession", Value(false), step17(9)},
        {"TLD_SUFFIX", Value(".com"), step17(9)},
        {"fs_colorTheme", Value(2), step17(12)},
        {"rs_colorTheme", Value(2), step17(12)},
        {"dropboxFolder", Value("QuivenWebBrowser"), step17(13)},
        {"MT5_Type", Value(1), step17(14)},
        {"autoSuggest", Value(true), step17(15)},
        {"ABC", Value(2), step17(17)},
        {"MT6_Type", Value(43), upTo(18)},
        {"MT7_Type", Value(44), upTo(18)},
        {"MT8_Type", Value(42), upTo(18)},
        {"qs1_ButtonType", Value(43), upTo(18)},
        {"qs2_ButtonType", Value(42), upTo(18)},
        {"QS_trans", Value(0.9f), upTo(18)},
        {"qs_colorTheme", Value(2), upTo(18)},
    };
}

struct MigrationRun {
    // The names of the hooks that ran; a set, so a hook called twice shows once.
    std::set<std::string> hooks;
    bool firstTime = false;
};

MigrationRun migrate() {
    MigrationRun run;
    // Each recorder adds its name to run.hooks; it captures run by reference and is only called
    // inside run() below.
    auto record = [&run](const char* name) { return [&run, name] { run.hooks.insert(name); }; };
    MigrationHooks hooks;
    hooks.copyDatabaseIfNeeded = record("copyDatabase");
    hooks.fontInitialCreate = record("fonts");
    hooks.historyUpdateTables = record("history");
    hooks.formFieldsInitialCreate = record("formFields");
    hooks.fileDownloadVersionFourUpdate = record("downloads");
    hooks.moveOldSavedPages = record("savedPages");
    // A fixed home page, so the registry can expect exactly this value for homePage.
    hooks.defaultHomePage = [] { return std::string("http://home.test/"); };
    // run() returns whether this counted as a first launch.
    run.firstTime = ReleaseMigrations(hooks).run();
    return run;
}

}  // namespace

TEST(ReleaseMigrations, LadderFromEachStoredRelease) {
    struct Case {
        long long stored;  // 0 = fresh install
        bool tablet;
        std::set<std::string> hooks;
    };
    std::set<std::string> all = {"copyDatabase", "fonts", "history", "formFields", "downloads", "savedPages"};
    for (const Case& c : std::vector<Case>{
             {0, false, all},
             {0, true, all},
             {3, false, all},
             {5, true, all},
             {9, false, {"copyDatabase", "downloads", "savedPages"}},
             {12, false, {"copyDatabase", "downloads", "savedPages"}},
             {17, false, {"copyDatabase"}},
             {18, false, {}},
             {19, false, {}},
             {25, false, {"copyDatabase"}},
         }) {
        SCOPED_TRACE("stored release " + std::to_string(c.stored) + (c.tablet ? " tablet" : " phone"));
        test::ScopedHome home;
        Device::setIsIpad(c.tablet);
        UserDefaults& d = UserDefaults::standardUserDefaults();
        // Release 0 leaves releaseNumber unset, as on a fresh install.
        if (c.stored) d.setInteger("releaseNumber", c.stored);
        // The fixtures for releases 18 and 19 store defaultsInitialized as false, and firstRun
        // expects neither to count as a first launch.
        if (c.stored == 18 || c.stored == 19) d.setBool("defaultsInitialized", false);

        MigrationRun run = migrate();
        EXPECT_EQ(run.hooks, c.hooks);
        EXPECT_EQ(run.firstTime, firstRun(c.stored));
        // releaseNumber is raised to 19 when lower and left alone when higher, so 25 stays 25.
        EXPECT_EQ(d.integerForKey("releaseNumber"), std::max<long long>(c.stored, 19));
        for (const KeyRule& rule : registry()) {
            bool expected = rule.writtenFor(c.stored, c.tablet);
            auto v = d.objectForKey(rule.key);
            // For 18 and 19 the key holds the value the fixture wrote, so its presence proves
            // nothing and it is skipped.
            if (rule.key == "defaultsInitialized" && !expected) continue;  // the fixture's own value
            EXPECT_EQ(v.has_value(), expected) << rule.key;
            if (v && expected) {
                EXPECT_EQ(*v, rule.value) << rule.key;
            }
        }
        // The review-prompt date is written only for stored releases up to 16, fresh installs
        // included.
        EXPECT_EQ(d.hasKey("dateToRate"), c.stored <= 16) << "review prompt date";
        // No fixture resets the tablet flag here, so each case puts it back itself.
        Device::setIsIpad(false);
    }
}

TEST(ReleaseMigrations, SecondLaunchRunsNothing) {
    test::ScopedHome home;
    EXPECT_TRUE(migrate().firstTime);
    // The first run stored the release number and the defaults, so a second run in the same home
    // calls no hook and is not a first launch.
    MigrationRun second = migrate();
    EXPECT_FALSE(second.firstTime);
    EXPECT_TRUE(second.hooks.empty());
}

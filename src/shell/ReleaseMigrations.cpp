/*
 * Brings stored settings forward from the release number recorded in user defaults to the current
 * one. run calls the version steps in order, and each step rereads the stored release, so one
 * step's write to the release number unlocks the next. The version-seventeen step reads the
 * release once and runs every block whose bound is at or above it. Optional hooks cover database
 * and file work, and missing hooks are skipped.
 */
#include "ReleaseMigrations.h"

#include "common/Device.h"
#include "common/QuivenStrings.h"
#include "platform/foundation/UserDefaults.h"
#include "shell/RateApp.h"

namespace quiven {

namespace {

long long release() { return userDefaults().integerForKey(kSTR_KEY_RELEASE_NUMBER); }
void call(const std::function<void()>& f) {
    if (f) f();
}

}  // namespace

bool ReleaseMigrations::run() {
    long long r = release();
    bool firstTime = false;
    // Nothing runs when the stored release is already current; the return also reports that this
    // is not a first launch.
    if (r == kCurrentRelease) return false;
    // A stored 18 runs only the last step, skipping the hooks and defaults. Example of the other
    // branch: a stored 2 passes through steps 3, 4 and 5 to reach 5, then the seventeen step
    // brings it to 18 and the eighteen step to 19.
    if (r == 18) {
        performVersioneighteenUpdatesIfNeeded();
    } else {
        call(hooks_.copyDatabaseIfNeeded);
        firstTime = setDefaultsIfNeeded();
        performVersionThreeUpdatesIfNeeded();
        performVersionFourUpdatesIfNeeded();
        performVersionFiveUpdatesIfNeeded();
        performVersionseventeenUpdatesIfNeeded();
        performVersioneighteenUpdatesIfNeeded();
    }
    userDefaults().synchronize();
    // Only setDefaultsIfNeeded decides the first-time result.
    return firstTime;
}

bool ReleaseMigrations::setDefaultsIfNeeded() {
    UserDefaults& d = userDefaults();
    // The "defaultsInitialized" flag makes this run once; later calls return false without writing
    // anything.
    if (d.boolForKey("defaultsInitialized")) return false;
    d.setBool("displayImage", true);
    d.setFloat("fullScreenTransparency", 0.6f);
    // With no home-page hook, an empty home page is stored.
    d.setString("homePage", hooks_.defaultHomePage ? hooks_.defaultHomePage() : std::string());
    d.setBool("defaultsInitialized", true);
    d.setInteger("colorTheme", 0);
    d.setInteger("MaxHistory", 4);
    d.setBool("enableTabReload", true);
    return true;
}

void ReleaseMigrations::performVersionThreeUpdatesIfNeeded() {
    if (release() > 2) return;
    userDefaults().setBool("displayTabs", true);
    userDefaults().setInteger("startupType", 2);
    userDefaults().setInteger(kSTR_KEY_RELEASE_NUMBER, 3);
}

void ReleaseMigrations::performVersionFourUpdatesIfNeeded() {
    if (release() > 3) return;
    userDefaults().setInteger(kSTR_KEY_RELEASE_NUMBER, 4);
}

void ReleaseMigrations::performVersionFiveUpdatesIfNeeded() {
    if (release() > 4) return;
    // Sets fs1 through fs7 in order: fs1=2, fs2=3, fs3–fs5=0, fs6=4, fs7=1.
    const int buttons[] = {2, 3, 0, 0, 0, 4, 1};
    for (int i = 0; i < 7; ++i) userDefaults().setInteger("fs" + std::to_string(i + 1) + "_ButtonType", buttons[i]);
    userDefaults().setInteger(kSTR_KEY_RELEASE_NUMBER, 5);
}

void ReleaseMigrations::performVersionseventeenUpdatesIfNeeded() {
    UserDefaults& d = userDefaults();
    // Read once: the writes of 17 and 18 below do not change which later blocks run.
    long long r = release();
    if (r <= 5) {
        call(hooks_.fontInitialCreate);
        d.setInteger("MT1_Type", 19);
        d.setInteger("MT2_Type", 18);
        d.setInteger("MT3_Type", 12);
        d.setInteger("MT4_Type", 16);
        if (Device::isIpad()) d.setBool("enableStatusBarRegularScreen", true);
    }
    if (r <= 7) call(hooks_.historyUpdateTables);
    if (r <= 8) call(hooks_.formFieldsInitialCreate);
    if (r <= 9) {
        d.setBool("PM_ClearCookies", true);
        d.setBool("PM_DisableHistory", true);
        d.setBool("PM_ClearSession", false);
        d.setString("TLD_SUFFIX", ".com");
    }
    if (r <= 12) {
        d.setInteger(kSTR_FULLSCREEN_BUTTON_COLOR, 2);
        d.setInteger(kSTR_REGULARSCREEN_BUTTON_COLOR, 2);
        call(hooks_.fileDownloadVersionFourUpdate);
    }
    if (r <= 13) {
        d.setString("dropboxFolder", "QuivenWebBrowser");
        call(hooks_.moveOldSavedPages);
    }
    if (r <= 14) d.setInteger("MT5_Type", 1);
    if (r <= 15) d.setBool("autoSuggest", true);
    if (r <= 16) {
        d.setInteger(kSTR_KEY_RELEASE_NUMBER, 17);
        // Starts the review-prompt interval from the time of this upgrade.
        RateApp::setDateToAsk();
    }
    if (r <= 17) {
        d.setInteger(kSTR_KEY_RELEASE_NUMBER, 18);
        d.setInteger(kSTR_ADDRESSBAR_BUTTON_COLOR, 2);
    }
}

void ReleaseMigrations::performVersioneighteenUpdatesIfNeeded() {
    UserDefaults& d = userDefaults();
    // Releases above 18 skip this step; it writes 19 before the gesture and quick-scroll settings.
    if (release() > 18) return;
    d.setInteger(kSTR_KEY_RELEASE_NUMBER, 19);
    d.setInteger("MT6_Type", 43);
    d.setInteger("MT7_Type", 44);
    d.setInteger("MT8_Type", 42);
    d.setInteger("qs1_ButtonType", 43);
    d.setInteger("qs2_ButtonType", 42);
    d.setFloat(kSTR_QUICK_SCROLL_TRANSPARENCY, 0.9f);
    d.setInteger(kSTR_QUICKSCROLL_BUTTON_COLOR, 2);
}

}  // namespace quiven

// The settings pages over stored data: the ad-block filters and their editor, the user's search engines and their
// form, the stored-data viewers and the privacy page's rows. Each is checked against the real stores of a fresh
// home (database, user defaults, cookie store, in-memory keychain) and the rules every request is decided by.
#include <gtest/gtest.h>

#include "SettingsTest.h"
#include "http/CookieStorage.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/NotificationCenter.h"
#include "settings/AdBlockSettings.h"
#include "settings/BookmarkImportService.h"
#include "settings/DropboxSettingsViewController.h"
#include "settings/PrivacySettingsView.h"
#include "settings/SearchEngineController.h"
#include "settings/SearchEngineSettingsView.h"
#include "settings/StoredDataViewers.h"
#include "store/AllowedDomains.h"
#include "store/FilteredCache.h"
#include "store/FormFields.h"

namespace data_pages_test {
using namespace quiven;
using namespace quiven::test;

namespace {

// Fixture over SettingsTest. It empties the shared cookie store after every test, so cookies set
// by one test never reach the next test's cookie viewer. It also turns pages and the filter store
// into plain strings for comparison.
class DataPagesTest : public SettingsTest {
protected:
    void TearDown() override {
        // Cookies are deleted before the base TearDown runs.
        CookieStorage::sharedHTTPCookieStorage().deleteAllCookies();
        SettingsTest::TearDown();
    }
    // Reads the labels of one section in row order. at() throws for a missing section, so a wrong
    // index fails the test instead of reading past the end.
    static std::vector<std::string> labels(const SettingsViewController& page, std::size_t section = 0) {
        std::vector<std::string> out;
        for (const SettingsRow& row : page.dataSourceArray().at(section).rows) out.push_back(row.label);
        return out;
    }
    static std::vector<std::string> filterTexts() {
        std::vector<std::string> out;
        // The " (off)" suffix folds the enabled flag into the text, so a single contains() call
        // checks both. For example, a disabled "*old*" becomes "*old* (off)".
        for (const AdFilter& f : AdFilter::getFilters()) out.push_back(f.filter + (f.enabled ? "" : " (off)"));
        return out;
    }
    static bool contains(const std::vector<std::string>& list, const std::string& item) {
        return std::find(list.begin(), list.end(), item) != list.end();
    }
};

// A loopback URL whose path holds "blockme", so the "*blockme*" filter below matches it. It is
// only handed to shouldFilterURL and never fetched.
const std::string kBlocked = "http://127.0.0.1:9/pictures/blockme.png";

}  // namespace

// ---- Ad block -------------------------------------------------------------------------------------------------------

TEST_F(DataPagesTest, TheFilterEditorRefusesOnlyAnEmptyFilterAndKeepsTheEnabledFlag) {
    struct Case {
        std::string typed;
        std::string refusal;  // empty: stored
    };
    // Only the truly empty string is refused. Three spaces are stored, so the editor does no
    // trimming before its blank check.
    const Case cases[] = {{"", "Error: filter is blank"}, {"   ", ""}, {"*blockme*", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.typed + "\"");
        // The count is taken before each case, so the check holds whatever preloaded filters the
        // store starts with.
        auto before = filterTexts();
        // Each case gets a fresh editor, so no text is left over from the case before.
        auto editor = open<AdBlockEditFilterSettingView>();
        editor->textChanged(AdBlockEditFilterSettingView::kFilterRow, c.typed);
        editor->didPressSaveButton();
        // Exactly one alert with the refusal is expected, or none at all when the filter is
        // stored.
        EXPECT_EQ(alertMessages(), c.refusal.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.refusal});
        // Alerts are dismissed so the next case starts with none visible.
        dismissAlerts();
        auto after = filterTexts();
        // The store grows by one filter when the text is accepted and by none when it is refused.
        // For "" with n filters before, there are still n after.
        EXPECT_EQ(after.size(), before.size() + (c.refusal.empty() ? 1 : 0));
        // A new filter is stored as typed, and on.
        if (c.refusal.empty()) {
            // The stored text carries no " (off)" suffix, which shows a new filter is saved
            // enabled.
            EXPECT_TRUE(contains(after, c.typed));
        }
    }

    // Editing a filter that is off keeps it off, and shows its text to begin with.
    AdFilter off("*old*");
    // The filter is stored first, and then its disabled state is written with updateFilter, so the
    // editor opens on a filter that is off in the store.
    ASSERT_TRUE(off.addFilter());
    off.enabled = false;
    ASSERT_TRUE(off.updateFilter());
    // Opened with an existing filter, the editor edits that entry instead of adding a new one.
    auto editor = open<AdBlockEditFilterSettingView>(off);
    EXPECT_EQ(editor->textOf(AdBlockEditFilterSettingView::kFilterRow), "*old*");
    editor->textChanged(AdBlockEditFilterSettingView::kFilterRow, "*new*");
    editor->didPressSaveButton();
    auto after = filterTexts();
    EXPECT_TRUE(contains(after, "*new* (off)"));
    // Renaming replaced the old entry rather than adding a second one, and the off state carried
    // over to the new text.
    EXPECT_FALSE(contains(after, "*old* (off)"));
}

// The enable switch takes effect at once, while filter edits only reach FilteredCache when the
// filter list disappears.
TEST_F(DataPagesTest, FilterListChangesAreInForceForTheNextRequestOnceTheListIsLeft) {
    auto settings = open<AdBlockSettings>();
    // The switch is in force at once.
    settings->switchChanged({0, 0}, true);
    EXPECT_TRUE(defaults().boolForKey("enableAdBlock"));
    // FilteredCache's rules pick up the switch without any page being left.
    EXPECT_TRUE(FilteredCache::rules().adBlockEnabled);

    // The list is built directly and driven by hand through viewWillAppear and viewWillDisappear,
    // which is what triggers the rule rebuild checked below.
    auto list = std::make_shared<AdBlockFilterSettings>();
    list->reloadFilters();
    auto editor = open<AdBlockEditFilterSettingView>();
    editor->textChanged(AdBlockEditFilterSettingView::kFilterRow, "*blockme*");
    editor->didPressSaveButton();
    // The filter is saved, but the cache still lets the URL through, because the rules are not
    // rebuilt on save.
    EXPECT_FALSE(FilteredCache::shouldFilterURL(kBlocked));
    list->viewWillAppear(false);
    // Leaving the list is the step that rebuilds the rules. Without this pair of calls the check
    // after it would fail.
    list->viewWillDisappear(false);
    EXPECT_TRUE(FilteredCache::shouldFilterURL(kBlocked));

    // A tap turns the filter off (and its mark with it); in force once the list is left.
    list->viewWillAppear(false);
    auto texts = labels(*list);
    // The row is found by its label rather than a fixed index, because preloaded filters share the
    // section. A failed search gives texts.size(), which the next assertion catches.
    std::size_t row = static_cast<std::size_t>(std::find(texts.begin(), texts.end(), "*blockme*") - texts.begin());
    ASSERT_LT(row, texts.size());
    EXPECT_TRUE(list->rowAt({0, row}).checkmark);
    // Outside editing, a tap toggles the filter's enabled flag in the store and its checkmark
    // together.
    list->selectRow({0, row});
    EXPECT_FALSE(list->rowAt({0, row}).checkmark);
    EXPECT_TRUE(contains(filterTexts(), "*blockme* (off)"));
    list->viewWillDisappear(false);
    // The URL is let through again only after the list is left.
    EXPECT_FALSE(FilteredCache::shouldFilterURL(kBlocked));

    // While editing a tap opens the editor instead; the delete button removes the filter from the store.
    list->setEditing(true);
    // In editing mode the tap opens the editor instead of toggling, so the stored filter keeps its
    // off state.
    list->selectRow({0, row});
    EXPECT_TRUE(contains(filterTexts(), "*blockme* (off)"));
    // deleteRow removes the filter from the store at once and drops its row from the list.
    list->deleteRow(row);
    EXPECT_FALSE(contains(filterTexts(), "*blockme* (off)"));
    EXPECT_FALSE(contains(labels(*list), "*blockme*"));
}

TEST_F(DataPagesTest, RevertingTheFiltersAsksFirstAndThenDiscardsTheUsersFilters) {
    AdFilter mine("*mine*");
    ASSERT_TRUE(mine.addFilter());
    auto list = std::make_shared<AdBlockFilterSettings>();
    list->reloadFilters();
    // This count includes the user's filter, for comparison after the revert.
    const std::size_t withMine = list->filters().size();

    // Reverting first shows one confirmation alert. Button 0 cancels and leaves the store
    // untouched with no further message.
    list->didPressRevertFiltersButton();
    ASSERT_EQ(AlertView::visibleAlerts().size(), 1u);
    AlertView::visibleAlerts()[0]->clickButtonAtIndex(0);  // Cancel
    EXPECT_TRUE(contains(filterTexts(), "*mine*"));
    EXPECT_TRUE(alertMessages().empty());

    list->didPressRevertFiltersButton();
    // Button 1 confirms the revert.
    AlertView::visibleAlerts()[0]->clickButtonAtIndex(1);  // OK
    EXPECT_FALSE(contains(filterTexts(), "*mine*"));
    // The list refreshes itself without a reloadFilters call and ends one entry short: the user's
    // filter is gone while the preloaded ones remain.
    EXPECT_EQ(list->filters().size(), withMine - 1);
    EXPECT_EQ(alertMessages(), std::vector<std::string>{"Filters reset to the preloaded values."});
}

// ---- Search engines -------------------------------------------------------------------------------------------------

TEST_F(DataPagesTest, TheSearchEngineFormChecksTheURLThenTheNameThenThatItIsAWebAddress) {
    struct Case {
        std::string name, url;
        std::string refusal;  // empty: stored
    };
    // Order of checks: a blank URL is reported even when the name is also blank. The name is
    // checked next, then the scheme, so javascript: and data: templates are refused even with a
    // name present.
    const Case cases[] = {
        {"", "", "Error: URL is blank"},
        {"Loop", "", "Error: URL is blank"},
        {"", "http://127.0.0.1:9/s?q=@search@", "Error: Name is blank"},
        {"Script", "javascript:alert('@search@')", "Error: URL must begin with http:// or https://"},
        {"Data", "data:text/html,@search@", "Error: URL must begin with http:// or https://"},
        {"Loop", "http://127.0.0.1:9/s?q=@search@", ""},
        // The template is stored as typed: no marker is added.
        {"Plain", "https://127.0.0.1:9/find", ""},
    };
    // getSearchEngines(true) counts built-in engines as well as the user's.
    // getSearchEngines(false) counts only the user's, as the loop below uses it.
    const auto builtIn = SearchEngineController::getSearchEngines(true).size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " " + c.url);
        // Observed records how many times the form dismissed itself, which is checked for stored
        // cases.
        auto form = open<Observed<SearchEngineEditSettingsView>>();
        form->textChanged(SearchEngineEditSettingsView::kNameRow, c.name);
        form->textChanged(SearchEngineEditSettingsView::kURLRow, c.url);
        const auto before = SearchEngineController::getSearchEngines(false).size();
        form->didPressSaveButton();
        EXPECT_EQ(alertMessages(), c.refusal.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.refusal});
        dismissAlerts();
        auto mine = SearchEngineController::getSearchEngines(false);
        EXPECT_EQ(mine.size(), before + (c.refusal.empty() ? 1 : 0));
        if (c.refusal.empty()) {
            ASSERT_TRUE(form->searchEngine());
            EXPECT_EQ(form->searchEngine()->url(), c.url);
            // Opened from the list, the form goes back to it rather than closing the settings.
            EXPECT_EQ(form->dismissed, 0);
        }
    }
    // Only the two accepted cases, Loop and Plain, were added across the whole table.
    EXPECT_EQ(SearchEngineController::getSearchEngines(true).size(), builtIn + 2);

    // The list shows only the user's engines, by name; a row opens its engine and edits it in place.
    auto list = open<SearchEngineSettingsView>();
    list->reloadEngines();
    EXPECT_EQ(labels(*list), (std::vector<std::string>{"Loop", "Plain"}));
    // The form opened on the list's first engine edits it in place: after the rename there are
    // still two rows, with the first renamed.
    auto form = open<SearchEngineEditSettingsView>(list->engines()[0]);
    EXPECT_EQ(form->textOf(SearchEngineEditSettingsView::kURLRow), "http://127.0.0.1:9/s?q=@search@");
    form->textChanged(SearchEngineEditSettingsView::kNameRow, "Loop Two");
    form->didPressSaveButton();
    list->reloadEngines();
    EXPECT_EQ(labels(*list), (std::vector<std::string>{"Loop Two", "Plain"}));
    // Deleting a row removes the engine at once.
    list->deleteRow(1);
    EXPECT_EQ(labels(*list), std::vector<std::string>{"Loop Two"});
    EXPECT_EQ(SearchEngineController::getSearchEngines(true).size(), builtIn + 1);
}

TEST_F(DataPagesTest, AnOfferedEngineFormHasCancelAndClosesItselfAfterSaving) {
    // Opening the form with a name and URL makes it an offered engine, prefilled with both.
    auto form = open<Observed<SearchEngineEditSettingsView>>("Offered", "http://127.0.0.1:9/offered?q=@search@");
    EXPECT_TRUE(form->isOffered());
    EXPECT_EQ(form->textOf(SearchEngineEditSettingsView::kNameRow), "Offered");
    form->didPressSaveButton();
    // Unlike a form opened from the list, an offered form dismisses itself once after saving.
    EXPECT_EQ(form->dismissed, 1);
    // Each test starts in a fresh home, so this is the only user engine.
    EXPECT_EQ(SearchEngineController::getSearchEngines(false).size(), 1u);

    // "Find" opens the product site's engine page in a new tab and closes the settings.
    defaults().setString("productSiteHost", "127.0.0.1:7");
    std::vector<std::string> opened;
    // The observer is keyed by the vector's address. It is removed before the vector goes out of
    // scope, since the callback writes to it by reference.
    NotificationCenter::defaultCenter().addObserver(&opened, "LoadURL", [&](const Notification& n) {
        opened.push_back(n.userInfo["URL"].toString() + " new tab " + n.userInfo["NewTab"].toString());
    });
    auto list = open<Observed<SearchEngineSettingsView>>();
    list->didPressFindSearchEngineButton();
    NotificationCenter::defaultCenter().removeObserver(&opened);
    // The opened URL is the product site host followed by a fixed path, and the NewTab flag reads
    // as "1".
    EXPECT_EQ(opened, std::vector<std::string>{"http://127.0.0.1:7/v5/start/search.php new tab 1"});
    EXPECT_EQ(list->dismissed, 1);
}

// ---- Stored-data viewers --------------------------------------------------------------------------------------------

TEST_F(DataPagesTest, ViewersListDeleteAndClearTheirStores) {
    // Two of the three form fields carry the HTAUTH: prefix, which the login viewer lists and the
    // form viewer leaves out.
    ASSERT_TRUE(FormFields::addField("http://127.0.0.1/form.html", "form value"));
    ASSERT_TRUE(FormFields::addField("HTAUTH:http://127.0.0.1:8080/private/", "alice{{CHUNK}}secret"));
    ASSERT_TRUE(FormFields::addField("HTAUTH:http://127.0.0.2/", "bob{{CHUNK}}other"));
    ASSERT_TRUE(AllowedDomains::addDomain("https://127.0.0.1:8443/a", std::string(64, 'a')));
    ASSERT_TRUE(AllowedDomains::addDomain("https://localhost/b", std::string(64, 'b')));

    auto forms = std::make_shared<SavedFormFieldSettings>();
    auto logins = std::make_shared<HtAuthSettings>();
    auto sites = std::make_shared<TrustedCertificateSettings>();
    // All three viewers share the StoredDataViewer base, and each fills its rows only on reload().
    for (auto viewer : std::vector<std::shared_ptr<StoredDataViewer>>{forms, logins, sites}) viewer->reload();
    EXPECT_EQ(labels(*forms), std::vector<std::string>{"http://127.0.0.1/form.html"});
    // Logins show without their prefix.
    EXPECT_EQ(labels(*logins), (std::vector<std::string>{"http://127.0.0.1:8080/private/", "http://127.0.0.2/"}));
    EXPECT_EQ(labels(*sites).size(), 2u);
    // While a store has entries, the section header is empty. The empty-store titles appear below.
    EXPECT_EQ(forms->dataSourceArray()[0].title, "");

    // Deleting a login removes its row, prefix included, and its secret.
    logins->rowAt({0, 0}).remove();
    EXPECT_EQ(labels(*logins), std::vector<std::string>{"http://127.0.0.2/"});
    // Called with true, getInitialDataToDisplay gives the remaining login keys with their prefix,
    // so only the second login is left.
    EXPECT_EQ(FormFields::getInitialDataToDisplay(true), std::vector<std::string>{"HTAUTH:http://127.0.0.2/"});
    // The deleted login's secret is gone from the keychain under its prefixed key.
    EXPECT_EQ(Keychain::shared().get(FormFields::kKeychainService, "HTAUTH:http://127.0.0.1:8080/private/"),
              std::nullopt);
    sites->rowAt({0, 1}).remove();
    // Which of the two sites row 1 held is not fixed here, so the store is compared with what the
    // viewer still lists.
    EXPECT_EQ(AllowedDomains::getInitialDataToDisplay(), std::vector<std::string>{labels(*sites)});
    EXPECT_EQ(labels(*sites).size(), 1u);

    // "Clear" on the logins empties the saved forms as well, secrets included; each list says it is empty.
    logins->didPressClearButton();
    // Clearing the logins also clears the saved forms. The forms viewer does not refresh on its
    // own, so it is reloaded before its header is read.
    forms->reload();
    sites->didPressClearButton();
    EXPECT_EQ(logins->dataSourceArray()[0].title, "No saved authentications found");
    EXPECT_EQ(forms->dataSourceArray()[0].title, "No saved forms found");
    EXPECT_EQ(sites->dataSourceArray()[0].title, "No trusted sites found");
    EXPECT_EQ(Keychain::shared().get(FormFields::kKeychainService, "http://127.0.0.1/form.html"), std::nullopt);
    EXPECT_TRUE(AllowedDomains::getInitialDataToDisplay().empty());
    // A successful clear shows no alert.
    EXPECT_TRUE(alertMessages().empty());
}

// A keychain that keeps the secrets when asked to delete them all (a locked keyring): "Clear" says the forms could
// not be cleared, and they stay listed with their secrets.
TEST_F(DataPagesTest, AClearOfTheSavedFormsTheKeychainRefusesIsTold) {
    // Only removeAll is overridden. It reports failure and fills in an error whenever the caller
    // passed a place for one, while single entries are still stored and read normally.
    struct Keeping : MemoryKeychain {
        bool removeAll(const std::string&, Error* error) override {
            if (error) *error = Error{Keychain::kErrorDomain, -1, "locked", {}};
            return false;
        }
    };
    // The failing keychain replaces the shared one. The in-memory keychain is put back at the end,
    // so later tests do not inherit it.
    Keychain::install(std::make_unique<Keeping>());
    ASSERT_TRUE(FormFields::addField("http://127.0.0.1/form.html", "form value"));
    auto forms = std::make_shared<SavedFormFieldSettings>();
    forms->reload();
    forms->didPressClearButton();
    EXPECT_EQ(alertMessages(), std::vector<std::string>{"Saved Form Fields could not be cleared"});
    dismissAlerts();
    EXPECT_EQ(labels(*forms), std::vector<std::string>{"http://127.0.0.1/form.html"});
    // After the failed clear, the entry still has its value, matching the row the viewer still
    // shows.
    EXPECT_EQ(Keychain::shared().get(FormFields::kKeychainService, "http://127.0.0.1/form.html"), "form value");
    Keychain::useMemoryKeychain();
}

TEST_F(DataPagesTest, TheCookieViewerSortsByDomainAndPathAndDeletesFromTheStore) {
    CookieStorage& store = CookieStorage::sharedHTTPCookieStorage();
    // Builds a cookie with only the fields the viewer shows and sorts on.
    auto cookie = [](std::string name, std::string value, std::string domain, std::string path, bool hostOnly) {
        HttpCookie c;
        c.name = std::move(name);
        c.value = std::move(value);
        c.domain = std::move(domain);
        c.path = std::move(path);
        c.hostOnly = hostOnly;
        return c;
    };
    // "/b" is stored before "/a" to show that rows follow domain and path order, not insertion
    // order.
    store.setCookie(cookie("id", "2", "127.0.0.1", "/b", true));
    store.setCookie(cookie("id", "1", "127.0.0.1", "/a", true));
    store.setCookie(cookie("site", "x", "example.invalid", "/", false));
    auto viewer = std::make_shared<ViewCookies>();
    viewer->reload();
    EXPECT_EQ(labels(*viewer), (std::vector<std::string>{".example.invalid /", "127.0.0.1 /a", "127.0.0.1 /b"}));
    // The subtitle is the cookie's name=value, so row 1 is the "/a" cookie with value 1.
    EXPECT_EQ(viewer->rowAt({0, 1}).subtitle, "id=1");

    // Removing a row deletes that cookie from the shared store, not only from the list.
    viewer->rowAt({0, 1}).remove();
    EXPECT_EQ(labels(*viewer), (std::vector<std::string>{".example.invalid /", "127.0.0.1 /b"}));
    EXPECT_TRUE(store.cookiesForURL("http://127.0.0.1/a").empty());
    EXPECT_EQ(store.cookiesForURL("http://127.0.0.1/b").size(), 1u);

    // Clear empties the whole store and leaves the list with no rows under its empty-store title.
    viewer->didPressClearButton();
    EXPECT_TRUE(store.cookies().empty());
    EXPECT_TRUE(viewer->dataSourceArray()[0].rows.empty());
    EXPECT_EQ(viewer->dataSourceArray()[0].title, "No cookies found");
}

// ---- Privacy page ---------------------------------------------------------------------------------------------------

TEST_F(DataPagesTest, ThePrivacyPageListsItsRowsAndLeavesThePasscodeToThePasscodeScreen) {
    auto page = open<PrivacySettingsView>();
    std::vector<std::string> headers;
    for (const auto& section : page->dataSourceArray()) headers.push_back(section.title);
    // The page has five sections: the two deletion and viewing lists have headers, and the others
    // have empty ones.
    EXPECT_EQ(headers, (std::vector<std::string>{"", "", "Delete Private Data:", "", "View Private Data:"}));
    EXPECT_EQ(labels(*page, 3),
              (std::vector<std::string>{"Clear History", "Delete Cookies", "Clear Cache", "Delete Saved Form Fields",
                                        "Clear Facebook Session", "Clear Twitter Session", "Unlink Dropbox",
                                        "Clear Delicious Login", "Clear Instapaper Login", "Clear Pinboard Login",
                                        "Clear Read It Later Login"}));
    EXPECT_EQ(labels(*page, 4), (std::vector<std::string>{"View Cookies", "View Saved Form Fields",
                                                          "View Trusted SSL Certificates",
                                                          "View Saved Authentications"}));
    auto privateMode = open<PrivateModeSettingsView>();
    std::vector<std::string> keys;
    // The private mode page has one section per switch, so each section's first row gives one
    // defaults key.
    for (const auto& section : privateMode->dataSourceArray()) keys.push_back(section.rows[0].key);
    EXPECT_EQ(keys, (std::vector<std::string>{"PM_DisableHistory", "PM_ClearCookies", "PM_ClearSession", "PM_ClearCache"}));
    // Section 3's switch writes its key straight to the user defaults.
    privateMode->switchChanged({3, 0}, true);
    EXPECT_TRUE(defaults().boolForKey("PM_ClearCache"));
    page->switchChanged({0, 0}, true);
    EXPECT_TRUE(defaults().boolForKey("privateMode"));

    // The switch shows whether a passcode is stored; flipping it opens the passcode screen and stores nothing.
    const IndexPath passcode = PrivacySettingsView::kPasscodeRow;
    EXPECT_FALSE(page->switchIsOn(passcode));
    // Turning the switch on only asks the host for the passcode screen. Nothing is stored, so the
    // switch still reads off.
    page->switchChanged(passcode, true);
    EXPECT_FALSE(passcodeStore().hasKey("passcode"));
    EXPECT_FALSE(page->switchIsOn(passcode));
    passcodeStore().setString("passcode", "stored hash");
    EXPECT_TRUE(page->switchIsOn(passcode));
    // Turning it off with a passcode stored also leaves the stored value alone. Each flip reaches
    // the host as its own "passcode screen" call.
    page->switchChanged(passcode, false);
    EXPECT_EQ(passcodeStore().stringForKey("passcode"), "stored hash");
    EXPECT_EQ(host_.calls, (std::vector<std::string>{"passcode screen 0", "passcode screen 3"}));

    // Service rows log out of their service and say so.
    host_.calls.clear();
    // Rows 4 and 6 of the deletion list each log out of a service through the host and then show
    // one alert apiece.
    page->clearRow(4);
    page->clearRow(6);
    EXPECT_EQ(host_.calls, (std::vector<std::string>{"log out of ShareFacebook", "log out of Dropbox"}));
    EXPECT_EQ(alertMessages(), (std::vector<std::string>{"You are logged out of Facebook",
                                                         "Your dropbox account has been unlinked"}));
    dismissAlerts();

    // The import account's new password goes to the import service (once its address is set); its answer is told
    // either way.
    defaults().setString(BookmarkImportService::kHostKey, "127.0.0.1:9");
    page->viewDidLoad();
    // Both answers of the host's import service are tried in turn, and each is reported by its own
    // alert.
    for (bool answer : {false, true}) {
        host_.importAnswer = answer;
        NotificationCenter::defaultCenter().postNotificationName("importPasswordReset", std::any(),
                                                                 Dictionary{{"token", "n3w"}});
        EXPECT_EQ(alertMessages(),
                  std::vector<std::string>{answer ? "Password changed" : "Password could not be changed"});
        dismissAlerts();
    }
}

TEST_F(DataPagesTest, TheDropboxPageLinksThroughTheLinkScreenAndUnlinksAtOnce) {
    auto page = open<DropboxSettingsViewController>();
    std::vector<std::string> headers;
    for (const auto& section : page->dataSourceArray()) headers.push_back(section.title);
    EXPECT_EQ(headers, (std::vector<std::string>{"", "Dropbox Folder"}));
    EXPECT_EQ(page->dataSourceArray()[1].rows[0].key, "dropboxFolder");
    // The folder row is stored when the page is left, not on each keystroke.
    EXPECT_TRUE(page->dataSourceArray()[1].rows[0].storeOnLeave);

    // The caption follows the link: a link made on the link screen, then an unlink without asking.
    EXPECT_EQ(labels(*page, 0), std::vector<std::string>{"Link Account"});
    // With no link, selecting the row asks the host for the cloud login, and the caption turns to
    // unlinking. Selecting it again unlinks at once, with no alert.
    page->selectRow({0, 0});
    EXPECT_EQ(labels(*page, 0), std::vector<std::string>{"Unlink Account"});
    page->selectRow({0, 0});
    EXPECT_EQ(labels(*page, 0), std::vector<std::string>{"Link Account"});
    EXPECT_EQ(host_.calls, (std::vector<std::string>{"cloud login", "unlink cloud"}));
}

}  // namespace data_pages_test

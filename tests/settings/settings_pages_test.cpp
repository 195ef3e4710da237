// The settings pages as data: what each page lists per form factor and which key each row edits, and what a
// person's actions on the rows store in the real user defaults of a fresh home. No page is drawn here.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "SettingsTest.h"
#include "common/BrowserUserAgents.h"
#include "common/Device.h"
#include "common/QuivenStrings.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Paths.h"
#include "platform/ui/AlertView.h"
#include "settings/AddressBarSettingsView.h"
#include "settings/BrowserUserAgentSettings.h"
#include "settings/LowMemorySettingsViewController.h"
#include "settings/MaxHistorySettingsView.h"
#include "settings/OpenLinkSettings.h"
#include "settings/QuivenBrowserSettingsViewController.h"
#include "settings/SettingsHost.h"
#include "settings/StartupScreenSettingsView.h"
#include "settings/StatusBarSettingsView.h"
#include "settings/TabSettingsView.h"
#include "settings/ThemePickerSettingsView.h"
#include "store/Bookmark.h"
#include "store/FilteredCache.h"

namespace settings_pages_test {
using namespace quiven;
namespace fs = std::filesystem;

namespace {

UserDefaults& defaults() { return UserDefaults::standardUserDefaults(); }

// The browser side as the settings see it: it records what it is asked.
class RecordingHost : public SettingsHost {
public:
    std::vector<std::string> calls;
    std::string current = "http://127.0.0.1:8/current";
    std::function<void()> onReDraw;

    void reDraw() override {
        calls.push_back("reDraw");
        if (onReDraw) onReDraw();
    }
    void changeUAs() override { calls.push_back("changeUAs"); }
    void resetCurrentTab() override { calls.push_back("resetCurrentTab"); }
    void updateSearchBar() override { calls.push_back("updateSearchBar"); }
    std::string currentURL() override { return current; }
    void setPhoneLinks(bool on) override { calls.push_back(on ? "setPhoneLinks(on)" : "setPhoneLinks(off)"); }
    void setupVGA() override { calls.push_back("setupVGA"); }
    void drawFullScreenButtons() override { calls.push_back("drawFullScreenButtons"); }
    void updateScrollPadButtons() override { calls.push_back("updateScrollPadButtons"); }
    void rateIt() override { calls.push_back("rateIt"); }
};

// A page whose leaving is recorded instead of acted on (it is presented by nobody here).
template <typename Page>
class Observed : public Page {
public:
    using Page::Page;
    std::vector<std::string>* log = nullptr;
    std::function<void()> onDismiss;

protected:
    void dismissPage() override {
        if (log) log->push_back("dismiss");
        if (onDismiss) onDismiss();
    }
};

class SettingsPagesTest : public test::SettingsTestWith<RecordingHost> {
protected:
    // Every section and row of a page: "[header] key/store" then "  kind label =key" a line.
    static std::string describe(const SettingsViewController& page) {
        static const char* const kStores[] = {"code", "row", "row is 1"};
        std::ostringstream out;
        for (const SettingsSection& section : page.dataSourceArray()) {
            out << "[" << section.title << "]";
            if (!section.choiceKey.empty())
                out << " " << section.choiceKey << " by " << kStores[static_cast<int>(section.store)];
            out << "\n";
            for (const SettingsRow& row : section.rows) {
                out << "  ";
                switch (row.kind) {
                    case SettingsRow::Kind::Switch: out << "switch " << row.label; break;
                    case SettingsRow::Kind::Description: out << "text"; break;
                    case SettingsRow::Kind::Choice: out << "choice " << row.code << " " << row.label; break;
                    case SettingsRow::Kind::Menu: out << "menu " << row.label << (row.page ? "" : " (no page)"); break;
                    case SettingsRow::Kind::Action: out << "action " << row.label; break;
                    case SettingsRow::Kind::Text: out << "field " << row.label; break;
                    case SettingsRow::Kind::Slider: out << "slider " << row.label; break;
                    case SettingsRow::Kind::Segmented: out << "segments " << row.label; break;
                    case SettingsRow::Kind::Value: out << "value " << row.label; break;
                }
                if (!row.key.empty()) out << " =" << (row.negated ? "!" : "") << row.key;
                out << "\n";
            }
        }
        return out.str();
    }
};

// ---- What each page lists -------------------------------------------------------------------------------------------

TEST_F(SettingsPagesTest, RootsListEveryPageActionAndSwitchPerFormFactor) {
    const std::string general =
        "[General Settings]\n"
        "  menu Privacy Options\n  menu Ad Block Settings\n  menu Identify Browser As\n"
        "  menu Search Engines\n  menu Load on Startup / Homepage\n  menu Low Memory Conditions\n"
        "  menu Dropbox\n";
    const std::string actions =
        "[Actions]\n"
        "  action Find Search Engines\n  action Find Bookmark Scripts\n  menu Import/Export Bookmarks\n"
        "  action Install Safari Bookmarklet\n  action Report a Problem\n  action Rate This App\n";
    const std::string about =
        "[Third Party Apps]\n"
        "  action Delicious\n  action Instapaper\n  action Pinboard\n  action Read It Later\n"
        "[About:]\n  action Credits\n  value Version: 1.0\n";
    const std::string firstSwitches =
        "[Other Controls]\n"
        "  switch Web Compression =useCompression\n  switch Display Images =displayImage\n"
        "  switch Increase Zoom Level =maxZoom\n  switch Auto Fill Forms =enableAutoFill\n"
        "  switch Hide Progress Bar =hideStatusBar\n";

    EXPECT_EQ(describe(*open<QuivenBrowserSettingsViewController>()),
              general +
                  "[User Interface]\n"
                  "  menu Color Themes\n  menu Full Screen Options\n  menu MultiTouch & Gestures\n"
                  "  menu Address Bar & Search Bar\n  menu Quick Scroll Options\n  menu Tab Options\n"
                  "  menu Status Bar (Time & Signal)\n  menu Action Menu Options\n" +
                  actions + firstSwitches +
                  "  switch Display IDN =displayIDN\n  switch Detect Phone Numbers =phoneLinks\n" + about);

    // A phone with an external screen also lists "VGA Out", last.
    struct TVOut : RecordingHost {
        bool supportsTVOut() override { return true; }
    } tv;
    SettingsHost::setShared(&tv);
    auto withTV = open<QuivenBrowserSettingsViewController>();
    EXPECT_EQ(withTV->dataSourceArray()[3].rows.size(), 8u);
    EXPECT_EQ(withTV->dataSourceArray()[3].rows.back().key, "enableVgaOut");
    SettingsHost::setShared(&host_);

    Device::setIsIpad(true);
    EXPECT_EQ(describe(*open<QuivenBrowserSettingsViewControllerIpad>()),
              general +
                  "[User Interface]\n"
                  "  menu Color Themes\n  menu Full Screen Options\n  menu Regular Screen Button Options\n"
                  "  menu MultiTouch and Shake Gesture Options\n  menu Address Bar & Search Bar\n"
                  "  menu Quick Scroll Options\n  menu Tab Options\n  menu Status Bar (Time & Signal)\n"
                  "  menu Action Menu Options\n" +
                  actions + firstSwitches +
                  "  switch VGA Out =enableVgaOut\n  switch Display IDN =displayIDN\n"
                  "  switch Detect Phone Numbers =phoneLinks\n  switch Display Bookmark Bar =displayBookmarkBar\n"
                  "  action Folder for Bookmark Bar: Root Folder\n" +
                  about);
}

TEST_F(SettingsPagesTest, PagesListTheirRowsAndKeys) {
    for (bool tablet : {false, true}) {
        SCOPED_TRACE(tablet ? "tablet" : "phone");
        Device::setIsIpad(tablet);
        EXPECT_EQ(describe(*open<AddressBarSettingsView>()),
                  "[Search Bar Options:]\n  switch Search suggestions:  =autoSuggest\n  text\n"
                  "[]\n  switch Correct Spelling:  =!disableAutoCorrectSearch\n  text\n"
                  "[]\n  switch Search in New Tab:  =searchNewTab\n  text\n"
                  "[Address Bar Options:]\n  switch Auto Clear URL: =autoClearUrlBar\n  text\n"
                  "[]\n  switch Suggest URL:  =!disableAddressBarSuggestions\n  text\n"
                  "[]\n  switch Auto Append:  =addDotCom\n  field Value: =TLD_SUFFIX\n  text\n"
                  "[]\n  menu Max History: \n"
                  "[]\n  switch Keyboard fix:  =keyboardFix\n  text\n");
        EXPECT_EQ(describe(*open<BrowserUserAgentSettings>()),
                  "[] browserUserAgent by code\n"
                  "  choice 0 Default - Mobile Safari\n  choice 8 Mobile Safari - iPhone\n"
                  "  choice 7 Mobile Safari - iPad\n  choice 1 Safari Desktop\n  choice 6 Wap Device\n"
                  "  choice 2 Firefox 3\n  choice 11 Firefox 5\n  choice 3 Internet Explorer 6\n"
                  "  choice 4 Internet Explorer 7\n  choice 5 Internet Explorer 8\n  choice 9 Internet Explorer 9\n"
                  "  choice 12 Custom\n"
                  "[Custom User Agent:]\n  field  =CustomUA\n");
        EXPECT_EQ(describe(*open<StartupScreenSettingsView>()),
                  "[Homepage:]\n  field  =homePage\n  action Use Current Page\n"
                  "[Load on Startup:] startupType by code\n"
                  "  choice 5 Bookmarks in Folder: Root Folder\n  choice 1 Homepage\n  choice 0 Last Page Viewed\n"
                  "  choice 2 Last Session (All Open Tabs)\n  choice 4 Blank Page\n  choice 6 Choose Option on Startup\n");
        EXPECT_EQ(describe(*open<StatusBarSettingsView>()),
                  std::string("[]\n  switch Full Screen View =enableStatusBarFullScreen\n  text\n"
                              "[]\n  switch Regular View =enableStatusBarRegularScreen\n  text\n") +
                      (tablet ? "" : "[]\n  segments Color =statusBarTheme\n  text\n"));
        const std::string targets = "  choice 0 Defined by Page\n  choice 0 New Tab\n  choice 0 Current Tab\n";
        EXPECT_EQ(describe(*open<OpenLinkSettings>()),
                  "[Open Links to same domain] tabSameDomain by row\n" + targets +
                      "[Open Links to other domains] tabOtherDomain by row\n" + targets);
        EXPECT_EQ(describe(*open<TabSettingsView>()),
                  "[Perform Action For New Tab:] NewTabAction by row\n"
                  "  choice 0 Do Nothing\n  choice 0 Load Home Page\n  choice 0 Display keyboard\n"
                  "  choice 0 Open Bookmarks\n"
                  "[Open Links to same domain:] tabSameDomain by row\n" + targets +
                      "[Open Links to other domains:] tabOtherDomain by row\n" + targets +
                      "[Tab Style:] UseTableViewTabs by row is 1\n"
                      "  choice 0 Desktop Style Tabs\n  choice 0 Display Tabs in List View\n");
        EXPECT_EQ(describe(*open<MaxHistorySettingsView>()),
                  "[] MaxHistory by code\n  choice 1 50 Items\n  choice 2 100 Items\n  choice 3 150 Items\n"
                  "  choice 4 200 Items\n  choice 5 250 Items\n  choice 6 300 Items\n  choice 7 500 Items\n"
                  "  choice 0 Unlimited Items\n");
        EXPECT_EQ(describe(*open<LowMemorySettingsViewController>()),
                  "[]\n  switch Display Warnings =enableMemoryAlert\n  text\n"
                  "[]\n  switch Reset Tabs =enableTabReload\n  text\n");
        defaults().setInteger("colorTheme", tablet ? 14 : 1);
        EXPECT_EQ(describe(*open<ThemePickerSettingsView>()),
                  std::string(tablet ? "[Main Color Theme:]\n  menu Safari-iPad\n"
                                     : "[Main Color Theme:]\n  menu Safari-iPhone\n") +
                      "[Quick Scroll Buttons:]\n  menu Black\n[Full Screen Buttons:]\n  menu Black\n" +
                      (tablet ? "[Regular Screen Buttons:]\n  menu Black\n[AddressBar Left Button:]\n  menu Black\n"
                              : ""));
        EXPECT_EQ(describe(*open<ColorThemeTableView>()),
                  std::string("[] colorTheme by code\n  choice 11 Aqua Marine\n  choice 0 Black\n  choice 6 Blue\n"
                              "  choice 7 Brown\n  choice 10 Chocolate\n  choice 2 Gray\n  choice 3 Green\n"
                              "  choice 9 Lavender\n  choice 13 Orange\n  choice 8 Pink\n  choice 4 Purple\n"
                              "  choice 5 Red\n") +
                      (tablet ? "  choice 14 Safari\n" : "  choice 1 Safari\n") + "  choice 12 Sky Blue\n");
        EXPECT_EQ(describe(*open<FullScreenButtonColors>(1, 3)),
                  "[] qs_colorTheme by code\n  choice 11 Aqua Marine\n  choice 0 Black\n  choice 6 Blue\n"
                  "  choice 7 Brown\n  choice 10 Chocolate\n  choice 2 Gray\n  choice 3 Green\n  choice 9 Lavender\n"
                  "  choice 13 Orange\n  choice 8 Pink\n  choice 4 Purple\n  choice 5 Red\n  choice 12 Sky Blue\n"
                  "  choice 1 Safari-iPhone\n");
    }
}

// ---- What the rows do -----------------------------------------------------------------------------------------------

TEST_F(SettingsPagesTest, SwitchesStoreTheirKeyNegatedWhereTheKeyNamesADisabledFeature) {
    struct Case {
        IndexPath row;
        const char* key;
        bool negated;
        bool refreshesSearchBar;
    };
    const Case cases[] = {
        {{0, 0}, "autoSuggest", false, true},
        {{1, 0}, "disableAutoCorrectSearch", true, true},
        {{2, 0}, kSTR_SEARCH_NEWTAB, false, false},
        {{3, 0}, "autoClearUrlBar", false, false},
        {{4, 0}, "disableAddressBarSuggestions", true, false},
        {{5, 0}, "addDotCom", false, false},
        {{7, 0}, kSTR_KEYBOARD_FIX, false, false},
    };
    auto page = open<AddressBarSettingsView>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        host_.calls.clear();
        // Absent, a negated key reads as the feature on.
        EXPECT_FALSE(defaults().hasKey(c.key));
        EXPECT_EQ(page->switchIsOn(c.row), c.negated);
        // Moved away from its first state: on for a plain key, off (the feature disabled) for a negated one.
        page->switchChanged(c.row, !c.negated);
        EXPECT_TRUE(defaults().boolForKey(c.key));
        EXPECT_EQ(page->switchIsOn(c.row), !c.negated);
        page->switchChanged(c.row, c.negated);
        EXPECT_FALSE(defaults().boolForKey(c.key));
        EXPECT_EQ(page->switchIsOn(c.row), c.negated);
        EXPECT_EQ(host_.calls.size(), c.refreshesSearchBar ? 2u : 0u);
        // The value is in the file at once, not only in memory.
        UserDefaults reread(defaults().file());
        EXPECT_TRUE(reread.hasKey(c.key));
        EXPECT_FALSE(reread.boolForKey(c.key));
    }
}

TEST_F(SettingsPagesTest, RootSwitchesTakeEffectInTheBrowser) {
    auto root = open<QuivenBrowserSettingsViewController>();
    const IndexPath images{QuivenBrowserSettingsViewController::OtherControls, 1};
    const IndexPath phone{QuivenBrowserSettingsViewController::OtherControls, 6};
    const IndexPath progress{QuivenBrowserSettingsViewController::OtherControls, 4};

    // Images off is in force for the next request at once: the page processes' rules follow.
    FilteredCache::resetCache();
    ASSERT_TRUE(FilteredCache::rules().displayImages);
    root->switchChanged(images, false);
    EXPECT_FALSE(defaults().boolForKey("displayImage"));
    EXPECT_FALSE(FilteredCache::rules().displayImages);
    root->switchChanged(images, true);
    EXPECT_TRUE(FilteredCache::rules().displayImages);

    root->switchChanged(phone, true);
    root->switchChanged(progress, true);
    EXPECT_TRUE(defaults().boolForKey("hideStatusBar"));
    EXPECT_EQ(host_.calls, (std::vector<std::string>{"setPhoneLinks(on)"}));
}

TEST_F(SettingsPagesTest, ChoiceListsStoreACodeARowOrABoolAndMoveTheirMark) {
    auto checked = [](const SettingsViewController& page, std::size_t section) {
        std::vector<std::size_t> rows;
        for (std::size_t r = 0; r < page.dataSourceArray()[section].rows.size(); ++r)
            if (page.isChecked({section, r})) rows.push_back(r);
        return rows;
    };
    using Rows = std::vector<std::size_t>;

    // By code: nothing stored checks code 0; "Safari Desktop" (row 3) stores its code 1.
    auto agents = open<BrowserUserAgentSettings>();
    EXPECT_EQ(checked(*agents, 0), Rows{0});
    agents->selectRow({0, 3});
    EXPECT_EQ(defaults().integerForKey("browserUserAgent"), 1);
    EXPECT_EQ(checked(*agents, 0), Rows{3});

    // By row: one section's choice leaves the other section's key alone.
    auto tabs = open<TabSettingsView>();
    EXPECT_EQ(checked(*tabs, 1), Rows{0});
    tabs->selectRow({1, 1});
    EXPECT_EQ(defaults().integerForKey("tabSameDomain"), 1);
    EXPECT_FALSE(defaults().hasKey("tabOtherDomain"));
    EXPECT_EQ(checked(*tabs, 1), Rows{1});
    EXPECT_EQ(checked(*tabs, 2), Rows{0});
    // A stored value outside the list checks nothing; a tap mends it.
    defaults().setInteger("NewTabAction", 9);
    EXPECT_EQ(checked(*tabs, 0), Rows{});
    tabs->selectRow({0, 3});
    EXPECT_EQ(defaults().integerForKey("NewTabAction"), 3);

    // "Row is 1" as a Bool.
    EXPECT_EQ(checked(*tabs, 3), Rows{0});
    tabs->selectRow({3, 1});
    EXPECT_TRUE(defaults().boolForKey("UseTableViewTabs"));
    tabs->selectRow({3, 0});
    EXPECT_FALSE(defaults().boolForKey("UseTableViewTabs"));
    EXPECT_TRUE(defaults().hasKey("UseTableViewTabs"));

    // The unlimited history is the last row.
    defaults().setInteger("MaxHistory", 0);
    EXPECT_EQ(checked(*open<MaxHistorySettingsView>(), 0), Rows{7});
}

TEST_F(SettingsPagesTest, TextFieldsStoreOnDoneAndOnLeavingButOnlyOnceTheyExist) {
    defaults().setString("TLD_SUFFIX", ".com");
    auto page = open<AddressBarSettingsView>();
    const IndexPath suffix = AddressBarSettingsView::kSuffixRow;

    // Leaving before the field was ever shown keeps the stored suffix.
    page->viewWillDisappear(false);
    EXPECT_EQ(defaults().stringForKey("TLD_SUFFIX"), ".com");
    EXPECT_EQ(page->textOf(suffix), ".com");

    page->textChanged(suffix, ".org");
    EXPECT_EQ(defaults().stringForKey("TLD_SUFFIX"), ".com");
    page->textDone(suffix);
    EXPECT_EQ(defaults().stringForKey("TLD_SUFFIX"), ".org");

    page->textChanged(suffix, "");
    page->viewWillDisappear(false);
    EXPECT_EQ(defaults().stringForKey("TLD_SUFFIX"), "");

    // The home page: typed and left, or taken from the current tab.
    auto startup = open<StartupScreenSettingsView>();
    startup->textChanged(StartupScreenSettingsView::kHomePageRow, "http://127.0.0.1:9/home");
    startup->viewWillDisappear(false);
    EXPECT_EQ(defaults().stringForKey("homePage"), "http://127.0.0.1:9/home");
    startup->selectRow({0, 1});
    EXPECT_EQ(defaults().stringForKey("homePage"), host_.current);
    EXPECT_EQ(startup->textOf(StartupScreenSettingsView::kHomePageRow), host_.current);
}

TEST_F(SettingsPagesTest, TheCustomAgentIsCleanedStoredAndRegisteredOnlyWhenChosen) {
    const IndexPath custom = BrowserUserAgentSettings::kCustomRow;
    struct Case {
        std::int64_t code;
        bool registered;
    };
    for (const Case c : {Case{1, false}, Case{12, true}}) {
        SCOPED_TRACE(c.code);
        defaults().registerDefaults({{"UserAgent", "before"}});
        defaults().setInteger("browserUserAgent", c.code);
        host_.calls.clear();
        auto page = open<BrowserUserAgentSettings>();
        // A line break would end the header and start another.
        page->textChanged(custom, "Agent/1.0\r\nX-Injected: 1");
        page->textDone(custom);
        EXPECT_TRUE(page->updateTabs());
        // Nothing is stored until the page is left.
        EXPECT_FALSE(defaults().hasKey(kSTR_CUSTOM_USERAGENT));
        page->viewWillDisappear(false);
        EXPECT_EQ(defaults().stringForKey(kSTR_CUSTOM_USERAGENT), "Agent/1.0X-Injected: 1");
        EXPECT_EQ(defaults().stringForKey("UserAgent"), c.registered ? "Agent/1.0X-Injected: 1" : "before");
        const std::vector<std::string> expected =
            c.registered ? std::vector<std::string>{"changeUAs", "resetCurrentTab"}
                         : std::vector<std::string>{"resetCurrentTab"};
        EXPECT_EQ(host_.calls, expected);
        defaults().removeObjectForKey(kSTR_CUSTOM_USERAGENT);
    }

    // A choice applies the agent to every tab at once and registers it; leaving then reloads the current tab.
    host_.calls.clear();
    auto page = open<BrowserUserAgentSettings>();
    page->selectRow({0, 3});
    EXPECT_EQ(defaults().stringForKey("UserAgent"), BrowserUserAgents::userAgentForCode(1));
    page->viewWillDisappear(false);
    EXPECT_EQ(host_.calls, (std::vector<std::string>{"changeUAs", "resetCurrentTab"}));
}

TEST_F(SettingsPagesTest, TheQuickChooserClosesOnTheFirstChoice) {
    for (bool tablet : {false, true}) {
        SCOPED_TRACE(tablet ? "tablet" : "phone");
        Device::setIsIpad(tablet);
        std::vector<std::string> log;
        auto chooser = std::make_shared<Observed<BrowserUserAgentSettings>>();
        chooser->log = &log;
        chooser->setQuickView(true);
        chooser->reloadContent();
        NotificationCenter::defaultCenter().addObserver(&log, "RemovePopOver",
                                                        [&](const Notification&) { log.push_back("RemovePopOver"); });
        chooser->selectRow({0, 1});
        NotificationCenter::defaultCenter().removeObserver(&log);
        EXPECT_EQ(defaults().integerForKey("browserUserAgent"), 8);
        // A popover on tablets, a modal screen on phones.
        EXPECT_EQ(log, std::vector<std::string>{tablet ? "RemovePopOver" : "dismiss"});
    }
}

TEST_F(SettingsPagesTest, ClosingLaysTheBrowserOutThenFlushesThenDismisses) {
    std::vector<std::string> log;
    const fs::path file = defaults().file();
    defaults().setBool("maxZoom", true);
    // The browser lays itself out first; the file is written after that, and before the page goes.
    host_.onReDraw = [&] {
        log.push_back("reDraw");
        fs::remove(file);
    };
    auto page = open<Observed<LowMemorySettingsViewController>>();
    page->log = &log;
    page->onDismiss = [&] { log.push_back(fs::exists(file) ? "file written" : "file missing"); };
    page->didPressCloseButton();
    EXPECT_EQ(log, (std::vector<std::string>{"reDraw", "dismiss", "file written"}));
    EXPECT_TRUE(UserDefaults(file).boolForKey("maxZoom"));
}

TEST_F(SettingsPagesTest, RootActionsOpenTheirPagesInANewTabAndClose) {
    defaults().setString("productSiteHost", "127.0.0.1:7");
    std::vector<std::string> log;
    NotificationCenter::defaultCenter().addObserver(&log, "LoadURL", [&](const Notification& n) {
        log.push_back(n.userInfo["URL"].toString() + " new tab " + n.userInfo["NewTab"].toString());
    });
    for (bool tablet : {false, true}) {
        Device::setIsIpad(tablet);
        std::shared_ptr<QuivenBrowserSettingsViewController> root;
        if (tablet) {
            auto r = open<Observed<QuivenBrowserSettingsViewControllerIpad>>();
            r->log = &log;
            root = r;
        } else {
            auto r = open<Observed<QuivenBrowserSettingsViewController>>();
            r->log = &log;
            root = r;
        }
        root->didPressHelpButton();
        root->selectRow({QuivenBrowserSettingsViewController::Actions, 0});
        root->selectRow({QuivenBrowserSettingsViewController::Actions, 1});
    }
    NotificationCenter::defaultCenter().removeObserver(&log);
    EXPECT_EQ(log, (std::vector<std::string>{
                       "http://127.0.0.1:7/v5/start/guide.php? new tab 1", "dismiss",
                       "http://127.0.0.1:7/v5/start/search.php new tab 1", "dismiss",
                       "http://127.0.0.1:7/v5/start/bookmarkScripts.php new tab 1", "dismiss",
                       "http://127.0.0.1:7/v5/start/guide.php?device=ipad new tab 1", "dismiss",
                       "http://127.0.0.1:7/v5/start/search.php new tab 1", "dismiss",
                       "http://127.0.0.1:7/v5/start/bookmarkScripts.php new tab 1", "dismiss"}));
}

// While an address is a placeholder (or empty), its action says which setting names it, and opens nothing.
TEST_F(SettingsPagesTest, RootActionsWithoutTheirAddressNameTheSettingAndOpenNothing) {
    std::vector<std::string> log;
    NotificationCenter::defaultCenter().addObserver(&log, "LoadURL", [&](const Notification& n) {
        log.push_back(n.userInfo["URL"].toString());
    });
    defaults().removeObjectForKey("productSiteHost");
    defaults().setString("supportAddress", "");
    defaults().removeObjectForKey("reviewPageURL");
    const std::string file = (Paths::preferences() / "defaults.plist").string();
    auto said = [&](const std::string& service, const std::string& setting) {
        return "Address Not Set / The address of " + service + " is not set. Give it as the setting \"" + setting +
               "\" in " + file + " while the browser is closed.";
    };
    const std::string site = said("Quiven's web site", "productSiteHost");
    const std::string review = said("the review page", "reviewPageURL");
    for (bool tablet : {false, true}) {
        SCOPED_TRACE(tablet);
        Device::setIsIpad(tablet);
        std::shared_ptr<QuivenBrowserSettingsViewController> root;
        if (tablet) {
            auto r = open<Observed<QuivenBrowserSettingsViewControllerIpad>>();
            r->log = &log;
            root = r;
        } else {
            auto r = open<Observed<QuivenBrowserSettingsViewController>>();
            r->log = &log;
            root = r;
        }
        std::vector<std::string> alerts;
        auto take = [&] {
            for (const auto& alert : AlertView::visibleAlerts()) {
                alerts.push_back(alert->title() + " / " + alert->message());
                alert->dismissWithClickedButtonIndex(0, false);
            }
        };
        root->didPressHelpButton();
        take();
        for (std::size_t row : {0, 1, 3, 4, 5}) {
            root->selectRow({QuivenBrowserSettingsViewController::Actions, row});
            take();
        }
        std::vector<std::string> expected{site, site, site, site, said("the problem reports", "supportAddress")};
        // The phone's row asks the browser, which checks the address itself.
        if (tablet) expected.push_back(review);
        EXPECT_EQ(alerts, expected);
    }
    NotificationCenter::defaultCenter().removeObserver(&log);
    EXPECT_EQ(log, std::vector<std::string>{});
    EXPECT_EQ(std::count(host_.calls.begin(), host_.calls.end(), "rateIt"), 1);
}

TEST_F(SettingsPagesTest, AStartupFolderOfMoreThanEightBookmarksWarnsOnce) {
    auto folder = [](const std::string& name, int links) {
        Bookmark f;
        f.setName(name);
        f.setType(Bookmark::kFolder);
        f.setUrl(std::nullopt);
        EXPECT_TRUE(f.addBookmark());
        for (int i = 0; i < links; ++i) {
            Bookmark b;
            b.setName("link" + std::to_string(i));
            b.setParent(f.bookmarkID());
            b.setUrl("http://127.0.0.1/" + std::to_string(i));
            EXPECT_TRUE(b.addBookmark());
        }
        return f.bookmarkID();
    };
    int eight = folder("Eight", 8);
    int nine = folder("Nine", 9);
    auto page = open<StartupScreenSettingsView>();
    page->selectRow(StartupScreenSettingsView::kFolderRow);
    EXPECT_EQ(defaults().integerForKey("startupType"), 5);

    page->updateParentID(eight);
    EXPECT_EQ(defaults().integerForKey("bookmarkFolder"), eight);
    EXPECT_EQ(page->rowAt(StartupScreenSettingsView::kFolderRow).label, "Bookmarks in Folder: Eight");
    EXPECT_TRUE(AlertView::visibleAlerts().empty());

    page->updateParentID(nine);
    EXPECT_EQ(page->rowAt(StartupScreenSettingsView::kFolderRow).label, "Bookmarks in Folder: Nine");
    ASSERT_EQ(AlertView::visibleAlerts().size(), 1u);
    EXPECT_EQ(AlertView::visibleAlerts()[0]->message(),
              "Due to memory limitations, only the first 8 bookmarks in this folder will be loaded on startup.");
    EXPECT_EQ(AlertView::visibleAlerts()[0]->title(), "");

    // The tablet root's bookmark-bar folder: stored, renamed, and the bar told once.
    Device::setIsIpad(true);
    int resets = 0;
    NotificationCenter::defaultCenter().addObserver(&resets, "resetBookmarkBar", [&](const Notification&) { ++resets; });
    auto root = open<QuivenBrowserSettingsViewControllerIpad>();
    root->updateParentID(eight);
    NotificationCenter::defaultCenter().removeObserver(&resets);
    EXPECT_EQ(defaults().integerForKey("bookmarkBarFolder"), eight);
    EXPECT_EQ(root->rowAt(QuivenBrowserSettingsViewControllerIpad::kFolderRow).label, "Folder for Bookmark Bar: Eight");
    EXPECT_EQ(resets, 1);
}

TEST_F(SettingsPagesTest, ThemeChoicesRecolourAtOnceEvenWhenUnchanged) {
    int themeChanges = 0;
    NotificationCenter::defaultCenter().addObserver(&themeChanges, "changeTheme",
                                                    [&](const Notification&) { ++themeChanges; });
    for (bool tablet : {false, true}) {
        Device::setIsIpad(tablet);
        auto themes = open<ColorThemeTableView>();
        themes->selectRow({0, 12});  // "Safari"
        EXPECT_EQ(defaults().integerForKey("colorTheme"), tablet ? 14 : 1);
        themes->selectRow({0, 12});
    }
    EXPECT_EQ(themeChanges, 4);
    EXPECT_EQ(std::count(host_.calls.begin(), host_.calls.end(), "drawFullScreenButtons"), 4);

    // A button family's theme is stored under its placement's key; the buttons and the pad redraw.
    host_.calls.clear();
    auto buttons = open<FullScreenButtonColors>(1, 1);
    buttons->selectRow({0, 2});  // "Blue"
    NotificationCenter::defaultCenter().removeObserver(&themeChanges);
    EXPECT_EQ(defaults().integerForKey(kSTR_REGULARSCREEN_BUTTON_COLOR), 6);
    EXPECT_EQ(host_.calls, (std::vector<std::string>{"drawFullScreenButtons", "updateScrollPadButtons"}));
    EXPECT_EQ(themeChanges, 4);
}

TEST_F(SettingsPagesTest, RotationFollowsTheOrientationLock) {
    struct Case {
        bool tablet, locked, passcode;
        int orientation;
        bool allowed;
    };
    struct PasscodeHost : RecordingHost {
        bool up = false;
        bool isPasscodeScreenShown() override { return up; }
    } host;
    SettingsHost::setShared(&host);
    const Case cases[] = {
        {false, false, false, 2, false}, {false, false, false, 3, true}, {false, false, true, 3, false},
        {false, false, true, 1, true},   {true, false, false, 2, true},  {true, true, false, 1, false},
        {true, true, false, 4, true},    {false, true, false, 4, true},  {false, true, false, 3, false},
    };
    auto page = open<TabSettingsView>();
    for (const Case& c : cases) {
        Device::setIsIpad(c.tablet);
        host.up = c.passcode;
        defaults().setBool("orientationLock", c.locked);
        defaults().setInteger("screenOrientation", 4);
        EXPECT_EQ(page->shouldAutorotateToInterfaceOrientation(c.orientation), c.allowed)
            << c.tablet << c.locked << c.passcode << c.orientation;
    }
}

}  // namespace

}  // namespace settings_pages_test

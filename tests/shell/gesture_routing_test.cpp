// What the main screen makes of gestures and its menus: the gate, the gesture kinds' browser actions, long presses
// routed by the touched view's tag, and the long-press, tab, settings, start-up, rating and page menus with their
// buttons' actions.

#include <gtest/gtest.h>

#include <map>

#include "ShellTest.h"
#include "StandInDesktop.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Pasteboard.h"
#include "settings/ActionMenuSettingsViewController.h"
#include "settings/BrowserActions.h"
#include "settings/FontSetting.h"
#include "shell/BookmarkBarViewController.h"
#include "shell/BrowserSheets.h"
#include "shell/MyUIWindow.h"
#include "shell/RateApp.h"
#include "shell/TopBarViewController.h"
#include "store/Bookmark.h"

namespace quiven::test {
namespace {

// A page that answers the long-press lookup with a fixed string.
struct LinkPage : RecordingPage {
    std::optional<std::string> answer;
    int percent = 100;
    // The percent this page reports as its font size; the settings test sets 130 so that "Save
    // Font for Site" can be checked against exactly that stored value.
    int fontSizePercent() const override { return percent; }
    // Font changes only add to the page's journal, so a test can tell which font rows ran, and in
    // what order, by comparing the journal.
    void increaseFont() override { journal.push_back("bigger"); }
    void decreaseFont() override { journal.push_back("smaller"); }
    // Every point the lookup was called with, in call order; an empty list shows that a long press
    // never reached the page.
    std::vector<std::pair<long long, long long>> asked;
    // The lookup answers synchronously with whatever answer holds, so the menu it leads to is
    // already up when longPress returns, with no run of the main queue needed; while answer is
    // unset it passes an empty optional.
    void getLinkOrImage(long long x, long long y, std::function<void(std::optional<std::string>)> done) override {
        asked.emplace_back(x, y);
        done(answer);
    }
};

// Tab operations become journal strings such as "delete 10002", so a test reads what a gesture or
// menu button did as one ordered list.
struct GestureTabs : RecordingTabs {
    void nextTab() override { journal.push_back("next tab"); }
    void prevTab() override { journal.push_back("previous tab"); }
    void backgroundTabWithURL(const std::string& url) override { journal.push_back("background " + url); }
    void deleteTabId(long tag) override { journal.push_back("delete " + std::to_string(tag)); }
    void closeAllBut(long tag) override { journal.push_back("all but " + std::to_string(tag)); }
    // Records "arrange" and returns a fresh, empty controller; the tab-menu test dismisses it if
    // it ends up presented modally.
    std::shared_ptr<ViewController> makeTabArrangement() override {
        journal.push_back("arrange");
        return std::make_shared<ViewController>();
    }
};

// Timers registered through after do not fire on their own, only when fire is called, so any timed
// gesture step happens only when a test asks for it.
class ManualClock : public GestureClock {
public:
    // Ids come from a counter that starts at 0 and is incremented before use, so the first id is 1
    // and no id repeats within one clock; the stored delay is never read by fire.
    TimerId after(double seconds, std::function<void()> block) override {
        timers_[++next_] = {seconds, std::move(block)};
        return next_;
    }
    // Cancelling an unknown or already fired id does nothing, since erasing a missing key from a
    // std::map is allowed.
    void cancel(TimerId id) override { timers_.erase(id); }
    // Fires every pending timer.
    void fire() {
        // The map is moved out before any block runs, so a block may call after or cancel without
        // changing the map being walked; a timer added by a block waits for the next fire. Blocks
        // run in ascending id order because std::map sorts by key.
        auto due = std::move(timers_);
        // A moved-from map is valid but its contents are unspecified, so clear makes the empty
        // state certain.
        timers_.clear();
        for (auto& [id, t] : due) t.second();
    }

private:
    TimerId next_ = 0;
    std::map<TimerId, std::pair<double, std::function<void()>>> timers_;
};

class GestureRoutingTest : public ShellTest {
public:
    // The device flag is set before anything is built, because the controller and window read it.
    // The window is 768 by 1024 on a tablet and 320 by 480 on a phone.
    void make(bool tablet) {
        Device::setIsIpad(tablet);
        tabs_ = std::make_shared<GestureTabs>();
        auto page = std::make_unique<LinkPage>();
        // page_ borrows the page owned by tabs_->pages; the resize(1) below keeps the first
        // element, so the pointer stays good until make runs again.
        page_ = page.get();
        page_->url = "http://127.0.0.1/start";
        tabs_->pages.push_back(std::move(page));
        main_ = std::make_shared<QuivenBrowserViewController>(tabs_, BrowserScreens{});
        // The window is handed the fixture's ManualClock.
        window_ = std::make_shared<MyUIWindow>(tablet ? Rect{0, 0, 768, 1024} : Rect{0, 0, 320, 480}, clock_);
        window_->setRootViewController(main_);
        window_->makeKeyAndVisible();
        // The test object is the observer key, so TearDown can remove exactly this relay before
        // the controller is released.
        NotificationCenter::defaultCenter().addObserver(this, "gestureOccured",
                                                        [this](const Notification& n) { main_->gestureOccured(n); });
        // The start-up page opens a tab of its own: back to the one page.
        MainQueue::runFor(0.3);
        // Dropping the extra tab and clearing the journal leaves each test seeing only the actions
        // it causes itself.
        tabs_->pages.resize(1);
        tabs_->current = 0;
        tabs_->journal.clear();
    }
    // The relay is removed first, so no notification reaches a controller being torn down. Visible
    // sheets are then dismissed with index -1 and no animation, any popover is closed, and the
    // controller is released before the window. Tests that loop call TearDown and then SetUp to
    // start each case afresh.
    void TearDown() override {
        NotificationCenter::defaultCenter().removeObserver(this);
        for (auto& sheet : ActionSheet::visibleSheets()) sheet->dismissWithClickedButtonIndex(-1, false);
        if (main_) main_->removePopOver();
        main_.reset();
        window_.reset();
        ShellTest::TearDown();
    }
    // Calls the controller directly, bypassing both the window and the notification center; info
    // carries the gesture's fields.
    void gesture(Dictionary info) { main_->gestureOccured(Notification{"gestureOccured", {}, std::move(info)}); }
    void longPress(long long tag, double x = 40, double y = 50) {
        // x and y are the point in the touched view, winX and winY the window point offset by 10
        // and 100, and viewTag is sent as a double. With the defaults the page point is (40, 50)
        // and the window point is (50, 150).
        gesture({{"count", 1}, {"x", x}, {"y", y}, {"winX", x + 10}, {"winY", y + 100}, {"viewTag", double(tag)}});
    }
    std::shared_ptr<ActionSheet> shownSheet() {
        // The newest visible sheet, or null when none is showing.
        auto sheets = ActionSheet::visibleSheets();
        return sheets.empty() ? nullptr : sheets.back();
    }

    ManualClock clock_;
    std::shared_ptr<GestureTabs> tabs_;
    LinkPage* page_ = nullptr;
    std::shared_ptr<QuivenBrowserViewController> main_;
    std::shared_ptr<MyUIWindow> window_;
};

TEST(GestureKindsTest, EachKindReadsItsSettingAndFlashesItsPicture) {
    // Kinds 2 to 6 map to MT1 to MT5, and kinds 9 to 11 to MT6 to MT8. Kinds 7, 8, 1 and 12 give
    // an empty key and an empty image name.
    const std::vector<std::tuple<long, std::string, std::string>> table = {
        {2, "MT1_Type", "DSL.png"}, {3, "MT2_Type", "DSR.png"},  {4, "MT3_Type", "DSU.png"},
        {5, "MT4_Type", "DSD.png"}, {6, "MT5_Type", "DTT.png"},  {9, "MT6_Type", "DTTS.png"},
        {10, "MT7_Type", "DTMS.png"}, {11, "MT8_Type", "DTBS.png"}, {7, "", ""}, {8, "", ""}, {1, "", ""}, {12, "", ""},
    };
    // SCOPED_TRACE prints the failing kind, since all rows share one pair of checks.
    for (const auto& [kind, key, image] : table) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(QuivenBrowserViewController::gestureSettingKey(kind), key);
        EXPECT_EQ(QuivenBrowserViewController::gestureImageName(kind), image);
    }
}

// A two-finger swipe sent through the window's seam runs the action its setting names; a kind set to 0 runs none.
TEST_F(GestureRoutingTest, SwipeThroughTheWindowRunsTheConfiguredAction) {
    // The defaults are written before make, so the screen is built with them in place.
    defaults().setInteger("MT1_Type", 18);  // switch to the next tab
    defaults().setInteger("MT2_Type", 0);
    make(false);
    // Two touches begin 50 apart and end shifted by dx. With dx at -130 the swipe reaches MT1's
    // action; with +130 it reaches MT2, which is set to 0.
    auto swipe = [&](double dx) {
        window_->sendEvent(TouchEvent{{touchAt(TouchPhase::Began, {150, 200}), touchAt(TouchPhase::Began, {200, 200})}});
        window_->sendEvent(TouchEvent{{touchAt(TouchPhase::Ended, {150 + dx, 200}),
                                       touchAt(TouchPhase::Ended, {200 + dx, 200})}});
    };
    swipe(-130);
    EXPECT_EQ(tabs_->journal, std::vector<std::string>{"next tab"});
    ASSERT_NE(main_->swipeView(), nullptr);  // the picture naming the gesture flashes, then goes
    // waitFor polls with a limit of 3 while the flashed picture is removed.
    EXPECT_TRUE(waitFor([&] { return main_->swipeView() == nullptr; }, 3));
    swipe(130);
    EXPECT_EQ(tabs_->journal, std::vector<std::string>{"next tab"});
    // A kind set to 0 flashes no picture either.
    EXPECT_EQ(main_->swipeView(), nullptr);
    // Three fingers: the fifth setting.
    defaults().setInteger("MT5_Type", 19);  // the previous tab
    // Only Began phases are sent: three touches beginning are enough to run the action, with no
    // Ended event.
    window_->sendEvent(TouchEvent{{touchAt(TouchPhase::Began, {10, 300}), touchAt(TouchPhase::Began, {60, 300}),
                                   touchAt(TouchPhase::Began, {110, 300})}});
    EXPECT_EQ(tabs_->journal, (std::vector<std::string>{"next tab", "previous tab"}));
}

// Nothing happens while something else has the user's attention.
TEST_F(GestureRoutingTest, GateHoldsGesturesBackWhileTheScreenIsBusy) {
    defaults().setInteger("MT1_Type", 18);
    // Each entry makes the screen busy in one way; "a menu" opens the tab menu with a long press
    // on tag 10001.
    const std::vector<std::pair<std::string, std::function<void(GestureRoutingTest&)>>> busy = {
        {"modal screen", [](GestureRoutingTest& t) { t.main_->presentModalViewController(
                              std::make_shared<ViewController>(), false); }},
        {"keyboard", [](GestureRoutingTest& t) { t.main_->webViewKeyboardWillShow(); }},
        {"popover", [](GestureRoutingTest& t) {
             t.main_->createPopOver(std::make_shared<ViewController>(), Rect{10, 10, 1, 1}, Size{200, 200});
         }},
        {"a menu", [](GestureRoutingTest& t) { t.longPress(10001); }},
    };
    // The busy state outlasts the case (a modal, the keyboard, a popover or a sheet), so each case
    // rebuilds a tablet screen and tears it down at the end.
    for (const auto& [name, makeBusy] : busy) {
        SCOPED_TRACE(name);
        make(true);
        EXPECT_TRUE(main_->gesturesAllowed());
        makeBusy(*this);
        EXPECT_FALSE(main_->gesturesAllowed());
        // Type 2 is the kind that reads MT1, which is set to 18 above, so an open gate would log
        // "next tab".
        gesture({{"count", 2}, {"type", 2}});
        // The page has an answer ready, so an open gate would record the point in asked.
        page_->answer = "A[[TYPE]]http://127.0.0.1/link";
        longPress(0);
        EXPECT_TRUE(tabs_->journal.empty());
        EXPECT_TRUE(page_->asked.empty());
        TearDown();
        SetUp();
    }
}

// Long presses are routed by the viewTag alone: this test sends tags only and checks which sheet
// appears or which load is posted.
TEST_F(GestureRoutingTest, LongPressesGoByTheTouchedViewsTag) {
    // The tablet's bookmark bar holds one link (tag 20000) and one folder (20001).
    Bookmark link, folder;
    link.setName("Mail");
    link.setType(Bookmark::kLink);
    link.setUrl("http://127.0.0.1:1/mail");
    ASSERT_TRUE(link.addBookmark());
    folder.setName("News");
    folder.setType(Bookmark::kFolder);
    ASSERT_TRUE(folder.addBookmark());
    make(true);
    // Both bookmarks have to be on the bar as buttons before tags 20000 and 20001 mean anything.
    ASSERT_EQ(main_->topBarViewController()->bookmarkBarController()->buttons().size(), 2u);
    // The loads field holds each LoadURL notification as its URL, with " new tab" appended when
    // the NewTab key is present.
    struct Case {
        long long tag;
        long sheetTag;  // 0: no sheet
        std::vector<std::string> loads;
    };
    page_->answer = "A[[TYPE]]http://127.0.0.1/link";
    // Tags 10000 and 19999 open the tab menu and tag 0 (the page) opens the link menu. Tag 20000
    // loads the link bookmark in a new tab; the folder at 20001 and the unused 20002 post nothing
    // and show no sheet.
    const std::vector<Case> cases = {
        {10000, kTabSheet, {}}, {19999, kTabSheet, {}}, {0, kLinkSheet, {}},
        {20000, 0, {"http://127.0.0.1:1/mail new tab"}}, {20001, 0, {}}, {20002, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        std::vector<std::string> loads;
        // The observer is keyed by the local vector's address and removed right after the press,
        // so a case collects only its own loads.
        NotificationCenter::defaultCenter().addObserver(&loads, "LoadURL", [&](const Notification& n) {
            loads.push_back(n.userInfo["URL"].toString() + (n.userInfo.contains("NewTab") ? " new tab" : ""));
        });
        longPress(c.tag);
        NotificationCenter::defaultCenter().removeObserver(&loads);
        EXPECT_EQ(loads, c.loads);
        auto sheet = shownSheet();
        if (c.sheetTag == 0) {
            EXPECT_EQ(sheet, nullptr);
            continue;
        }
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->tag(), c.sheetTag);
        EXPECT_TRUE(sheet->isInPopover());  // tablets show menus at the touched point
        if (c.sheetTag == kTabSheet) {
            // While its menu is open, the controller holds the tag of the tab that was pressed.
            EXPECT_EQ(main_->clickedTabTag(), c.tag);
        }
        // Each sheet is closed through its cancel index, so the next case finds no stale sheet.
        sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), false);
    }
    // The page was asked at the point in the page (its scale is 1 here).
    ASSERT_EQ(page_->asked.size(), 1u);
    // Only the tag-0 case asked the page: tab and bookmark tags do not reach it. The point is the
    // view point (40, 50), not the window point (50, 150).
    EXPECT_EQ(page_->asked[0], (std::pair<long long, long long>{40, 50}));
}

TEST_F(GestureRoutingTest, LinkMenuButtonsActOnTheLinkAndNeverOnTheCancelButtonsIndex) {
    make(false);
    struct Case {
        std::string answer;
        std::string button;
        std::vector<std::string> journal;
        std::string clipboard;
    };
    // Each answer is the page's typed string. Link answers yield tab actions or a copied URL; an
    // image answer copies the image URL.
    const std::vector<Case> cases = {
        {"A[[TYPE]]http://127.0.0.1/a", "Open Link", {"current http://127.0.0.1/a"}, ""},
        {"A[[TYPE]]http://127.0.0.1/a", "Open in New Tab", {"new http://127.0.0.1/a"}, ""},
        {"A[[TYPE]]http://127.0.0.1/a", "Open in Background Tab", {"background http://127.0.0.1/a"}, ""},
        {"A[[TYPE]]http://127.0.0.1/a", "Copy", {}, "http://127.0.0.1/a"},
        {"IMG[[TYPE]]http://127.0.0.1/i.png", "Copy", {}, "http://127.0.0.1/i.png"},
        // The phone's script menu: "Open" and "Cancel"; cancelling copies nothing.
        {"A[[TYPE]]javascript:void(0)", "Cancel", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer + " / " + c.button);
        // Clipboard, tabs and journal are reset for every case, so nothing one case does can
        // satisfy the next.
        Pasteboard::generalPasteboard().setString("");
        tabs_->pages.resize(1);
        tabs_->current = 0;
        tabs_->journal.clear();
        page_->answer = c.answer;
        longPress(0);
        auto sheet = shownSheet();
        ASSERT_NE(sheet, nullptr);
        // index stays -1 when no button has the title, and the ASSERT below then stops the case;
        // if titles repeated, the last match would win.
        long index = -1;
        for (long i = 0; i < sheet->numberOfButtons(); ++i)
            if (sheet->buttonTitleAtIndex(i) == c.button) index = i;
        ASSERT_GE(index, 0);
        // The parsed long-press data is held while the sheet is up and is cleared by any click
        // (checked below).
        ASSERT_TRUE(main_->longPressData().has_value());
        sheet->clickButtonAtIndex(index);
        EXPECT_EQ(tabs_->journal, c.journal);
        EXPECT_EQ(Pasteboard::generalPasteboard().string(), c.clipboard);
        EXPECT_FALSE(main_->longPressData().has_value());
        EXPECT_TRUE(ActionSheet::visibleSheets().empty());
    }
}

TEST_F(GestureRoutingTest, TabMenuActsOnTheHeldTab) {
    make(false);
    // The menu is opened on tag 10002, so the tab actions must carry that tag. Cancel logs
    // nothing.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"Close Tab", {"delete 10002"}},
        {"Close Other Tabs", {"all but 10002"}},
        {"Reorder Tabs", {"arrange"}},
        {"Cancel", {}},
    };
    for (const auto& [button, journal] : cases) {
        SCOPED_TRACE(button);
        tabs_->journal.clear();
        longPress(10002);
        auto sheet = shownSheet();
        ASSERT_NE(sheet, nullptr);
        for (long i = 0; i < sheet->numberOfButtons(); ++i)
            if (sheet->buttonTitleAtIndex(i) == button) sheet->clickButtonAtIndex(i);
        EXPECT_EQ(tabs_->journal, journal);
        // The held tag returns to 0 after any button, Cancel included.
        EXPECT_EQ(main_->clickedTabTag(), 0);
        // A modal left over from "Reorder Tabs" would close the gate and hold back the next long
        // press, so it is dismissed.
        if (main_->modalViewController()) main_->dismissModalViewControllerAnimated(false);
    }
}

// A shake runs its action; the action menu lists the chosen actions and runs the one picked, its cancel none.
TEST_F(GestureRoutingTest, ShakeAndActionMenuRunBrowserActions) {
    make(false);
    defaults().setInteger("SHAKE", 18);
    // SHAKE set to 18 runs the next-tab action; set to 0, the second shake adds nothing to the
    // journal.
    main_->handleShakeGesture();
    EXPECT_EQ(tabs_->journal, std::vector<std::string>{"next tab"});
    defaults().setInteger("SHAKE", 0);
    main_->handleShakeGesture();
    EXPECT_EQ(tabs_->journal, std::vector<std::string>{"next tab"});

    tabs_->journal.clear();
    main_->actionButtonPressed();
    auto sheet = shownSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->tag(), kActionMenuSheet);
    auto items = ActionMenuSettingsViewController::getActionMenuItems();
    // The action menu has one button per configured item plus one Cancel.
    ASSERT_EQ(sheet->numberOfButtons(), static_cast<long>(items.size()) + 1);
    EXPECT_EQ(sheet->buttonTitleAtIndex(sheet->cancelButtonIndex()), "Cancel");
    sheet->clickButtonAtIndex(sheet->cancelButtonIndex());
    EXPECT_TRUE(tabs_->journal.empty());
}

// What is handed to another program that none takes is told in one alert: the page to the desktop's browser, the
// page's address to a mail program (none at all, or xdg-email finding none); the microblog says its address is
// missing before any composer opens.
TEST_F(GestureRoutingTest, HandOffsNoProgramTookAreToldInOneAlert) {
    make(false);
    // Returns the titles of all visible alerts and clicks button 0 on each, so every check sees
    // only the alerts raised since the last one.
    auto said = [&] {
        std::vector<std::string> titles;
        for (const auto& alert : AlertView::visibleAlerts()) {
            titles.push_back(alert->title());
            alert->clickButtonAtIndex(0);
        }
        return titles;
    };
    {
        StandInDesktop desktop({});
        main_->openInSafari();
        EXPECT_EQ(said(), std::vector<std::string>{"Nothing Opened"});
        main_->shareLinkEmail();
        EXPECT_EQ(said(), std::vector<std::string>{"No Mail Program"});
    }
    {
        StandInDesktop desktop({}, true);
        main_->shareLinkEmail();
        // The failure here arrives later, so the main queue is run for up to 10 until an alert
        // shows.
        ASSERT_TRUE(MainQueue::runUntil([] { return !AlertView::visibleAlerts().empty(); }, 10));
        EXPECT_EQ(said(), std::vector<std::string>{"No Mail Program"});
    }
    // With the host key removed, sharing stops at an alert and no composer is presented.
    defaults().removeObjectForKey("ShareTwitterHost");
    main_->shareLinkTwitter();
    EXPECT_EQ(main_->modalViewController(), nullptr);
    auto alerts = AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->title(), "Address Not Set");
    // The message names the missing key in quotes.
    EXPECT_NE(alerts[0]->message().find("\"ShareTwitterHost\""), std::string::npos) << alerts[0]->message();
    alerts[0]->clickButtonAtIndex(0);
}

// The gear's quick menu: each row does its own thing after the sheet has gone, the cancel button nothing.
TEST_F(GestureRoutingTest, SettingsQuickMenuRowsActFromTheGear) {
    make(false);
    page_->url = "http://127.0.0.1:8080/page";
    page_->percent = 130;
    struct Case {
        std::string row;
        std::function<bool()> done;
    };
    // The cases run in order and build on one another: Disable follows Enable, Unlock follows
    // Lock, and Decrease expects the "bigger" left by Increase. Lock Rotation also stores
    // screenOrientation as 1.
    const std::vector<Case> cases = {
        {"Enable Private Mode", [] { return defaults().boolForKey("privateMode"); }},
        {"Disable Private Mode", [] { return !defaults().boolForKey("privateMode"); }},
        {"Lock Rotation",
         [] { return defaults().boolForKey("orientationLock") && defaults().integerForKey("screenOrientation") == 1; }},
        {"Unlock Rotation", [] { return !defaults().boolForKey("orientationLock"); }},
        {"Increase Font", [&] { return page_->journal == std::vector<std::string>{"bigger"}; }},
        {"Decrease Font Size", [&] { return page_->journal == std::vector<std::string>{"bigger", "smaller"}; }},
        {"Save Font for Site",
         [] {
             auto alerts = AlertView::visibleAlerts();
             return FontSetting::sizeForDomain("127.0.0.1:8080") == 130 && alerts.size() == 1 &&
                    alerts[0]->message() == "Font saved for pages using the following path: 127.0.0.1:8080";
         }},
        {"Settings", [&] { return main_->modalViewController() != nullptr; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        main_->settingsButton()->tap();
        auto sheet = shownSheet();
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->tag(), kSettingsPhoneSheet);
        long index = -1;
        for (long i = 0; i < sheet->numberOfButtons(); ++i)
            if (sheet->buttonTitleAtIndex(i) == c.row) index = i;
        ASSERT_GE(index, 0);
        sheet->clickButtonAtIndex(index);
        // The row's effect is polled with a limit of 3, not checked at once.
        EXPECT_TRUE(waitFor(c.done, 3));
        // The alert raised by "Save Font for Site" is dismissed so that the next tap on the gear
        // finds only the sheet.
        for (auto& alert : AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(0, false);
    }
    // The Settings row left a modal open; it is closed before the Cancel check, which expects
    // none.
    main_->dismissModalViewControllerAnimated(false);
    // Cancel changes nothing.
    main_->settingsButton()->tap();
    auto sheet = shownSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->buttonTitleAtIndex(sheet->cancelButtonIndex()), "Cancel");
    sheet->clickButtonAtIndex(sheet->cancelButtonIndex());
    // The main queue runs for 0.7 so that any delayed row action would have shown before the
    // checks.
    MainQueue::runFor(0.7);
    EXPECT_EQ(page_->journal, (std::vector<std::string>{"bigger", "smaller"}));
    EXPECT_FALSE(defaults().boolForKey("privateMode"));
    EXPECT_EQ(main_->modalViewController(), nullptr);
    EXPECT_TRUE(tabs_->journal.empty());
}

// Start-up type 6 asks; each answer opens what it names and ends the question.
TEST_F(GestureRoutingTest, StartupChoiceOpensWhatWasChosen) {
    // Each case records a visit to /last and sets a home page, so each answer has something
    // distinct to load; "Blank Page" loads nothing.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"Last Page Viewed", {"current http://127.0.0.1/last"}},
        {"Last Session", {"saved tabs"}},
        {"Home Page", {"current http://127.0.0.1/home"}},
        {"Blank Page", {}},
    };
    for (const auto& [button, journal] : cases) {
        SCOPED_TRACE(button);
        visit("http://127.0.0.1/last", "Last");
        defaults().setString("homePage", "http://127.0.0.1/home");
        defaults().setInteger("startupType", 6);
        // The screen is rebuilt per case, with startupType 6 already set, so the question is asked
        // again at each start-up.
        make(false);
        auto sheet = shownSheet();
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->tag(), kStartupSheet);
        EXPECT_EQ(sheet->title(), "Startup Options");
        EXPECT_EQ(sheet->numberOfButtons(), 4);
        // The startup sheet has four buttons and no cancel index, so every button is one of the
        // start-up choices.
        EXPECT_EQ(sheet->cancelButtonIndex(), -1);
        // Nothing has loaded while the question is open; any answer, "Blank Page" included, marks
        // start-up as loaded.
        EXPECT_FALSE(main_->didLoadOnStartup());
        long index = -1;
        for (long i = 0; i < sheet->numberOfButtons(); ++i)
            if (sheet->buttonTitleAtIndex(i) == button) index = i;
        ASSERT_GE(index, 0);
        sheet->clickButtonAtIndex(index);
        EXPECT_EQ(tabs_->journal, journal);
        EXPECT_TRUE(main_->didLoadOnStartup());
        TearDown();
        SetUp();
    }
}

// The rating prompt: an alert built from the rating choice; only its first two buttons do anything.
TEST_F(GestureRoutingTest, RatingChoiceDoesWhatItsButtonSays) {
    make(false);
    std::vector<std::string> opened;
    bool taken = true;
    // The opener records each URL and returns taken, which stands for whether some program took
    // the page.
    RateApp::setURLOpener([&](const std::string& url) {
        opened.push_back(url);
        return taken;
    });
    defaults().setString("reviewPageURL", "https://reviews.example.org/quiven");
    struct Case {
        long index;
        bool rated, noRate;
    };
    // Button 0 opens the review page once and sets rated, button 1 sets noRate, and button 2 sets
    // neither; every click closes the alert.
    for (Case c : std::vector<Case>{{0, true, false}, {1, false, true}, {2, false, false}}) {
        SCOPED_TRACE(c.index);
        defaults().setBool("rated", false);
        defaults().setBool("noRate", false);
        opened.clear();
        main_->askToRate();
        auto alerts = AlertView::visibleAlerts();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0]->tag(), kRateSheet);
        EXPECT_EQ(alerts[0]->title(), "Like This App?");
        EXPECT_EQ(alerts[0]->message(),
                  "Please take a second to leave a review.  5 star ratings keep the updates coming.");
        ASSERT_EQ(alerts[0]->numberOfButtons(), 3);
        EXPECT_EQ(alerts[0]->buttonTitleAtIndex(1), "Don't ask again");
        alerts[0]->clickButtonAtIndex(c.index);
        EXPECT_EQ(defaults().boolForKey("rated"), c.rated);
        EXPECT_EQ(defaults().boolForKey("noRate"), c.noRate);
        EXPECT_EQ(opened.size(), c.rated ? 1u : 0u);
        EXPECT_TRUE(AlertView::visibleAlerts().empty());
    }

    // "Rate" with no program to take the page, or with the page's setting unset: one alert says so, and nothing is
    // remembered as rated.
    struct Failure {
        bool set, taken;
        std::string title;
        std::size_t opened;
    };
    // Button 0 is clicked each time. With the key set but the opener refusing, the opener is
    // called once and "Nothing Opened" follows; with the key unset, the opener is not called and
    // "Address Not Set" follows.
    for (const Failure& f : std::vector<Failure>{{true, false, "Nothing Opened", 1}, {false, true, "Address Not Set", 0}}) {
        SCOPED_TRACE(f.title);
        if (f.set)
            defaults().setString("reviewPageURL", "https://reviews.example.org/quiven");
        else
            defaults().removeObjectForKey("reviewPageURL");
        taken = f.taken;
        defaults().setBool("rated", false);
        opened.clear();
        main_->askToRate();
        ASSERT_EQ(AlertView::visibleAlerts().size(), 1u);
        AlertView::visibleAlerts()[0]->clickButtonAtIndex(0);
        auto alerts = AlertView::visibleAlerts();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0]->title(), f.title);
        // The refused case names the review page, and the unset case quotes the key.
        EXPECT_NE(alerts[0]->message().find(f.set ? "the review page" : "\"reviewPageURL\""), std::string::npos)
            << alerts[0]->message();
        alerts[0]->clickButtonAtIndex(0);
        EXPECT_FALSE(defaults().boolForKey("rated"));
        EXPECT_EQ(opened.size(), f.opened);
    }
    // The opener and the key are reset so later tests start without them.
    RateApp::setURLOpener(nullptr);
    defaults().removeObjectForKey("reviewPageURL");
}

// The page menus hold the page commands the action menu offers by default, in its order; a row runs its command.
TEST_F(GestureRoutingTest, PageMenusAreThePageCommandsOfTheActionMenu) {
    for (bool tablet : {false, true}) {
        SCOPED_TRACE(tablet);
        // The device flag is set before each menu is built, since the menu's tag and cancel button
        // follow it.
        Device::setIsIpad(tablet);
        SheetModel menu = pageMenuSheet(tablet);
        EXPECT_EQ(menu.tag, tablet ? kMainTabletSheet : kMainPhoneSheet);
        std::vector<int> actions;
        for (long i = 0; i < static_cast<long>(menu.buttons.size()); ++i) {
            SheetButton b = menu.buttonAt(i);
            // None buttons, such as the phone's Cancel, are skipped; every other button must run a
            // browser action titled by BrowserActions.
            if (b.action == SheetAction::None) continue;
            EXPECT_EQ(b.action, SheetAction::BrowserAction);
            EXPECT_EQ(b.title, BrowserActions::titleForType(b.value));
            actions.push_back(static_cast<int>(b.value));
        }
        EXPECT_EQ(actions, ActionMenuSettingsViewController::getActionMenuItems());
        // The phone's Cancel is the last button; the tablet has none.
        EXPECT_EQ(menu.cancelIndex, tablet ? -1 : static_cast<long>(menu.buttons.size()) - 1);
    }
    // The flag goes back to phone before the screen is built for the row checks.
    Device::setIsIpad(false);
    make(false);
    // Cancel goes first, so "homePage" is shown to be unset before "Set as Home Page" stores the
    // current page's address.
    for (const char* row : {"Cancel", "Set as Home Page"}) {
        auto sheet = main_->showSheet(pageMenuSheet(false), std::nullopt, false);
        for (long i = 0; i < sheet->numberOfButtons(); ++i)
            if (sheet->buttonTitleAtIndex(i) == row) sheet->clickButtonAtIndex(i);
        EXPECT_EQ(defaults().stringForKey("homePage").value_or(""),
                  std::string(row) == "Cancel" ? "" : "http://127.0.0.1/start")
            << row;
        EXPECT_TRUE(ActionSheet::visibleSheets().empty());
    }
}

TEST(LongPressSheetTest, DataStringParsing) {
    struct Case {
        const char* data;
        LongPressData expected;
    };
    // Traces: a lone link fills the first field; an image chunk and then a link chunk fill both; a
    // javascript: href goes to the third field; a mailto: link is dropped while its image is kept.
    // An empty href, an extra [[TYPE]] or no marker at all give empty data, and of two link chunks
    // the later one wins.
    const std::vector<Case> cases = {
        {"A[[TYPE]]http://h/a", {"http://h/a", "", ""}},
        {"IMG[[TYPE]]http://h/i.png[[CHUNK]]A[[TYPE]]http://h/a", {"http://h/a", "http://h/i.png", ""}},
        {"A[[TYPE]]javascript:go()", {"", "", "javascript:go()"}},
        {"IMG[[TYPE]]http://h/i.png[[CHUNK]]A[[TYPE]]mailto:x@h", {"", "http://h/i.png", ""}},
        {"A[[TYPE]]", {}},
        {"A[[TYPE]]http://h/a[[TYPE]]extra", {}},
        {"A[[TYPE]]http://h/first[[CHUNK]]A[[TYPE]]http://h/second", {"http://h/second", "", ""}},
        {"garbage", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        EXPECT_EQ(parseLongPressString(c.data), c.expected);
    }
    // A 200-character string is cut to 110 characters; a short one comes back unchanged.
    EXPECT_EQ(shortenedString(std::string(200, 'x')).size(), 110u);
    EXPECT_EQ(shortenedString("short"), "short");
}

TEST(LongPressSheetTest, SheetsByWhatWasFoundDeviceAndFlag) {
    using A = SheetAction;
    struct Case {
        LongPressData data;
        bool phone;
        long tag;
        std::vector<std::string> titles;
    };
    const LongPressData link{"http://h/a", "", ""}, image{"", "http://h/i.png", ""}, script{"", "", "javascript:x"};
    const LongPressData both{"http://h/a", "http://h/i.png", ""}, imageScript{"", "http://h/i.png", "javascript:x"};
    // The tag follows what was found: 6 for link and image, 7 for image and script, 3 for an
    // image, 4 for a link and 5 for a script. A phone sheet appends Cancel as its last button.
    const std::vector<Case> cases = {
        {both, false, 6, {"Open Link", "Open in New Tab", "Open in Background Tab", "Save Image to Photo App",
                          "Save Image to Files", "Download File", "Copy"}},
        {imageScript, true, 7, {"Open Link", "Save Image to Photo App", "Save Image to Files", "Cancel"}},
        {imageScript, false, 7, {"Open Link", "Save Image to Photo App", "Save Image to Files"}},
        {image, false, 3, {"Save Image to Photo App", "Save Image to Files", "Copy"}},
        {image, true, 3, {"Save Image to Photo App", "Save Image to Files", "Copy", "Cancel"}},
        {link, true, 4, {"Open Link", "Open in New Tab", "Open in Background Tab", "Download File", "Copy", "Cancel"}},
        {script, true, 5, {"Open", "Cancel"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        auto sheet = longPressSheet(c.data, c.phone);
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->tag, c.tag);
        std::vector<std::string> titles;
        for (const auto& b : sheet->buttons) titles.push_back(b.title);
        EXPECT_EQ(titles, c.titles);
        // Phone sheets point cancelIndex at their last button; tablet sheets use -1.
        EXPECT_EQ(sheet->cancelIndex, c.phone ? long(titles.size()) - 1 : -1);
    }
    // Empty data gives no sheet at all.
    EXPECT_FALSE(longPressSheet({}, true));
    EXPECT_EQ(longPressSheet(both, false)->title, "http://h/a");
    EXPECT_EQ(longPressSheet(script, false)->title, "JavaScript");
    // The title is the link URL, or "JavaScript" for a script; a 150-character URL comes out 110
    // long.
    EXPECT_EQ(longPressSheet({std::string(150, 'a'), "", ""}, false)->title.size(), 110u);

    // Button to action, by the button: the image-and-link sheet's seven, and the script sheet's cancel.
    auto six = *longPressSheet(both, true);
    const std::vector<A> sixActions = {A::OpenLink,      A::OpenInNewTab, A::OpenInBackgroundTab, A::SaveImageToPictures,
                                       A::DownloadImage, A::DownloadLink, A::CopyLink,            A::None};
    for (long i = 0; i < long(sixActions.size()); ++i) EXPECT_EQ(six.buttonAt(i).action, sixActions[i]) << i;
    auto five = *longPressSheet(script, true);
    EXPECT_EQ(five.buttonAt(0).action, A::OpenScript);
    EXPECT_EQ(five.buttonAt(1).action, A::None);
    // An index of -1 maps to no action rather than failing.
    EXPECT_EQ(five.buttonAt(-1).action, A::None);
    // On an image-only sheet, Copy copies the image URL.
    EXPECT_EQ(longPressSheet(image, false)->buttonAt(2).action, A::CopyImageURL);
}

TEST(MenuSheetTest, SettingsTabAndActionMenusByDevice) {
    auto titles = [](const SheetModel& s) {
        std::vector<std::string> t;
        for (const auto& b : s.buttons) t.push_back(b.title);
        return t;
    };
    // The phone list has eight buttons, with Cancel at index 7.
    EXPECT_EQ(titles(settingsSheet({false, false, false, false, false})),
              (std::vector<std::string>{"Enable Private Mode", "Lock Rotation", "Increase Font", "Decrease Font Size",
                                        "Save Font for Site", "Identify Browser As", "Settings", "Cancel"}));
    // With its second and third fields set, the private-mode and rotation rows read Disable and
    // Unlock, and this tablet list adds "Hide Tab Bar" and "Adjust Brightness".
    EXPECT_EQ(titles(settingsSheet({true, true, true, false, true})),
              (std::vector<std::string>{"Disable Private Mode", "Unlock Rotation", "Increase Font",
                                        "Decrease Font Size", "Save Font for Site", "Hide Tab Bar",
                                        "Adjust Brightness", "Identify Browser As", "Settings", "Cancel"}));
    // In these cases the row at index 5 reads "Show Tabs" when the fourth field is set, "Hide Tab
    // Bar" when only the fifth is set, and "Display Tab Bar" when neither is.
    EXPECT_EQ(settingsSheet({true, false, false, true, true}).buttons[5].title, "Show Tabs");
    EXPECT_EQ(settingsSheet({true, false, false, false, false}).buttons[5].title, "Display Tab Bar");
    EXPECT_EQ(settingsSheet({true}).tag, kSettingsTabletSheet);
    EXPECT_EQ(settingsSheet({false}).cancelIndex, 7);
    EXPECT_EQ(titles(tabSheet()), (std::vector<std::string>{"Close Tab", "Close All Tabs", "Close Other Tabs",
                                                            "Reorder Tabs", "Cancel"}));
    // Two actions plus Cancel make three buttons; buttonAt gives the first action's value.
    auto menu = actionMenuSheet({18, 7}, true);
    EXPECT_EQ(menu.buttons.size(), 3u);
    EXPECT_EQ(menu.buttonAt(0).value, 18);
    // The Cancel button and index -1 both map to None.
    EXPECT_EQ(menu.buttonAt(2).action, SheetAction::None);
    EXPECT_EQ(menu.buttonAt(-1).action, SheetAction::None);
    // With false as the second argument the menu has no cancel index.
    EXPECT_EQ(actionMenuSheet({18}, false).cancelIndex, -1);
}

}  // namespace
}  // namespace quiven::test

// The pages that bind browser actions to buttons and gestures, their choosers, and the action menu page: what each
// offers, what a choice stores in the real user defaults, and what the browser is asked to redraw.
#include <gtest/gtest.h>

#include <algorithm>

#include "SettingsTest.h"
#include "settings/ActionChooserViewController.h"
#include "settings/ActionMenuSettingsViewController.h"
#include "settings/BrowserActions.h"
#include "settings/ButtonSettingsViews.h"

namespace action_pages_test {
using namespace quiven;
using namespace quiven::test;

namespace {

std::vector<std::int64_t> codesOf(const SettingsViewController& page) {
    std::vector<std::int64_t> codes;
    for (const SettingsRow& row : page.dataSourceArray().at(0).rows) codes.push_back(row.code);
    return codes;
}

std::vector<std::size_t> checkedRows(const SettingsViewController& page) {
    std::vector<std::size_t> rows;
    for (std::size_t r = 0; r < page.dataSourceArray().at(0).rows.size(); ++r)
        if (page.isChecked({0, r})) rows.push_back(r);
    return rows;
}

std::size_t rowOfAction(const SettingsViewController& chooser, std::int64_t action) {
    auto codes = codesOf(chooser);
    return static_cast<std::size_t>(std::find(codes.begin(), codes.end(), action) - codes.begin());
}

class ActionPagesTest : public SettingsTest {};

}  // namespace

// ---- Choosers -------------------------------------------------------------------------------------------------------

TEST_F(ActionPagesTest, ChoosersOfferTheirActionsInOrderAndCheckTheStoredOne) {
    const std::vector<std::int64_t> fullScreen{0,  10, 2,  5,  25, 1,  35, 39, 3,  9,  8,  12, 42, 43, 7,  36, 34, 41,
                                               40, 13, 15, 20, 11, 6,  24, 22, 23, 26, 44, 21, 17, 16, 4,  18, 19};
    std::vector<std::int64_t> regular = fullScreen;
    std::erase(regular, 20);
    struct Case {
        std::shared_ptr<ActionChooserViewController> chooser;
        std::string key;
        std::string firstRow;
        const std::vector<std::int64_t>& codes;
    };
    auto none = [](int) {};
    const Case cases[] = {
        {open<FullScreenButtonViewController>(3, none), "fs3_ButtonType", "No Action (Hide Button)", fullScreen},
        {open<RegularScreenButtonViewController>(2, 1, none), "rs2_ButtonType", "No Action (Hide Button)", regular},
        {open<RegularScreenButtonViewController>(1, 2, none), "ABF", "No Action (Hide Button)", regular},
        // A quick-scroll button's chooser checks that button's own action.
        {open<RegularScreenButtonViewController>(2, 3, none), "qs2_ButtonType", "No Action (Hide Button)", regular},
        {open<MultiTouchChoicesViewController>(6, none), "MT6_Type", "No Action(Disabled)", fullScreen},
        {open<MultiTouchChoicesViewController>(999, none), "SHAKE", "No Action(Disabled)", fullScreen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(c.chooser->key(), c.key);
        EXPECT_EQ(codesOf(*c.chooser), c.codes);
        const auto& rows = c.chooser->dataSourceArray()[0].rows;
        EXPECT_EQ(rows[0].label, c.firstRow);
        EXPECT_EQ(rows[1].label, "Action Menu");
        EXPECT_EQ(rows.back().label, "Tabs - Switch To Previous");
        const auto codes = codesOf(*c.chooser);
        for (int never : {14, 27, 28, 29, 30, 31, 32, 33, 37, 38, 45, 46})
            EXPECT_EQ(std::count(codes.begin(), codes.end(), never), 0) << never;

        // Nothing stored checks "no action"; a stored action checks its row, and only that one.
        EXPECT_EQ(checkedRows(*c.chooser), std::vector<std::size_t>{0});
        defaults().setInteger(c.key, 12);
        EXPECT_EQ(checkedRows(*c.chooser), std::vector<std::size_t>{rowOfAction(*c.chooser, 12)});
        defaults().setInteger("rs2_ButtonType", 7);
        if (c.key != "rs2_ButtonType") {
            EXPECT_EQ(checkedRows(*c.chooser), std::vector<std::size_t>{rowOfAction(*c.chooser, 12)});
        }
        defaults().removeObjectForKey("rs2_ButtonType");
    }
    EXPECT_EQ(BrowserActions::titleForType(0), "");
    EXPECT_EQ(BrowserActions::titleForType(47), "");
    EXPECT_EQ(BrowserActions::titleForType(-1), "");
    EXPECT_EQ(BrowserActions::titleForType(46), "Auto Scroll");
}

// A choice travels from the chooser the page opened back to the page, which stores it, shows it and has the
// buttons redrawn (gestures are only stored).
TEST_F(ActionPagesTest, AChoiceIsStoredShownAndRedrawnByThePageThatOpenedTheChooser) {
    struct Case {
        std::shared_ptr<SettingsViewController> page;
        IndexPath row;
        std::string key;
        std::string label;
        bool redraws;
    };
    Device::setIsIpad(true);
    const Case cases[] = {
        {open<FullScreenSettingsView>(), {FullScreenSettingsView::Buttons, 2}, "fs3_ButtonType", "3: Homepage", true},
        {open<RegularScreenSettingsView>(), {RegularScreenSettingsView::Buttons, 1}, "rs2_ButtonType", "2: Homepage",
         true},
        {open<RegularScreenSettingsView>(), {RegularScreenSettingsView::AddressBarButton, 0}, "ABF", "1: Homepage", true},
        {open<QuickScrollSettings>(), {QuickScrollSettings::BottomButton, 0}, "qs2_ButtonType", "Homepage", true},
        {open<MultiTouchSettings>(), {1, 0}, "SHAKE", "Homepage", false},
        {open<MultiTouchSettings>(), {6, 0}, "MT6_Type", "Homepage", false},
        {open<MultiTouchSettings>(), {9, 0}, "MT5_Type", "Homepage", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        host_.calls.clear();
        auto chooser = std::dynamic_pointer_cast<ActionChooserViewController>(c.page->rowAt(c.row).page());
        ASSERT_TRUE(chooser);
        EXPECT_EQ(chooser->key(), c.key);
        chooser->reloadContent();
        chooser->selectRow({0, rowOfAction(*chooser, 12)});
        EXPECT_EQ(defaults().integerForKey(c.key), 12);
        EXPECT_EQ(c.page->rowAt(c.row).label, c.label);
        EXPECT_EQ(host_.calls, c.redraws ? std::vector<std::string>{"drawFullScreenButtons"} : std::vector<std::string>{});
        EXPECT_EQ(checkedRows(*chooser), std::vector<std::size_t>{rowOfAction(*chooser, 12)});
    }
    // The shake is never stored under a gesture key; a gesture the page does not show changes nothing.
    EXPECT_EQ(readFile(defaults().file()).find("MT999"), std::string::npos);
    auto gestures = open<MultiTouchSettings>();
    auto before = gestures->dataSourceArray();
    gestures->updateButton(42, 7);
    EXPECT_FALSE(defaults().hasKey("MT42_Type"));
    for (std::size_t s = 1; s < before.size(); ++s) EXPECT_EQ(gestures->rowAt({s, 0}).label, before[s].rows[0].label);

    // An answer that arrives after its page went changes nothing.
    auto page = open<FullScreenSettingsView>();
    auto chooser = std::dynamic_pointer_cast<ActionChooserViewController>(
        page->rowAt({FullScreenSettingsView::Buttons, 0}).page());
    page.reset();
    chooser->reloadContent();
    chooser->selectRow({0, rowOfAction(*chooser, 9)});
    EXPECT_FALSE(defaults().hasKey("fs1_ButtonType"));
}

TEST_F(ActionPagesTest, ButtonPagesShowTheirActionsAndOpacities) {
    Device::setIsIpad(true);
    // An action without a title shows the number alone on the button pages and "Disabled" on the others.
    defaults().setInteger("fs4_ButtonType", 47);
    defaults().setInteger("rs1_ButtonType", 8);
    defaults().setInteger("qs1_ButtonType", 0);
    defaults().setInteger("MT1_Type", 19);
    defaults().setInteger("SHAKE", 46);
    auto full = open<FullScreenSettingsView>();
    EXPECT_EQ(full->rowAt({FullScreenSettingsView::Buttons, 3}).label, "4: ");
    EXPECT_EQ(full->rowAt({FullScreenSettingsView::Buttons, 4}).label, "5: ");
    EXPECT_EQ(open<RegularScreenSettingsView>()->rowAt({RegularScreenSettingsView::Buttons, 0}).label,
              "1: Font - Increase ");
    EXPECT_EQ(open<QuickScrollSettings>()->rowAt({QuickScrollSettings::TopButton, 0}).label, "Disabled");
    auto gestures = open<MultiTouchSettings>();
    std::vector<std::string> headers, labels;
    for (const auto& section : gestures->dataSourceArray()) headers.push_back(section.title);
    for (std::size_t s = 1; s < gestures->dataSourceArray().size(); ++s) labels.push_back(gestures->rowAt({s, 0}).label);
    EXPECT_EQ(headers, (std::vector<std::string>{"", "Shake Gesture:", "Two Finger Swipe Left:", "Two Finger Swipe Right:",
                                                 "Two Finger Swipe Up:", "Two Finger Swipe Down:",
                                                 "Two Finger Tap: Top of Screen", "Two Finger Tap: Middle of Screen",
                                                 "Two Finger Tap: Bottom of Screen", "Three Finger Tap:"}));
    EXPECT_EQ(labels[0], "Auto Scroll");
    EXPECT_EQ(labels[1], "Tabs - Switch To Previous");
    EXPECT_EQ(labels[2], "Disabled");

    // The regular-screen and quick-scroll opacities start at 0.7 when never set, and keep a value once set; the
    // full-screen one is left as it is.
    EXPECT_FLOAT_EQ(defaults().floatForKey("regularScreenTransparency"), 0.7f);
    EXPECT_FLOAT_EQ(defaults().floatForKey("QS_trans"), 0.7f);
    EXPECT_FALSE(defaults().hasKey("fullScreenTransparency"));
    defaults().setFloat("QS_trans", 0.3f);
    auto quick = open<QuickScrollSettings>();
    EXPECT_FLOAT_EQ(defaults().floatForKey("QS_trans"), 0.3f);

    // A slider move is stored and the buttons redrawn; leaving the quick-scroll page redraws its pad.
    host_.calls.clear();
    full->sliderChanged({FullScreenSettingsView::Opacity, 0}, 0.25);
    EXPECT_FLOAT_EQ(defaults().floatForKey("fullScreenTransparency"), 0.25f);
    quick->switchChanged({QuickScrollSettings::Enable, 0}, true);
    EXPECT_TRUE(defaults().boolForKey("showScrollbar"));
    quick->viewWillDisappear(false);
    EXPECT_EQ(host_.calls, (std::vector<std::string>{"drawFullScreenButtons", "drawFullScreenButtons",
                                                     "updateScrollPadButtons"}));
}

// ---- Action menu ----------------------------------------------------------------------------------------------------

TEST_F(ActionPagesTest, TheActionMenuDefaultsFollowTheDeviceAndTheDesktopsTextMessages) {
    struct Case {
        bool tablet, sms;
        std::vector<int> shown;
    };
    const Case cases[] = {
        {false, false, {33, 29, 30, 32, 31, 28, 27}},
        {false, true, {33, 29, 30, 32, 31, 28, 27}},
        {true, false, {33, 29, 30, 24, 22, 23, 31, 28, 27}},
        {true, true, {33, 29, 30, 24, 22, 23, 31, 28, 27}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tablet ? "tablet" : "phone") + (c.sms ? " with sms" : ""));
        Device::setIsIpad(c.tablet);
        ActionMenuSettingsViewController::setTextMessageCheck([&] { return c.sms; });
        EXPECT_EQ(ActionMenuSettingsViewController::getActionMenuItems(), c.shown);
        auto hidden = ActionMenuSettingsViewController::getActionMenuHiddenItems();
        // Every candidate not shown, the text message only where the desktop can send one, sorted by title.
        EXPECT_EQ(hidden.size(), 33 - c.shown.size() - (c.sms ? 0 : 1));
        EXPECT_EQ(std::count(hidden.begin(), hidden.end(), 37), c.sms ? 1 : 0);
        for (int code : c.shown) EXPECT_EQ(std::count(hidden.begin(), hidden.end(), code), 0) << code;
        EXPECT_TRUE(std::is_sorted(hidden.begin(), hidden.end(), [](int a, int b) {
            return BrowserActions::titleForType(a) < BrowserActions::titleForType(b);
        }));
        EXPECT_EQ(hidden.front(), 25);  // "Enter URL"
    }
    ActionMenuSettingsViewController::setTextMessageCheck(nullptr);
}

TEST_F(ActionPagesTest, TheActionMenuPageAddsRemovesAndReordersAndSavesEvenAnEmptyMenu) {
    ActionMenuSettingsViewController::setTextMessageCheck([] { return false; });
    using Page = ActionMenuSettingsViewController;
    auto page = std::make_shared<Page>();
    page->loadItems();
    ASSERT_EQ(page->shownItems(), (std::vector<int>{33, 29, 30, 32, 31, 28, 27}));
    const std::size_t shown = page->shownItems().size();

    // Drops that are refused: a shown row onto the empty row, a hidden row below it.
    EXPECT_EQ(page->targetForMove({0, 2}, {0, shown}), (IndexPath{0, 2}));
    EXPECT_EQ(page->targetForMove({1, 0}, {0, shown + 1}), (IndexPath{1, 0}));
    EXPECT_EQ(page->targetForMove({1, 0}, {0, shown}), (IndexPath{0, shown}));
    EXPECT_TRUE(page->isDummyCell({0, shown}));
    EXPECT_FALSE(page->isDummyCell({1, shown}));

    page->moveItem({1, 0}, {0, 0});      // "Enter URL" shown first
    page->moveItem({0, 1}, {1, 0});      // "Add as Bookmark" hidden
    page->moveItem({0, 0}, {0, 2});      // "Enter URL" after "Open in Safari"
    page->moveItem({1, 1}, {0, shown});  // the next hidden one at the end, before the empty row
    std::vector<int> expected{29, 30, 25, 32, 31, 28, 27, page->shownItems().back()};
    EXPECT_EQ(page->shownItems(), expected);
    EXPECT_EQ(page->hiddenItems().front(), 33);
    EXPECT_FALSE(defaults().hasKey(Page::kShownKey));  // nothing is stored before Save
    page->savePressed();
    EXPECT_EQ(Page::getActionMenuItems(), expected);
    auto again = std::make_shared<Page>();
    again->loadItems();
    EXPECT_EQ(again->shownItems(), expected);

    // Everything hidden and saved: the menu is empty, not the default.
    while (!again->shownItems().empty()) again->moveItem({0, 0}, {1, 0});
    again->savePressed();
    EXPECT_EQ(Page::getActionMenuItems(), std::vector<int>{});
    EXPECT_EQ(Page::getActionMenuHiddenItems().size(), 32u);
    UserDefaults reread(defaults().file());
    ASSERT_TRUE(reread.arrayForKey(Page::kShownKey));
    EXPECT_TRUE(reread.arrayForKey(Page::kShownKey)->empty());
    defaults().removeObjectForKey(Page::kShownKey);
    EXPECT_EQ(Page::getActionMenuItems().size(), 7u);

    // A stored action outside the candidates stays in the menu and takes no candidate away.
    defaults().setObject(Page::kShownKey, Value(Array{Value(std::int64_t{10}), Value(std::int64_t{33})}));
    EXPECT_EQ(Page::getActionMenuItems(), (std::vector<int>{10, 33}));
    EXPECT_EQ(Page::getActionMenuHiddenItems().size(), 31u);
    ActionMenuSettingsViewController::setTextMessageCheck(nullptr);
}

}  // namespace action_pages_test

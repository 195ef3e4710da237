// The sharing screens at screen level: forms, the share menu and the share action sheet, the activity display.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "../platform/ui/UiTestSupport.h"
#include "SharingTestSupport.h"
#include "TestSupport.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Window.h"
#include "sharing/core/ShareActivityIndicator.h"
#include "sharing/core/ShareFormController.h"
#include "sharing/core/ShareMenu.h"
#include "sharing/core/SharerRegistry.h"

using namespace quiven;
using namespace quiven::test;

namespace {

class SharingScreensTest : public UiTest {
protected:
    void SetUp() override {
        window_ = showWindow({0, 0, 800, 600});
    }
    void TearDown() override {
        clearScreens();
        window_->close();
    }
    std::shared_ptr<Window> window_;
};

TEST_F(SharingScreensTest, FormShowsItsFieldsKeepsTypedValuesAndAnswersItsButtons) {
    struct Delegate {
        int validated = 0, saved = 0;
        Dictionary values, options;
    };
    auto delegate = std::make_shared<Delegate>();
    auto form = std::make_shared<ShareCustomFormController>(TableView::Style::Grouped, "Login", "Login");
    form->addSection({{"Title", "title", ShareFormFieldSettings::Text, "Start"},
                      {"Password", "password", ShareFormFieldSettings::Password, ""}},
                     std::nullopt, std::string("http://example.com/"));
    form->addSection({{"Auto Share", "autoShare", ShareFormFieldSettings::Toggle, "1"}}, std::nullopt,
                     std::string("Enable auto share to skip this step in the future."));
    ShareFormController* raw = form.get();
    form->setDelegate(
        delegate, [d = delegate.get()](ShareFormController&) { ++d->validated; },
        [d = delegate.get()](ShareFormController& f) {
            ++d->saved;
            d->values = f.formValues();
            d->options = f.formValuesForSection(1);
        });
    form->setAutoSelect(true);
    std::weak_ptr<Delegate> weakDelegate = delegate;
    delegate.reset();  // the form holds its delegate while it is up
    Share::currentHelper().showViewController(form);
    form.reset();
    ASSERT_EQ(shownScreen<ShareFormController>().get(), raw);

    // The label column is as wide as the widest text label of the first section.
    const double expectedWidth = Label::sizeOfText("Password", Font::boldSystemFontOfSize(17)).width;
    EXPECT_GT(expectedWidth, Label::sizeOfText("Title", Font::boldSystemFontOfSize(17)).width);
    EXPECT_DOUBLE_EQ(raw->labelWidth(), expectedWidth);
    auto table = raw->tableView();
    EXPECT_EQ(table->numberOfSections(), 2u);
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 1})->text, "Password");
    EXPECT_EQ(table->footerTitleForSection(1), "Enable auto share to skip this step in the future.");
    auto title = raw->cellAt({0, 0})->getTextField();
    auto password = raw->cellAt({0, 1})->getTextField();
    EXPECT_TRUE(password->isSecureTextEntry());
    EXPECT_FALSE(title->autocorrection());
    // The first field has the keyboard when the form comes up; fields sit right of the labels.
    EXPECT_TRUE(waitFor([&] { return title->isEditing(); }, 2));
    EXPECT_TRUE(waitFor([&] { return title->frame().x == std::round(expectedWidth) + 24 || title->frame().x == expectedWidth + 24; }, 2))
        << title->frame();

    title->clear();
    title->typeText("Typed");
    password->typeText("pw");
    // Rows made again (a reload) keep what was typed; the switch keeps its start until flipped.
    table->reloadData();
    EXPECT_EQ(raw->formValues(), (Dictionary{{"title", "Typed"}, {"password", "pw"}}));
    EXPECT_EQ(raw->formValuesForSection(1), (Dictionary{{"autoShare", "1"}}));
    raw->cellAt({1, 0})->toggle()->toggle();
    EXPECT_EQ(raw->formValuesForSection(1), (Dictionary{{"autoShare", "0"}}));

    // Return in any field and the right button both ask the delegate to validate.
    raw->cellAt({0, 1})->getTextField()->pressReturn();
    EXPECT_EQ(weakDelegate.lock()->validated, 1);
    raw->navigationItem().rightBarButtonItem()->tap();
    EXPECT_EQ(weakDelegate.lock()->validated, 2);
    EXPECT_EQ(weakDelegate.lock()->saved, 0);
    // Saving hands the values over and closes the form, which lets its delegate go.
    raw->saveForm();
    EXPECT_EQ(Share::currentHelper().currentView(), nullptr);
    MainQueue::runFor(0.05);
    EXPECT_TRUE(weakDelegate.expired());

    // Cancel closes without saving.
    auto other = std::make_shared<ShareFormController>(TableView::Style::Grouped, "", "Send");
    other->addSection({{"Auto Share", "autoShare", ShareFormFieldSettings::Toggle, "0"}}, std::nullopt, std::nullopt);
    // A first section of switches only has no label column; later sections never change it.
    other->addSection({{"A long label here", "k", ShareFormFieldSettings::Text, ""}}, std::nullopt, std::nullopt);
    EXPECT_EQ(other->labelWidth(), 0);
    int saves = 0;
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> weakToken = token;
    other->setDelegate(token, nullptr, [&](ShareFormController&) { ++saves; });
    token.reset();
    Share::currentHelper().showViewController(other);
    other->navigationItem().leftBarButtonItem()->tap();
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(Share::currentHelper().currentView(), nullptr);
    EXPECT_TRUE(weakToken.expired());
}

TEST_F(SharingScreensTest, OneSharingScreenAtATime) {
    auto first = std::make_shared<ShareFormController>(TableView::Style::Grouped, "First", "OK");
    auto second = std::make_shared<ShareFormController>(TableView::Style::Grouped, "Second", "OK");
    Share& share = Share::currentHelper();
    share.showViewController(first);
    ASSERT_EQ(shownScreen<ShareFormController>(), first);
    EXPECT_EQ(share.getTopViewController(), share.currentView().get());
    // The second waits until the first has gone, then comes up a moment later.
    share.showViewController(second);
    EXPECT_EQ(share.currentView(), nullptr);
    EXPECT_TRUE(share.pendingView());
    EXPECT_FALSE(first->isViewLoaded() && first->view()->window());
    ASSERT_TRUE(waitFor([&] { return shownScreen<ShareFormController>() == second; }, 1));
    EXPECT_EQ(share.pendingView(), nullptr);
    share.hideCurrentViewControllerAnimated(false);
    EXPECT_EQ(share.currentView(), nullptr);
    EXPECT_FALSE(second->view()->window());
}

// A service of the share menu's tests: its capabilities are given, a share is only recorded.
class FakeService : public Sharer {
public:
    static inline std::vector<std::pair<std::string, ShareItem>> shared;
    FakeService(std::string id, std::string title, bool url, bool file, bool usable = true)
        : Sharer(std::move(id)), title_(std::move(title)), url_(url), file_(file), usable_(usable) {}
    std::string sharerTitle() const override { return title_; }
    bool canShareURL() const override { return url_; }
    bool canShareFile() const override { return file_; }
    bool canShare() const override { return usable_; }
    void share() override { shared.emplace_back(sharerId(), item()); }

private:
    std::string title_;
    bool url_, file_, usable_;
};

std::vector<std::string> rowNames(ShareMenu& menu, std::size_t section) {
    std::vector<std::string> out;
    auto table = menu.tableView();
    for (std::size_t r = 0; r < table->numberOfRowsInSection(section); ++r)
        out.push_back(table->cellForRowAtIndexPath({section, r})->text);
    return out;
}

TEST_F(SharingScreensTest, ShareMenuAndActionSheetListTheRegisteredServices) {
    ScopedHome home;
    // The sharer list names these; a name without a class, or a class that cannot share, is left out.
    SharerRegistry::registerSharer("ShareEvernote", [] { return std::make_shared<FakeService>("ShareEvernote", "Evernote", true, true); });
    SharerRegistry::registerSharer("SharePinboard", [] { return std::make_shared<FakeService>("SharePinboard", "pinboard", true, false); });
    SharerRegistry::registerSharer("ShareDelicious", [] { return std::make_shared<FakeService>("ShareDelicious", "Delicious", true, false); });
    SharerRegistry::registerSharer("ShareInstapaper", [] { return std::make_shared<FakeService>("ShareInstapaper", "Instapaper", true, false, false); });
    SharerRegistry::registerSharer("ShareReadItLater", [] { return std::make_shared<FakeService>("ShareReadItLater", "Read It Later", false, false); });
    FakeService::shared.clear();
    const ShareItem page = ShareItem::URL("http://example.com/", "Example");

    auto menu = std::make_shared<CustomShareMenu>();
    menu->setItem(page);
    Share::currentHelper().showViewController(menu);
    EXPECT_EQ(menu->title(), "Share");
    EXPECT_EQ(rowNames(*menu, 0), (std::vector<std::string>{"Evernote"}));
    EXPECT_EQ(rowNames(*menu, 1), (std::vector<std::string>{"Delicious", "pinboard"}));  // by name, ignoring case
    EXPECT_EQ(menu->tableView()->headerTitleForSection(0), "Actions");
    EXPECT_EQ(menu->tableView()->headerTitleForSection(1), "Services");
    EXPECT_EQ(menu->tableView()->cellForRowAtIndexPath({1, 0})->accessoryType, TableViewCell::Accessory::DisclosureIndicator);

    // Switching a service off: the row stays while editing, with its switch off, and goes on Done.
    Share::pushOnFavorites("SharePinboard", ShareType::URL);
    EXPECT_EQ(menu->navigationItem().rightBarButtonItem()->title(), "Edit");
    menu->navigationItem().rightBarButtonItem()->tap();
    ASSERT_TRUE(menu->tableView()->isEditing());
    auto pinboardSwitch = std::dynamic_pointer_cast<Switch>(menu->tableView()->cellForRowAtIndexPath({1, 1})->accessoryView);
    ASSERT_TRUE(pinboardSwitch);
    EXPECT_TRUE(pinboardSwitch->isOn());
    EXPECT_FALSE(pinboardSwitch->isUserInteractionEnabled());
    menu->tableView()->tapRowAtIndexPath({1, 1});
    EXPECT_FALSE(pinboardSwitch->isOn());
    EXPECT_EQ(rowNames(*menu, 1), (std::vector<std::string>{"Delicious", "pinboard"}));
    EXPECT_TRUE(FakeService::shared.empty()) << "a tap while editing only flips the switch";
    menu->navigationItem().rightBarButtonItem()->tap();  // Done
    EXPECT_FALSE(menu->tableView()->isEditing());
    EXPECT_EQ(rowNames(*menu, 1), (std::vector<std::string>{"Delicious"}));
    EXPECT_EQ(*UserDefaults::standardUserDefaults().dictionaryForKey(Share::kExcludedKey), (Dictionary{{"SharePinboard", "1"}}));
    const auto favourites = Share::favoriteSharersForType(ShareType::URL);
    EXPECT_EQ(std::count(favourites.begin(), favourites.end(), "SharePinboard"), 0);

    // A file lists the actions that take files, and no empty "Services" header.
    auto files = std::make_shared<ShareMenu>();
    files->setItem(ShareItem::file(Data{1}, "a", "b"));
    EXPECT_EQ(rowNames(*files, 0), (std::vector<std::string>{"Evernote"}));
    EXPECT_EQ(files->tableView()->numberOfRowsInSection(1), 0u);
    EXPECT_EQ(files->tableView()->headerTitleForSection(1), "");

    // Choosing a row shares the item with that service and puts the menu away.
    menu->tableView()->tapRowAtIndexPath({1, 0});
    ASSERT_EQ(FakeService::shared.size(), 1u);
    EXPECT_EQ(FakeService::shared[0].first, "ShareDelicious");
    EXPECT_EQ(FakeService::shared[0].second.URL(), "http://example.com/");
    EXPECT_EQ(Share::favoriteSharersForType(ShareType::URL).front(), "ShareDelicious");
    MainQueue::runFor(0.05);
    EXPECT_EQ(shownScreen<ShareMenu>(), nullptr);

    // The action sheet: the favourites that exist and can share, then "More..." and "Cancel".
    UserDefaults::standardUserDefaults().removeObjectForKey(Share::kExcludedKey);
    Share::setFavorites({"ShareTwitter", "ShareInstapaper", "SharePinboard", "ShareDelicious"}, ShareType::URL);
    auto sheet = ShareActionSheet::actionSheetForItem(page);
    EXPECT_EQ(sheet->sheet().title(), "Share");
    std::vector<std::string> buttons;
    for (long i = 0; i < sheet->sheet().numberOfButtons(); ++i) buttons.push_back(sheet->sheet().buttonTitleAtIndex(i));
    EXPECT_EQ(buttons, (std::vector<std::string>{"pinboard", "Delicious", "More...", "Cancel"}));
    EXPECT_EQ(sheet->sheet().cancelButtonIndex(), 3);
    EXPECT_EQ(sheet->sharers(), (std::vector<std::string>{"SharePinboard", "ShareDelicious"}));
    const long more = static_cast<long>(sheet->sharers().size());
    sheet->showInView(window_.get());
    ASSERT_TRUE(sheet->sheet().isVisible());
    std::weak_ptr<ShareActionSheet> weakSheet = sheet;
    sheet.reset();
    weakSheet.lock()->sheet().clickButtonAtIndex(more);
    auto opened = shownScreen<ShareMenu>();
    ASSERT_TRUE(opened) << "More... opens the share menu";
    EXPECT_TRUE(std::dynamic_pointer_cast<CustomShareMenu>(opened));
    EXPECT_EQ(opened->item().URL(), page.URL());
    EXPECT_TRUE(MainQueue::runUntil([&] { return weakSheet.expired(); }, 5)) << "the sheet is let go once it closed";

    // A service button shares at once; Cancel does nothing.
    clearScreens();
    FakeService::shared.clear();
    auto second = ShareActionSheet::actionSheetForItem(page);
    second->showInView(window_.get());
    second->sheet().clickButtonAtIndex(0);
    auto third = ShareActionSheet::actionSheetForItem(page);
    third->showInView(window_.get());
    third->sheet().clickButtonAtIndex(third->sheet().cancelButtonIndex());
    ASSERT_EQ(FakeService::shared.size(), 1u);
    EXPECT_EQ(FakeService::shared[0].first, "SharePinboard");

    for (const char* name : {"ShareEvernote", "SharePinboard", "ShareDelicious", "ShareInstapaper", "ShareReadItLater"})
        SharerRegistry::unregisterSharer(name);
}

// A sharing screen may live in the wrapper, which, like the share menu, turns with the device every way.
TEST_F(SharingScreensTest, TheWrapperAndTheShareMenuTurnEveryWay) {
    auto wrapper = std::make_shared<ShareViewControllerWrapper>();
    CustomShareMenu menu;
    for (int orientation : {1, 2, 3, 4}) {
        EXPECT_TRUE(wrapper->shouldAutorotateToInterfaceOrientation(orientation)) << orientation;
        EXPECT_TRUE(menu.shouldAutorotateToInterfaceOrientation(orientation)) << orientation;
    }
    // What is put in it comes up and goes with it.
    auto content = std::make_shared<Label>(Rect{0, 0, 200, 30}, "Inside");
    wrapper->view()->addSubview(content);
    window_->rootViewController()->presentModalViewController(wrapper, false);
    EXPECT_EQ(content->window(), window_.get());
    window_->rootViewController()->dismissModalViewControllerAnimated(false);
    EXPECT_EQ(content->window(), nullptr);
}

TEST_F(SharingScreensTest, ActivityDisplayFadesOnItsClock) {
    FakeScheduler clock;
    ShareScheduler::setCurrent(&clock);

    auto indicator = ShareActivityIndicator::currentIndicator();
    EXPECT_EQ(indicator->frame(), (Rect{320, 220, 160, 160}));
    EXPECT_FALSE(indicator->isUserInteractionEnabled());
    indicator->displayActivity("Connecting...");
    EXPECT_EQ(indicator->superview(), window_.get());
    ASSERT_TRUE(indicator->spinner());
    EXPECT_TRUE(indicator->spinner()->isAnimating());
    EXPECT_EQ(indicator->subMessageLabel()->text(), "Connecting...");
    EXPECT_FALSE(indicator->centerMessageLabel());
    // Fades in over 0.3 s.
    clock.advance(0.15);
    EXPECT_NEAR(indicator->alpha(), 0.5, 0.06);
    clock.advance(0.15);
    EXPECT_DOUBLE_EQ(indicator->alpha(), 1);

    // The check mark replaces the spinner on the same display, which fades out 0.6 s later over 0.4 s.
    clock.advance(1);
    indicator->displayCompleted("Saved!");
    EXPECT_EQ(ShareActivityIndicator::currentIndicator(), indicator);
    EXPECT_FALSE(indicator->spinner());
    EXPECT_EQ(indicator->centerMessageLabel()->text(), "\u2713");
    EXPECT_EQ(indicator->subMessageLabel()->text(), "Saved!");
    clock.advance(0.59);
    EXPECT_DOUBLE_EQ(indicator->alpha(), 1);
    clock.advance(0.21);
    EXPECT_NEAR(indicator->alpha(), 0.5, 0.06);
    EXPECT_EQ(indicator->superview(), window_.get());
    clock.advance(0.21);
    EXPECT_EQ(indicator->superview(), nullptr);
    EXPECT_EQ(ShareActivityIndicator::existingIndicator(), nullptr);

    // New activity during the fade-out keeps the display.
    auto next = ShareActivityIndicator::currentIndicator();
    EXPECT_NE(next, indicator);
    next->displayCompleted("Saved!");
    clock.advance(0.8);
    next->displayActivity("Saving to Loopback");
    clock.advance(2);
    EXPECT_EQ(next->superview(), window_.get());
    EXPECT_DOUBLE_EQ(next->alpha(), 1);
    EXPECT_EQ(ShareActivityIndicator::existingIndicator(), next);
    // New activity before the fade-out begins cancels it.
    next->displayCompleted("Saved!");
    clock.advance(0.3);
    next->displayActivity("Again");
    clock.advance(2);
    EXPECT_DOUBLE_EQ(next->alpha(), 1);
    next->hide();
    clock.advance(0.41);
    EXPECT_EQ(ShareActivityIndicator::existingIndicator(), nullptr);

    // Hiding when nothing is shown makes a display that never enters a window and is forgotten.
    auto ghost = ShareActivityIndicator::currentIndicator();
    ghost->hide();
    EXPECT_EQ(ghost->superview(), nullptr);
    clock.advance(0.41);
    EXPECT_EQ(ShareActivityIndicator::existingIndicator(), nullptr);
    ShareScheduler::setCurrent(nullptr);
}

// The program ends while the display is up and fading: the exit handlers run after the main loop's timers are gone, so
// nothing of the display may run there. A clock that ends the child with 3 when asked to cancel once the exit began
// catches a display that reaches it.
struct ExitWatchingClock : ShareScheduler {
    static inline bool exiting = false;
    TimerId next = 0;
    TimerId after(double, std::function<void()>) override { return ++next; }
    void cancel(TimerId) override {
        if (exiting) std::_Exit(3);
    }
};

TEST_F(SharingScreensTest, ActivityDisplayUpAtExitStaysOutOfTheExitHandlers) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ShareScheduler::setCurrent(new ExitWatchingClock());
            ShareActivityIndicator::currentIndicator()->displayActivity("Saving to Loopback");
            // The window goes as the application ends; the display outlives it.
            window_->close();
            window_.reset();
            // Runs before the handlers of every static made so far.
            std::atexit([] { ExitWatchingClock::exiting = true; });
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace

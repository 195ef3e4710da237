// What a person types into the top bar stays theirs: it belongs to the tab it was typed in (another tab becoming
// current neither shows nor launches it, and it comes back with its tab), Escape ends the typing, and no list of the
// top bar covers a dialog the page shows.
#include <gmock/gmock.h>

#include "ShellTest.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/Popover.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"
#include "shell/FsFieldViewController.h"

using namespace quiven;
using testing::ElementsAre;

namespace {

class TypedTextTest : public test::ShellTest {
protected:
    void make(bool tablet) {
        Device::setIsIpad(tablet);
        tabs_ = std::make_shared<test::RecordingTabs>();
        main_ = std::make_shared<QuivenBrowserViewController>(tabs_, BrowserScreens{});
        window_ = std::make_shared<Window>(tablet ? Rect{0, 0, 768, 1024} : Rect{0, 0, 320, 480});
        window_->setRootViewController(main_);
        window_->makeKeyAndVisible();
        tabs_->page(0)->url = "http://127.0.0.1:8000/first";
        tabs_->pages.push_back(std::make_unique<test::RecordingPage>());
        tabs_->page(1)->url = "http://127.0.0.1:8000/second";
        top().updateAddressBar(tabs_->page(0)->url);
        tabs_->journal.clear();
    }
    TopBarViewController& top() { return *main_->topBarViewController(); }
    static bool settled() { return AddressBarResultsViewController::pendingLookups() == 0; }
    void TearDown() override {
        main_.reset();
        window_.reset();
        ShellTest::TearDown();
    }

    std::shared_ptr<test::RecordingTabs> tabs_;
    std::shared_ptr<QuivenBrowserViewController> main_;
    std::shared_ptr<Window> window_;
};

}  // namespace

// A tab that becomes current while an address or a search is typed (a second start's, a page's new tab) shows its
// own address; the typed text stays with the tab it was typed in and comes back with it, still being typed, neither
// selected nor cleared (whatever "autoClearUrlBar" says), so that Return loads it there.
TEST_F(TypedTextTest, TypedTextStaysWithItsTab) {
    for (bool tablet : {false, true}) {
        for (bool autoClear : {false, true}) {
            SCOPED_TRACE(std::string(tablet ? "tablet" : "phone") + (autoClear ? ", auto clear" : ""));
            make(tablet);
            defaults().setBool("autoClearUrlBar", autoClear);
            TextField& address = *top().addressBar();
            TextField& search = *top().searchBar();
            address.becomeFirstResponder();
            address.setText("");
            const std::string typed = "127.0.0.1:8000/typ";
            address.typeText(typed);

            tabs_->switchTo(1);
            EXPECT_EQ(address.text(), "http://127.0.0.1:8000/second");
            EXPECT_FALSE(address.isEditing());
            EXPECT_EQ(top().editMode(), TopBarViewController::NotEditing);
            // Typing in this tab is its own, and goes with it in turn.
            search.becomeFirstResponder();
            search.typeText("kiwi");

            tabs_->switchTo(0);
            EXPECT_EQ(search.text(), "");
            EXPECT_FALSE(search.isEditing());
            EXPECT_EQ(address.text(), typed);
            EXPECT_TRUE(address.isEditing());
            EXPECT_EQ(top().editMode(), TopBarViewController::EditingAddress);
            MainQueue::runFor(0.2);  // past a clear or a selection a beginning of editing schedules
            EXPECT_EQ(address.text(), typed);
            EXPECT_EQ(address.selectedRange().first, address.selectedRange().second);
            EXPECT_EQ(address.cursorPosition(), typed.size());
            address.typeText("ed");
            address.pressReturn();
            EXPECT_THAT(tabs_->journal, ElementsAre("current 127.0.0.1:8000/typed"));
            EXPECT_EQ(tabs_->current, 0u);

            tabs_->switchTo(1);
            EXPECT_EQ(search.text(), "kiwi");
            EXPECT_TRUE(search.isEditing());
            EXPECT_EQ(top().editMode(), TopBarViewController::EditingSearch);
            EXPECT_TRUE(tabs_->typed.empty());
            top().textFieldLostFocus();
            TearDown();
            SetUp();
        }
    }
}

// In full screen the address and search screens type for the current tab too: a tab becoming current closes the
// screen and its text stays with its own tab, out of reach of Return, until the bar shows again with that tab.
TEST_F(TypedTextTest, TheFullScreenScreensTextStaysWithItsTab) {
    make(false);
    main_->goFullScreen();
    ASSERT_TRUE(main_->isFullScreen());
    main_->enterUrlPressed();
    auto screen = std::dynamic_pointer_cast<FsFieldViewController>(main_->modalViewController());
    ASSERT_TRUE(screen);
    screen->addressBar()->becomeFirstResponder();
    screen->addressBar()->setText("127.0.0.1:8000/typed");

    tabs_->switchTo(1);
    EXPECT_FALSE(main_->modalViewController());
    tabs_->switchTo(0);
    EXPECT_FALSE(main_->modalViewController());
    EXPECT_EQ(top().editMode(), TopBarViewController::NotEditing);
    main_->didPressExitFullScreenButton();
    EXPECT_EQ(top().addressBar()->text(), "127.0.0.1:8000/typed");
    EXPECT_TRUE(top().addressBar()->isEditing());
    top().addressBar()->pressReturn();
    EXPECT_THAT(tabs_->journal, ElementsAre("current 127.0.0.1:8000/typed"));
    EXPECT_EQ(tabs_->current, 0u);
}

// Escape in either field ends its editing, as the cancel button does, and the keyboard leaves the field. What was
// half typed in the address field is given up: the field names the page shown again (none for a blank tab).
TEST_F(TypedTextTest, EscapeEndsTheTyping) {
    for (bool tablet : {false, true}) {
        for (const std::string shown : {"http://127.0.0.1:8000/first", "about:blank"}) {
            SCOPED_TRACE(std::string(tablet ? "tablet, " : "phone, ") + shown);
            make(tablet);
            tabs_->page(0)->url = shown;
            top().updateAddressBar(shown);
            for (auto field : {top().addressBar(), top().searchBar()}) {
                field->becomeFirstResponder();
                field->setText("");
                field->typeText("kiw");
                ASSERT_NE(top().editMode(), TopBarViewController::NotEditing);
                field->pressEscape();
                EXPECT_EQ(top().editMode(), TopBarViewController::NotEditing);
                EXPECT_FALSE(field->isEditing());
                if (field == top().addressBar()) {
                    EXPECT_EQ(field->text(), shown == "about:blank" ? "" : shown);
                }
            }
            EXPECT_TRUE(tabs_->journal.empty());
            TearDown();
            SetUp();
        }
    }
}

// While the page shows a dialog of its own, the address list and the search list stay away from where it shows;
// once it is answered, the next letter brings the address list.
TEST_F(TypedTextTest, NoListCoversADialogOfThePage) {
    for (bool tablet : {false, true}) {
        SCOPED_TRACE(tablet ? "tablet" : "phone");
        visit("http://127.0.0.1/kiwi-one", "Kiwi one");
        visit("http://127.0.0.1/kiwi-two", "Kiwi two");
        make(tablet);
        test::RecordingPage& page = *tabs_->page(0);
        auto listShows = [&](ViewController& list) {
            if (tablet) return top().popoverController() && top().popoverController()->contentViewController().get() == &list;
            return list.isViewLoaded() && list.view()->isDescendantOfView(top().view().get()) && !list.view()->isHidden();
        };
        page.dialog = true;
        TextField& address = *top().addressBar();
        address.becomeFirstResponder();
        address.setText("");
        address.typeText("kiwi");
        ASSERT_TRUE(waitFor(settled));
        MainQueue::runFor(0.05);
        EXPECT_FALSE(listShows(*top().searchView()));
        EXPECT_EQ(top().searchView()->historyArray() ? top().searchView()->historyArray()->size() : 0u, 2u);
        page.dialog = false;
        address.typeText("-");
        EXPECT_TRUE(waitFor([&] { return listShows(*top().searchView()); }));
        top().textFieldLostFocus();

        page.dialog = true;
        top().searchBar()->becomeFirstResponder();
        MainQueue::runFor(0.05);
        EXPECT_FALSE(listShows(*top().searchEngineView()));
        top().textFieldLostFocus();
        page.dialog = false;
        top().searchBar()->becomeFirstResponder();
        EXPECT_TRUE(waitFor([&] { return listShows(*top().searchEngineView()); }));
        top().textFieldLostFocus();
        TearDown();
        SetUp();
    }
}

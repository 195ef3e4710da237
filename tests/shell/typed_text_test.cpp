// What a person types into the top bar stays theirs: Escape ends the typing, and no list of the top bar covers a
// dialog the page shows.
#include <gmock/gmock.h>

#include "ShellTest.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/Popover.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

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

// Escape in either field ends its editing, as the cancel button does, and the keyboard leaves the field.
TEST_F(TypedTextTest, EscapeEndsTheTyping) {
    for (bool tablet : {false, true}) {
        SCOPED_TRACE(tablet ? "tablet" : "phone");
        make(tablet);
        for (auto field : {top().addressBar(), top().searchBar()}) {
            field->becomeFirstResponder();
            field->typeText("kiw");
            ASSERT_NE(top().editMode(), TopBarViewController::NotEditing);
            field->pressEscape();
            EXPECT_EQ(top().editMode(), TopBarViewController::NotEditing);
            EXPECT_FALSE(field->isEditing());
        }
        EXPECT_TRUE(tabs_->journal.empty());
        TearDown();
        SetUp();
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

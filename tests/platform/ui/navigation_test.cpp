// Screens: the view life cycle, navigation stacks with their bar and toolbar, and modal screens.
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace quiven {
namespace {

using NavigationTest = test::UiTest;

// A screen that writes its life-cycle calls to a shared journal.
struct Screen : ViewController {
    // Keeps the journal by reference, so every journal in these tests is declared before the
    // window and screens that write to it and is destroyed after them. The title is set to the
    // name so that the bar and the back button show the name.
    Screen(std::string name, std::vector<std::string>& journal) : name(std::move(name)), journal(journal) { setTitle(this->name); }
    void viewDidLoad() override { journal.push_back(name + " load"); }
    void viewWillAppear(bool) override { journal.push_back(name + " willAppear"); }
    void viewDidAppear(bool) override { journal.push_back(name + " didAppear"); }
    void viewWillDisappear(bool) override { journal.push_back(name + " willDisappear"); }
    void viewDidDisappear(bool) override { journal.push_back(name + " didDisappear"); }
    std::string name;
    std::vector<std::string>& journal;
};

// Returns the calls recorded so far and leaves the journal empty, so each check sees only the
// calls made since the last take.
std::vector<std::string> take(std::vector<std::string>& journal) {
    auto out = std::move(journal);
    // A moved-from vector is valid but its contents are unspecified, so clear() is needed to make
    // sure the next entries start from an empty journal.
    journal.clear();
    return out;
}

TEST_F(NavigationTest, PushAndPopShowTheTopScreenWithItsBarAndLifeCycle) {
    std::vector<std::string> journal;
    // A 320 by 480 window with a 44-high bar leaves 480 - 44 = 436 points for the top screen,
    // starting at y 44.
    Window window({0, 0, 320, 480});
    auto list = std::make_shared<Screen>("List", journal);
    auto nav = std::make_shared<NavigationController>(list);
    window.setRootViewController(nav);
    window.makeKeyAndVisible();
    // Showing the window loads the root screen and then gives it both appearance calls, will
    // before did.
    EXPECT_EQ(take(journal), (std::vector<std::string>{"List load", "List willAppear", "List didAppear"}));
    EXPECT_EQ(nav->navigationBar().titleText(), "List");
    EXPECT_FALSE(nav->navigationBar().isBackButtonShown());
    // The top screen fills the room under the bar.
    EXPECT_EQ(list->view()->convertRectToView(list->view()->bounds(), nullptr), Rect(0, 44, 320, 436));

    auto detail = std::make_shared<Screen>("Detail", journal);
    bool saved = false;
    detail->navigationItem().setRightBarButtonItem(std::make_shared<BarButtonItem>(
        BarButtonItem::SystemItem::Save, [&](BarButtonItem&) { saved = true; }));
    nav->pushViewController(detail, true);
    // A second push of the screen already on top must change nothing: the stack stays at two and
    // the journal holds one set of calls.
    nav->pushViewController(detail, true);  // already there: ignored
    // The new screen loads before any appearance call. Both will-calls come before both did-calls,
    // and the leaving screen goes first in each pair.
    EXPECT_EQ(take(journal), (std::vector<std::string>{"Detail load", "List willDisappear", "Detail willAppear",
                                                       "List didDisappear", "Detail didAppear"}));
    EXPECT_EQ(nav->viewControllers().size(), 2u);
    EXPECT_EQ(nav->topViewController(), detail.get());
    EXPECT_EQ(detail->navigationController(), nav.get());
    EXPECT_EQ(nav->navigationBar().titleText(), "Detail");
    EXPECT_EQ(nav->navigationBar().backButtonTitle(), "List");
    // The covered screen's view is taken out of the hierarchy, not just hidden behind the new one.
    EXPECT_EQ(list->view()->superview(), nullptr);

    // The bar's own widgets are wired: a click on the right item runs it; a title change shows at once.
    ASSERT_TRUE(nav->navigationBar().rightItem());
    // Emitting GTK's own "clicked" signal on the item's widget tests the real signal wiring, not
    // only the item's tap() path.
    g_signal_emit_by_name(nav->navigationBar().rightItem()->widget(), "clicked");
    EXPECT_TRUE(saved);
    detail->setTitle("Edited");
    EXPECT_EQ(nav->navigationBar().titleText(), "Edited");

    // The back tap pops the stack, so the appearance calls run with the roles reversed from the
    // push.
    nav->navigationBar().tapBackButton();
    EXPECT_EQ(take(journal), (std::vector<std::string>{"Detail willDisappear", "List willAppear",
                                                       "Detail didDisappear", "List didAppear"}));
    EXPECT_EQ(nav->topViewController(), list.get());
    EXPECT_EQ(detail->navigationController(), nullptr);
    EXPECT_EQ(nav->navigationBar().titleText(), "List");
    // Popping when only the root is left returns null and keeps the stack at one screen.
    EXPECT_EQ(nav->popViewControllerAnimated(true), nullptr);  // the root stays
    EXPECT_EQ(nav->viewControllers().size(), 1u);
}

TEST_F(NavigationTest, PopToRootReturnsThePoppedScreensAndBackTitlesFollowThePreviousScreen) {
    std::vector<std::string> journal;
    auto nav = std::make_shared<NavigationController>(std::make_shared<Screen>("A", journal));
    // Asking for the view builds the bar without any window. This is why the stack changes below
    // produce no appearance calls.
    nav->view();
    auto b = std::make_shared<Screen>("B", journal);
    b->navigationItem().setBackButtonTitle("Short");
    nav->pushViewController(b, false);
    auto c = std::make_shared<Screen>("C", journal);
    nav->pushViewController(c, false);
    // The back button on C shows B's backButtonTitle, "Short", not B's title. The back title comes
    // from the previous screen's item.
    EXPECT_EQ(nav->navigationBar().backButtonTitle(), "Short");
    c->navigationItem().setHidesBackButton(true);
    EXPECT_FALSE(nav->navigationBar().isBackButtonShown());
    // With the back button hidden, a tap must not pop; C stays on top.
    nav->navigationBar().tapBackButton();  // hidden: does nothing
    EXPECT_EQ(nav->topViewController(), c.get());

    nav->pushViewController(std::make_shared<Screen>("D", journal), false);
    // The popped screens come back in stack order, from the one just above the root to the former
    // top: B, C, D.
    auto popped = nav->popToRootViewControllerAnimated(false);
    ASSERT_EQ(popped.size(), 3u);
    EXPECT_EQ(popped[0].get(), b.get());
    EXPECT_EQ(popped[2]->title(), "D");
    EXPECT_EQ(nav->topViewController()->title(), "A");
    // Not visible in a window: the stack changes without appearance calls.
    for (const auto& line : journal) EXPECT_EQ(line.find("Appear"), std::string::npos) << line;
}

TEST_F(NavigationTest, ToolbarShowsTheTopScreensItemsAndBarTintColoursTheBar) {
    std::vector<std::string> journal;
    auto root = std::make_shared<Screen>("Root", journal);
    int refreshed = 0;
    auto refresh = std::make_shared<BarButtonItem>(BarButtonItem::SystemItem::Refresh, [&](BarButtonItem&) { ++refreshed; });
    // The flexible space has no action and only pushes the refresh item to the far end; both still
    // count as items.
    root->setToolbarItems({std::make_shared<BarButtonItem>(BarButtonItem::SystemItem::FlexibleSpace, nullptr), refresh});
    auto nav = std::make_shared<NavigationController>(root);
    nav->view()->setFrame({0, 0, 320, 480});
    nav->setToolbarHidden(false);
    EXPECT_EQ(nav->toolbar().items().size(), 2u);
    EXPECT_EQ(gtk_widget_get_parent(refresh->widget()), nav->toolbar().contentWidget());
    // From 480, the 44-high bar and a 44-high toolbar leave 480 - 44 - 44 = 392 for the root
    // screen.
    EXPECT_EQ(root->view()->frame(), Rect(0, 0, 320, 392));
    refresh->tap();
    refresh->setEnabled(false);
    // A disabled item ignores taps, so only the first tap counts and refreshed stays at 1.
    refresh->tap();
    EXPECT_EQ(refreshed, 1);

    nav->pushViewController(std::make_shared<Screen>("Next", journal), false);
    // The pushed screen has no toolbar items of its own. The toolbar is emptied and the root's
    // refresh widget is unparented rather than left behind.
    EXPECT_TRUE(nav->toolbar().items().empty());
    EXPECT_EQ(gtk_widget_get_parent(refresh->widget()), nullptr);

    // The tint becomes the bar's background colour.
    nav->navigationBar().setTintColor(Color{0.1, 0.2, 0.3, 1});
    EXPECT_EQ(nav->navigationBar().backgroundColor(), (Color{0.1, 0.2, 0.3, 1}));
    nav->setNavigationBarHidden(true);
    EXPECT_TRUE(nav->navigationBar().isHidden());
    // With the bar hidden and the toolbar still shown, the screen gets 480 - 44 = 436, starting at
    // the top.
    EXPECT_EQ(nav->topViewController()->view()->frame(), Rect(0, 0, 320, 436));
}

// A screen that hides the toolbar as it appears (it has no items of its own) gets the room the toolbar leaves.
TEST_F(NavigationTest, AScreenThatHidesTheToolbarAsItAppearsFillsTheRoomLeft) {
    struct Form : ViewController {
        // Hides the toolbar during the appearance call itself. The frame has to be laid out after
        // this call, or the form would keep the toolbar's gap.
        void viewWillAppear(bool) override { navigationController()->setToolbarHidden(true); }
    };
    std::vector<std::string> journal;
    Window window({0, 0, 320, 480});
    auto root = std::make_shared<Screen>("Root", journal);
    auto nav = std::make_shared<NavigationController>(root);
    window.setRootViewController(nav);
    window.makeKeyAndVisible();
    // The toolbar is shown first, so the form's hide is a real change.
    nav->setToolbarHidden(false);
    auto form = std::make_shared<Form>();
    nav->pushViewController(form, false);
    EXPECT_TRUE(nav->isToolbarHidden());
    // Only the 44-high bar is taken from 480, so the form is 436 high.
    EXPECT_EQ(form->view()->frame(), Rect(0, 0, 320, 436));
}

TEST_F(NavigationTest, ModalScreenCoversTheWindowUntilDismissed) {
    std::vector<std::string> journal;
    Window window({0, 0, 320, 480});
    auto main = std::make_shared<Screen>("Main", journal);
    window.setRootViewController(main);
    // The root's load and appearance calls are dropped so that the next check sees only the
    // presentation.
    take(journal);

    auto passcode = std::make_shared<Screen>("Passcode", journal);
    main->presentModalViewController(passcode, false);
    // Unlike a push, the presenter's didDisappear comes after the modal screen's didAppear, not
    // before it.
    EXPECT_EQ(take(journal), (std::vector<std::string>{"Passcode load", "Main willDisappear", "Passcode willAppear",
                                                       "Passcode didAppear", "Main didDisappear"}));
    EXPECT_EQ(main->modalViewController(), passcode);
    EXPECT_EQ(passcode->presentingViewController(), main.get());
    EXPECT_EQ(passcode->view()->window(), &window);
    // The modal screen covers the whole window with no bar, from 0,0 to 320 by 480.
    EXPECT_EQ(passcode->view()->convertRectToView(passcode->view()->bounds(), nullptr), Rect(0, 0, 320, 480));
    // Above everything else in the window.
    EXPECT_TRUE(window.subviews().back()->viewWithTag(0) != nullptr);
    // The modal view lies inside the last, topmost subview of the window, so it is drawn above the
    // presenter.
    EXPECT_TRUE(passcode->view()->isDescendantOfView(window.subviews().back().get()));

    // Only one modal screen at a time.
    main->presentModalViewController(std::make_shared<Screen>("Other", journal), false);
    // The second presentation is refused while one is up; the first modal screen stays.
    EXPECT_EQ(main->modalViewController(), passcode);
    // Whatever the refused attempt wrote is dropped, so the next check sees only the dismissal.
    take(journal);

    // Dismissing from the modal screen goes through its presenter.
    passcode->dismissModalViewControllerAnimated(false);
    // On dismissal the will-calls come first and then the did-calls, the leaving modal screen
    // first in each pair.
    EXPECT_EQ(take(journal), (std::vector<std::string>{"Passcode willDisappear", "Main willAppear",
                                                       "Passcode didDisappear", "Main didAppear"}));
    EXPECT_EQ(main->modalViewController(), nullptr);
    EXPECT_EQ(passcode->view()->window(), nullptr);
    // Only the presenter's view is left in the window.
    EXPECT_EQ(window.subviews().size(), 1u);
}

// A screen inside a navigation screen asks to go: what presented the navigation screen closes it, from its root or
// from a screen pushed on it; what the screen or the navigation screen presented itself goes first.
TEST_F(NavigationTest, AScreenInsideANavigationScreenClosesWhatPresentedIt) {
    // Each case decides which screen asks to close, and whether a further modal screen is up when
    // it asks.
    enum class Asker { Root, Pushed, RootWithItsOwnModal, RootUnderTheStacksModal };
    for (Asker asker : {Asker::Root, Asker::Pushed, Asker::RootWithItsOwnModal, Asker::RootUnderTheStacksModal}) {
        // The trace shows the case as its enum index, 0 to 3, in the order of this list.
        SCOPED_TRACE(static_cast<int>(asker));
        std::vector<std::string> journal;
        Window window({0, 0, 320, 480});
        auto main = std::make_shared<Screen>("Main", journal);
        window.setRootViewController(main);
        auto root = std::make_shared<Screen>("Reorder", journal);
        auto nav = std::make_shared<NavigationController>(root);
        main->presentModalViewController(nav, false);
        // The root asks unless the case is Pushed. ownModal is set only in the last two cases,
        // which show the two-step close.
        std::shared_ptr<ViewController> asking = root, ownModal;
        if (asker == Asker::Pushed) {
            asking = std::make_shared<Screen>("Pushed", journal);
            nav->pushViewController(asking, false);
        } else if (asker == Asker::RootWithItsOwnModal) {
            ownModal = std::make_shared<Screen>("Question", journal);
            root->presentModalViewController(ownModal, false);
        } else if (asker == Asker::RootUnderTheStacksModal) {
            ownModal = std::make_shared<Screen>("Login", journal);
            // Here the navigation screen itself presents, not the root screen inside it.
            nav->presentModalViewController(ownModal, false);
        }
        take(journal);

        // When ownModal is up, this first request closes only ownModal; the navigation screen
        // stays presented to main.
        asking->dismissModalViewControllerAnimated(false);
        if (ownModal) {
            EXPECT_EQ(main->modalViewController(), nav);
            EXPECT_EQ(ownModal->presentingViewController(), nullptr);
            EXPECT_EQ(ownModal->view()->window(), nullptr);
            EXPECT_EQ(nav->view()->window(), &window);
            // The second request from the same screen now closes the navigation screen through
            // main.
            asking->dismissModalViewControllerAnimated(false);
        }
        EXPECT_EQ(main->modalViewController(), nullptr);
        EXPECT_EQ(nav->presentingViewController(), nullptr);
        EXPECT_EQ(nav->view()->window(), nullptr);
        EXPECT_EQ(window.subviews().size(), 1u);
        ASSERT_FALSE(journal.empty());
        // Main's didAppear is the last call in every case, so main is shown again once all the
        // closing is done.
        EXPECT_EQ(journal.back(), "Main didAppear");
        // Asked again with nothing presented, nothing happens.
        asking->dismissModalViewControllerAnimated(false);
        // Asking again, from the screen or from main, with nothing presented leaves the window
        // with only main's view.
        main->dismissModalViewControllerAnimated(false);
        EXPECT_EQ(window.subviews().size(), 1u);
    }
}

// Escape closes a screen through the button a person reads as closing it: Cancel, Done or Close, as a system item or
// a title, in the navigation bar (the left one first), else in the tool bar, of the bars that show. An edit button
// reading "Done", a disabled button, one of a hidden bar and one of a screen outside a navigation screen (whose items
// show nowhere) is not that button.
TEST_F(NavigationTest, EscapeTapsTheButtonThatClosesTheScreen) {
    using S = BarButtonItem::SystemItem;
    struct Case {
        const char* name;
        // Each string names an item: "edit" is an edit button already switched on, "picture" is an
        // icon item, "system:" and "disabled:" are prefixes, and any other string is a bordered
        // item with that title.
        std::vector<std::string> left, right, toolbar;  // titles; "system:Done" etc. for system items
        bool toolbarShown;
        // When this is empty, pressEscape must return false and no action may run.
        std::string tapped;  // "" when Escape taps nothing
        enum { InNavigation, BarHidden, Alone } place = InNavigation;
    };
    const Case cases[] = {
        {"system done", {"system:Done"}, {}, {}, false, "system:Done"},
        {"titled close", {"Close"}, {"Help"}, {}, false, "Close"},
        {"titled cancel on the right", {"Help"}, {"Cancel"}, {}, false, "Cancel"},
        {"left first", {"Cancel"}, {"Done"}, {}, false, "Cancel"},
        {"edit button reading done", {}, {"edit"}, {}, false, ""},
        {"disabled close", {"disabled:Close"}, {}, {}, false, ""},
        {"tool bar close", {"picture"}, {"edit"}, {"New Folder", "Close"}, true, "Close"},
        {"hidden tool bar", {}, {}, {"Close"}, false, ""},
        {"other titles", {"Settings"}, {"Save"}, {"Closed"}, true, ""},
        {"hidden navigation bar", {"Close"}, {}, {}, false, "", Case::BarHidden},
        {"hidden navigation bar, shown tool bar", {"Close"}, {}, {"Done"}, true, "Done", Case::BarHidden},
        {"outside a navigation screen", {"Close"}, {"system:Done"}, {}, false, "", Case::Alone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string tapped;
        // The edit button needs a table to switch in and out of editing.
        TableView table(Rect{0, 0, 320, 400});
        auto screen = std::make_shared<ViewController>();
        auto nav = std::make_shared<NavigationController>(screen);
        // Builds an item from one of the strings. Each item records its own string when tapped, so
        // tapped can be compared directly with c.tapped.
        auto item = [&](const std::string& kind) -> std::shared_ptr<BarButtonItem> {
            auto record = [&tapped, kind](BarButtonItem&) { tapped = kind; };
            if (kind == "edit") {
                auto edit = BarButtonItem::editButton(table, [&table](bool on) { table.setEditing(on, false); });
                // After this tap the button reads "Done". Only then is its action replaced, so the
                // setup tap itself is not recorded.
                edit->tap();  // now reads "Done"
                edit->setAction(record);
                return edit;
            }
            if (kind == "picture")
                return std::make_shared<BarButtonItem>(Image::iconNamed("go-home-symbolic"),
                                                       BarButtonItem::Style::Plain, record);
            // rfind with a start position of 0 tests for a prefix. Only "system:Done" and
            // "system:Cancel" are used.
            if (kind.rfind("system:", 0) == 0)
                return std::make_shared<BarButtonItem>(kind == "system:Done" ? S::Done : S::Cancel, record);
            if (kind.rfind("disabled:", 0) == 0) {
                // substr(9) drops the 9-character "disabled:" prefix, so "disabled:Close" gives
                // the title "Close".
                auto off = std::make_shared<BarButtonItem>(kind.substr(9), BarButtonItem::Style::Bordered, record);
                off->setEnabled(false);
                return off;
            }
            return std::make_shared<BarButtonItem>(kind, BarButtonItem::Style::Bordered, record);
        };
        // No case gives more than one item per side, so each set call leaves exactly that item.
        for (auto& t : c.left) screen->navigationItem().setLeftBarButtonItem(item(t));
        for (auto& t : c.right) screen->navigationItem().setRightBarButtonItem(item(t));
        std::vector<std::shared_ptr<BarButtonItem>> tools;
        for (auto& t : c.toolbar) tools.push_back(item(t));
        screen->setToolbarItems(tools);
        nav->setToolbarHidden(!c.toolbarShown);
        nav->setNavigationBarHidden(c.place == Case::BarHidden);
        // Emptying the stack leaves the screen outside any navigation screen. Its items then show
        // nowhere, so Escape is sent to the screen itself.
        if (c.place == Case::Alone) nav->setViewControllers({}, false);
        EXPECT_EQ(c.place == Case::Alone ? screen->pressEscape() : nav->pressEscape(), !c.tapped.empty());
        EXPECT_EQ(tapped, c.tapped);
    }
}

// Weights the channels with the BT.709 luminance coefficients and applies them directly to the
// channel values given.
double luminance(const std::array<double, 3>& c) { return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]; }

// The largest difference in brightness from the bar's own colour within a part of the bar.
double contrastIn(const test::Pixels& bar, int fromX, int toX) {
    // The reference colour is taken from the middle column in the second row, a pixel expected to
    // show only the bar.
    const double background = luminance(bar.at(bar.width / 2, 1));
    double most = 0;
    // Scans every row of columns fromX up to, but not including, toX, and keeps the largest
    // difference from the reference.
    for (int y = 0; y < bar.height; ++y)
        for (int x = fromX; x < toX; ++x) most = std::max(most, std::abs(luminance(bar.at(x, y)) - background));
    return most;
}

// A person reads the back button and the title on every tint of the themes: dark, light, none.
TEST_F(NavigationTest, BackButtonAndTitleStandOutFromTheBarsTint) {
    // The list holds three tints plus nullopt, which checks the bar with no tint at all.
    const std::vector<std::optional<Color>> tints = {Color{0, 0, 0, 1}, Color{1.0, 0.686, 0.89, 1},
                                                    Color{0, 0, 0.694, 1}, std::nullopt};
    for (const auto& tint : tints) {
        SCOPED_TRACE(tint ? std::to_string(tint->red) + "," + std::to_string(tint->blue) : "untinted");
        std::vector<std::string> journal;
        Window window({0, 0, 400, 300});
        auto nav = std::make_shared<NavigationController>(std::make_shared<Screen>("Files", journal));
        window.setRootViewController(nav);
        nav->pushViewController(std::make_shared<Screen>("Perform Action", journal), false);
        // The tint is set after the push and before the window shows, so the first rendering
        // already carries it.
        nav->navigationBar().setTintColor(tint);
        window.makeKeyAndVisible();
        GtkWidget* bar = nav->navigationBar().widget();
        test::Pixels pixels;
        // Rendering is retried until it comes out at the full bar size of 400 by 44, since an
        // earlier frame may not yet be laid out.
        ASSERT_TRUE(waitFor([&] {
            pixels = test::renderWidget(bar);
            return pixels.width == 400 && pixels.height == 44;
        }));
        // On the 400-wide bar, x 0 to 110 holds the back button and x 140 to 260 the centred
        // title. Each must differ in luminance from the bar by more than 0.45.
        EXPECT_GT(contrastIn(pixels, 0, 110), 0.45) << "the back button";
        EXPECT_GT(contrastIn(pixels, 140, 260), 0.45) << "the title";
        // The bar is opaque: nothing of the page under it shows through.
        EXPECT_EQ(pixels.rgba[(pixels.width / 2) * 4 + 4 * pixels.width + 3], 255);
    }
}

// A screen's title view stands in the bar for its title; the next screen's title, and its own once the view is
// taken away, show again.
TEST_F(NavigationTest, ATitleViewTakesTheTitlesPlaceAndGivesItBack) {
    std::vector<std::string> journal;
    Window window({0, 0, 400, 300});
    auto first = std::make_shared<Screen>("Files", journal);
    auto choice = std::make_shared<View>(Rect{0, 0, 120, 30});
    first->navigationItem().setTitleView(choice);
    auto nav = std::make_shared<NavigationController>(first);
    window.setRootViewController(nav);
    window.makeKeyAndVisible();
    // The bar's content is a GtkCenterBox, and its centre slot holds either the title label or the
    // title view.
    GtkCenterBox* center = GTK_CENTER_BOX(nav->navigationBar().contentWidget());
    // Gives the label's text, or "(not a title)" when the centre holds anything other than a
    // label.
    auto titleShown = [&]() -> std::string {
        GtkWidget* shown = gtk_center_box_get_center_widget(center);
        return GTK_IS_LABEL(shown) ? gtk_label_get_text(GTK_LABEL(shown)) : "(not a title)";
    };
    // The title view's own widget stands in the centre in place of a label.
    EXPECT_EQ(gtk_center_box_get_center_widget(center), choice->widget());
    nav->pushViewController(std::make_shared<Screen>("Perform Action", journal), false);
    // The pushed screen has no title view, so its title label shows.
    EXPECT_EQ(titleShown(), "Perform Action");
    nav->popViewControllerAnimated(false);
    // Popping back puts the first screen's title view in the centre again.
    EXPECT_EQ(gtk_center_box_get_center_widget(center), choice->widget());
    first->navigationItem().setTitleView(nullptr);
    // Clearing the title view brings back the label with the screen's title.
    EXPECT_EQ(titleShown(), "Files");
}

}  // namespace
}  // namespace quiven

// Alerts, action sheets and popovers: answered by index, through their own widgets as a click would, with the
// delegate hearing each step.
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Popover.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace quiven {
namespace {

using AlertTest = test::UiTest;

struct Journal : AlertViewDelegate, ActionSheetDelegate, PopoverDelegate {
    std::vector<std::string> lines;
    void clickedButtonAtIndex(AlertView& a, long i) override { add("alert", a.tag(), "clicked", i); }
    void willDismissWithButtonIndex(AlertView& a, long i) override { add("alert", a.tag(), "willDismiss", i); }
    void didDismissWithButtonIndex(AlertView& a, long i) override { add("alert", a.tag(), "didDismiss", i); }
    void clickedButtonAtIndex(ActionSheet& s, long i) override { add("sheet", s.tag(), "clicked", i); }
    void willDismissWithButtonIndex(ActionSheet& s, long i) override { add("sheet", s.tag(), "willDismiss", i); }
    void didDismissWithButtonIndex(ActionSheet& s, long i) override { add("sheet", s.tag(), "didDismiss", i); }
    void popoverControllerDidDismissPopover(Popover&) override { lines.push_back("popover dismissed"); }
    void add(const char* what, std::int64_t tag, const char* step, long index) {
        lines.push_back(std::string(what) + " " + std::to_string(tag) + " " + step + " " + std::to_string(index));
    }
};

GtkWidget* findLabel(GtkWidget* w, const std::string& text) {
    if (GTK_IS_LABEL(w) && text == gtk_label_get_text(GTK_LABEL(w))) return w;
    for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c))
        if (GtkWidget* found = findLabel(c, text)) return found;
    return nullptr;
}

struct AlertFixture : AlertTest {
    void SetUp() override {
        window = std::make_unique<Window>(Rect{0, 0, 480, 640});
        window->makeKeyAndVisible();
    }
    std::unique_ptr<Window> window;
    Journal journal;
};

TEST_F(AlertFixture, AlertAnsweredByIndexTellsTheDelegateInOrder) {
    auto alert = std::make_shared<AlertView>("Could Not Complete Request", "The server stopped answering.", &journal,
                                             "OK", std::vector<std::string>{"Retry"});
    alert->setTag(16);
    EXPECT_EQ(alert->numberOfButtons(), 2);
    EXPECT_EQ(alert->cancelButtonIndex(), 0);
    EXPECT_EQ(alert->firstOtherButtonIndex(), 1);
    EXPECT_EQ(alert->buttonTitleAtIndex(1), "Retry");
    alert->show();
    ASSERT_TRUE(alert->isVisible());
    // Drawn in the window, over a cover that takes the clicks meant for what lies below.
    ASSERT_TRUE(alert->alertView());
    EXPECT_EQ(alert->alertView()->window(), window.get());
    EXPECT_EQ(alert->coverView()->frame(), window->bounds());
    EXPECT_NE(findLabel(alert->alertView()->contentWidget(), "Could Not Complete Request"), nullptr);
    EXPECT_NE(findLabel(alert->alertView()->contentWidget(), "The server stopped answering."), nullptr);
    Rect card = alert->alertView()->frame();
    EXPECT_NEAR(card.x + card.width / 2, 240, 1);
    EXPECT_NEAR(card.y + card.height / 2, 320, 1);
    // The default button has the keyboard.
    GtkWidget* retry = alert->nativeButtonAtIndex(1);
    ASSERT_NE(retry, nullptr);
    EXPECT_TRUE(gtk_widget_has_focus(retry) || gtk_window_get_focus(GTK_WINDOW(window->nativeWindow())) == retry);

    std::weak_ptr<AlertView> weak = alert;
    alert.reset();  // a shown alert keeps itself alive
    ASSERT_FALSE(weak.expired());
    weak.lock()->clickButtonAtIndex(1);
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"alert 16 clicked 1", "alert 16 willDismiss 1", "alert 16 didDismiss 1"}));
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(AlertView::visibleAlerts().empty());
}

TEST_F(AlertFixture, DialogButtonsAndDismissingInCode) {
    auto alert = std::make_shared<AlertView>("Rate", "", &journal, "Later", std::vector<std::string>{"Rate Now", "Never"});
    alert->setTag(14);
    alert->show();
    GtkWidget* never = test::findButton(alert->alertView()->contentWidget(), "Never");
    ASSERT_NE(never, nullptr);
    g_signal_emit_by_name(never, "clicked");
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"alert 14 clicked 2", "alert 14 willDismiss 2", "alert 14 didDismiss 2"}));
    EXPECT_EQ(window->subviews().size(), 0u);  // the cover is gone

    // Dismissing in code does not count as a click.
    journal.lines.clear();
    alert->show();
    alert->dismissWithClickedButtonIndex(0, false);
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"alert 14 willDismiss 0", "alert 14 didDismiss 0"}));
    EXPECT_FALSE(alert->isVisible());
}

// The text prompt: a field in the alert whose Return posts the text and dismisses the alert with button 0.
TEST_F(AlertFixture, TextFieldInAnAlertAnswersOnReturn) {
    auto alert = std::make_shared<AlertView>("Archive password", "", &journal, "Cancel", std::vector<std::string>{"OK"});
    auto field = std::make_shared<TextField>();
    field->setSecureTextEntry(true);
    std::string entered;
    field->addTarget(nullptr, [&](Control& c) {
        entered = static_cast<TextField&>(c).text();
        alert->dismissWithClickedButtonIndex(0, true);
    }, Control::EditingDidEndOnExit);
    alert->setTextField(field);
    alert->show();
    EXPECT_TRUE(gtk_widget_is_ancestor(field->widget(), alert->alertView()->widget()));
    field->typeText("s3cret");
    field->pressReturn();
    EXPECT_EQ(entered, "s3cret");
    EXPECT_FALSE(alert->isVisible());
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"alert 0 willDismiss 0", "alert 0 didDismiss 0"}));
    EXPECT_EQ(gtk_widget_get_parent(field->widget()), nullptr);
}

TEST_F(AlertFixture, ActionSheetInAViewIsAnsweredThroughItsButtons) {
    auto main = std::make_shared<ViewController>();
    window->setRootViewController(main);
    auto sheet = std::make_shared<ActionSheet>("", &journal, "Cancel", "Close All Tabs",
                                               std::vector<std::string>{"Increase Font", "Settings"});
    sheet->setTag(9);
    EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
    EXPECT_EQ(sheet->firstOtherButtonIndex(), 1);
    EXPECT_EQ(sheet->cancelButtonIndex(), 3);
    EXPECT_EQ(sheet->buttonTitleAtIndex(2), "Settings");

    sheet->showInView(main->view().get());
    ASSERT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->sheetView()->window(), window.get());
    ASSERT_TRUE(sheet->buttonAtIndex(3));
    EXPECT_EQ(sheet->buttonAtIndex(3)->superview(), sheet->sheetView().get());  // cancel shown on a phone sheet
    g_signal_emit_by_name(sheet->buttonAtIndex(2)->contentWidget(), "clicked");
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"sheet 9 clicked 2", "sheet 9 willDismiss 2", "sheet 9 didDismiss 2"}));
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(window->subviews().size(), 1u);  // the cover is gone

    // A button's action can be replaced, as the long-press menus do.
    journal.lines.clear();
    sheet->showInView(main->view().get());
    auto copy = sheet->buttonAtIndex(1);
    bool copied = false;
    copy->removeTarget(sheet.get(), Control::TouchUpInside);
    copy->addTarget(nullptr, [&](Control&) { copied = true; }, Control::TouchUpInside);
    copy->tap();
    EXPECT_TRUE(copied);
    EXPECT_TRUE(sheet->isVisible());
    sheet->dismissWithClickedButtonIndex(10, true);
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"sheet 9 willDismiss 10", "sheet 9 didDismiss 10"}));
}

TEST_F(AlertFixture, ActionSheetFromARectIsAPopoverWhereATapOutsideCancels) {
    auto main = std::make_shared<ViewController>();
    window->setRootViewController(main);
    auto sheet = std::make_shared<ActionSheet>("Startup Options", &journal, "Cancel", "",
                                               std::vector<std::string>{"Last Page Viewed", "Last Session", "Home Page"});
    sheet->setTag(11);
    sheet->showFromRect({160, 20, 1, 1}, main->view().get(), true);
    ASSERT_TRUE(sheet->isInPopover());
    Popover* popover = Popover::visiblePopover();
    ASSERT_NE(popover, nullptr);
    EXPECT_EQ(popover->anchorRect(), Rect(160, 20, 1, 1));
    EXPECT_EQ(popover->anchorView(), main->view().get());
    EXPECT_EQ(sheet->buttonAtIndex(3)->superview(), nullptr);  // no cancel button in a popover
    EXPECT_EQ(popover->popoverContentSize(), sheet->sheetView()->frame().size());

    popover->tapOutside();
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"sheet 11 clicked 3", "sheet 11 willDismiss 3", "sheet 11 didDismiss 3"}));
    EXPECT_EQ(Popover::visiblePopover(), nullptr);
}

// A popover beside its anchor where there is room; a menu that fits the window but not either side of its anchor is
// shown whole, over the anchor, its last button inside the window; one taller than the window keeps the larger side.
TEST_F(AlertFixture, APopoverShowsWholeWhereverItFitsTheWindow) {
    auto main = std::make_shared<ViewController>();
    window->setRootViewController(main);  // 480 x 640
    struct Case {
        const char* name;
        double anchorY, height;
        Rect bubble;
    };
    const Case cases[] = {
        {"below", 20, 300, {80.5, 23, 320, 300}},
        {"above", 500, 300, {80.5, 198, 320, 300}},
        {"over the anchor", 320, 400, {80.5, 4, 320, 400}},
        {"taller than the window", 320, 900, {80.5, 4, 320, 314}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto menu = std::make_shared<ViewController>();
        menu->setContentSizeForViewInPopover({320, c.height});
        auto popover = std::make_shared<Popover>(menu);
        popover->presentPopoverFromRect({240, c.anchorY, 1, 1}, main->view().get());
        EXPECT_EQ(popover->bubbleFrame(), c.bubble);
        popover->dismissPopoverAnimated(false);
    }
}

TEST_F(AlertFixture, OnlyOnePopoverAtATime) {
    auto main = std::make_shared<ViewController>();
    window->setRootViewController(main);
    auto bookmarks = std::make_shared<ViewController>();
    bookmarks->setContentSizeForViewInPopover({320, 400});
    auto first = std::make_shared<Popover>(bookmarks);
    first->setDelegate(&journal);
    first->presentPopoverFromRect({10, 10, 40, 40}, main->view().get());
    ASSERT_TRUE(first->isPopoverVisible());
    EXPECT_EQ(bookmarks->view()->frame(), Rect(0, 0, 320, 400));
    EXPECT_TRUE(bookmarks->view()->isDescendantOfView(window.get()));  // over the window, not a window of its own
    EXPECT_EQ(bookmarks->view()->window(), window.get());

    auto second = std::make_shared<Popover>(std::make_shared<ViewController>());
    second->setDelegate(&journal);
    second->presentPopoverFromRect({100, 10, 40, 40}, main->view().get());
    EXPECT_FALSE(first->isPopoverVisible());
    EXPECT_EQ(Popover::visiblePopover(), second.get());
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"popover dismissed"}));

    second->dismissPopoverAnimated(true);  // in code: no delegate call
    EXPECT_EQ(journal.lines.size(), 1u);
    EXPECT_EQ(Popover::visiblePopover(), nullptr);
    EXPECT_EQ(gtk_widget_get_parent(bookmarks->view()->widget()), nullptr);
}

// A sheet's row runs before its popover goes: an alert that row brings up first shows inside the popover, and
// moves to the window when the popover goes, where it can be answered; answered, nothing of it is left.
// While alerts are held (the browser locked) one shown waits unseen: not up, nothing drawn, no keyboard taken, no
// click answered. One dismissed meanwhile never shows; the others show when the hold ends, oldest first, so the
// newest lies on top with the keyboard.
TEST_F(AlertFixture, AlertsShownWhileHeldShowWhenTheHoldEnds) {
    auto field = std::make_shared<TextField>(Rect{10, 10, 200, 30});
    window->addSubview(field);
    field->becomeFirstResponder();
    AlertView::setHeld(true);
    std::vector<std::shared_ptr<AlertView>> alerts;
    for (const char* title : {"First", "Withdrawn", "Last"}) {
        alerts.push_back(std::make_shared<AlertView>(title, "", &journal, "OK"));
        alerts.back()->setTag(static_cast<std::int64_t>(alerts.size()));
        alerts.back()->show();
    }
    std::weak_ptr<AlertView> withdrawn = alerts[1];
    for (const auto& alert : alerts) {
        EXPECT_FALSE(alert->isVisible());
        EXPECT_FALSE(alert->coverView());
    }
    EXPECT_TRUE(AlertView::visibleAlerts().empty());
    EXPECT_EQ(window->subviews().size(), 1u);  // the field alone
    EXPECT_TRUE(field->isEditing());
    alerts[0]->clickButtonAtIndex(0);  // nothing to click yet
    alerts[1]->dismissWithClickedButtonIndex(0, false);
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"alert 2 willDismiss 0", "alert 2 didDismiss 0"}));
    alerts.clear();  // waiting alerts keep themselves alive
    EXPECT_TRUE(withdrawn.expired());

    journal.lines.clear();
    AlertView::setHeld(false);
    alerts = AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[0]->title(), "First");
    EXPECT_EQ(alerts[1]->title(), "Last");
    for (const auto& alert : alerts) {
        ASSERT_TRUE(alert->coverView());
        EXPECT_EQ(alert->coverView()->window(), window.get());
    }
    EXPECT_EQ(window->subviews().back(), alerts[1]->coverView());
    EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(window->nativeWindow())), alerts[1]->nativeButtonAtIndex(0));
    for (auto it = alerts.rbegin(); it != alerts.rend(); ++it) (*it)->clickButtonAtIndex(0);
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"alert 3 clicked 0", "alert 3 willDismiss 0", "alert 3 didDismiss 0",
                                                       "alert 1 clicked 0", "alert 1 willDismiss 0", "alert 1 didDismiss 0"}));
    EXPECT_TRUE(AlertView::visibleAlerts().empty());
}

TEST_F(AlertFixture, AnAlertFromAPopoversRowMovesToTheWindowWhenThePopoverGoes) {
    struct Row : ActionSheetDelegate {
        std::shared_ptr<AlertView> alert;
        void clickedButtonAtIndex(ActionSheet&, long) override {
            alert = std::make_shared<AlertView>("Error", "No address is set for the service.", nullptr, "Close");
            alert->show();
        }
    } row;
    auto main = std::make_shared<ViewController>();
    window->setRootViewController(main);
    auto sheet = std::make_shared<ActionSheet>("", &row, "Cancel", "", std::vector<std::string>{"Share Link"});
    sheet->showFromRect({160, 20, 1, 1}, main->view().get(), true);
    ASSERT_TRUE(sheet->isInPopover());
    g_signal_emit_by_name(sheet->buttonAtIndex(0)->contentWidget(), "clicked");
    ASSERT_TRUE(row.alert);
    EXPECT_EQ(Popover::visiblePopover(), nullptr);
    ASSERT_TRUE(waitFor([&] { return row.alert->coverView() && row.alert->coverView()->window() == window.get(); }));
    EXPECT_TRUE(row.alert->isVisible());
    EXPECT_EQ(row.alert->coverView()->frame(), window->bounds());
    GtkWidget* close = test::findButton(row.alert->coverView()->widget(), "Close");
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(window->nativeWindow())), close);  // the keyboard too
    g_signal_emit_by_name(close, "clicked");
    EXPECT_TRUE(AlertView::visibleAlerts().empty());
    EXPECT_FALSE(row.alert->isVisible());
}

}  // namespace
}  // namespace quiven

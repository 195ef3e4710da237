// Real keys and clicks through the X server, as a person gives them: Escape on modal screens and alerts, and the
// pointer on an alert that a popover's screen put up. These tests share the display, so they run alone.
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Popover.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextView.h"
#include "platform/ui/TouchView.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

// Last: the X headers' macros (None, Status, ...) would break the declarations above.
#include <X11/extensions/XI2.h>
#include <gdk/x11/gdkx.h>

namespace quiven {
namespace {

struct Journal : AlertViewDelegate, PopoverDelegate {
    std::vector<std::string> lines;
    void clickedButtonAtIndex(AlertView& a, long i) override { add(a.tag(), "clicked", i); }
    void willDismissWithButtonIndex(AlertView& a, long i) override { add(a.tag(), "willDismiss", i); }
    void didDismissWithButtonIndex(AlertView& a, long i) override { add(a.tag(), "didDismiss", i); }
    void popoverControllerDidDismissPopover(Popover&) override { lines.push_back("popover dismissed"); }
    void add(std::int64_t tag, const char* step, long index) {
        lines.push_back("alert " + std::to_string(tag) + " " + step + " " + std::to_string(index));
    }
};

struct Screen : ViewController {
    explicit Screen(const std::string& name) { setTitle(name); }
};

struct InputTest : test::UiTest {
    void SetUp() override {
        window = std::make_unique<Window>(Rect{0, 0, 480, 400});
        window->setTitle(title);
        window->makeKeyAndVisible();
    }
    // A "Settings" screen in a navigation screen presented over `main`, closed by its "Close".
    static std::shared_ptr<Screen> presentSettings(Screen& main) {
        auto settings = std::make_shared<Screen>("Settings");
        settings->navigationItem().setLeftBarButtonItem(std::make_shared<BarButtonItem>(
            "Close", BarButtonItem::Style::Bordered,
            [&main](BarButtonItem&) { main.dismissModalViewControllerAnimated(false); }));
        main.presentModalViewController(std::make_shared<NavigationController>(settings), false);
        return settings;
    }
    const std::string title = "Input test " + std::to_string(::getpid());
    std::unique_ptr<Window> window;
    Journal journal;
};

void collectButtons(GtkWidget* w, std::vector<GtkWidget*>& out) {
    if (GTK_IS_BUTTON(w) && gtk_widget_is_drawable(w)) out.push_back(w);
    for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) collectButtons(c, out);
}

// Clicks the middle of a button of an alert with the pointer, through the X server. The alert may lie in a popover,
// whose surface sits at its own place over the window.
bool clickAlertButton(const std::string& windowTitle, AlertView& alert, const std::string& label) {
    GtkWidget* button = nullptr;
    for (long i = 0; i < alert.numberOfButtons(); ++i)
        if (alert.buttonTitleAtIndex(i) == label) button = alert.nativeButtonAtIndex(i);
    if (!button) return false;
    GtkNative* native = gtk_widget_get_native(button);
    graphene_rect_t bounds;
    if (!gtk_widget_compute_bounds(button, GTK_WIDGET(native), &bounds)) return false;
    double dx = 0, dy = 0;
    gtk_native_get_surface_transform(native, &dx, &dy);
    double x = dx + bounds.origin.x + bounds.size.width / 2, y = dy + bounds.origin.y + bounds.size.height / 2;
    if (GdkSurface* surface = gtk_native_get_surface(native); GDK_IS_POPUP(surface)) {
        x += gdk_popup_get_position_x(GDK_POPUP(surface));
        y += gdk_popup_get_position_y(GDK_POPUP(surface));
    }
    return test::clickInWindow(windowTitle, static_cast<int>(x), static_cast<int>(y));
}

// The middle of a widget of the test's window, in the window's coordinates.
std::pair<int, int> centreOf(GtkWidget* widget) {
    GtkNative* native = gtk_widget_get_native(widget);
    graphene_rect_t bounds;
    if (!gtk_widget_compute_bounds(widget, GTK_WIDGET(native), &bounds)) return {-1, -1};
    double dx = 0, dy = 0;
    gtk_native_get_surface_transform(native, &dx, &dy);
    return {static_cast<int>(dx + bounds.origin.x + bounds.size.width / 2),
            static_cast<int>(dy + bounds.origin.y + bounds.size.height / 2)};
}

// The unzip question of the downloads popover: three buttons and no other, answered with the pointer although a
// popover is up, and Escape on an alert without a cancel button closes it as no button.
TEST_F(InputTest, AnAlertOverAPopoverIsAnsweredWithThePointerAndEscape) {
    auto main = std::make_shared<ViewController>();
    window->setRootViewController(main);
    auto files = std::make_shared<ViewController>();
    auto popover = std::make_shared<Popover>(files);
    popover->setDelegate(&journal);
    popover->presentPopoverFromRect({300, 10, 1, 1}, main->view().get());
    ASSERT_TRUE(waitFor([&] { return gtk_widget_get_mapped(files->view()->widget()); }));

    const std::string alertTitle = "pics.zip " + std::to_string(::getpid());
    auto alert = std::make_shared<AlertView>(alertTitle, "Unzip File", &journal, "",
                                             std::vector<std::string>{"Unzip", "Unzip with Password", "Cancel"});
    alert->setTag(7);
    alert->show();
    auto laidOut = [&] {
        GtkWidget* b = alert->nativeButtonAtIndex(0);
        return b && gtk_widget_get_mapped(b) && gtk_widget_get_width(b) > 100;
    };
    ASSERT_TRUE(waitFor(laidOut));
    // The alert shows in the popover, above what the popover holds.
    EXPECT_TRUE(alert->alertView()->isDescendantOfView(files->view().get()));
    std::vector<GtkWidget*> buttons;
    collectButtons(alert->alertView()->widget(), buttons);
    std::vector<std::string> shown;
    for (GtkWidget* b : buttons)
        shown.push_back(gtk_button_get_label(GTK_BUTTON(b)) ? gtk_button_get_label(GTK_BUTTON(b)) : "");
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<std::string>{"Cancel", "Unzip", "Unzip with Password"}));

    ASSERT_TRUE(clickAlertButton(title, *alert, "Unzip with Password"));
    EXPECT_TRUE(waitFor([&] { return !journal.lines.empty(); }));
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"alert 7 clicked 1", "alert 7 willDismiss 1", "alert 7 didDismiss 1"}));
    EXPECT_TRUE(popover->isPopoverVisible());

    journal.lines.clear();
    alert->show();
    ASSERT_TRUE(waitFor(laidOut));
    ASSERT_TRUE(test::pressKeys(title, "Escape"));
    EXPECT_TRUE(waitFor([&] { return !alert->isVisible(); }));
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"alert 7 willDismiss -1", "alert 7 didDismiss -1"}));
    EXPECT_TRUE(popover->isPopoverVisible());
    popover->dismissPopoverAnimated(false);
}

// Escape, pressed on the keyboard, goes back on a pushed screen and then takes the screen's Done button.
TEST_F(InputTest, EscapeClosesTheModalScreenOnTopThroughItsButtons) {
    auto main = std::make_shared<Screen>("Main");
    window->setRootViewController(main);

    auto files = std::make_shared<Screen>("Files");
    int done = 0;
    auto nav = std::make_shared<NavigationController>(files);
    files->navigationItem().setLeftBarButtonItem(std::make_shared<BarButtonItem>(
        BarButtonItem::SystemItem::Done, [&](BarButtonItem&) {
            ++done;
            main->dismissModalViewControllerAnimated(false);
        }));
    main->presentModalViewController(nav, false);
    nav->pushViewController(std::make_shared<Screen>("Perform Action"), false);
    ASSERT_TRUE(waitFor([&] { return gtk_widget_get_mapped(nav->navigationBar().widget()); }));

    ASSERT_TRUE(test::pressKeys(title, "Escape"));
    EXPECT_TRUE(waitFor([&] { return nav->viewControllers().size() == 1; }));
    EXPECT_EQ(done, 0);
    EXPECT_EQ(main->modalViewController(), nav);

    ASSERT_TRUE(test::pressKeys(title, "Escape"));
    EXPECT_TRUE(waitFor([&] { return main->modalViewController() == nullptr; }));
    EXPECT_EQ(done, 1);

    // With nothing modal up, Escape changes nothing.
    ASSERT_TRUE(test::pressKeys(title, "Escape"));
    waitFor([] { return false; }, 0.3);
    EXPECT_EQ(done, 1);
}

// In a popover, Escape closes the screen its navigation screen presented over the window (that screen only), then the
// popover through its screen's Done; a popover whose screen's items show in no bar (a list with a Close nobody sees)
// goes as after a click outside.
TEST_F(InputTest, EscapeInAPopoverClosesWhatLiesOnTopFirst) {
    auto main = std::make_shared<Screen>("Main");
    window->setRootViewController(main);
    auto files = std::make_shared<Screen>("Files");
    auto nav = std::make_shared<NavigationController>(files);
    auto popover = std::make_shared<Popover>(nav);
    popover->setDelegate(&journal);
    files->navigationItem().setLeftBarButtonItem(std::make_shared<BarButtonItem>(
        BarButtonItem::SystemItem::Done, [&](BarButtonItem&) { popover->dismissPopoverAnimated(false); }));
    popover->presentPopoverFromRect({300, 10, 1, 1}, main->view().get());
    ASSERT_TRUE(waitFor([&] { return gtk_widget_get_mapped(nav->navigationBar().widget()); }));

    auto form = std::make_shared<Screen>("New Download");
    form->navigationItem().setLeftBarButtonItem(std::make_shared<BarButtonItem>(
        BarButtonItem::SystemItem::Cancel, [&](BarButtonItem&) { nav->dismissModalViewControllerAnimated(false); }));
    nav->presentModalViewController(std::make_shared<NavigationController>(form), false);
    ASSERT_TRUE(waitFor([&] { return gtk_widget_get_mapped(form->view()->widget()); }));
    ASSERT_TRUE(test::pressKeys(title, "Escape"));
    EXPECT_TRUE(waitFor([&] { return nav->modalViewController() == nullptr; }));
    waitFor([] { return false; }, 0.3);
    EXPECT_TRUE(popover->isPopoverVisible());

    ASSERT_TRUE(test::pressKeys(title, "Escape"));
    EXPECT_TRUE(waitFor([&] { return !popover->isPopoverVisible(); }));

    auto list = std::make_shared<Screen>("Reorder Tabs");
    int closes = 0;
    list->navigationItem().setLeftBarButtonItem(
        std::make_shared<BarButtonItem>("Close", BarButtonItem::Style::Bordered, [&](BarButtonItem&) { ++closes; }));
    auto bare = std::make_shared<Popover>(list);
    bare->setDelegate(&journal);
    journal.lines.clear();
    bare->presentPopoverFromRect({2, 30, 1, 1}, main->view().get());
    ASSERT_TRUE(waitFor([&] { return gtk_widget_get_mapped(list->view()->widget()); }));
    ASSERT_TRUE(test::pressKeys(title, "Escape"));
    EXPECT_TRUE(waitFor([&] { return !bare->isPopoverVisible(); }));
    EXPECT_EQ(closes, 0);
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"popover dismissed"}));
}

// A panel laid over the whole window (a service's sign-in) closes by Escape through its close action while it is the
// top layer, and the modal screen under it hears nothing; once the panel has gone, Escape reaches the screen.
TEST_F(InputTest, EscapeClosesThePanelOnTopOfTheWindow) {
    auto main = std::make_shared<Screen>("Main");
    window->setRootViewController(main);
    auto settings = presentSettings(*main);
    auto panel = std::make_shared<View>(window->bounds());
    panel->setBackgroundColor(Color::gray(0, 0.4));
    int closes = 0;
    panel->setEscapeAction([&] {
        ++closes;
        panel->removeFromSuperview();
    });
    window->addSubview(panel);
    ASSERT_TRUE(waitFor([&] { return gtk_widget_get_mapped(panel->widget()); }));

    ASSERT_TRUE(test::pressKeys(title, "Escape"));
    EXPECT_TRUE(waitFor([&] { return closes == 1; }));
    waitFor([] { return false; }, 0.3);
    EXPECT_EQ(panel->superview(), nullptr);
    EXPECT_NE(main->modalViewController(), nullptr);

    ASSERT_TRUE(test::pressKeys(title, "Escape"));
    EXPECT_TRUE(waitFor([&] { return main->modalViewController() == nullptr; }));
    EXPECT_EQ(closes, 1);
}

// Escape on a sheet shown in the window is its cancel button, and the screen under it hears nothing; a sheet without
// one asks for a choice and stays. With the sheet gone, Escape reaches the screen again.
TEST_F(InputTest, EscapeOnASheetIsItsCancelButtonAndGoesNoFurther) {
    struct Sheets : ActionSheetDelegate {
        std::vector<long> clicked;
        void clickedButtonAtIndex(ActionSheet&, long index) override { clicked.push_back(index); }
    } sheets;
    auto main = std::make_shared<Screen>("Main");
    window->setRootViewController(main);
    auto settings = presentSettings(*main);

    auto choice = std::make_shared<ActionSheet>("Startup Options", &sheets, "", "",
                                                std::vector<std::string>{"Last Page", "Blank Page"});
    choice->showInView(settings->view().get());
    ASSERT_TRUE(waitFor([&] { return gtk_widget_get_mapped(choice->sheetView()->widget()); }));
    ASSERT_TRUE(test::pressKeys(title, "Escape"));
    waitFor([] { return false; }, 0.3);
    EXPECT_TRUE(choice->isVisible());
    EXPECT_TRUE(sheets.clicked.empty());
    EXPECT_NE(main->modalViewController(), nullptr);
    choice->dismissWithClickedButtonIndex(0, false);

    auto menu = std::make_shared<ActionSheet>("", &sheets, "Cancel", "", std::vector<std::string>{"Close Tab"});
    menu->showInView(settings->view().get());
    ASSERT_TRUE(waitFor([&] { return gtk_widget_get_mapped(menu->sheetView()->widget()); }));
    ASSERT_TRUE(test::pressKeys(title, "Escape"));
    EXPECT_TRUE(waitFor([&] { return !menu->isVisible(); }));
    EXPECT_EQ(sheets.clicked, (std::vector<long>{menu->cancelButtonIndex()}));
    EXPECT_NE(main->modalViewController(), nullptr);

    ASSERT_TRUE(test::pressKeys(title, "Escape"));
    EXPECT_TRUE(waitFor([&] { return main->modalViewController() == nullptr; }));
}

// The Delete key on a row the user moved to offers that row's delete button, which then has the keyboard: Return
// deletes the row. Rows that cannot be deleted offer nothing.
TEST_F(InputTest, TheDeleteKeyOffersTheFocusedRowsDeleteButton) {
    struct Days : TableViewDataSource, TableViewDelegate {
        std::vector<std::string> rows{"Pinned", "May 2, 2024", "May 1, 2024"};
        std::vector<std::string> journal;
        std::size_t numberOfRowsInSection(TableView&, std::size_t) override { return rows.size(); }
        std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, IndexPath ip) override {
            auto cell = std::make_shared<TableViewCell>();
            cell->text = rows[ip.row];
            return cell;
        }
        bool canEditRowAtIndexPath(TableView&, IndexPath ip) override { return ip.row > 0; }
        void commitEditingStyle(TableView& table, EditingStyle, IndexPath ip) override {
            journal.push_back("delete " + rows[ip.row]);
            rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(ip.row));
            table.deleteRowsAtIndexPaths({ip});
        }
        void didSelectRowAtIndexPath(TableView&, IndexPath ip) override { journal.push_back("open " + rows[ip.row]); }
    } days;
    auto screen = std::make_shared<ViewController>();
    window->setRootViewController(screen);
    auto table = std::make_shared<TableView>(screen->view()->bounds());
    table->setAutoresizingMask(View::FlexibleSize);
    table->setDataSource(&days);
    table->setDelegate(&days);
    table->setSwipeToDeleteEnabled(true);
    screen->view()->addSubview(table);
    table->reloadData();
    ASSERT_TRUE(waitFor([&] { return gtk_widget_get_mapped(table->widget()); }));
    waitFor([] { return false; }, 0.5);  // the window takes pointer events once its new content is on screen

    // A click on the pinned row gives it the keyboard (and opens it); Delete there offers nothing.
    GtkWidget* list = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(table->contentWidget()));
    if (GTK_IS_VIEWPORT(list)) list = gtk_viewport_get_child(GTK_VIEWPORT(list));
    auto [x, y] = centreOf(GTK_WIDGET(gtk_list_box_get_row_at_index(GTK_LIST_BOX(list), 0)));
    ASSERT_TRUE(test::clickInWindow(title, x, y));
    ASSERT_TRUE(waitFor([&] { return !days.journal.empty(); }));
    ASSERT_TRUE(test::pressKeys(title, "Delete"));
    waitFor([] { return false; }, 0.3);
    EXPECT_EQ(table->swipedRow(), std::nullopt);

    // Down to the next day, Delete, Return.
    ASSERT_TRUE(test::pressKeys(title, "Down Delete"));
    ASSERT_TRUE(waitFor([&] { return table->swipedRow().has_value(); }));
    EXPECT_EQ(table->swipedRow(), (IndexPath{0, 1}));
    ASSERT_TRUE(test::pressKeys(title, "Return"));
    ASSERT_TRUE(waitFor([&] { return days.rows.size() == 2; }));
    EXPECT_EQ(days.journal, (std::vector<std::string>{"open Pinned", "delete May 2, 2024"}));
}

// A press held on a button with a long-press action runs that action, and its release clicks nothing; a short click
// is still a click.
TEST_F(InputTest, AHeldPressIsNoClick) {
    auto screen = std::make_shared<ViewController>();
    window->setRootViewController(screen);
    auto button = std::make_shared<Button>(Button::Type::Custom, Rect{40, 40, 120, 30});
    button->setTitle("News");
    int taps = 0, holds = 0;
    button->addTarget(this, [&](Control&) { ++taps; }, Control::TouchUpInside);
    button->setLongPressAction([&](Button&) { ++holds; });
    screen->view()->addSubview(button);
    ASSERT_TRUE(waitFor([&] { return gtk_widget_get_mapped(button->widget()); }));

    waitFor([] { return false; }, 0.5);  // the window takes pointer events once its new content is on screen
    ASSERT_TRUE(test::clickInWindow(title, 100, 55));
    ASSERT_TRUE(waitFor([&] { return taps == 1; }));
    ASSERT_TRUE(test::pressInWindow(title, 100, 55));
    EXPECT_TRUE(waitFor([&] { return holds == 1; }, 3));
    ASSERT_TRUE(test::releaseMouse());
    waitFor([] { return false; }, 0.5);
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(holds, 1);
}

// The widgets the pointer hovers, below root.
void collectHovered(GtkWidget* w, std::vector<GtkWidget*>& out) {
    if (gtk_widget_get_state_flags(w) & GTK_STATE_FLAG_PRELIGHT) out.push_back(w);
    for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) collectHovered(c, out);
}

// A row that takes the presses on its items, whose bodies pass the pointer through, as the tab strip does: the
// pointer going from one body to the next hovers no other widget (a hover restyles, and a quick click waited a frame
// for that), a press on a body runs the row's action as the mouse's button goes down, at that point, and its release
// taps nothing; a press on an item's own button stays that button's click.
TEST_F(InputTest, ARowTakesThePressesOnItemsThatPassThePointerThrough) {
    auto screen = std::make_shared<ViewController>();
    window->setRootViewController(screen);
    auto row = std::make_shared<View>(Rect{40, 40, 300, 40});
    std::vector<Point> presses;
    row->setPressAction([&](Point at) { presses.push_back(at); });
    int bodyTaps = 0, closeTaps = 0;
    for (int i = 0; i < 2; ++i) {
        auto item = std::make_shared<View>(Rect{150.0 * i, 0, 150, 40});
        auto body = std::make_shared<Button>(Button::Type::Custom, Rect{0, 0, 150, 40});
        body->setTitle("Item " + std::to_string(i + 1));
        body->addTarget(this, [&](Control&) { ++bodyTaps; }, Control::TouchUpInside);
        body->setPassesPointerThrough(true);
        auto close = std::make_shared<Button>(Button::Type::Custom, Rect{115, 5, 30, 30});
        close->setTitle("x");
        close->addTarget(this, [&](Control&) { ++closeTaps; }, Control::TouchUpInside);
        item->setPassesPointerThrough(true);
        item->addSubview(body);
        item->addSubview(close);
        row->addSubview(item);
    }
    screen->view()->addSubview(row);
    // Where the toolkit last saw the pointer over the row.
    double pointerX = -1;
    GtkEventController* motion = gtk_event_controller_motion_new();
    g_signal_connect(motion, "motion", G_CALLBACK(+[](GtkEventControllerMotion*, double x, double, gpointer at) {
        *static_cast<double*>(at) = x;
    }), &pointerX);
    gtk_widget_add_controller(row->widget(), motion);
    ASSERT_TRUE(waitFor([&] { return gtk_widget_get_mapped(row->widget()); }));
    waitFor([] { return false; }, 0.5);  // the window takes pointer events once its new content is on screen
    struct Release {
        ~Release() { test::releaseMouse(); }
    } release;
    auto hovered = [&] {
        std::vector<GtkWidget*> out;
        collectHovered(window->nativeWindow(), out);
        return out;
    };

    ASSERT_TRUE(test::moveInWindow(title, 100, 60));
    ASSERT_TRUE(waitFor([&] { return pointerX == 60; }, 3));
    const auto overFirst = hovered();
    EXPECT_NE(std::find(overFirst.begin(), overFirst.end(), row->widget()), overFirst.end());
    ASSERT_TRUE(test::moveInWindow(title, 250, 60));
    ASSERT_TRUE(waitFor([&] { return pointerX == 210; }, 3));
    EXPECT_EQ(hovered(), overFirst);

    ASSERT_TRUE(test::pressInWindow(title, 250, 60));
    ASSERT_TRUE(waitFor([&] { return !presses.empty(); }, 3));
    EXPECT_NEAR(presses.front().x, 210, 0.01);
    EXPECT_NEAR(presses.front().y, 20, 0.01);
    ASSERT_TRUE(test::releaseMouse());
    ASSERT_TRUE(test::clickInWindow(title, 170, 60));  // the first item's close button
    EXPECT_TRUE(waitFor([&] { return closeTaps == 1; }, 3));
    EXPECT_EQ(presses.size(), 1u);
    EXPECT_EQ(bodyTaps, 0);
}

// The toolkit makes up a pointer motion after a layout, with the buttons as the display has them by then. When a
// busy program has the press of a click but not yet its release, that motion says the button is up: it must not
// end the press, and the release that follows still clicks.
TEST_F(InputTest, AMotionMadeUpBeforeTheReleaseLeavesTheClick) {
    auto screen = std::make_shared<ViewController>();
    window->setRootViewController(screen);
    auto button = std::make_shared<Button>(Button::Type::Custom, Rect{40, 40, 120, 30});
    button->setTitle("News");
    int taps = 0, presses = 0;
    button->addTarget(this, [&](Control&) { ++taps; }, Control::TouchUpInside);
    screen->view()->addSubview(button);
    window->setEventFilter([&](const TouchEvent& event) {
        if (event.fromMouse && event.touches.front().phase == TouchPhase::Began) ++presses;
    });
    ASSERT_TRUE(waitFor([&] { return gtk_widget_get_mapped(button->widget()); }));
    waitFor([] { return false; }, 0.5);  // the window takes pointer events once its new content is on screen

    // The display's button events are held back from the program while asked, as if it were busy elsewhere.
    struct Held {
        int opcode = 0;
        bool presses = false, releases = false;
        int heldPresses = 0, heldReleases = 0, madeUp = 0;
    } held;
    GdkDisplay* display = gtk_widget_get_display(window->nativeWindow());
    int firstEvent = 0, firstError = 0;
    ASSERT_TRUE(XQueryExtension(gdk_x11_display_get_xdisplay(display), "XInputExtension", &held.opcode, &firstEvent,
                                &firstError));
    gboolean (*hold)(GdkDisplay*, gpointer, gpointer) = [](GdkDisplay*, gpointer native, gpointer data) -> gboolean {
        auto* h = static_cast<Held*>(data);
        auto* e = static_cast<XEvent*>(native);
        if (e->type != GenericEvent || e->xcookie.extension != h->opcode) return FALSE;
        if (e->xcookie.evtype == XI_ButtonPress && h->presses) return ++h->heldPresses, TRUE;
        if (e->xcookie.evtype == XI_ButtonRelease && h->releases) return ++h->heldReleases, TRUE;
        return FALSE;
    };
    gulong filter = g_signal_connect(display, "xevent", G_CALLBACK(hold), &held);
    // Every event the window's surface gets, seen before the toolkit handles it: the made-up motions have no time.
    const guint surfaceEvent = g_signal_lookup("event", GDK_TYPE_SURFACE);
    GSignalEmissionHook seen = [](GSignalInvocationHint*, guint count, const GValue* values, gpointer data) -> gboolean {
        // The event's value holds it as a pointer, whichever of the two types the signal declares.
        auto* event = count > 1 ? static_cast<GdkEvent*>(values[1].data[0].v_pointer) : nullptr;
        if (event && gdk_event_get_event_type(event) == GDK_MOTION_NOTIFY && gdk_event_get_time(event) == 0)
            ++static_cast<Held*>(data)->madeUp;
        return TRUE;
    };
    const gulong hook = g_signal_add_emission_hook(surfaceEvent, 0, seen, &held, nullptr);
    // Undone however the test ends: the later tests of this program share the display and its pointer.
    struct Undo {
        std::function<void()> undo;
        ~Undo() { undo(); }
    } undo{[&] {
        g_signal_remove_emission_hook(surfaceEvent, hook);
        g_signal_handler_disconnect(display, filter);
        window->setEventFilter(nullptr);
        test::releaseMouse();
    }};

    ASSERT_TRUE(test::pressInWindow(title, 100, 55));
    ASSERT_TRUE(waitFor([&] { return presses == 1; }));
    held.releases = true;
    ASSERT_TRUE(test::releaseMouse());
    ASSERT_TRUE(waitFor([&] { return held.heldReleases == 1; }));
    // A layout with the pointer over the window: the toolkit makes up a motion when it next hands on the events
    // it holds (asked for here, as the next event from the display would).
    gtk_widget_queue_allocate(window->nativeWindow());
    GdkFrameClock* clock = gtk_widget_get_frame_clock(window->nativeWindow());
    ASSERT_TRUE(waitFor([&] {
        gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_FLUSH_EVENTS);
        return held.madeUp > 0;
    }));
    // The release reaches the program at last (the display's new press, standing in for the one it had, stays away).
    held.releases = false;
    held.presses = true;
    ASSERT_TRUE(test::pressMouse());
    ASSERT_TRUE(waitFor([&] { return held.heldPresses == 1; }));
    held.presses = false;
    ASSERT_TRUE(test::releaseMouse());
    EXPECT_TRUE(waitFor([&] { return taps == 1; }, 3));
}

// A press on a touch view belongs to it until it ends: the moves are followed even beyond its edge, in its own
// coordinates; a press elsewhere tells it nothing.
TEST_F(InputTest, ATouchViewFollowsThePointerItWasPressedUnder) {
    auto main = std::make_shared<ViewController>();
    window->setRootViewController(main);
    auto strip = std::make_shared<TouchView>(Rect{100, 100, 50, 200});
    std::vector<std::pair<TouchView::Phase, Point>> touches;
    strip->setTouchHandler([&](TouchView&, TouchView::Phase phase, Point at) { touches.emplace_back(phase, at); });
    main->view()->addSubview(strip);
    ASSERT_TRUE(waitFor([&] { return gtk_widget_get_mapped(strip->widget()); }));

    ASSERT_TRUE(test::clickInWindow(title, 20, 20));
    waitFor([] { return false; }, 0.3);
    EXPECT_TRUE(touches.empty());

    ASSERT_TRUE(test::dragInWindow(title, 125, 120, 125, 340));
    ASSERT_TRUE(waitFor([&] { return !touches.empty() && touches.back().first == TouchView::Phase::Ended; }));
    EXPECT_EQ(touches.front().first, TouchView::Phase::Began);
    EXPECT_NEAR(touches.front().second.x, 25, 0.01);
    EXPECT_NEAR(touches.front().second.y, 20, 0.01);
    EXPECT_GE(std::count_if(touches.begin(), touches.end(), [](auto& t) { return t.first == TouchView::Phase::Moved; }),
              1);
    EXPECT_NEAR(touches.back().second.y, 240, 0.01);
}

// A button faded out entirely takes no click: it reaches what lies below, until the button shows again.
TEST_F(InputTest, AnInvisibleButtonLetsTheClickThrough) {
    auto main = std::make_shared<ViewController>();
    window->setRootViewController(main);
    std::vector<std::string> taps;
    auto below = std::make_shared<Button>(Button::Type::RoundedRect, Rect{100, 100, 80, 40});
    below->setTitle("Below");
    below->addTarget(nullptr, [&](Control&) { taps.push_back("below"); }, Control::TouchUpInside);
    auto above = std::make_shared<Button>(Button::Type::RoundedRect, Rect{100, 100, 80, 40});
    above->setTitle("Above");
    above->addTarget(nullptr, [&](Control&) { taps.push_back("above"); }, Control::TouchUpInside);
    main->view()->addSubview(below);
    main->view()->addSubview(above);
    ASSERT_TRUE(waitFor([&] { return gtk_widget_get_mapped(above->widget()); }));
    const std::pair<double, const char*> cases[] = {{1.0, "above"}, {0.0, "below"}, {0.5, "above"}};
    for (auto [alpha, reached] : cases) {
        above->setAlpha(alpha);
        waitFor([] { return false; }, 0.3);
        taps.clear();
        ASSERT_TRUE(test::clickInWindow(title, 140, 120));
        EXPECT_TRUE(waitFor([&] { return !taps.empty(); })) << alpha;
        waitFor([] { return false; }, 0.2);
        EXPECT_EQ(taps, std::vector<std::string>{reached}) << alpha;
    }
}

// A text view takes the keys a person types (line breaks included) after a click into it and tells its delegate of
// every change; text set in code tells nothing.
TEST_F(InputTest, ATextViewTakesTypedKeysAndTellsItsDelegate) {
    struct Changes : TextViewDelegate {
        int count = 0;
        void textViewDidChange(TextView&) override { ++count; }
    } changes;
    auto text = std::make_shared<TextView>(Rect{20, 20, 300, 120});
    text->setDelegate(&changes);
    auto main = std::make_shared<ViewController>();
    window->setRootViewController(main);
    main->view()->addSubview(text);
    text->setText("Start");
    EXPECT_EQ(changes.count, 0);
    ASSERT_TRUE(test::UiTest::waitFor([&] { return gtk_widget_get_mapped(text->contentWidget()); }));
    MainQueue::runFor(0.5);
    // The middle of the text, in the window's surface (which may carry the toolkit's own decorations).
    GtkWidget* widget = text->contentWidget();
    graphene_rect_t bounds;
    ASSERT_TRUE(gtk_widget_compute_bounds(widget, GTK_WIDGET(gtk_widget_get_native(widget)), &bounds));
    double dx = 0, dy = 0;
    gtk_native_get_surface_transform(gtk_widget_get_native(widget), &dx, &dy);
    ASSERT_TRUE(test::clickInWindow(title, static_cast<int>(dx + bounds.origin.x + bounds.size.width / 2),
                                    static_cast<int>(dy + bounds.origin.y + bounds.size.height / 2)));
    ASSERT_TRUE(test::UiTest::waitFor([&] { return text->isEditing(); }));
    ASSERT_TRUE(test::pressKeys(title, "ctrl+End"));
    ASSERT_TRUE(test::typeText(" more"));
    ASSERT_TRUE(test::pressKeys(title, "Return"));
    ASSERT_TRUE(test::typeText("line"));
    EXPECT_TRUE(test::UiTest::waitFor([&] { return text->text() == "Start more\nline"; })) << text->text();
    EXPECT_GE(changes.count, 10);
    text->setDelegate(nullptr);
}

}  // namespace
}  // namespace quiven

// Views: the tree, its order on screen, placement by frames and autoresizing, in a real window.
#include <gtk/gtk.h>

#include <cmath>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace quiven {
namespace {

using test::UiTest;
using ViewTest = UiTest;

std::vector<GtkWidget*> childWidgets(const View& view) {
    std::vector<GtkWidget*> out;
    for (GtkWidget* c = gtk_widget_get_first_child(view.widget()); c; c = gtk_widget_get_next_sibling(c)) out.push_back(c);
    return out;
}

std::vector<GtkWidget*> subviewWidgets(const View& view) {
    std::vector<GtkWidget*> out;
    if (view.contentWidget()) out.push_back(view.contentWidget());
    for (const auto& s : view.subviews()) out.push_back(s->widget());
    return out;
}

std::shared_ptr<View> tagged(std::int64_t tag, Rect frame = {}) {
    auto v = std::make_shared<View>(frame);
    v->setTag(tag);
    return v;
}

std::vector<std::int64_t> tags(const View& view) {
    std::vector<std::int64_t> out;
    for (const auto& s : view.subviews()) out.push_back(s->tag());
    return out;
}

TEST_F(ViewTest, TreeOperationsKeepSubviewsAndScreenOrderInStep) {
    auto root = View::adoptNative(gtk_label_new("content"));
    auto a = tagged(1), b = tagged(2), c = tagged(3), d = tagged(4);
    root->addSubview(a);
    root->addSubview(b);
    root->insertSubviewBelow(c, a.get());
    root->insertSubviewAbove(d, c.get());
    EXPECT_EQ(tags(*root), (std::vector<std::int64_t>{3, 4, 1, 2}));
    EXPECT_EQ(childWidgets(*root), subviewWidgets(*root));  // the native content stays lowest

    root->bringSubviewToFront(c.get());
    root->sendSubviewToBack(b.get());
    EXPECT_EQ(tags(*root), (std::vector<std::int64_t>{2, 4, 1, 3}));
    EXPECT_EQ(childWidgets(*root), subviewWidgets(*root));

    // Adding a view that lies elsewhere moves it; adding it where it is puts it on top.
    auto other = tagged(9);
    other->addSubview(a);
    EXPECT_EQ(a->superview(), other.get());
    EXPECT_EQ(tags(*root), (std::vector<std::int64_t>{2, 4, 3}));
    root->addSubview(b);
    EXPECT_EQ(tags(*root), (std::vector<std::int64_t>{4, 3, 2}));
    EXPECT_EQ(childWidgets(*root), subviewWidgets(*root));

    // A view cannot become its own ancestor.
    a->addSubview(tagged(10));
    a->subviews()[0]->addSubview(other);
    EXPECT_EQ(other->superview(), nullptr);
    EXPECT_EQ(a->subviews()[0]->subviews().size(), 0u);

    d->removeFromSuperview();
    EXPECT_EQ(d->superview(), nullptr);
    EXPECT_EQ(gtk_widget_get_parent(d->widget()), nullptr);
    EXPECT_EQ(tags(*root), (std::vector<std::int64_t>{3, 2}));
}

TEST_F(ViewTest, ViewWithTagSearchesItselfThenDepthFirst) {
    auto root = tagged(0);
    auto left = tagged(1), right = tagged(2), deep = tagged(5), twin = tagged(5);
    left->addSubview(deep);
    root->addSubview(left);
    root->addSubview(right);
    right->addSubview(twin);
    EXPECT_EQ(root->viewWithTag(0), root.get());
    EXPECT_EQ(root->viewWithTag(5), deep.get());
    EXPECT_EQ(right->viewWithTag(5), twin.get());
    EXPECT_EQ(root->viewWithTag(7), nullptr);
}

TEST_F(ViewTest, DroppingAParentReleasesTheChildWidgetsButKeepsSharedChildren) {
    auto child = tagged(1, {0, 0, 10, 10});
    GtkWidget* label = gtk_label_new("x");
    g_object_ref_sink(label);
    {
        auto parent = View::adoptNative(label);
        parent->addSubview(child);
        EXPECT_EQ(gtk_widget_get_parent(label), parent->widget());
    }
    EXPECT_EQ(child->superview(), nullptr);
    EXPECT_EQ(gtk_widget_get_parent(child->widget()), nullptr);
    EXPECT_EQ(gtk_widget_get_parent(label), nullptr);
    g_object_unref(label);
}

// The frames drive GTK's placement: a native widget lies exactly where its view's frame says, in window
// coordinates, and the root controller's view fills the window.
TEST_F(ViewTest, WindowPlacesNativeWidgetsAtTheirFrames) {
    Window window({0, 0, 400, 300});
    auto controller = std::make_shared<ViewController>();
    window.setRootViewController(controller);
    auto panel = std::make_shared<View>(Rect{20, 30, 200, 150});
    panel->setBackgroundColor(Color{0.2, 0.4, 0.6, 1});
    auto button = View::adoptNative(gtk_button_new_with_label("OK"), {10, 40, 120, 36});
    auto hidden = View::adoptNative(gtk_label_new("hidden"), {0, 0, 50, 20});
    hidden->setHidden(true);
    auto faded = std::make_shared<View>(Rect{0, 0, 10, 10});
    faded->setAlpha(0.25);
    auto parked = View::adoptNative(gtk_label_new("parked"), {-300, 0, 60, 20});
    parked->setParked(true);
    panel->addSubview(button);
    panel->addSubview(hidden);
    panel->addSubview(faded);
    panel->addSubview(parked);
    controller->view()->addSubview(panel);
    window.makeKeyAndVisible();

    ASSERT_TRUE(waitFor([&] { return gtk_widget_get_mapped(button->contentWidget()) && gtk_widget_get_width(button->contentWidget()) > 0; }));
    graphene_rect_t bounds;
    ASSERT_TRUE(gtk_widget_compute_bounds(button->contentWidget(), controller->view()->widget(), &bounds));
    EXPECT_EQ(Rect(bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height), Rect(30, 70, 120, 36));
    EXPECT_EQ(button->convertRectToView(button->bounds(), nullptr), Rect(30, 70, 120, 36));
    EXPECT_EQ(controller->view()->frame(), Rect(0, 0, 400, 300));
    EXPECT_EQ(controller->view()->window(), &window);
    EXPECT_FALSE(gtk_widget_get_mapped(hidden->contentWidget()));
    EXPECT_NEAR(gtk_widget_get_opacity(faded->widget()), 0.25, 0.01);
    // A parked view is laid out at its size but never mapped, also after it moves to another superview; unparked it
    // shows.
    EXPECT_EQ(gtk_widget_get_width(parked->contentWidget()), 60);
    EXPECT_FALSE(gtk_widget_get_mapped(parked->contentWidget()));
    controller->view()->addSubview(parked);
    panel->addSubview(parked);
    EXPECT_FALSE(gtk_widget_get_mapped(parked->contentWidget()));
    parked->setParked(false);
    EXPECT_TRUE(gtk_widget_get_mapped(parked->contentWidget()));

    // Moving a view moves its widget at the next layout.
    button->setFrame({0, 0, 80, 30});
    ASSERT_TRUE(waitFor([&] {
        return gtk_widget_compute_bounds(button->contentWidget(), controller->view()->widget(), &bounds) &&
               bounds.origin.x == 20 && bounds.size.width == 80;
    }));
    EXPECT_EQ(bounds.origin.y, 30);
}

struct ResizeCase {
    unsigned mask;
    Rect expected;  // after the superview grows from 200x100 to 300x200
};

TEST_F(ViewTest, AutoresizingFollowsTheSuperview) {
    const ResizeCase cases[] = {
        {View::AutoresizingNone, {20, 10, 100, 50}},
        {View::FlexibleWidth, {20, 10, 200, 50}},
        {View::FlexibleHeight, {20, 10, 100, 150}},
        {View::FlexibleLeftMargin, {120, 10, 100, 50}},   // keeps its right margin
        {View::FlexibleTopMargin, {20, 110, 100, 50}},    // keeps its bottom margin
        {View::FlexibleLeftMargin | View::FlexibleRightMargin, {40, 10, 100, 50}},  // margins 20:80 share the 100
        {View::FlexibleSize, {20, 10, 200, 150}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        auto parent = std::make_shared<View>(Rect{0, 0, 200, 100});
        auto child = std::make_shared<View>(Rect{20, 10, 100, 50});
        child->setAutoresizingMask(c.mask);
        parent->addSubview(child);
        parent->setFrame({0, 0, 300, 200});
        EXPECT_EQ(child->frame(), c.expected);
    }
}

TEST_F(ViewTest, LayoutSubviewsRunsWhenTheSizeChanges) {
    struct Counting : View {
        using View::View;
        int layouts = 0;
        void layoutSubviews() override { ++layouts; }
    };
    auto v = std::make_shared<Counting>(Rect{0, 0, 10, 10});
    v->setFrame({5, 5, 10, 10});
    EXPECT_EQ(v->layouts, 0);
    v->setFrame({5, 5, 20, 10});
    EXPECT_EQ(v->layouts, 1);
}

// A scroll view shows its content from the offset on; the offset never leaves the content, and the content's widgets
// lie where the offset puts them.
TEST_F(ViewTest, ScrollViewShowsItsContentFromTheOffset) {
    Window window({0, 0, 400, 300});
    auto controller = std::make_shared<ViewController>();
    window.setRootViewController(controller);
    auto strip = std::make_shared<ScrollView>(Rect{0, 10, 300, 30});
    auto content = std::make_shared<View>(Rect{0, 0, 1000, 30});
    auto item = View::adoptNative(gtk_button_new_with_label("far"), {800, 0, 100, 30});
    content->addSubview(item);
    strip->addSubview(content);
    strip->setContentSize(content->frame().size());
    controller->view()->addSubview(strip);
    window.makeKeyAndVisible();

    struct Case {
        Point asked;
        Point offset;
    };
    const Case cases[] = {{{0, 0}, {0, 0}}, {{250, 0}, {250, 0}}, {{5000, 40}, {700, 0}}, {{-10, -5}, {0, 0}}};
    for (const Case& c : cases) {
        strip->setContentOffset(c.asked);
        EXPECT_EQ(strip->contentOffset(), c.offset) << c.asked.x;
    }
    strip->scrollRectToVisible(item->frame());  // as little as needed: the item's right edge at the view's
    EXPECT_EQ(strip->contentOffset(), (Point{600, 0}));
    strip->scrollBy(-550, 0);
    EXPECT_EQ(strip->contentOffset(), (Point{50, 0}));
    EXPECT_EQ(item->convertRectToView(item->bounds(), nullptr), Rect(750, 10, 100, 30));
    graphene_rect_t bounds;
    ASSERT_TRUE(waitFor([&] {
        return gtk_widget_compute_bounds(item->contentWidget(), controller->view()->widget(), &bounds) &&
               bounds.origin.x == 750;
    }));
    EXPECT_EQ(bounds.origin.y, 10);
    // A wider view shows the content's end instead of space after it.
    strip->setContentOffset({700, 0});
    strip->setFrame({0, 10, 400, 30});
    EXPECT_EQ(strip->contentOffset(), (Point{600, 0}));
}

}  // namespace
}  // namespace quiven

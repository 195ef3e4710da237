/*
 * Lays the tab strip out as a scroll view holding one container, in which tab views sit side by
 * side from x = 0 with the add button just after the last one. totalWidth_ is the sum of the tab
 * widths so far, and adjustFrame sizes the container and the scroll content to it plus 50 for the
 * button. reset clears the strip and addTab appends to it, so a full rebuild is reset followed by
 * one addTab per tab, in order. Presses on the container are mapped to the tab under the point.
 * The reorder screen is a table that is always in editing mode, and it works on the tab list only
 * through TabArrangement.
 */
#include "shell/TabBarViewController.h"

#include <algorithm>

#include "common/Device.h"
#include "platform/foundation/LocalizedString.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TableViewCell.h"
#include "shell/TabViewController.h"
#include "shell/UIColorTheme.h"

namespace quiven {

TabBarViewController::TabBarViewController() = default;

// The theme observer's closure captures this, so it is removed before the controller goes away.
TabBarViewController::~TabBarViewController() { NotificationCenter::defaultCenter().removeObserver(this); }

void TabBarViewController::loadView() {
    auto root = std::make_shared<View>(Rect{0, 0, 320, 30});
    // The strip scrolls sideways when its tabs do not fit.
    scrollView_ = std::make_shared<ScrollView>(Rect{0, 0, 320, 30});
    scrollView_->setAutoresizingMask(View::FlexibleWidth);
    root->addSubview(scrollView_);
    setView(root);
}

void TabBarViewController::viewDidLoad() {
    containerView_ = std::make_shared<View>(Rect{});
    scrollView_->addSubview(containerView_);
    addTabButton_ = std::make_shared<Button>(Button::Type::Custom);
    addTabButton_->setAccessibilityIdentifier("tab.add");
    addTabButton_->addTarget(this, [this](Control&) { didPressAddButton(); }, Control::TouchUpInside);
    for (View* v : {view().get(), static_cast<View*>(scrollView_.get()), containerView_.get(),
                    static_cast<View*>(addTabButton_.get())})
        v->setTag(kStripTag);
    NotificationCenter::defaultCenter().addObserver(this, "changeTheme", [this](const Notification&) { setColors(); });
    // The tabs' bodies pass the pointer through to the strip, which chooses the tab as the mouse's button goes down
    // (a hand holds a click some tens of milliseconds, and the page waited). Across the bodies the pointer then
    // changes no widget's hover state: restyling for the tab the pointer had just reached ran a frame of its own
    // as a quick click came, and the toolkit held the switch's frame a whole frame interval after it.
    containerView_->setPressAction([this](Point point) { pressAt(point); });
    // reset also puts the add button into the new container, so the strip has its button before
    // any tab is added.
    reset();
}

void TabBarViewController::pressAt(Point point) {
    for (const auto& view : containerView_->subviews()) {
        auto* tab = dynamic_cast<TabViewController*>(view->viewController());
        // The add button and other views without a TabViewController are skipped, as are hidden
        // tabs. The first tab whose frame holds the point wins.
        if (!tab || view->isHidden() || !view->frame().contains(point)) continue;
        tab->didPressChooseTabButton();
        return;
    }
}

void TabBarViewController::reset() {
    // Calling view() first makes sure the container and the button exist before they are used
    // here; the same holds in addTab.
    view();
    std::vector<std::shared_ptr<View>> tabs;
    // The tab views are collected first and removed afterwards, because removing them while
    // walking subviews() would change the list being walked.
    for (const auto& v : containerView_->subviews())
        if (v->tag() >= 10000 && v->tag() <= 19999) tabs.push_back(v);
    for (auto& v : tabs) v->removeFromSuperview();
    totalWidth_ = 0;
    addTabButton_->setFrame({0, 0, 50, 40});
    addTabButton_->setImage(Image::imageNamed("newaddTab.png"));
    addTabButton_->setTag(kStripTag);
    containerView_->addSubview(addTabButton_);
    adjustFrame();
    setColors();
}

void TabBarViewController::addTab(TabViewController& tab, bool animated) {
    view();
    auto tabView = tab.view();
    Rect f = tabView->frame();
    tabView->setFrame({totalWidth_, 0, f.width, f.height});
    // A tag of 10000 puts the view in the 10000–19999 range that reset removes.
    tabView->setTag(10000);
    containerView_->addSubview(tabView);
    totalWidth_ += f.width;
    adjustFrame();
    // For example, two tabs 100 wide leave totalWidth_ at 200. The button then sits at x = 200,
    // and the container is 250 wide.
    addTabButton_->setFrame({totalWidth_, 0, 50, 40});
    containerView_->bringSubviewToFront(addTabButton_.get());
    // The selected tab jumps the strip to its end at once; an animated add scrolls there smoothly
    // instead.
    if (tab.selected()) scrollView_->scrollRectToVisible(addTabButton_->frame(), false);
    if (animated) scrollView_->scrollRectToVisible(addTabButton_->frame(), true);
}

// A tab already fully in sight leaves the strip where it is; one that is not comes into sight, with the add button
// after it when it is the last.
void TabBarViewController::tabSelected(TabViewController& tab) {
    Rect f = tab.view()->frame();
    double offset = scrollView_->contentOffset().x, shown = scrollView_->bounds().width;
    if (f.x >= offset && f.maxX() <= offset + shown) return;
    Rect add = addTabButton_->frame();
    // The button sits right after the tab only when that tab is the last one. For example, with
    // offset 0 and 320 shown, a tab at x = 300 that is 100 wide is out of sight. The button is at
    // x = 400, so the strip scrolls to show 300 to 450.
    if (add.x == f.maxX()) f.width += add.width;
    scrollView_->scrollRectToVisible({f.x, 0, f.width, scrollView_->bounds().height}, true);
}

double TabBarViewController::contentOffset() const { return scrollView_->contentOffset().x; }

void TabBarViewController::adjustFrame() {
    containerView_->setFrame({0, 0, 50 + totalWidth_, 30});
    scrollView_->setContentSize(containerView_->frame().size());
}

void TabBarViewController::adjustFrame2() {
    containerView_->setFrame({0, 0, 50 + totalWidth_ + 1, 30});
    scrollView_->setContentSize(containerView_->frame().size());
}

void TabBarViewController::setColors() {
    ThemeColor c = UIColorTheme::getUIColor(1.0f);
    // Only the root's direct subviews (the scroll view) take the theme colour.
    for (const auto& v : view()->subviews()) v->setBackgroundColor(Color{c.red, c.green, c.blue, c.alpha});
}

void TabBarViewController::displayIfNeeded(bool) {
    auto& defaults = UserDefaults::standardUserDefaults();
    // The strip is hidden while tabs are shown as a table or the user turned it off; the animated
    // flag is not used.
    view()->setHidden(defaults.boolForKey("UseTableViewTabs") || !defaults.boolForKey("displayTabs"));
}

void TabBarViewController::didPressDisplayTabButton() {
    UserDefaults::standardUserDefaults().setBool("displayTabs", true);
    displayIfNeeded(true);
}

void TabBarViewController::didPressCloseButton() {
    UserDefaults::standardUserDefaults().setBool("displayTabs", false);
    view()->setHidden(true);
}

void TabBarViewController::didPressAddButton() {
    auto self = shared_from_this();
    // Action 0 in userInfo is what observers of "tabViewAction" read as a request for a new tab.
    NotificationCenter::defaultCenter().postNotificationName("tabViewAction", static_cast<ViewController*>(this),
                                                             Dictionary{{"action", 0}});
}

std::string TabButton::numberImageName(std::size_t count) {
    return count <= 9 ? "t" + std::to_string(count) + ".png" : "tstar.png";
}

std::shared_ptr<Image> TabButton::numberImage(std::size_t count) { return Image::imageNamed(numberImageName(count)); }

ArrangeTabViewController::ArrangeTabViewController(TabArrangement& tabs) : tabs_(tabs) {}

std::size_t ArrangeTabViewController::currentIndexAfterMove(std::size_t a, std::size_t b, std::size_t c) {
    // With a the source, b the destination and c the current index: moving 4 to 1 with current 2
    // gives 3, because current shifts right. Moving 1 to 4 with current 3 gives 2. A current index
    // outside the moved span stays where it is.
    if (a == c) return b;
    if (b < a && b <= c && c < a) return c + 1;
    if (a < b && a < c && c <= b) return c - 1;
    return c;
}

void ArrangeTabViewController::loadView() {
    table_ = std::make_shared<TableView>(Rect{0, 0, 320, 480}, TableView::Style::Plain);
    table_->setDataSource(this);
    table_->setDelegate(this);
    table_->setAccessibilityIdentifier("tabs.order");
    setView(table_);
}

void ArrangeTabViewController::viewDidLoad() {
    setTitle(LocalizedString("Reorder Tabs"));
    table_->setAllowsSelectionDuringEditing(true);
    // Editing mode is on from the start so the reorder handles show. EditingStyle::None keeps the
    // rows from offering delete.
    table_->setEditing(true, false);
    navigationItem().setLeftBarButtonItem(std::make_shared<BarButtonItem>(
        LocalizedString("Close"), BarButtonItem::Style::Bordered, [this](BarButtonItem&) { didPressCloseButton(); }));
    // Previews are refreshed before reloadData so the cells pick up the new images.
    tabs_.updatePreviews();
    table_->reloadData();
}

double ArrangeTabViewController::heightForRowAtIndexPath(TableView&, IndexPath) {
    return Device::isIpad() ? 70 : 56;
}

std::shared_ptr<TableViewCell> ArrangeTabViewController::cellForRowAtIndexPath(TableView&, IndexPath ip) {
    auto cell = std::make_shared<TableViewCell>(TableViewCell::Style::Subtitle, "Cell");
    cell->text = tabs_.tabTitle(ip.row);
    cell->detailText = tabs_.tabURL(ip.row);
    cell->image = tabs_.tabPreview(ip.row);
    cell->selectionStyle = TableViewCell::SelectionStyle::None;
    return cell;
}

void ArrangeTabViewController::moveRowAtIndexPath(TableView&, IndexPath from, IndexPath to) {
    // The new current index is worked out from the index before the move, since moveTab only
    // reorders the list and leaves the current index to be set afterwards.
    std::size_t current = currentIndexAfterMove(from.row, to.row, tabs_.currentIndex());
    tabs_.moveTab(from.row, to.row);
    tabs_.setCurrentIndex(current);
    tabs_.redrawTabs();
}

}  // namespace quiven

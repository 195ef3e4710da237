/*
 * Gives each screen its root view on first use, passes title, navigation item and toolbar changes
 * to the parent controller, and covers a window with a modal screen and takes it down again. A
 * process-wide list holds every modal controller, oldest first, so the window's Escape handling
 * can find the newest one in a given view tree. Presenting pushes onto that list and sets modal_,
 * modalContainer_ and the modal's presenting_ together; dismissal and the destructor erase the
 * entry and clear those links. Only a full-screen modal hides its presenter, so only then does the
 * presenter hear it disappear and reappear.
 */
#include "ViewController.h"

#include <gtk/gtk.h>

#include <algorithm>

#include "platform/foundation/LocalizedString.h"
#include "platform/foundation/Log.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/View.h"

namespace quiven {

namespace {
// Screens shown modally, oldest first.
std::vector<ViewController*>& presentedModals() {
    // Built on the first call and shared by every controller; it holds raw pointers, so each entry
    // must be erased before its controller is destroyed.
    static std::vector<ViewController*> modals;
    return modals;
}

// The button a person reads as closing the screen: a Cancel or Done item, or a button titled Cancel, Done or Close
// (an edit button, though it reads "Done" while editing, ends the editing only).
bool closesScreen(const std::shared_ptr<BarButtonItem>& item) {
    if (!item || !item->isEnabled()) return false;
    if (item->isSystemItem())
        return item->systemItem() == BarButtonItem::SystemItem::Cancel ||
               item->systemItem() == BarButtonItem::SystemItem::Done;
    // A custom-view button or an untitled one has no title to read, so it never counts.
    if (item->customView() || item->title().empty()) return false;
    for (const char* title : {"Cancel", "Done", "Close"})
        if (item->title() == title || item->title() == LocalizedString(title)) return true;
    return false;
}
}  // namespace

void NavigationItem::changed() {
    // Only a controller held by a container is notified; a controller with no parent_ or an item
    // with no owner_ tells no one.
    if (owner_ && owner_->parent_) owner_->parent_->navigationItemDidChange(owner_);
}

void NavigationItem::setTitle(const std::string& title) {
    title_ = title;
    changed();
}
void NavigationItem::setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item) {
    left_ = std::move(item);
    changed();
}
void NavigationItem::setRightBarButtonItem(std::shared_ptr<BarButtonItem> item) {
    right_ = std::move(item);
    changed();
}
void NavigationItem::setBackButtonTitle(const std::string& title) {
    backTitle_ = title;
    changed();
}
void NavigationItem::setHidesBackButton(bool hides) {
    hidesBack_ = hides;
    changed();
}
void NavigationItem::setTitleView(std::shared_ptr<View> view) {
    titleView_ = std::move(view);
    changed();
}

// The back pointer lets the item's setters reach this controller's parent.
ViewController::ViewController() { navigationItem_.owner_ = this; }

ViewController::~ViewController() {
    // Erased first so Escape never reaches a freed controller; a modal this presented loses its
    // container and its pointer back here.
    std::erase(presentedModals(), this);
    if (modal_) {
        if (modalContainer_) modalContainer_->removeFromSuperview();
        modal_->presenting_ = nullptr;
    }
    // Another controller may have taken the view through setView, so it is unlinked only if it
    // still names this one.
    if (view_ && view_->viewController() == this) view_->setViewController(nullptr);
}

std::shared_ptr<View> ViewController::view() {
    if (!view_) {
        loadView();
        // A loadView override that sets no view still gets an empty 320×480 one, and viewDidLoad
        // then runs exactly once because view_ is now set.
        if (!view_) setView(std::make_shared<View>(Rect{0, 0, 320, 480}));
        viewDidLoad();
    }
    return view_;
}

void ViewController::setView(std::shared_ptr<View> view) {
    if (view_ && view_->viewController() == this) view_->setViewController(nullptr);
    view_ = std::move(view);
    if (view_) view_->setViewController(this);
}

void ViewController::loadView() { setView(std::make_shared<View>(Rect{0, 0, 320, 480})); }

std::shared_ptr<TableView> ViewController::loadTableRootView(TableViewDataSource* dataSource,
                                                             TableViewDelegate* delegate, TableView::Style style,
                                                             Size size) {
    auto root = std::make_shared<View>(Rect{0, 0, size.width, size.height});
    // The table fills the root's bounds and resizes with it; the default size is 320×460.
    auto table = std::make_shared<TableView>(root->bounds(), style);
    table->setAutoresizingMask(View::FlexibleSize);
    table->setDataSource(dataSource);
    table->setDelegate(delegate);
    root->addSubview(table);
    setView(root);
    return table;
}

void ViewController::setTitle(const std::string& title) {
    title_ = title;
    navigationItem_.changed();
}

void ViewController::setToolbarItems(std::vector<std::shared_ptr<BarButtonItem>> items) {
    toolbarItems_ = std::move(items);
    navigationItem_.changed();
}

NavigationController* ViewController::navigationController() const {
    // Walks parent_ only, not presenting_, so a modal screen outside any stack gets null even when
    // its presenter is inside one.
    for (ViewController* p = parent_; p; p = p->parent_)
        if (auto* nav = p->asNavigationController()) return nav;
    return nullptr;
}

void ViewController::presentModalViewController(std::shared_ptr<ViewController> controller, bool animated) {
    if (!controller || controller.get() == this) return;
    if (modal_) {
        Log("A modal screen is already up; the new one is not shown");
        return;
    }
    // The modal screen covers the whole tree the presenter lies in (its window).
    View* host = view().get();
    while (host->superview()) host = host->superview();

    auto container = std::make_shared<View>(host->bounds());
    container->setAutoresizingMask(View::FlexibleSize);
    auto modalView = controller->view();
    // The presenter's default style is FullScreen, so a FormSheet controller still covers the
    // window unless the presenter's style was changed too.
    bool fullScreen = modalStyle_ == ModalPresentationStyle::FullScreen ||
                      controller->modalStyle_ == ModalPresentationStyle::FullScreen;
    if (fullScreen) {
        // Nothing of the covered screen shows through a modal screen's transparent parts.
        gtk_widget_add_css_class(container->widget(), "background");
        modalView->setFrame(container->bounds());
        modalView->setAutoresizingMask(View::FlexibleSize);
    } else {
        // A sheet in the middle, over a dimmed screen; the sheet itself is a card of the theme's background.
        container->setBackgroundColor(Color::gray(0, 0.4));
        gtk_widget_add_css_class(modalView->widget(), "background");
        Size sheet = controller->modalStyle_ == ModalPresentationStyle::FormSheet ? Size{540, 620} : Size{768, 1004};
        double w = std::min(sheet.width, host->bounds().width), h = std::min(sheet.height, host->bounds().height);
        // Example: a FormSheet on a 1024×768 host gets w=540, h=620 and origin (242, 74); a
        // PageSheet on 800×600 is clamped to 768×600 at (16, 0).
        modalView->setFrame({(host->bounds().width - w) / 2, (host->bounds().height - h) / 2, w, h});
        modalView->setAutoresizingMask(View::FlexibleLeftMargin | View::FlexibleRightMargin | View::FlexibleTopMargin |
                                       View::FlexibleBottomMargin);
    }
    container->addSubview(modalView);

    // The links are set before any appearance call so those callbacks already see the modal and
    // its presenter.
    modal_ = controller;
    modalContainer_ = container;
    controller->presenting_ = this;
    presentedModals().push_back(controller.get());
    if (fullScreen) viewWillDisappear(animated);
    controller->viewWillAppear(animated);
    host->addSubview(container);
    controller->viewDidAppear(animated);
    if (fullScreen) viewDidDisappear(animated);
}

void ViewController::dismissModalViewControllerAnimated(bool animated) {
    if (!modal_) {
        // Without a modal screen of its own, the request goes up: a screen inside a container (the root of a
        // navigation screen, one pushed on it) closes what the container presented, else the container itself.
        for (ViewController* c = this; c; c = c->parent_) {
            // On the first pass (c == this) only presenting_ is checked; higher up, an ancestor's
            // own modal is closed first, else the presenter of a presented ancestor closes that
            // ancestor.
            if (c != this && c->modal_) return c->dismissModalViewControllerAnimated(animated);
            if (c->presenting_) return c->presenting_->dismissModalViewControllerAnimated(animated);
        }
        return;
    }
    // A modal screen of the modal screen goes with it.
    if (modal_->modal_) modal_->dismissModalViewControllerAnimated(false);
    std::shared_ptr<ViewController> controller = std::move(modal_);
    std::shared_ptr<View> container = std::move(modalContainer_);
    modal_.reset();
    // Only the sheet path gives the container a colour; the full-screen path just adds a CSS
    // class, so no colour means full screen.
    bool fullScreen = container->backgroundColor() == std::nullopt;
    controller->viewWillDisappear(animated);
    if (fullScreen) viewWillAppear(animated);
    container->removeFromSuperview();
    controller->view()->removeFromSuperview();
    controller->presenting_ = nullptr;
    std::erase(presentedModals(), controller.get());
    controller->viewDidDisappear(animated);
    if (fullScreen) viewDidAppear(animated);
}

bool ViewController::pressEscape() {
    // The items show only in the bars of a navigation screen.
    NavigationController* nav = navigationController();
    if (!nav) return false;
    std::vector<std::shared_ptr<BarButtonItem>> items;
    // Left, then right, then toolbar items; a hidden bar adds nothing and null items are skipped
    // by closesScreen.
    if (!nav->isNavigationBarHidden())
        items = {navigationItem_.leftBarButtonItem(), navigationItem_.rightBarButtonItem()};
    if (!nav->isToolbarHidden()) items.insert(items.end(), toolbarItems_.begin(), toolbarItems_.end());
    for (const auto& item : items) {
        if (!closesScreen(item)) continue;
        item->tap();
        return true;
    }
    return false;
}

ViewController* ViewController::topModalViewControllerIn(const View* root) {
    auto& modals = presentedModals();
    // Searched newest first, so the topmost modal in the tree wins.
    for (auto it = modals.rbegin(); it != modals.rend(); ++it) {
        // view_ is read directly so searching never loads a view.
        if (!(*it)->isViewLoaded()) continue;
        const View* top = (*it)->view_.get();
        while (top->superview()) top = top->superview();
        if (top == root) return *it;
    }
    return nullptr;
}

}  // namespace quiven

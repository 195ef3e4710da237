#pragma once
// A screen: it makes its root view on first use and hears when the view appears and disappears. It can cover its
// window with another screen (a modal screen) and is told when memory runs low.

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"
#include "platform/ui/TableView.h"

namespace quiven {

class BarButtonItem;
class NavigationController;
class View;
class ViewController;

// What a navigation bar shows while the controller is on top of its stack.
class NavigationItem {
public:
    const std::string& title() const { return title_; }
    void setTitle(const std::string& title);
    std::shared_ptr<BarButtonItem> leftBarButtonItem() const { return left_; }
    void setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item);
    std::shared_ptr<BarButtonItem> rightBarButtonItem() const { return right_; }
    void setRightBarButtonItem(std::shared_ptr<BarButtonItem> item);
    // The title of the back button that leads back to this controller (its title when empty).
    const std::string& backButtonTitle() const { return backTitle_; }
    void setBackButtonTitle(const std::string& title);
    bool hidesBackButton() const { return hidesBack_; }
    void setHidesBackButton(bool hides);
    // Replaces the title text in the bar (a search field, a segmented control).
    std::shared_ptr<View> titleView() const { return titleView_; }
    void setTitleView(std::shared_ptr<View> view);

private:
    friend class ViewController;
    void changed();
    ViewController* owner_ = nullptr;
    std::string title_;
    std::string backTitle_;
    bool hidesBack_ = false;
    std::shared_ptr<BarButtonItem> left_;
    std::shared_ptr<BarButtonItem> right_;
    std::shared_ptr<View> titleView_;
};

class ViewController : public std::enable_shared_from_this<ViewController> {
public:
    enum class ModalPresentationStyle { FullScreen, PageSheet, FormSheet };

    ViewController();
    virtual ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // The root view, made by `loadView` and followed by `viewDidLoad` on first use.
    std::shared_ptr<View> view();
    bool isViewLoaded() const { return view_ != nullptr; }
    void setView(std::shared_ptr<View> view);

    // Life cycle, overridden by screens. The default `loadView` makes an empty view.
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool /*animated*/) {}
    virtual void viewDidAppear(bool /*animated*/) {}
    virtual void viewWillDisappear(bool /*animated*/) {}
    virtual void viewDidDisappear(bool /*animated*/) {}
    virtual void didReceiveMemoryWarning() {}

    // The title; the navigation item shows it unless the item has its own.
    const std::string& title() const { return title_; }
    virtual void setTitle(const std::string& title);
    NavigationItem& navigationItem() { return navigationItem_; }
    // The items a navigation controller's toolbar shows while this controller is on top.
    const std::vector<std::shared_ptr<BarButtonItem>>& toolbarItems() const { return toolbarItems_; }
    void setToolbarItems(std::vector<std::shared_ptr<BarButtonItem>> items);

    // Modal screens. Presenting while a modal screen is up does nothing (and says so); dismissing from the
    // presented controller dismisses it through its presenter, and from a screen inside a container (a navigation
    // controller) goes to the container: it closes what the container presented, else the container.
    void presentModalViewController(std::shared_ptr<ViewController> controller, bool animated);
    void dismissModalViewControllerAnimated(bool animated);
    std::shared_ptr<ViewController> modalViewController() const { return modal_; }
    ViewController* presentingViewController() const { return presenting_; }
    ModalPresentationStyle modalPresentationStyle() const { return modalStyle_; }
    void setModalPresentationStyle(ModalPresentationStyle style) { modalStyle_ = style; }

    // What the Escape key does on this screen: a tap on the first button that closes it (Cancel, Done or Close) in the
    // navigation bar of the navigation screen it lies in (the left one first), else in its tool bar, of those that
    // show; true when that happened. A navigation controller goes back when its top screen has no such button.
    virtual bool pressEscape();
    // The modal screen shown last over the window (or popover) whose view tree has `root` at its top, if any.
    static ViewController* topModalViewControllerIn(const View* root);

    // The size the controller wants in a popover (zero: the popover's own size).
    Size contentSizeForViewInPopover() const { return popoverSize_; }
    void setContentSizeForViewInPopover(Size size) { popoverSize_ = size; }

    // Containment: the navigation controller whose stack holds this controller (or one of its ancestors).
    NavigationController* navigationController() const;
    ViewController* parentViewController() const { return parent_ ? parent_ : presenting_; }
    void setParentViewController(ViewController* parent) { parent_ = parent; }

    // Called when the navigation item changed (the navigation controller redraws its bar).
    virtual void navigationItemDidChange(ViewController* /*child*/) {}
    virtual NavigationController* asNavigationController() { return nullptr; }

protected:
    // The `loadView` of a table screen: a root view of `size` that a table of `style` fills, the table answering to
    // `dataSource` and `delegate`. Returns the table.
    std::shared_ptr<TableView> loadTableRootView(TableViewDataSource* dataSource, TableViewDelegate* delegate,
                                                 TableView::Style style = TableView::Style::Plain,
                                                 Size size = {320, 460});

private:
    friend class NavigationItem;
    std::shared_ptr<View> view_;
    std::string title_;
    NavigationItem navigationItem_;
    std::vector<std::shared_ptr<BarButtonItem>> toolbarItems_;
    std::shared_ptr<ViewController> modal_;
    std::shared_ptr<View> modalContainer_;
    ViewController* presenting_ = nullptr;
    ViewController* parent_ = nullptr;
    ModalPresentationStyle modalStyle_ = ModalPresentationStyle::FullScreen;
    Size popoverSize_;
};

}  // namespace quiven

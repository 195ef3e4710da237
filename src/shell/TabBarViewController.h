#pragma once
// The tab strip: a horizontal row of tab views with an add button at its end, scrolled so that the chosen tab is
// visible. Also the tab-count button image, and the screen that reorders the tabs.

#include <cstddef>
#include <memory>
#include <string>

#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace quiven {

class Button;
class Image;
class ScrollView;
class TabViewController;

class TabBarViewController : public ViewController {
public:
    static constexpr std::int64_t kStripTag = 134;

    TabBarViewController();
    ~TabBarViewController() override;

    void loadView() override;
    void viewDidLoad() override;

    void reset();
    void addTab(TabViewController& tab, bool animated);
    void tabSelected(TabViewController& tab);
    void adjustFrame();
    void adjustFrame2();
    void setColors();
    void displayIfNeeded(bool animated);
    void didPressDisplayTabButton();
    void didPressCloseButton();
    void didPressAddButton();
    // A press on the strip at a point of its content (not on a close button, which takes its own): the tab whose
    // body lies there is chosen.
    void pressAt(Point point);

    std::shared_ptr<ScrollView> scrollView() const { return scrollView_; }
    std::shared_ptr<View> containerView() const { return containerView_; }
    std::shared_ptr<Button> addTabButton() const { return addTabButton_; }
    double totalWidth() const { return totalWidth_; }
    // How far the strip is scrolled sideways.
    double contentOffset() const;

private:
    std::shared_ptr<ScrollView> scrollView_;
    std::shared_ptr<View> containerView_;
    std::shared_ptr<Button> addTabButton_;
    double totalWidth_ = 0;
};

// The tool-bar button that shows how many tabs are open.
class TabButton {
public:
    // "t<count>.png" for 9 or fewer tabs, else "tstar.png".
    static std::string numberImageName(std::size_t count);
    static std::shared_ptr<Image> numberImage(std::size_t count);
};

// What the reorder screen needs of the tab model.
class TabArrangement {
public:
    virtual ~TabArrangement() = default;
    virtual std::size_t tabCount() const = 0;
    virtual std::string tabTitle(std::size_t index) const = 0;
    virtual std::string tabURL(std::size_t index) const = 0;
    virtual std::shared_ptr<Image> tabPreview(std::size_t) const { return nullptr; }
    virtual void updatePreviews() {}
    // Moves the tab in the list only.
    virtual void moveTab(std::size_t from, std::size_t to) = 0;
    virtual std::size_t currentIndex() const = 0;
    virtual void setCurrentIndex(std::size_t index) = 0;
    // Resets the strip and rebuilds it (and the stack of web views) from the list.
    virtual void redrawTabs() = 0;
};

class ArrangeTabViewController : public ViewController, public TableViewDataSource, public TableViewDelegate {
public:
    explicit ArrangeTabViewController(TabArrangement& tabs);

    // Where the current tab ends up when the tab at `from` moves to `to`.
    static std::size_t currentIndexAfterMove(std::size_t from, std::size_t to, std::size_t current);

    void loadView() override;
    void viewDidLoad() override;
    std::shared_ptr<TableView> tableView() const { return table_; }
    void didPressCloseButton() { dismissModalViewControllerAnimated(true); }

    std::size_t numberOfRowsInSection(TableView&, std::size_t) override { return tabs_.tabCount(); }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, IndexPath indexPath) override;
    bool canEditRowAtIndexPath(TableView&, IndexPath) override { return true; }
    bool canMoveRowAtIndexPath(TableView&, IndexPath) override { return true; }
    void moveRowAtIndexPath(TableView&, IndexPath from, IndexPath to) override;
    double heightForRowAtIndexPath(TableView&, IndexPath) override;
    EditingStyle editingStyleForRowAtIndexPath(TableView&, IndexPath) override { return EditingStyle::None; }

private:
    TabArrangement& tabs_;
    std::shared_ptr<TableView> table_;
};

}  // namespace quiven

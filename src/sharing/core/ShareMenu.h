#pragma once
// Choosing a service: the action sheet with the favourite services of a share type plus "More...", and the share
// menu listing every usable action and service of the sharer list, where the user can also switch services off;
// and a plain screen a sharing screen can live in.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ActionSheet.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "sharing/core/ShareItem.h"

namespace quiven {

class BarButtonItem;
class Switch;

class ShareMenu : public ViewController, public TableViewDataSource, public TableViewDelegate {
public:
    struct Row {
        std::string className;
        std::string name;
    };

    explicit ShareMenu(TableView::Style style = TableView::Style::Grouped);
    ~ShareMenu() override;

    const ShareItem& item() const { return item_; }
    // Takes the item and lists its services again.
    void setItem(ShareItem item);
    // The registered classes of that key of the sharer list that can share the item, sorted by name.
    std::vector<Row> section(const std::string& key) const;
    void rebuildTableDataAnimated(bool animated);
    const Row& rowDataAtIndexPath(IndexPath indexPath) const;
    const std::vector<std::vector<Row>>& tableData() const { return tableData_; }
    // Class name to "1" for every service switched off.
    const Dictionary& exclusions() const { return exclusions_; }

    void edit();
    void save();
    void cancel();
    // The menu turns with the device every way.
    bool shouldAutorotateToInterfaceOrientation(int) const { return true; }

    std::shared_ptr<TableView> tableView();
    void loadView() override;
    void viewDidDisappear(bool animated) override;

    std::size_t numberOfSectionsInTableView(TableView&) override { return tableData_.size(); }
    std::size_t numberOfRowsInSection(TableView&, std::size_t section) override;
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, IndexPath indexPath) override;
    std::string titleForHeaderInSection(TableView&, std::size_t section) override;
    bool canMoveRowAtIndexPath(TableView&, IndexPath) override { return false; }
    TableViewDataSource::EditingStyle editingStyleForRowAtIndexPath(TableView&, IndexPath) override {
        return TableViewDataSource::EditingStyle::None;
    }
    void didSelectRowAtIndexPath(TableView&, IndexPath indexPath) override;

private:
    TableView::Style style_;
    ShareItem item_;
    std::vector<std::vector<Row>> tableData_;
    Dictionary exclusions_;
    std::shared_ptr<TableView> tableView_;
    // The switches of the rows while editing, by class name.
    std::map<std::string, std::shared_ptr<Switch>> switches_;
};

// The class a build may restyle the menu in; the action sheet makes this one.
class CustomShareMenu : public ShareMenu {
public:
    using ShareMenu::ShareMenu;
};

// A plain screen for a sharing screen to live in: it turns with the device every way.
class ShareViewControllerWrapper : public ViewController {
public:
    bool shouldAutorotateToInterfaceOrientation(int) const { return true; }
};

class ShareActionSheet : public std::enable_shared_from_this<ShareActionSheet>, public ActionSheetDelegate {
public:
    // "Share" with a button per favourite service that exists and can share, then "More..." and "Cancel".
    static std::shared_ptr<ShareActionSheet> actionSheetForType(ShareType type);
    static std::shared_ptr<ShareActionSheet> actionSheetForItem(const ShareItem& item);

    ActionSheet& sheet() { return *sheet_; }
    const std::vector<std::string>& sharers() const { return sharers_; }
    const ShareItem& item() const { return item_; }

    // Showing keeps the sheet (and this) alive until it is dismissed.
    void showInView(View* view);
    void showFromRect(Rect rect, View* view, bool animated);
    void showFromBarButtonItem(BarButtonItem& item, bool animated);
    // A service button shares with that service, "More..." opens the share menu, "Cancel" does nothing more.
    void dismissWithClickedButtonIndex(long index, bool animated);

    void willDismissWithButtonIndex(ActionSheet&, long buttonIndex) override;
    void didDismissWithButtonIndex(ActionSheet&, long buttonIndex) override;

private:
    ShareActionSheet() = default;
    void perform(long index);

    std::shared_ptr<ActionSheet> sheet_;
    std::vector<std::string> sharers_;
    ShareItem item_;
    std::shared_ptr<ShareActionSheet> self_;
};

}  // namespace quiven

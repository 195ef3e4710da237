/*
 * Shows the tab controller's tabs as a table whose rows are read from TabController::tabs() each
 * time a cell is built, so the list keeps no copy of its own and reloads after every change it
 * makes. loadView builds the table with this object as data source and delegate, and the
 * destructor unhooks both. A row tap switches to that tab and closes the list, a row's close
 * button deletes that tab and rebuilds the rows, and "New Tab" closes the list before asking for a
 * new tab.
 */
#include "shell/TabTableViewController.h"

#include "platform/foundation/LocalizedString.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"
#include "shell/TabController.h"

namespace quiven {

TabTableViewController::TabTableViewController(TabController& tabs) : tabs_(tabs) {}

// The table is held through a shared pointer and can outlive this controller, so its data source
// and delegate are cleared to stop it calling back into a destroyed object.
TabTableViewController::~TabTableViewController() {
    if (tableView_) {
        tableView_->setDataSource(nullptr);
        tableView_->setDelegate(nullptr);
    }
}

void TabTableViewController::loadView() {
    // The 320 by 460 frame is only a start: FlexibleSize lets the table follow the screen it is
    // shown in, and the row height of 80 matches heightForRowAtIndexPath.
    tableView_ = std::make_shared<TableView>(Rect{0, 0, 320, 460});
    tableView_->setAutoresizingMask(View::FlexibleSize);
    tableView_->setRowHeight(80);
    tableView_->setDataSource(this);
    tableView_->setDelegate(this);
    setView(tableView_);
}

void TabTableViewController::viewDidLoad() {
    setTitle(LocalizedString("Tabs"));
    navigationItem().setLeftBarButtonItem(std::make_shared<BarButtonItem>(
        LocalizedString("Close"), BarButtonItem::Style::Bordered, [this](BarButtonItem&) { didPressCloseButton(); }));
    navigationItem().setRightBarButtonItem(std::make_shared<BarButtonItem>(
        LocalizedString("New Tab"), BarButtonItem::Style::Bordered, [this](BarButtonItem&) { didPressNewTabButton(); }));
}

// The current tab's thumbnail is redrawn first; the reload below shows the list at once, and the
// callback reloads again only when a new image was drawn, so the current row does not keep an old
// picture.
void TabTableViewController::viewWillAppear(bool) {
    if (Tab* current = tabs_.currentTab()) {
        current->updatePreviewImage([this](bool drawn) {
            if (drawn && tableView_) tableView_->reloadData();
        });
    }
    tableView_->reloadData();
}

// The list lies in a navigation controller: that is the screen presented.
void TabTableViewController::close() {
    // The list may also be shown without a navigation controller, and then it dismisses itself.
    ViewController* shown = navigationController();
    (shown ? *shown : *this).dismissModalViewControllerAnimated(true);
}

void TabTableViewController::didPressCloseButton() { close(); }

void TabTableViewController::didPressNewTabButton() {
    // tabs_ is read after close(), so a strong reference keeps this object alive until the method
    // returns.
    auto keep = weak_from_this().lock();  // closing releases the list
    // The list goes first, so that the new tab's address field takes the keyboard in the window.
    close();
    tabs_.newTabAsChosen();
}

// Each close button captured its row number when its cell was built, so after a deletion the rows
// must be rebuilt or the later buttons would point one tab too far.
void TabTableViewController::closeButtonPressed(long row) {
    tabs_.deleteTab(row);
    tableView_->reloadData();
}

std::size_t TabTableViewController::numberOfRowsInSection(TableView&, std::size_t) { return tabs_.count(); }

std::shared_ptr<TableViewCell> TabTableViewController::cellForRowAtIndexPath(TableView&, IndexPath indexPath) {
    auto cell = std::make_shared<TableViewCell>(TableViewCell::Style::Default, "tabCell");
    // A row past the current count gets a blank cell instead of reading outside tabs().
    if (indexPath.row >= tabs_.count()) return cell;
    const Tab& tab = *tabs_.tabs()[indexPath.row];
    cell->text = tab.title().empty() ? "(Untitled)" : tab.title();
    // The preview is a file path; an empty one leaves the cell without an image.
    if (!tab.previewImage().empty()) cell->image = Image::imageWithContentsOfFile(tab.previewImage());
    auto close = std::make_shared<Button>(Button::Type::Custom, Rect{0, 0, 40, 60});
    // A null result from imageNamed falls back to the named system icon.
    if (auto image = Image::imageNamed("cancel.png"))
        close->setImage(image);
    else
        close->setImage(Image::iconNamed("window-close-symbolic"));
    close->setTag(static_cast<long>(indexPath.row));
    // The row is captured by value, which is why closeButtonPressed reloads the table after each
    // delete.
    long row = static_cast<long>(indexPath.row);
    close->addTarget(this, [this, row](Control&) { closeButtonPressed(row); }, Control::TouchUpInside);
    cell->accessoryView = close;
    return cell;
}

void TabTableViewController::didSelectRowAtIndexPath(TableView& table, IndexPath indexPath) {
    table.deselectRowAtIndexPath(indexPath, true);
    tabs_.switchTab(static_cast<long>(indexPath.row));
    close();
}

}  // namespace quiven

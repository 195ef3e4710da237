#include "BookmarkOptionsView.h"

#include <any>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"
#include "store/ui/BookmarkViewController.h"

namespace quiven {

BookmarkOptionsView::BookmarkOptionsView(int folderID, const std::string& address, BookmarkViewController* callback)
    : folderID_(folderID), url_(address), callback_(callback) {}

void BookmarkOptionsView::loadView() {
    tableView_ = loadTableRootView(this, this);
}

void BookmarkOptionsView::viewDidLoad() {
    rows_ = {"Open in current tab", "Open in new tab"};
    setTitle("Choose Action");
}

void BookmarkOptionsView::viewWillAppear(bool) {
    if (auto* nav = navigationController()) nav->setToolbarHidden(true);
}

std::shared_ptr<TableViewCell> BookmarkOptionsView::cellForRowAtIndexPath(TableView&, IndexPath indexPath) {
    auto cell = std::make_shared<TableViewCell>(TableViewCell::Style::Default, "Cell");
    cell->text = rows_.at(indexPath.row);
    return cell;
}

void BookmarkOptionsView::didSelectRowAtIndexPath(TableView&, IndexPath indexPath) {
    if (indexPath.row > 1) return;
    Dictionary info;
    info.set("URL", url_);
    if (indexPath.row == 1) info.set("NewTab", 1);
    NotificationCenter::defaultCenter().postNotificationName("LoadURL", std::any(static_cast<ViewController*>(this)),
                                                            std::move(info));
    if (callback_) callback_->popAndClose();
}

}  // namespace quiven

#include "BookmarkViewController.h"

#include <any>

#include "common/Device.h"
#include "platform/foundation/LocalizedString.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"
#include "store/ui/AddFolderViewController.h"
#include "store/ui/AddURLViewController.h"
#include "store/ui/BookmarkFolderOptionsView.h"
#include "store/ui/BookmarkOptionsView.h"
#include "store/ui/BookmarksHost.h"
#include "store/ui/HistoryFolderViewController.h"
#include "store/ui/ScreenSupport.h"

namespace quiven {

namespace {
void postResetBookmarkBar(std::any object = {}) {
    NotificationCenter::defaultCenter().postNotificationName("resetBookmarkBar", std::move(object));
}
}  // namespace

BookmarkViewController::BookmarkViewController() : parent_(0), navTitle_(LocalizedString("Bookmarks")) {}

BookmarkViewController::BookmarkViewController(int parent, const std::string& title)
    : parent_(parent), navTitle_(title) {}

void BookmarkViewController::loadView() {
    tableView_ = loadTableRootView(this, this);
}

void BookmarkViewController::viewDidLoad() {
    navigationItem().setRightBarButtonItem(
        BarButtonItem::editButton(*tableView_, [this](bool on) { setEditing(on, true); }));
    if (parent_ == 0) {
        homeButton_ = std::make_shared<BarButtonItem>(storeui::picture("home_white.png", "go-home-symbolic"),
                                                      BarButtonItem::Style::Plain,
                                                      [this](BarButtonItem&) { didPressHomeButton(); });
        navigationItem().setLeftBarButtonItem(homeButton_);
    }
    setTitle(navTitle_);
    newBookmarkButton_ = storeui::toolbarButton("New Bookmark", [this] { didPressNewBookmarkButton(); });
    newFolderButton_ = storeui::toolbarButton("New Folder", [this] { didPressNewFolderButton(); });
    closeButton_ = storeui::closeButton([this] { didPressCloseButton(); });
    savedPagesButton_ = std::make_shared<BarButtonItem>(storeui::picture("download_grey.png", "folder-download-symbolic"),
                                                        BarButtonItem::Style::Plain,
                                                        [this](BarButtonItem&) { didPressSavedPagesButton(); });
    // Tablets have the top bar's downloads button; on phones this is the way to the downloads screen.
    if (Device::isIpad())
        setToolbarItems(storeui::spacedItems({newBookmarkButton_, newFolderButton_, closeButton_}));
    else
        setToolbarItems(storeui::spacedItems({newBookmarkButton_, newFolderButton_, savedPagesButton_, closeButton_}));
    bookmarksReordered_ = false;
    tableView_->setAllowsSelectionDuringEditing(true);
    whenReplaced_.emplace([this] {
        bookmarkArray_ = Bookmark::getInitialDataToDisplay(parent_);
        tableView_->reloadData();
    });
}

void BookmarkViewController::viewWillAppear(bool) {
    if (auto* nav = navigationController()) nav->setToolbarHidden(false);
    bookmarkArray_ = Bookmark::getInitialDataToDisplay(parent_);
    tableView_->reloadData();
}

std::size_t BookmarkViewController::numberOfRowsInSection(TableView&, std::size_t section) {
    if (parent_ == 0 && section == 0) return 2;
    return bookmarkArray_.size();
}

std::string BookmarkViewController::titleForHeaderInSection(TableView&, std::size_t section) {
    return parent_ == 0 && section == 1 ? "Bookmarks" : "";
}

std::shared_ptr<TableViewCell> BookmarkViewController::cellForRowAtIndexPath(TableView& table, IndexPath indexPath) {
    auto cell = std::make_shared<TableViewCell>(TableViewCell::Style::Default, "Cell");
    cell->font = Font::systemFontOfSize(17);
    if (!isItemRow(indexPath)) {
        bool history = isHistoryFolder(indexPath.row);
        cell->text = history ? "History" : "Saved Webpages";
        cell->image = history ? storeui::picture("historyfolder.png", "document-open-recent-symbolic")
                              : storeui::picture("folder.png", "folder-symbolic");
        // The fixed rows lead somewhere only outside edit mode.
        cell->accessoryType = table.isEditing() ? TableViewCell::Accessory::None
                                                : TableViewCell::Accessory::DisclosureIndicator;
        return cell;
    }
    const Bookmark& item = bookmarkArray_.at(indexPath.row);
    cell->text = item.name();
    cell->image = item.type() == Bookmark::kLink ? storeui::picture("bookmark.png", "user-bookmarks-symbolic")
                                                 : storeui::picture("folder.png", "folder-symbolic");
    cell->accessoryType = TableViewCell::Accessory::DetailDisclosureButton;
    return cell;
}

void BookmarkViewController::pushController(std::shared_ptr<ViewController> controller, bool animated) {
    if (auto* nav = navigationController()) nav->pushViewController(std::move(controller), animated);
}

void BookmarkViewController::didSelectRowAtIndexPath(TableView& table, IndexPath indexPath) {
    selectedIndexPath_ = indexPath;
    const bool item = isItemRow(indexPath) && indexPath.row < bookmarkArray_.size();
    if (table.isEditing()) {
        if (item) {
            const Bookmark& b = bookmarkArray_[indexPath.row];
            const int row = static_cast<int>(indexPath.row);
            std::shared_ptr<AddBookmarkItem> editor;
            if (b.type() == Bookmark::kLink)
                editor = std::make_shared<AddURLViewController>(b.name(), b.bookmarkID(), b.url().value_or(""),
                                                                b.parent(), row);
            else if (b.type() == Bookmark::kFolder)
                editor = std::make_shared<AddFolderViewController>(b.name(), b.parent(), b.bookmarkID(), row);
            if (editor) {
                editor->setEditMode(true);
                pushController(editor);
            }
        }
    } else if (item) {
        const Bookmark& b = bookmarkArray_[indexPath.row];
        if (b.type() == Bookmark::kLink) {
            Dictionary info;
            info.set("URL", b.url().value_or(""));
            NotificationCenter::defaultCenter().postNotificationName(
                "LoadURL", std::any(static_cast<ViewController*>(this)), std::move(info));
            closeView();
        } else {
            pushController(std::make_shared<BookmarkViewController>(b.bookmarkID(), b.name()));
        }
    } else if (!isItemRow(indexPath)) {
        if (isHistoryFolder(indexPath.row)) {
            pushController(std::make_shared<HistoryFolderViewController>());
        } else if (auto pages = BookmarksHost::shared().makeSavedPageViewController()) {
            pushController(pages);
        } else {
            Log("Bookmarks: there is no saved-page list yet");
        }
    }
    table.deselectRowAtIndexPath(indexPath, true);
}

void BookmarkViewController::accessoryButtonTappedForRowWithIndexPath(TableView&, IndexPath indexPath) {
    if (!isItemRow(indexPath) || indexPath.row >= bookmarkArray_.size()) return;
    const Bookmark& b = bookmarkArray_[indexPath.row];
    if (b.type() != Bookmark::kFolder)
        pushController(std::make_shared<BookmarkOptionsView>(b.bookmarkID(), b.url().value_or(""), this));
    else
        pushController(std::make_shared<BookmarkFolderOptionsView>(b.bookmarkID(), this));
}

void BookmarkViewController::commitEditingStyle(TableView& table, EditingStyle style, IndexPath indexPath) {
    if (style != EditingStyle::Delete || !isItemRow(indexPath) || indexPath.row >= bookmarkArray_.size()) return;
    // The bar rebuilds once the rows are gone, not while the worker is still deleting them.
    bookmarkArray_[indexPath.row].deleteBookmark([] { postResetBookmarkBar(); });
    bookmarkArray_.erase(bookmarkArray_.begin() + static_cast<std::ptrdiff_t>(indexPath.row));
    table.deleteRowsAtIndexPaths({indexPath});
}

void BookmarkViewController::moveRowAtIndexPath(TableView&, IndexPath from, IndexPath to) {
    if (from.row >= bookmarkArray_.size() || to.row >= bookmarkArray_.size()) return;
    bookmarksReordered_ = true;
    Bookmark moved = bookmarkArray_[from.row];
    bookmarkArray_.erase(bookmarkArray_.begin() + static_cast<std::ptrdiff_t>(from.row));
    bookmarkArray_.insert(bookmarkArray_.begin() + static_cast<std::ptrdiff_t>(to.row), std::move(moved));
    // Each move is written at once: a list closed while still in edit mode loses no order.
    saveBookmarkOrder();
}

IndexPath BookmarkViewController::targetIndexPathForMoveFromRowAtIndexPath(TableView&, IndexPath from,
                                                                           IndexPath proposed) {
    if (!isItemRow(proposed)) return from;
    return proposed;
}

void BookmarkViewController::setEditing(bool editing, bool animated) {
    tableView_->setEditing(editing, animated);
    if (!editing && bookmarksReordered_) bookmarksReordered_ = false;  // every move was written when it was made
    if (auto left = navigationItem().leftBarButtonItem()) left->setEnabled(!editing);
    if (parent_ == 0) tableView_->reloadRowsAtIndexPaths({{0, 0}, {0, 1}});
}

void BookmarkViewController::saveBookmarkOrder() {
    std::vector<int> ids;
    for (std::size_t i = 0; i < bookmarkArray_.size(); ++i) {
        bookmarkArray_[i].setPosition(static_cast<int>(i));
        ids.push_back(bookmarkArray_[i].bookmarkID());
    }
    if (!Bookmark::savePositions(ids)) Log("Bookmarks: the new order could not be saved");
    postResetBookmarkBar(std::any(static_cast<ViewController*>(this)));
}

void BookmarkViewController::didPressHomeButton() {
    Dictionary info;
    info.set("URL", UserDefaults::standardUserDefaults().stringForKey("homePage").value_or(""));
    NotificationCenter::defaultCenter().postNotificationName("LoadURL", std::any(static_cast<ViewController*>(this)),
                                                            std::move(info));
    closeView();
}

void BookmarkViewController::didPressNewFolderButton() { pushController(std::make_shared<AddFolderViewController>(parent_)); }

void BookmarkViewController::didPressNewBookmarkButton() { pushController(std::make_shared<AddURLViewController>(parent_)); }

void BookmarkViewController::didPressSavedPagesButton() {
    if (auto downloads = BookmarksHost::shared().makeDownloadViewController())
        pushController(downloads);
    else
        Log("Bookmarks: there is no downloads screen");
}

void BookmarkViewController::closeView() {
    if (Device::isIpad())
        removePopOver();
    else
        storeui::dismissModal(*this);
}

void BookmarkViewController::removePopOver() {
    NotificationCenter::defaultCenter().postNotificationName("RemovePopOver", std::any(static_cast<ViewController*>(this)));
}

void BookmarkViewController::popAndClose() {
    if (auto* nav = navigationController()) nav->popViewControllerAnimated(false);
    closeView();
}

}  // namespace quiven

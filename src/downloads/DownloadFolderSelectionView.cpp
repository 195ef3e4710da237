/*
 * Folder picker pushed by a download form. viewDidLoad fills folders_ with the documents folder
 * and every folder below it. Each row shows one folder, indented by depth and checked when it
 * equals parentDirectory_. A tap stores the choice, hands it to the form through updateParentID on
 * the non-owned callback_, and pops back.
 */
#include "DownloadFolderSelectionView.h"

#include <algorithm>
#include <filesystem>
#include <functional>

#include "downloads/AddDownloadItem.h"
#include "platform/foundation/Paths.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"

namespace quiven {

namespace fs = std::filesystem;

DownloadFolderSelectionView::DownloadFolderSelectionView(const std::string& parent, AddDownloadItem* callback)
    : parentDirectory_(parent), callback_(callback) {}

std::vector<std::string> DownloadFolderSelectionView::getFolderDataDisplay() {
    const std::string root = Paths::documents().string();
    std::vector<std::string> out{root};
    std::function<void(const std::string&, int)> walk = [&](const std::string& folder, int depth) {
        // Recursion stops below 64 levels, and symlinked folders are skipped, so link cycles
        // cannot loop the walk.
        if (depth > 64) return;
        std::vector<std::string> names;
        std::error_code ec;
        // With the error_code overload, an unreadable folder yields no entries instead of
        // throwing.
        for (const auto& e : fs::directory_iterator(folder, ec))
            if (e.is_directory(ec) && !e.is_symlink(ec)) names.push_back(e.path().filename());
        // Each folder's children are sorted, and each is recursed into right after it is added, so
        // every subtree sits directly under its parent, e.g. a, a/x, b.
        std::sort(names.begin(), names.end());
        for (const auto& n : names) {
            out.push_back(folder + "/" + n);
            walk(folder + "/" + n, depth + 1);
        }
    };
    walk(root, 0);
    return out;
}

void DownloadFolderSelectionView::loadView() {
    tableView_ = loadTableRootView(this, this);
}

void DownloadFolderSelectionView::viewDidLoad() {
    folders_ = getFolderDataDisplay();
    tableView_->reloadData();
}

std::shared_ptr<TableViewCell> DownloadFolderSelectionView::cellForRowAtIndexPath(TableView&, IndexPath indexPath) {
    auto cell = std::make_shared<TableViewCell>(TableViewCell::Style::Default, "Cell");
    const std::string& path = folders_[indexPath.row];
    cell->image = Image::imageNamed("folder.png");
    if (!cell->image) cell->image = Image::iconNamed("folder-symbolic");
    cell->text = fs::path(path).filename();
    if (path == parentDirectory_) cell->accessoryType = TableViewCell::Accessory::Checkmark;
    cell->indentationLevel = indentationLevelForRowAtIndexPath(*tableView_, indexPath);
    return cell;
}

int DownloadFolderSelectionView::indentationLevelForRowAtIndexPath(TableView&, IndexPath indexPath) {
    const std::string root = Paths::documents().string();
    const std::string& path = folders_[indexPath.row];
    if (path.size() <= root.size()) return 0;
    // Two levels per slash after the root: with root "/docs", "/docs/a/b" has two slashes, so
    // level 4, while the root itself gets 0.
    return 2 * static_cast<int>(std::count(path.begin() + static_cast<std::ptrdiff_t>(root.size()), path.end(), '/'));
}

void DownloadFolderSelectionView::didSelectRowAtIndexPath(TableView& table, IndexPath indexPath) {
    parentDirectory_ = folders_[indexPath.row];
    table.reloadData();
    if (callback_) callback_->updateParentID(parentDirectory_);
    if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
}

}  // namespace quiven

#include "ShareMenu.h"

#include <algorithm>
#include <cctype>

#include "platform/foundation/MainQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/View.h"
#include "sharing/core/Share.h"
#include "sharing/core/Sharer.h"
#include "sharing/core/SharerRegistry.h"

namespace quiven {

namespace {

bool lessIgnoringCase(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
}

}  // namespace

ShareMenu::ShareMenu(TableView::Style style) : style_(style) {
    setTitle(ShareLocalizedString("Share"));
    navigationItem().setLeftBarButtonItem(
        std::make_shared<BarButtonItem>(BarButtonItem::SystemItem::Cancel, [this](BarButtonItem&) { cancel(); }));
    navigationItem().setRightBarButtonItem(std::make_shared<BarButtonItem>(
        ShareLocalizedString("Edit"), BarButtonItem::Style::Bordered, [this](BarButtonItem&) { edit(); }));
}

ShareMenu::~ShareMenu() {
    if (tableView_) {
        tableView_->setDataSource(nullptr);
        tableView_->setDelegate(nullptr);
    }
}

void ShareMenu::setItem(ShareItem item) {
    item_ = std::move(item);
    rebuildTableDataAnimated(false);
}

std::vector<ShareMenu::Row> ShareMenu::section(const std::string& key) const {
    std::vector<Row> rows;
    const Value& names = Share::sharersDictionary()[key];
    if (!names.isArray()) return rows;
    for (const Value& name : names.asArray()) {
        if (!name.isString()) continue;
        auto sharer = SharerRegistry::create(name.asString());
        if (sharer && sharer->canShare() && sharer->canShareType(item_.shareType()))
            rows.push_back({name.asString(), sharer->sharerTitle()});
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return lessIgnoringCase(a.name, b.name); });
    return rows;
}

void ShareMenu::rebuildTableDataAnimated(bool animated) {
    tableView()->setAllowsSelectionDuringEditing(true);
    tableData_ = {section("actions"), section("services")};
    exclusions_ = UserDefaults::standardUserDefaults().dictionaryForKey(Share::kExcludedKey).value_or(Dictionary{});
    // While editing every row shows, with its switch.
    if (!tableView_->isEditing())
        for (auto& rows : tableData_)
            std::erase_if(rows, [&](const Row& row) { return exclusions_.contains(row.className); });
    (void)animated;  // the table shows changes at once
    tableView_->reloadData();
}

const ShareMenu::Row& ShareMenu::rowDataAtIndexPath(IndexPath ip) const { return tableData_.at(ip.section).at(ip.row); }

void ShareMenu::edit() {
    tableView()->setEditing(true, true);
    rebuildTableDataAnimated(true);
    navigationItem().setRightBarButtonItem(
        std::make_shared<BarButtonItem>(BarButtonItem::SystemItem::Done, [this](BarButtonItem&) { save(); }));
}

void ShareMenu::save() {
    UserDefaults::standardUserDefaults().setObject(Share::kExcludedKey, exclusions_);
    tableView()->setEditing(false, true);
    rebuildTableDataAnimated(true);
    navigationItem().setRightBarButtonItem(std::make_shared<BarButtonItem>(
        ShareLocalizedString("Edit"), BarButtonItem::Style::Bordered, [this](BarButtonItem&) { edit(); }));
}

void ShareMenu::cancel() { Share::currentHelper().hideCurrentViewControllerAnimated(true); }

std::shared_ptr<TableView> ShareMenu::tableView() {
    view();
    return tableView_;
}

void ShareMenu::loadView() {
    tableView_ = loadTableRootView(this, this, style_, {320, 480});
}

void ShareMenu::viewDidDisappear(bool) { Share::currentHelper().viewWasDismissed(); }

std::size_t ShareMenu::numberOfRowsInSection(TableView&, std::size_t section) {
    return section < tableData_.size() ? tableData_[section].size() : 0;
}

std::shared_ptr<TableViewCell> ShareMenu::cellForRowAtIndexPath(TableView& table, IndexPath ip) {
    const Row& row = rowDataAtIndexPath(ip);
    auto cell = std::make_shared<TableViewCell>(TableViewCell::Style::Default, "Cell");
    cell->text = row.name;
    cell->accessoryType = TableViewCell::Accessory::DisclosureIndicator;
    if (table.isEditing()) {
        auto toggle = std::make_shared<Switch>(Rect{0, 0, 51, 31});
        toggle->setUserInteractionEnabled(false);
        toggle->setOn(!exclusions_.contains(row.className));
        switches_[row.className] = toggle;
        cell->accessoryView = toggle;
    }
    return cell;
}

std::string ShareMenu::titleForHeaderInSection(TableView&, std::size_t section) {
    if (section >= tableData_.size() || tableData_[section].empty()) return {};
    return ShareLocalizedString(section == 0 ? "Actions" : "Services");
}

void ShareMenu::didSelectRowAtIndexPath(TableView& table, IndexPath ip) {
    const Row row = rowDataAtIndexPath(ip);
    if (!table.isEditing()) {
        auto keep = shared_from_this();
        if (auto sharer = SharerRegistry::create(row.className)) Sharer::startShare(sharer, item_, true);
        Share::currentHelper().hideCurrentViewControllerAnimated(true);
        return;
    }
    auto toggle = switches_[row.className];
    const bool on = !(toggle ? toggle->isOn() : !exclusions_.contains(row.className));
    if (toggle) toggle->setOn(on, true);
    if (on)
        exclusions_.remove(row.className);
    else
        exclusions_.set(row.className, "1");
    table.deselectRowAtIndexPath(ip, true);
}

// ---- The action sheet

std::shared_ptr<ShareActionSheet> ShareActionSheet::actionSheetForType(ShareType type) {
    std::shared_ptr<ShareActionSheet> s(new ShareActionSheet());
    s->item_.setShareType(type);
    s->sheet_ = std::make_shared<ActionSheet>(ShareLocalizedString("Share"), s.get(), std::string(), std::string());
    for (const std::string& name : Share::favoriteSharersForType(type)) {
        auto sharer = SharerRegistry::create(name);
        if (!sharer || !sharer->canShare()) continue;
        s->sheet_->addButtonWithTitle(sharer->sharerTitle());
        s->sharers_.push_back(name);
    }
    s->sheet_->addButtonWithTitle(ShareLocalizedString("More..."));
    s->sheet_->setCancelButtonIndex(s->sheet_->addButtonWithTitle(ShareLocalizedString("Cancel")));
    return s;
}

std::shared_ptr<ShareActionSheet> ShareActionSheet::actionSheetForItem(const ShareItem& item) {
    auto s = actionSheetForType(item.shareType());
    s->item_ = item;
    return s;
}

void ShareActionSheet::showInView(View* view) {
    self_ = shared_from_this();
    sheet_->showInView(view);
}

void ShareActionSheet::showFromRect(Rect rect, View* view, bool animated) {
    self_ = shared_from_this();
    sheet_->showFromRect(rect, view, animated);
}

void ShareActionSheet::showFromBarButtonItem(BarButtonItem& item, bool animated) {
    self_ = shared_from_this();
    sheet_->showFromBarButtonItem(item, animated);
}

void ShareActionSheet::dismissWithClickedButtonIndex(long index, bool animated) {
    auto keep = shared_from_this();
    if (sheet_->isVisible()) {
        sheet_->dismissWithClickedButtonIndex(index, animated);  // acts through willDismiss
    } else {
        perform(index);
    }
}

void ShareActionSheet::willDismissWithButtonIndex(ActionSheet&, long buttonIndex) { perform(buttonIndex); }

void ShareActionSheet::didDismissWithButtonIndex(ActionSheet&, long) {
    MainQueue::keepAliveUntilPostedWorkRuns(std::move(self_));
}

void ShareActionSheet::perform(long index) {
    if (index >= 0 && static_cast<std::size_t>(index) < sharers_.size()) {
        if (auto sharer = SharerRegistry::create(sharers_[static_cast<std::size_t>(index)]))
            Sharer::startShare(sharer, item_, true);
    } else if (static_cast<std::size_t>(index) == sharers_.size()) {
        auto menu = std::make_shared<CustomShareMenu>(TableView::Style::Grouped);
        menu->setItem(item_);
        Share::currentHelper().showViewController(menu);
    }
}

}  // namespace quiven

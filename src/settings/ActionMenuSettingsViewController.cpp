#include "ActionMenuSettingsViewController.h"

#include <algorithm>

#include "common/Device.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"
#include "settings/BrowserActions.h"

namespace quiven {

namespace {

std::function<bool()>& textMessageCheck() {
    static std::function<bool()> check;
    return check;
}

// Printing: the desktop always has it.
constexpr int kPrint = 27;
constexpr int kSendSMS = 37;

}  // namespace

std::vector<int> ActionMenuSettingsViewController::getActionMenuItems() {
    if (auto stored = userDefaults().arrayForKey(kShownKey)) {
        std::vector<int> items;
        for (const Value& v : *stored)
            if (v.isNumber()) items.push_back(static_cast<int>(v.toInteger()));
        return items;
    }
    std::vector<int> items{33, 29, 30};
    if (Device::isIpad())
        items.insert(items.end(), {24, 22, 23});
    else
        items.push_back(32);
    items.insert(items.end(), {31, 28, kPrint});
    return items;
}

std::vector<int> ActionMenuSettingsViewController::getActionMenuHiddenItems() {
    std::vector<int> hidden{39, 7,  8,  9,  12, 13, 15, 42, 43, 16, 17, 18, 19, 20, 21, 22, 23,
                            24, 25, 27, 28, 29, 30, 31, 32, 33, 37, 40, 34, 35, 41, 36, 44};
    for (int shown : getActionMenuItems())
        if (auto it = std::find(hidden.begin(), hidden.end(), shown); it != hidden.end()) hidden.erase(it);
    if (!canSendText()) std::erase(hidden, kSendSMS);
    std::stable_sort(hidden.begin(), hidden.end(), [](int a, int b) {
        return BrowserActions::titleForType(a) < BrowserActions::titleForType(b);
    });
    return hidden;
}

bool ActionMenuSettingsViewController::canSendText() {
    if (auto& check = textMessageCheck()) return check();
    return Application::canOpenURLScheme("sms");
}

void ActionMenuSettingsViewController::setTextMessageCheck(std::function<bool()> check) {
    textMessageCheck() = std::move(check);
}

void ActionMenuSettingsViewController::loadView() {
    theTableView_ = loadTableRootView(this, this);
}

void ActionMenuSettingsViewController::loadItems() {
    shownItems_ = getActionMenuItems();
    hiddenItems_ = getActionMenuHiddenItems();
}

void ActionMenuSettingsViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    loadItems();
    setTitle("Action Menu");
    theTableView_->setEditing(true, false);
    navigationItem().setRightBarButtonItem(std::make_shared<BarButtonItem>(
        "Save", BarButtonItem::Style::Bordered, [this](BarButtonItem&) { savePressed(); }));
}

void ActionMenuSettingsViewController::savePressed() {
    auto keep = shared_from_this();
    Array shown;
    for (int code : shownItems_) shown.emplace_back(static_cast<std::int64_t>(code));
    userDefaults().setObject(kShownKey, Value(std::move(shown)));
    userDefaults().synchronize();
    if (NavigationController* nav = navigationController()) nav->popViewControllerAnimated(true);
}

bool ActionMenuSettingsViewController::isDummyCell(IndexPath ip) const {
    return ip.section == 0 && ip.row == shownItems_.size();
}

std::size_t ActionMenuSettingsViewController::numberOfRowsInSection(TableView&, std::size_t section) {
    return section == 0 ? shownItems_.size() + 1 : hiddenItems_.size();
}

std::string ActionMenuSettingsViewController::titleForHeaderInSection(TableView&, std::size_t section) {
    return section == 0 ? "Shown Options" : "Hidden Options";
}

std::shared_ptr<TableViewCell> ActionMenuSettingsViewController::cellForRowAtIndexPath(TableView&, IndexPath ip) {
    auto cell = std::make_shared<TableViewCell>(TableViewCell::Style::Default, "Cell");
    cell->selectionStyle = TableViewCell::SelectionStyle::None;
    if (isDummyCell(ip)) return cell;
    const std::vector<int>& items = ip.section == 0 ? shownItems_ : hiddenItems_;
    if (ip.row < items.size()) cell->text = BrowserActions::titleForType(items[ip.row]);
    return cell;
}

IndexPath ActionMenuSettingsViewController::targetForMove(IndexPath from, IndexPath proposed) const {
    const std::size_t count = shownItems_.size();
    if (from.section == 0 && proposed.section == 0 && proposed.row == count) return from;
    if (from.section == 1 && proposed.section == 0 && proposed.row == count + 1) return from;
    return proposed;
}

void ActionMenuSettingsViewController::moveItem(IndexPath from, IndexPath to) {
    auto at = [](std::vector<int>& items, std::size_t row) { return items.begin() + static_cast<std::ptrdiff_t>(row); };
    std::vector<int>& source = from.section == 0 ? shownItems_ : hiddenItems_;
    std::vector<int>& target = to.section == 0 ? shownItems_ : hiddenItems_;
    if (from.row >= source.size()) return;
    const int code = source[from.row];
    if (&source == &target) {
        if (from.section == 0 && to.row == shownItems_.size()) {
            source.erase(at(source, from.row));
            source.push_back(code);
            return;
        }
        source.erase(at(source, from.row));
        source.insert(at(source, std::min(to.row, source.size())), code);
        return;
    }
    target.insert(at(target, std::min(to.row, target.size())), code);
    source.erase(at(source, from.row));
}

}  // namespace quiven

#include "AdBlockSettings.h"

#include "common/QuivenStrings.h"
#include "platform/foundation/LocalizedString.h"
#include "platform/foundation/Log.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextField.h"
#include "store/FilteredCache.h"

namespace quiven {

// ---- Switch ---------------------------------------------------------------------------------------------------------

void AdBlockSettings::viewDidLoad() {
    SettingsViewController::viewDidLoad();
    setTitle("Ad Block");
}

std::vector<SettingsSection> AdBlockSettings::makeContent() {
    // Nothing fetched under the rules in force so far may come back from a cache.
    FilteredCache::resetCache();
    // The switch is in force for the next request: the rules read it again.
    SettingsRow enable = SettingsRow::makeSwitch("Enable Ad Block", "enableAdBlock", [] { FilteredCache::resetCache(); });
    return {SettingsSection("", {std::move(enable),
                                 SettingsRow::description("When this setting is turned on,  the browser will block URLs "
                                                          "based on the defined filter criteria.")}),
            SettingsSection("", {SettingsRow::menu("Edit Ad Block Filters",
                                                   [] { return std::make_shared<AdBlockFilterSettings>(); })})};
}

// ---- Filter list ----------------------------------------------------------------------------------------------------

AdBlockFilterSettings::AdBlockFilterSettings() = default;

AdBlockFilterSettings::~AdBlockFilterSettings() {
    if (question_) question_->setDelegate(nullptr);
}

void AdBlockFilterSettings::viewDidLoad() {
    SettingsViewController::viewDidLoad();
    setTitle("Ad Block Filters");
    if (tableView())
        navigationItem().setRightBarButtonItem(
            BarButtonItem::editButton(*tableView(), [this](bool editing) { setEditing(editing); }));
    setToolbarItems({std::make_shared<BarButtonItem>("New Filter", BarButtonItem::Style::Bordered,
                                                     [this](BarButtonItem&) { didPressNewFilterButton(); }),
                     std::make_shared<BarButtonItem>(BarButtonItem::SystemItem::FlexibleSpace, nullptr),
                     std::make_shared<BarButtonItem>("Revert to Default Filters", BarButtonItem::Style::Bordered,
                                                     [this](BarButtonItem&) { didPressRevertFiltersButton(); })});
    if (tableView()) tableView()->setAllowsSelectionDuringEditing(true);
}

void AdBlockFilterSettings::viewWillAppear(bool animated) {
    SettingsViewController::viewWillAppear(animated);
    if (NavigationController* nav = navigationController()) nav->setToolbarHidden(false);
    reloadFilters();
    FilteredCache::resetCache();
}

void AdBlockFilterSettings::viewWillDisappear(bool animated) {
    if (NavigationController* nav = navigationController()) nav->setToolbarHidden(true);
    // Every change made here and in the editor is in force from the next request on.
    AdFilter::updateAppDelegate();
    SettingsViewController::viewWillDisappear(animated);
}

void AdBlockFilterSettings::reloadFilters() {
    filters_ = AdFilter::getFilters();
    reloadContent();
}

std::vector<SettingsSection> AdBlockFilterSettings::makeContent() {
    SettingsSection list("");
    for (const AdFilter& filter : filters_) {
        SettingsRow row = SettingsRow::actionRow(filter.filter, {});
        row.checkmark = filter.enabled;
        list.rows.push_back(std::move(row));
    }
    return {std::move(list)};
}

void AdBlockFilterSettings::selectRow(IndexPath ip) {
    if (ip.section != 0 || ip.row >= filters_.size()) return;
    auto keep = shared_from_this();
    AdFilter& filter = filters_[ip.row];
    if (editing_) {
        pushPage(std::make_shared<AdBlockEditFilterSettingView>(filter));
        return;
    }
    filter.enabled = !filter.enabled;
    if (!filter.updateFilter()) Logf("Ad block: the filter \"%s\" could not be changed", filter.filter.c_str());
    mutableRowAt(ip).checkmark = filter.enabled;
    redrawRow(ip);
}

void AdBlockFilterSettings::setEditing(bool editing) {
    editing_ = editing;
    if (tableView()) tableView()->setEditing(editing, true);
}

void AdBlockFilterSettings::commitEditingStyle(TableView&, EditingStyle style, IndexPath ip) {
    if (style == EditingStyle::Delete && ip.section == 0) deleteRow(ip.row);
}

void AdBlockFilterSettings::deleteRow(std::size_t row) {
    if (row >= filters_.size()) return;
    if (!filters_[row].deleteFilter()) {
        showOKAlert(LocalizedString("Error: the filter could not be deleted"));
        reloadFilters();
        return;
    }
    filters_.erase(filters_.begin() + static_cast<std::ptrdiff_t>(row));
    reloadContent();
}

void AdBlockFilterSettings::didPressNewFilterButton() { pushPage(std::make_shared<AdBlockEditFilterSettingView>()); }

void AdBlockFilterSettings::didPressRevertFiltersButton() {
    if (question_) question_->setDelegate(nullptr);
    question_ = std::make_shared<AlertView>(
        "", LocalizedString("Replace every filter, your own included, with the preloaded filters?"), this, "Cancel",
        std::vector<std::string>{kSTR_OK});
    question_->show();
}

void AdBlockFilterSettings::didDismissWithButtonIndex(AlertView& alert, long buttonIndex) {
    if (&alert != question_.get()) return;
    question_.reset();
    if (buttonIndex == 1) revertFilters();
}

void AdBlockFilterSettings::revertFilters() {
    bool ok = AdFilter::resetFilters();
    reloadFilters();
    showOKAlert(ok ? LocalizedString("Filters reset to the preloaded values.")
                   : LocalizedString("Error: the filters could not be reset"));
}

// ---- Editor ---------------------------------------------------------------------------------------------------------

AdBlockEditFilterSettingView::AdBlockEditFilterSettingView(std::optional<AdFilter> adFilter)
    : adFilter_(std::move(adFilter)) {}

void AdBlockEditFilterSettingView::viewDidLoad() {
    SettingsViewController::viewDidLoad();
    setTitle("New Filter");
    navigationItem().setRightBarButtonItem(std::make_shared<BarButtonItem>(
        "Save", BarButtonItem::Style::Bordered, [this](BarButtonItem&) { didPressSaveButton(); }));
}

void AdBlockEditFilterSettingView::viewDidAppear(bool animated) {
    SettingsViewController::viewDidAppear(animated);
    if (auto field = std::dynamic_pointer_cast<TextField>(controlAt(kFilterRow))) field->becomeFirstResponder();
}

std::vector<SettingsSection> AdBlockEditFilterSettingView::makeContent() {
    SettingsRow field = SettingsRow::textField("", "Filter");
    field.text = adFilter_ ? adFilter_->filter : "";
    field.urlKeyboard = true;
    return {SettingsSection("", {std::move(field)})};
}

void AdBlockEditFilterSettingView::didPressSaveButton() {
    auto keep = shared_from_this();
    std::string text = textOf(kFilterRow);
    if (text.empty()) {
        showOKAlert(LocalizedString("Error: filter is blank"));
        return;
    }
    bool ok;
    if (adFilter_) {
        adFilter_->filter = text;
        ok = adFilter_->updateFilter();
    } else {
        AdFilter filter(text);
        ok = filter.addFilter();
        if (ok) adFilter_ = filter;
    }
    if (!ok) {
        showOKAlert(LocalizedString("Error: the filter could not be saved"));
        return;
    }
    if (auto field = std::dynamic_pointer_cast<TextField>(controlAt(kFilterRow)); field && field->isEditing())
        field->resignFirstResponder();
    popPage();
}

}  // namespace quiven

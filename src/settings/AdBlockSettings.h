#pragma once
// "Ad Block": blocking on or off and the way to the filter list. "Ad Block Filters": every filter, a tap turns one
// on or off, Edit deletes or opens one, "New Filter", and "Revert to Default Filters" (after a question: it discards
// the user's filters). The editor refuses an empty filter. Changes are in force from the next page load once the
// list is left.

#include <memory>
#include <optional>

#include "platform/ui/AlertView.h"
#include "settings/SettingsViewController.h"
#include "store/AdFilter.h"

namespace quiven {

class AdBlockSettings : public SettingsViewController {
public:
    void viewDidLoad() override;

protected:
    std::vector<SettingsSection> makeContent() override;
};

class AdBlockFilterSettings : public SettingsViewController, public AlertViewDelegate {
public:
    AdBlockFilterSettings();
    ~AdBlockFilterSettings() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    const std::vector<AdFilter>& filters() const { return filters_; }
    // Reads the filters again (ordered by pattern) and redraws.
    void reloadFilters();
    // Outside editing a tap turns the filter on or off; while editing it opens the filter in the editor.
    void selectRow(IndexPath indexPath) override;
    bool isEditing() const { return editing_; }
    void setEditing(bool editing);
    // The delete button of a row (while editing): the filter goes from the store and the list.
    void deleteRow(std::size_t row);
    void didPressNewFilterButton();
    // Asks first; OK replaces every filter by the built-in list.
    void didPressRevertFiltersButton();
    void revertFilters();

    // TableViewDataSource
    void commitEditingStyle(TableView&, EditingStyle style, IndexPath indexPath) override;
    // AlertViewDelegate
    void didDismissWithButtonIndex(AlertView& alert, long buttonIndex) override;

protected:
    std::vector<SettingsSection> makeContent() override;

private:
    std::vector<AdFilter> filters_;
    bool editing_ = false;
    std::shared_ptr<AlertView> question_;
};

class AdBlockEditFilterSettingView : public SettingsViewController {
public:
    static constexpr IndexPath kFilterRow{0, 0};
    // Edits that filter; without one, makes a new one.
    explicit AdBlockEditFilterSettingView(std::optional<AdFilter> adFilter = std::nullopt);
    void viewDidLoad() override;
    // The field takes the keyboard.
    void viewDidAppear(bool animated) override;
    // Stores the typed filter and goes back; an empty one is refused with "Error: filter is blank".
    void didPressSaveButton();
    const std::optional<AdFilter>& adFilter() const { return adFilter_; }

protected:
    std::vector<SettingsSection> makeContent() override;

private:
    std::optional<AdFilter> adFilter_;
};

}  // namespace quiven

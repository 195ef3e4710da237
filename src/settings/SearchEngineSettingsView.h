#pragma once
// "Search Engines": the user's own engines (the built-in ones are only chosen in the search list), each opening the
// form; Edit deletes; New, Find (the product site's engine page in a new tab) and Close. "Search Engine": the form
// that adds or edits one engine, also opened by itself, prefilled, when a page offers an engine.

#include <optional>
#include <string>
#include <vector>

#include "settings/SearchEngine.h"
#include "settings/SettingsViewController.h"

namespace quiven {

class SearchEngineSettingsView : public SettingsViewController {
public:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    const std::vector<SearchEngine>& engines() const { return engines_; }
    void reloadEngines();
    // Opens the engine in the form, while editing too.
    void selectRow(IndexPath indexPath) override;
    bool isEditing() const { return editing_; }
    void setEditing(bool editing);
    // The delete button of a row (while editing): the engine goes at once, from the store and the list.
    void deleteRow(std::size_t row);
    void didPressNewSearchEngineButton();
    // The product site's page of engines in a new tab; the settings close.
    void didPressFindSearchEngineButton();
    void didPressCloseButton() override;

    // TableViewDataSource
    void commitEditingStyle(TableView&, EditingStyle style, IndexPath indexPath) override;

protected:
    std::vector<SettingsSection> makeContent() override;

private:
    std::vector<SearchEngine> engines_;
    bool editing_ = false;
};

class SearchEngineEditSettingsView : public SettingsViewController {
public:
    static constexpr IndexPath kNameRow{0, 0};
    static constexpr IndexPath kURLRow{1, 0};

    // An empty form.
    SearchEngineEditSettingsView();
    // The form for an engine the user has.
    explicit SearchEngineEditSettingsView(SearchEngine engine);
    // The form filled with an engine a page offers; it has Cancel and closes itself after saving.
    SearchEngineEditSettingsView(std::string name, std::string url);

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    // Checks the URL (not blank, a web address), then the name, then stores the engine and leaves the form.
    void didPressSaveButton();
    const std::optional<SearchEngine>& searchEngine() const { return searchEngine_; }
    bool isOffered() const { return prepopURL_.has_value(); }

protected:
    std::vector<SettingsSection> makeContent() override;

private:
    std::optional<SearchEngine> searchEngine_;
    std::optional<std::string> prepopName_, prepopURL_;
};

}  // namespace quiven

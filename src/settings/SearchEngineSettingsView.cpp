/*
 * The search engine list page and its edit form. The list shows only the user's engines, and its
 * row index equals the index in engines_; selection and deletion rely on that. The form has three
 * modes: blank for a new engine, loaded with an existing engine, or prefilled with a name and
 * address. Save validates the fields, then updates or inserts and leaves the page. The list
 * reloads from the database each time it appears, so saved edits and deletions show on return.
 */
#include "SearchEngineSettingsView.h"

#include "common/QuivenStrings.h"
#include "platform/foundation/LocalizedString.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextField.h"
#include "settings/ProductSite.h"
#include "settings/SearchEngineController.h"

namespace quiven {

// ---- List -----------------------------------------------------------------------------------------------------------

void SearchEngineSettingsView::viewDidLoad() {
    SettingsViewController::viewDidLoad();
    setTitle("Search Engines");
    // The Edit button switches the table and editing_ together through setEditing.
    if (tableView())
        navigationItem().setRightBarButtonItem(
            BarButtonItem::editButton(*tableView(), [this](bool editing) { setEditing(editing); }));
    setToolbarItems({std::make_shared<BarButtonItem>("New", BarButtonItem::Style::Bordered,
                                                     [this](BarButtonItem&) { didPressNewSearchEngineButton(); }),
                     std::make_shared<BarButtonItem>(BarButtonItem::SystemItem::FlexibleSpace, nullptr),
                     std::make_shared<BarButtonItem>("Find", BarButtonItem::Style::Bordered,
                                                     [this](BarButtonItem&) { didPressFindSearchEngineButton(); }),
                     std::make_shared<BarButtonItem>(BarButtonItem::SystemItem::FlexibleSpace, nullptr),
                     std::make_shared<BarButtonItem>("Close", BarButtonItem::Style::Bordered,
                                                     [this](BarButtonItem&) { didPressCloseButton(); })});
    // Allowing selection during editing means a row tapped in edit mode still opens its form.
    if (tableView()) tableView()->setAllowsSelectionDuringEditing(true);
}

void SearchEngineSettingsView::viewWillAppear(bool animated) {
    SettingsViewController::viewWillAppear(animated);
    if (NavigationController* nav = navigationController()) nav->setToolbarHidden(false);
    // Edits made in the form show on return.
    reloadEngines();
}

void SearchEngineSettingsView::viewWillDisappear(bool animated) {
    // The toolbar is hidden before the base method runs, so the pages that follow do not inherit
    // it.
    if (NavigationController* nav = navigationController()) nav->setToolbarHidden(true);
    SettingsViewController::viewWillDisappear(animated);
}

void SearchEngineSettingsView::reloadEngines() {
    // Passing false limits the list to user rows, so built-in engines can be neither edited nor
    // deleted here.
    engines_ = SearchEngineController::getSearchEngines(false);
    reloadContent();
}

std::vector<SettingsSection> SearchEngineSettingsView::makeContent() {
    SettingsSection list("");
    // One row per engine, in engines_ order. The row's action is empty; selectRow handles taps.
    for (const SearchEngine& engine : engines_) list.rows.push_back(SettingsRow::actionRow(engine.name(), {}));
    return {std::move(list)};
}

void SearchEngineSettingsView::selectRow(IndexPath ip) {
    // Index paths outside the single section or past the list are ignored.
    if (ip.section != 0 || ip.row >= engines_.size()) return;
    // The form receives a copy of the engine and saves through its own copy.
    pushPage(std::make_shared<SearchEngineEditSettingsView>(engines_[ip.row]));
}

void SearchEngineSettingsView::setEditing(bool editing) {
    editing_ = editing;
    if (tableView()) tableView()->setEditing(editing, true);
}

void SearchEngineSettingsView::commitEditingStyle(TableView&, EditingStyle style, IndexPath ip) {
    if (style == EditingStyle::Delete && ip.section == 0) deleteRow(ip.row);
}

void SearchEngineSettingsView::deleteRow(std::size_t row) {
    // The list is reloaded even when the delete fails, so it always reflects the table.
    if (row >= engines_.size()) return;
    if (!engines_[row].deleteSearchEngine())
        showOKAlert(LocalizedString("Error: the search engine could not be deleted"));
    reloadEngines();
}

void SearchEngineSettingsView::didPressNewSearchEngineButton() {
    pushPage(std::make_shared<SearchEngineEditSettingsView>());
}

void SearchEngineSettingsView::didPressFindSearchEngineButton() {
    if (!ProductSite::addressIsSet(ProductSite::kHostKey)) return;
    // Same sequence as the root's loadURLAndClose: it keeps itself alive, posts "LoadURL" for a
    // new tab, then dismisses.
    auto keep = shared_from_this();
    Dictionary info;
    info.set("URL", ProductSite::searchEngineFinder());
    info.set("NewTab", 1);
    NotificationCenter::defaultCenter().postNotificationName("LoadURL", std::any(static_cast<ViewController*>(this)),
                                                             std::move(info));
    dismissPage();
}

void SearchEngineSettingsView::didPressCloseButton() { dismissPage(); }

// ---- Form -----------------------------------------------------------------------------------------------------------

SearchEngineEditSettingsView::SearchEngineEditSettingsView() = default;

SearchEngineEditSettingsView::SearchEngineEditSettingsView(SearchEngine engine) : searchEngine_(std::move(engine)) {}

SearchEngineEditSettingsView::SearchEngineEditSettingsView(std::string name, std::string url)
    : prepopName_(std::move(name)), prepopURL_(std::move(url)) {}

void SearchEngineEditSettingsView::viewDidLoad() {
    SettingsViewController::viewDidLoad();
    setTitle("Search Engine");
    // Cancel appears only for a prefilled new engine, which this page dismisses. Other forms use
    // the navigation back button.
    if (!searchEngine_ && prepopURL_)
        navigationItem().setLeftBarButtonItem(std::make_shared<BarButtonItem>(
            "Cancel", BarButtonItem::Style::Bordered, [this](BarButtonItem&) { dismissPage(); }));
    navigationItem().setRightBarButtonItem(std::make_shared<BarButtonItem>(
        "Save", BarButtonItem::Style::Bordered, [this](BarButtonItem&) { didPressSaveButton(); }));
}

void SearchEngineEditSettingsView::viewDidAppear(bool animated) {
    SettingsViewController::viewDidAppear(animated);
    // Only a blank new form focuses the Name field.
    if (searchEngine_ || prepopURL_) return;
    if (auto field = std::dynamic_pointer_cast<TextField>(controlAt(kNameRow))) field->becomeFirstResponder();
}

std::vector<SettingsSection> SearchEngineEditSettingsView::makeContent() {
    // The url flag switches the field to the URL keyboard. Both fields have empty labels.
    auto field = [](std::string placeholder, std::string text, bool url) {
        SettingsRow row = SettingsRow::textField("", std::move(placeholder));
        row.text = std::move(text);
        row.urlKeyboard = url;
        return row;
    };
    std::string name, url;
    // An existing engine takes precedence over prefilled values. A new blank form leaves both
    // fields empty.
    if (searchEngine_) {
        name = searchEngine_->name();
        url = searchEngine_->url().value_or("");
    } else if (prepopURL_) {
        name = prepopName_.value_or("");
        url = *prepopURL_;
    }
    return {SettingsSection("Name", {field("Name", name, false)}),
            SettingsSection("URL", {field("http://www.example.com/search?q=@search@", url, true)})};
}

void SearchEngineEditSettingsView::didPressSaveButton() {
    // Keeps this form alive through the alerts and through the dismiss or pop at the end.
    auto keep = shared_from_this();
    const std::string name = textOf(kNameRow);
    const std::string url = textOf(kURLRow);
    // The URL is checked before the name, so if both are blank only the URL error is shown.
    if (url.empty()) return showOKAlert(LocalizedString("Error: URL is blank"));
    if (name.empty()) return showOKAlert(LocalizedString("Error: Name is blank"));
    // The query goes into this address and the browser loads it: only a web address may take it.
    if (!SearchEngine::isAcceptableTemplate(url))
        return showOKAlert(LocalizedString("Error: URL must begin with http:// or https://"));
    bool ok;
    if (searchEngine_) {
        searchEngine_->setName(name);
        searchEngine_->setUrl(url);
        ok = searchEngine_->updateSearchEngine();
    } else {
        // After a successful insert the engine, now holding its new id, is kept. A second Save
        // then updates the same row instead of inserting another.
        SearchEngine engine(name, url);
        ok = engine.addSearchEngine(true);
        if (ok) searchEngine_ = engine;
    }
    if (!ok) return showOKAlert(LocalizedString("Error: the search engine could not be saved"));
    // A prefilled form was presented on its own, so it is dismissed. Otherwise it pops back to the
    // list, which reloads when it appears.
    if (prepopName_ || prepopURL_)
        dismissPage();
    else
        popPage();
}

}  // namespace quiven

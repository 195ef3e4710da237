#include "shell/SearchEngineViewController.h"

#include "common/BaseURL.h"
#include "common/QuivenStrings.h"
#include "common/TextUtil.h"
#include "common/UnicodeURL.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Image.h"
#include "platform/ui/TableViewCell.h"
#include "settings/SearchEngineController.h"
#include "shell/SuggestionFetcher.h"
#include "shell/UIColorTheme.h"

namespace quiven {

namespace {

Color toColor(ThemeColor c) { return Color{c.red, c.green, c.blue, c.alpha}; }

}  // namespace

SearchEngineViewController::SearchEngineViewController() = default;
SearchEngineViewController::~SearchEngineViewController() = default;

void SearchEngineViewController::loadView() {
    table_ = std::make_shared<TableView>(Rect{0, 0, 320, 192}, TableView::Style::Plain);
    table_->setDataSource(this);
    table_->setDelegate(this);
    table_->setRowHeight(33);
    setView(table_);
}

void SearchEngineViewController::viewDidLoad() {
    completedRequestCounter_ = 0;
    sentRequestCounter_ = 0;
}

std::shared_ptr<TableView> SearchEngineViewController::tableView() {
    view();
    return table_;
}

void SearchEngineViewController::reloadEngines() { searchEngineArray_ = SearchEngineController::getSearchEngines(true); }

void SearchEngineViewController::reloadTable() { tableView()->reloadData(); }

void SearchEngineViewController::gainFocus() {
    reloadEngines();
    googleSuggestsArray_.reset();
    reloadTable();
}

void SearchEngineViewController::lostFocus() {
    googleSuggestsArray_.reset();
    if (isViewLoaded()) view()->removeFromSuperview();
}

std::shared_ptr<Image> SearchEngineViewController::searchEngineIcon() {
    reloadEngines();
    reloadTable();
    for (std::size_t i = 0; i < searchEngineArray_.size(); ++i)
        if (searchEngineArray_[i].selected()) return searchEngineIconForIndex(i);
    return searchEngineIconForIndex(0);
}

std::shared_ptr<Image> SearchEngineViewController::searchEngineIconForIndex(std::size_t row) const {
    if (searchEngineArray_.empty() || row >= searchEngineArray_.size()) return nullptr;
    if (row == 0) return Image::imageNamed("Magnifying_Glass.png");
    const SearchEngine& engine = searchEngineArray_[row];
    if (!engine.favicon().empty())
        if (auto image = Image::imageWithData(engine.favicon())) return image;
    return Image::imageNamed(engine.name() + ".ico");
}

std::optional<std::string> SearchEngineViewController::searchEngineURL() const {
    for (const auto& engine : searchEngineArray_)
        if (engine.selected()) return engine.url();
    if (searchEngineArray_.empty()) return std::nullopt;
    return searchEngineArray_.front().url();
}

void SearchEngineViewController::updateEngines(int id) {
    for (auto& engine : searchEngineArray_) engine.setSelected(engine.searchEngineID() == id ? 1 : 0);
    SearchEngineController::unSelectDefaultSearchEngine();
    SearchEngineController::updateDefaultSearchEngine(id, true);
}

std::optional<std::string> SearchEngineViewController::searchURLForText(const std::string& text) const {
    auto templateURL = searchEngineURL();
    if (!templateURL) return std::nullopt;
    // A template that is not a web address would run or read something with the user's query.
    if (!SearchEngine::isAcceptableTemplate(templateURL)) return std::nullopt;
    std::string encoded = BaseURL::urlEncodeValue(text);
    if (encoded.empty()) encoded = text;
    return replaceAll(*templateURL, SearchEngine::kQueryMarker, encoded);
}

void SearchEngineViewController::performSearch(const std::string& text) {
    if (searchEngineArray_.empty()) reloadEngines();
    auto templateURL = searchEngineURL();
    if (!templateURL) {
        // Kept alive for the moment: the screen that showed the list may close meanwhile.
        auto self = std::static_pointer_cast<SearchEngineViewController>(shared_from_this());
        MainQueue::after(0.1, [self, text] {
            if (self->delegate_) self->delegate_->webViewWordSearch(text);
        });
        return;
    }
    auto url = searchURLForText(text);
    if (!url) {
        Log("Search engine address refused: not http or https");
        LogDebugf("refused search address: %s", templateURL->c_str());
        return;
    }
    bool newTab = UserDefaults::standardUserDefaults().boolForKey(kSTR_SEARCH_NEWTAB);
    if (delegate_) delegate_->openSearchURL(*url, newTab);
}

std::optional<std::string> SearchEngineViewController::suggestionURL(const std::string& text) {
    std::string host =
        UserDefaults::standardUserDefaults().stringForKey(kSuggestionHostKey).value_or(kDefaultSuggestionHost);
    if (host.empty()) return std::nullopt;
    // What is typed goes out with every keystroke: never in the clear, except to this machine (tests).
    std::string name = host.starts_with("[") ? host.substr(0, host.find(']') + 1) : host.substr(0, host.find(':'));
    bool loopback = name == "127.0.0.1" || name == "localhost" || name == "[::1]";
    return UnicodeURL::asciiString((loopback ? "http://" : "https://") + host + "/complete/search?output=toolbar&q=" +
                                   BaseURL::urlEncodeValue(text));
}

void SearchEngineViewController::updateGoogleSuggestions(const std::string& text) {
    auto& defaults = UserDefaults::standardUserDefaults();
    if (!defaults.boolForKey("autoSuggest")) return;
    ++sentRequestCounter_;
    if (text.empty()) {
        googleSuggestsArray_.reset();
        completedRequestCounter_ = sentRequestCounter_;
        dataDict_.clear();
        reloadTable();
        return;
    }
    auto suggestions = suggestionURL(text);
    if (!suggestions) return;
    const std::string& url = *suggestions;
    int number = sentRequestCounter_;
    std::weak_ptr<ViewController> weak = weak_from_this();
    dataDict_[std::to_string(number)] = std::make_shared<SearchSuggestionResults>(
        [weak](SearchSuggestionResults& reader) {
            if (auto self = std::static_pointer_cast<SearchEngineViewController>(weak.lock()))
                self->doneParsingXML(reader);
        },
        number);
    SuggestionFetcher::fetch(url, kSuggestionTimeout, [weak, number](bool ok, Data body) {
        if (auto self = std::static_pointer_cast<SearchEngineViewController>(weak.lock()))
            self->replyArrived(number, ok, std::move(body));
    });
}

void SearchEngineViewController::replyArrived(int number, bool ok, Data body) {
    auto it = dataDict_.find(std::to_string(number));
    if (it == dataDict_.end()) return;  // cleared meanwhile
    auto reader = it->second;
    if (!ok) {
        dataDict_.erase(it);
        Log("connection  didFailWithError");
        return;
    }
    if (number < completedRequestCounter_) {
        dataDict_.erase(it);  // a newer reply was already taken: dropped unparsed
        return;
    }
    completedRequestCounter_ = number;
    reader->setData(std::move(body));
    reader->startParser();
}

void SearchEngineViewController::doneParsingXML(SearchSuggestionResults& reader) {
    if (reader.numberKey() >= completedRequestCounter_) replaceSuggestionArray(reader.stringArray());
    // The reader is still running its callback: release it once it has returned.
    auto it = dataDict_.find(std::to_string(reader.numberKey()));
    if (it != dataDict_.end()) {
        auto keep = it->second;
        dataDict_.erase(it);
        MainQueue::keepAliveUntilPostedWorkRuns(keep);
    }
}

void SearchEngineViewController::replaceSuggestionArray(std::vector<std::string> suggestions) {
    googleSuggestsArray_ = std::move(suggestions);
    reloadTable();
}

void SearchEngineViewController::clearSuggestionArray() { googleSuggestsArray_.reset(); }

std::size_t SearchEngineViewController::numberOfRowsInSection(TableView&, std::size_t section) {
    if (section == 0) return googleSuggestsArray_ ? googleSuggestsArray_->size() : 0;
    return searchEngineArray_.size();
}

std::string SearchEngineViewController::titleForHeaderInSection(TableView&, std::size_t section) {
    if (section == 1 && googleSuggestsArray_ && !googleSuggestsArray_->empty()) return "Search Engines";
    return {};
}

std::shared_ptr<TableViewCell> SearchEngineViewController::cellForRowAtIndexPath(TableView&, IndexPath ip) {
    if (ip.section == 0) {
        auto cell = std::make_shared<TableViewCell>(TableViewCell::Style::Default, "Cell");
        cell->text = googleSuggestsArray_->at(ip.row);
        cell->font = Font::systemFontOfSize(17);
        cell->selectionStyle = TableViewCell::SelectionStyle::Blue;
        return cell;
    }
    const SearchEngine& engine = searchEngineArray_.at(ip.row);
    auto cell = std::make_shared<TableViewCell>(TableViewCell::Style::Default, "SearchEngineSelectCell");
    cell->text = engine.name();
    cell->font = Font::systemFontOfSize(16);
    cell->selectionStyle = TableViewCell::SelectionStyle::None;
    cell->image = searchEngineIconForIndex(ip.row);
    cell->tag = engine.searchEngineID();
    if (engine.selected()) {
        selectedSearchEngine_ = static_cast<int>(ip.row);
        cell->backgroundColor = toColor(UIColorTheme::getUIColor(0.33f));
    } else {
        cell->backgroundColor = Color::clear();
    }
    return cell;
}

void SearchEngineViewController::didSelectRowAtIndexPath(TableView& table, IndexPath ip) {
    if (ip.section == 1) {
        if (ip.row >= searchEngineArray_.size()) return;
        int id = searchEngineArray_[ip.row].searchEngineID();
        updateEngines(id);
        table.reloadData();
        NotificationCenter::defaultCenter().postNotificationName("searchChanged", static_cast<ViewController*>(this),
                                                                 Dictionary{{"selectedID", id}});
        return;
    }
    if (!googleSuggestsArray_ || ip.row >= googleSuggestsArray_->size()) return;
    std::string text = googleSuggestsArray_->at(ip.row);
    auto self = shared_from_this();
    performSearch(text);
    table.deselectRowAtIndexPath(ip, true);
    if (delegate_) delegate_->suggestionChosen(text);
}

}  // namespace quiven

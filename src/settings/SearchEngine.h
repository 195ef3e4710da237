#pragma once
// One search engine of the table "searchEngines". The address is a template in which "@search@" stands for the
// encoded query; an engine without an address searches in the current page. User engines have displayOrder 0.

#include <optional>
#include <string>

#include "platform/foundation/Value.h"
#include "store/DataBase.h"

namespace quiven {

class SearchEngine : public DataBase {
public:
    static constexpr const char* kQueryMarker = "@search@";

    explicit SearchEngine(int primaryKey = 0) : searchEngineID_(primaryKey) {}
    SearchEngine(std::string name, std::optional<std::string> url) : name_(std::move(name)), url_(std::move(url)) {}

    int searchEngineID() const { return searchEngineID_; }
    void setSearchEngineID(int id) { searchEngineID_ = id; }
    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    const std::optional<std::string>& url() const { return url_; }
    void setUrl(std::optional<std::string> url) { url_ = std::move(url); }
    int selected() const { return selected_; }
    void setSelected(int selected) { selected_ = selected; }
    // Icon bytes; empty when none is stored.
    const Data& favicon() const { return favicon_; }
    void setFavicon(Data favicon) { favicon_ = std::move(favicon); }

    // True for an address the browser may load with a query in it: an http or https template. Other schemes
    // ("javascript:", "data:", "file:") would run or read something with the user's query.
    static bool isAcceptableTemplate(const std::optional<std::string>& url);

    // Inserts the engine as a user row; on success searchEngineID() is the new id and, when fetchIcon is set,
    // the icon is fetched in the background. Refuses an unacceptable template.
    bool addSearchEngine(bool fetchIcon);
    bool deleteSearchEngine() const;
    // Writes name and address, then fetches the icon again in the background.
    bool updateSearchEngine() const;

    // Where the engine's icon is fetched: the template's host without a leading "m.", "search.", "wap." or
    // "trkcnfrm1.smi.", path "/favicon.ico".
    static std::string iconURL(const std::string& templateURL);

private:
    void startIconFetch() const;
    void updateImageThread() const;

    int searchEngineID_ = 0;
    std::string name_;
    std::optional<std::string> url_;
    int selected_ = 0;
    Data favicon_;
};

}  // namespace quiven

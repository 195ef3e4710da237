#pragma once
// The browsing history: one entry per page load in the numbered table "history<N>", grouped by the day text, and
// the page icons in the table "favicon". History is both one entry and the interface of those tables.

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "DataBase.h"
#include "platform/foundation/Value.h"

namespace quiven {

class History : public DataBase {
public:
    static constexpr const char* kFaviconComplete = "faviconComplete";
    static constexpr int kSuggestionLimit = 15;

    explicit History(int primaryKey = 0) : historyID_(primaryKey) {}

    int historyID() const { return historyID_; }
    void setHistoryID(int id) { historyID_ = id; }
    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    const std::string& url() const { return url_; }
    void setUrl(std::string url) { url_ = std::move(url); }
    // The day of the visit, "MMMM d, yyyy".
    const std::string& created() const { return created_; }
    void setCreated(std::string created) { created_ = std::move(created); }
    // Icon bytes read back with the entry; nullopt when the entry has no icon row.
    const std::optional<Data>& favicon() const { return favicon_; }
    void setFavicon(std::optional<Data> favicon) { favicon_ = std::move(favicon); }

    // Records the visit (unless private mode keeps no history) and fetches the page icon in the background.
    // An empty address records nothing; an empty title becomes the address.
    void addHistory();
    // A title that arrives after the visit was recorded: the stored row (and this entry) take it. Nothing happens
    // for an entry that was not stored, an empty title, or a history cleared since.
    bool updateName(const std::string& name);
    // Deletes every visit of this entry's address on its day.
    bool remove() const;
    // Stores a fetched icon for this entry: {"data": bytes (absent when the download failed), "favIconUrl": text}.
    void updateFavIcon(const Dictionary& info);

    // Release migration: the numbered table and the favicon table replace the single table of old releases.
    static void updateTables();
    static int MaxHistoryIntValue(std::int64_t index);
    static std::string MaxHistoryString(std::int64_t index);
    static std::string maxHistoryKey() { return "MaxHistory"; }

    static std::optional<Data> getFavIconBlob(std::int64_t faviconID);
    static std::int64_t getFavIconId(const std::string& iconURL);
    static std::optional<std::string> lastURL();

    // A search index that has to be built (missing over a long history, in doubt, or in use when the browser last
    // ended) is never built on the way to the first page: it waits, and the history is searched without it, until
    // the browser calls this once its first page is there. From then on builds run on a worker, in short steps, as
    // they are needed; `idle`, when given, is told on the main thread once none is under way.
    static void startSearchIndexBuilds(std::function<void()> idle = {});
    // Stops a build or a clear's steps under way (after the step it is in: they never end in the middle of one but with
    // a crash) and starts none on this connection until started again (what a clear left is taken away after the next
    // open). For the program's end; never inside a store operation.
    static void stopSearchIndexBuilds();

    // Empties the history: the lists read the next numbered table, empty, at once, and a visit recorded from then on is
    // kept there. What the cleared one held (its visits, their indexes, the icons no later visit uses) is taken off the
    // disk on the history's worker in short steps, so that the window is never held for long, and the log is emptied
    // after. `done`, on the main thread: true once none of it is in the file nor in its log; false when nothing changed
    // (told at once) or a step could not write (the rest goes after the next open). Whether the history was emptied.
    static bool clearHistory(std::function<void(bool cleared)> done = {});
    // As clearHistory; with log set the outcome text is logged.
    static bool ClearHistoryHelper(bool log, std::function<void(bool cleared)> done = {});
    // Trims the history to the size chosen by "MaxHistory".
    static void removeLimit();
    static bool removeDate(const std::string& day);
    static bool removeId(std::int64_t id);
    // Deletes every row older than the newest visit of that address on that day.
    static void removeHistoryBefore(const std::string& url, const std::string& day);

    // Day texts, newest first.
    static std::vector<std::string> getDateArray();
    // Address suggestions: entries whose address or title contains the text (SQL LIKE: "%" and "_" are
    // wildcards, ASCII case ignored), newest first, duplicates collapsed, at most 15.
    static std::vector<History> getHistoryForToken(const std::string& text);
    static std::vector<History> getHistoryLimit(int count);
    static std::vector<History> getHistoryForDate(const std::string& day);

    static void UpdateHistoryTableID();
    static int historyTableID();
    static std::string historyTableName();

    // The day text of a moment in the local time zone and the current locale.
    static std::string dayText(std::time_t when);
    // The clock that dates new visits (tests set their own); nullptr restores the system clock.
    static void setClock(std::function<std::time_t()> clock);

private:
    void updateImageThread() const;

    int historyID_ = 0;
    // The number of the table the entry was recorded in; its id means nothing in a later table.
    int tableID_ = 0;
    std::string name_;
    std::string url_;
    std::string created_;
    std::optional<Data> favicon_;
};

}  // namespace quiven

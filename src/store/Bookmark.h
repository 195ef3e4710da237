#pragma once
// The bookmark tree (table "bookmark"): folders (type 0) and links (type 1). Ids 0 and 1 are reserved: 0 is the
// top level, and neither is ever listed, moved or bulk-deleted.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "DataBase.h"

namespace quiven {

class Bookmark : public DataBase {
public:
    static constexpr int kFolder = 0;
    static constexpr int kLink = 1;
    static constexpr int kNewPosition = 9999;

    explicit Bookmark(int primaryKey = 0) : bookmarkID_(primaryKey) {}

    int bookmarkID() const { return bookmarkID_; }
    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    // nullopt for a folder.
    const std::optional<std::string>& url() const { return url_; }
    void setUrl(std::optional<std::string> url) { url_ = std::move(url); }
    bool isDirty() const { return isDirty_; }
    void setIsDirty(bool dirty) { isDirty_ = dirty; }
    int type() const { return type_; }
    void setType(int type) { type_ = type; }
    int parent() const { return parent_; }
    void setParent(int parent) { parent_ = parent; }
    // Sort key in its folder; in the folder-picker list the indentation level.
    int position() const { return position_; }
    void setPosition(int position) { position_ = position; }

    // Inserts at position 9999 of the parent; on success bookmarkID() is the new id.
    bool addBookmark();
    // Writes name, address, parent and position; the type never changes.
    bool updateBookmark() const;
    // Deletes the row and, for a folder, everything below it, in one transaction.
    bool deleteBookmarksHelper(int id) const;
    // deleteBookmarksHelper on a worker thread; returns at once. `done` (optional) runs on the main thread after.
    void deleteBookmark(std::function<void()> done = {}) const;

    // The address; nullopt for a folder (NULL address); "" for id 0 or when there is no such row.
    static std::optional<std::string> urlFromID(int id);
    // The name; nullopt when NULL; "Bookmarks" for id 0 or when there is no such row.
    static std::optional<std::string> folderName(int id);
    // Gives the rows positions 0, 1, 2, ... in the order given, in one transaction: all or nothing.
    static bool savePositions(const std::vector<int>& ids);
    // Removes every bookmark and folder (rows 0 and 1 stay).
    static bool deleteAllBookmarks();
    static void finalizeStatements() {}
    // Every folder below `folder` except `excluded` and its subtree, depth first, position = level; any depth.
    static void getFolderDataDisplayHelper(int folder, int excluded, int level, std::vector<Bookmark>& list);
    // The folder-picker list: the top level ("Bookmarks", level 0), then every folder with its level (2 per depth),
    // leaving out `excluded` and everything inside it.
    static std::vector<Bookmark> getFolderDataDisplay(int excluded);
    // Links directly in the folder, by position then id.
    static std::vector<Bookmark> getOnlyBoomarks(int folder);
    static std::optional<Bookmark> bookmarkFromID(int id);
    // Folders and links directly in the folder, by position then id.
    static std::vector<Bookmark> getInitialDataToDisplay(int folder);

private:
    int bookmarkID_ = 0;
    std::string name_;
    std::optional<std::string> url_;
    bool isDirty_ = false;
    int type_ = kLink;
    int parent_ = 0;
    int position_ = kNewPosition;
};

}  // namespace quiven

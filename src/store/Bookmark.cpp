#include "Bookmark.h"

#include <algorithm>
#include <unordered_set>

#include "Statement.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"

namespace quiven {

namespace {

std::vector<Bookmark> listing(const char* sql, int folder) {
    std::vector<int> ids;
    DataBase::readWhole([&](const DataBase::Session& db) {
        ids.clear();
        Statement st(db.handle(), sql);
        if (!st.ok()) {
            Logf("Error while listing bookmarks. '%s'", st.errorMessage().c_str());
            return false;
        }
        st.bindInt(1, folder);
        int rc;
        while ((rc = st.step()) == SQLITE_ROW) ids.push_back(st.integer(0));
        return rc == SQLITE_DONE;
    });
    std::vector<Bookmark> list;
    for (int id : ids) {
        if (auto b = Bookmark::bookmarkFromID(id)) list.push_back(std::move(*b));
    }
    return list;
}

}  // namespace

bool Bookmark::addBookmark() {
    for (bool again = false;; again = true) {
        std::uint64_t generation;
        {
            Session db;
            if (!db) return false;
            generation = DataBase::connectionGeneration();
            Statement st(db.handle(),
                         "INSERT INTO bookmark(name, url, parent, type, position) VALUES(?, ?, ?, ?, 9999)");
            st.bindText(1, name_).bindOptionalText(2, url_).bindInt(3, parent_).bindInt(4, type_);
            if (!st.stepDone()) {
                Logf("Error while inserting bookmark. '%s'", st.errorMessage().c_str());
            } else if (auto id = db.insertedID("bookmark")) {
                bookmarkID_ = *id;
                position_ = kNewPosition;
                return true;
            }
        }
        // Damage the insertion met replaces the file: the bookmark goes into the new one rather than being lost.
        if (again || !DataBase::replacedSince(generation)) return false;
    }
}

bool Bookmark::updateBookmark() const {
    Session db;
    if (!db) return false;
    Statement st(db.handle(), "UPDATE bookmark SET name = ?, url = ?, parent = ?, position = ? WHERE id = ?");
    st.bindText(1, name_).bindOptionalText(2, url_).bindInt(3, parent_).bindInt(4, position_).bindInt(5, bookmarkID_);
    if (st.stepDone()) return true;
    Logf("Error while updating bookmark. '%s'", st.errorMessage().c_str());
    return false;
}

bool Bookmark::deleteBookmarksHelper(int id) const {
    if (id <= 1) return false;
    // The row and, when this record is a folder, its whole subtree, in one statement: all or nothing. UNION (not UNION
    // ALL) ends the walk even if a damaged tree holds a cycle.
    const char* sql = type_ == kFolder
                          ? "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION SELECT b.id FROM bookmark b JOIN sub ON "
                            "b.parent = sub.id) DELETE FROM bookmark WHERE id > 1 AND id IN (SELECT id FROM sub)"
                          : "DELETE FROM bookmark WHERE id = ?1";
    // Removed from the list it was shown in: made in the file that replaces a damaged one when this one fails.
    return DataBase::changeKept([sql, id](const Session& db) {
        Statement st(db.handle(), sql);
        if (!st.ok()) {
            Logf("Error while creating delete statement. '%s'", st.errorMessage().c_str());
            return false;
        }
        st.bindInt(1, id);
        if (!st.stepDone()) {
            Logf("Error while deleting. '%s'", st.errorMessage().c_str());
            return false;
        }
        return true;
    });
}

void Bookmark::deleteBookmark(std::function<void()> done) const {
    Bookmark record = *this;
    Worker::detach([record, done = std::move(done)] {
        if (record.bookmarkID() > 0) record.deleteBookmarksHelper(record.bookmarkID());
        if (done) MainQueue::post(done);
    });
}

std::optional<std::string> Bookmark::urlFromID(int id) {
    if (id == 0) return std::string();
    Session db;
    if (!db) return std::string();
    Statement st(db.handle(), "SELECT url FROM bookmark WHERE id = ?");
    st.bindInt(1, id);
    if (!st.stepRow()) return std::string();
    return st.text(0);
}

std::optional<std::string> Bookmark::folderName(int id) {
    const std::string top = "Bookmarks";
    if (id == 0) return top;
    Session db;
    if (!db) return top;
    Statement st(db.handle(), "SELECT name FROM bookmark WHERE id = ?");
    st.bindInt(1, id);
    if (!st.stepRow()) return top;
    return st.text(0);
}

bool Bookmark::savePositions(const std::vector<int>& ids) {
    Session db;
    if (!db) return false;
    Transaction transaction(db.handle());
    if (!transaction.ok()) {
        Logf("Error while saving the bookmark order. '%s'", db.errorMessage().c_str());
        return false;
    }
    Statement st(db.handle(), "UPDATE bookmark SET position = ? WHERE id = ? AND id > 1");
    for (std::size_t i = 0; i < ids.size(); ++i) {
        st.bindInt(1, static_cast<std::int64_t>(i)).bindInt(2, ids[i]);
        if (!st.stepDone()) {
            Logf("Error while saving the bookmark order. '%s'", st.errorMessage().c_str());
            return false;
        }
        st.reset();
    }
    if (transaction.commit()) return true;
    Logf("Error while saving the bookmark order. '%s'", db.errorMessage().c_str());
    return false;
}

bool Bookmark::deleteAllBookmarks() {
    Session db;
    if (!db) return false;
    return db.exec("DELETE FROM bookmark WHERE id > 1");
}

void Bookmark::getFolderDataDisplayHelper(int folder, int excluded, int level, std::vector<Bookmark>& list) {
    // Depth first with a stack of its own, so a tree of any depth (an older import stored thousands of levels) walks
    // in constant call depth and linear time. Each folder is entered once: a damaged tree with a cycle ends too.
    const std::size_t given = list.size();
    DataBase::readWhole([&](const Session& db) {
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(given), list.end());
        Statement st(db.handle(),
                     "SELECT id, name FROM bookmark WHERE parent = ? AND type = 0 AND id > 1 AND id != ? "
                     "ORDER BY position, id");
        if (!st.ok()) {
            Logf("Error while listing bookmark folders. '%s'", st.errorMessage().c_str());
            return false;
        }
        // Folders still to list, the next one last.
        std::vector<Bookmark> pending;
        bool whole = true;
        auto pushChildren = [&](int parent, int childLevel) {
            std::size_t first = pending.size();
            st.bindInt(1, parent).bindInt(2, excluded);
            int rc;
            while ((rc = st.step()) == SQLITE_ROW) {
                Bookmark b(st.integer(0));
                b.setName(st.text(1).value_or(""));
                b.setType(kFolder);
                b.setUrl(std::nullopt);
                b.setPosition(childLevel);
                pending.push_back(std::move(b));
            }
            whole = whole && rc == SQLITE_DONE;
            st.reset();
            std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(first), pending.end());
        };
        std::unordered_set<int> entered{folder};
        pushChildren(folder, level);
        while (!pending.empty()) {
            Bookmark b = std::move(pending.back());
            pending.pop_back();
            const int id = b.bookmarkID(), childLevel = b.position() + 2;
            list.push_back(std::move(b));
            if (entered.insert(id).second) pushChildren(id, childLevel);
        }
        return whole;
    });
}

std::vector<Bookmark> Bookmark::getFolderDataDisplay(int excluded) {
    std::vector<Bookmark> list;
    Bookmark top(0);
    top.setName("Bookmarks");
    top.setType(kFolder);
    top.setUrl(std::nullopt);
    top.setPosition(0);
    list.push_back(top);
    getFolderDataDisplayHelper(0, excluded, 2, list);
    return list;
}

std::vector<Bookmark> Bookmark::getOnlyBoomarks(int folder) {
    return listing("SELECT id FROM bookmark WHERE parent = ? AND id > 1 AND type = 1 ORDER BY position, id", folder);
}

std::vector<Bookmark> Bookmark::getInitialDataToDisplay(int folder) {
    return listing("SELECT id FROM bookmark WHERE parent = ? AND id > 1 ORDER BY position, id", folder);
}

std::optional<Bookmark> Bookmark::bookmarkFromID(int id) {
    Session db;
    if (!db) return std::nullopt;
    Statement st(db.handle(), "SELECT name, type, url, parent, position FROM bookmark WHERE id = ?");
    st.bindInt(1, id);
    if (!st.stepRow()) return std::nullopt;
    Bookmark b(id);
    b.setName(st.text(0).value_or(""));
    b.setType(st.integer(1));
    b.setUrl(st.text(2));
    b.setParent(st.integer(3));
    b.setPosition(st.integer(4));
    b.setIsDirty(false);
    return b;
}

}  // namespace quiven

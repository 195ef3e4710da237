#include "HistoryClear.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "DataBaseTables.h"
#include "HistorySearchIndex.h"
#include "Statement.h"

namespace quiven {

namespace {

// About what a step frees: secure delete writes each freed page zeroed into the log, a few milliseconds in all.
constexpr std::int64_t kStepPages = 64;

// The numbers of the history tables below `current`, lowest first.
std::vector<int> earlierTables(const DataBase::Session& db, int current) {
    std::vector<int> ids;
    Statement st(db.handle(),
                 "SELECT substr(name, 8) FROM main.sqlite_master WHERE type = 'table' AND name GLOB 'history[1-9]*'");
    while (st.stepRow()) {
        const std::string digits = st.text(0).value_or("");
        if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
        if (const int id = std::stoi(digits); id < current) ids.push_back(id);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::int64_t freePages(const DataBase::Session& db) {
    Statement st(db.handle(), "PRAGMA main.freelist_count");
    return st.stepRow() ? st.int64(0) : 0;
}

// Rows a piece of each kind takes, sized by the pages it frees (at most `most`). Guarded by the store lock.
struct Piece {
    std::int64_t rows;
    std::int64_t most;
};
Piece iconsPiece{8, 256}, keysPiece{1024, 1 << 16}, visitsPiece{512, 1 << 16};

// Runs a deletion of at most `piece.rows` rows (its ?1) and sizes the next of its kind by the pages this one freed.
// Whether it deleted any; nothing when it failed.
std::optional<bool> deletePiece(const DataBase::Session& db, const std::string& sql, Piece& piece) {
    const std::int64_t before = freePages(db);
    Statement st(db.handle(), sql);
    if (!st.ok()) return std::nullopt;
    st.bindInt(1, piece.rows);
    if (st.step() != SQLITE_DONE) return std::nullopt;
    const bool took = sqlite3_changes(db.handle()) > 0;
    const std::int64_t freed = freePages(db) - before;
    if (freed < kStepPages / 2) piece.rows = std::min(piece.rows * 2, piece.most);
    if (freed > kStepPages) piece.rows = std::max<std::int64_t>(piece.rows / 2, 1);
    return took;
}

bool runSql(const DataBase::Session& db, const std::string& sql) {
    return sqlite3_exec(db.handle(), sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The column of `table` that its index `index` holds, when the index is as this release makes the visits' (one
// column, ascending, compared byte by byte, of every row, not unique).
std::optional<std::string> plainIndexColumn(const DataBase::Session& db, const std::string& table,
                                            const std::string& index) {
    {
        Statement st(db.handle(), "SELECT 1 FROM pragma_index_list(?1) WHERE name = ?2 AND \"unique\" = 0 AND "
                                  "origin = 'c' AND partial = 0");
        st.bindText(1, table).bindText(2, index);
        if (!st.stepRow()) return std::nullopt;
    }
    Statement st(db.handle(), "SELECT cid, name, desc, coll, key FROM pragma_index_xinfo(?1) ORDER BY seqno");
    st.bindText(1, index);
    if (!st.stepRow() || st.int64(0) < 0 || st.int64(2) != 0 || st.text(3) != "BINARY" || st.int64(4) != 1)
        return std::nullopt;
    std::optional<std::string> column = st.text(1);
    if (!st.stepRow() || st.int64(0) != -1 || st.stepRow()) return std::nullopt;
    return column;
}

// An index's B-tree holds an entry (value, row id) per visit, ordered by the value: emptied through its table a piece
// at a time, in the order of the row ids, every piece would write a page of the index per row, and dropped it is
// freed whole in one step, every page zeroed (for a million visits a second and more, with the store held). Its
// schema entry is made that of a table of the same B-tree (a table without row ids whose key is those two columns),
// which is then emptied in its own order, each piece freeing its pages together. Such a key holds no NULL: the rows
// with none in the column go first, through the index.
bool indexToTable(const DataBase::Session& db, const std::string& index) {
    int defensive = 0;
    sqlite3_db_config(db.handle(), SQLITE_DBCONFIG_DEFENSIVE, -1, &defensive);
    sqlite3_db_config(db.handle(), SQLITE_DBCONFIG_DEFENSIVE, 0, nullptr);
    bool made = runSql(db, "PRAGMA writable_schema = ON");
    if (made) {
        Statement entry(db.handle(), "UPDATE main.sqlite_master SET type = 'table', tbl_name = name, sql = ?1 "
                                     "WHERE type = 'index' AND name = ?2");
        entry.bindText(1, "CREATE TABLE " + rescue::quotedName(index) + "(k, id, PRIMARY KEY(k, id)) WITHOUT ROWID");
        entry.bindText(2, index);
        made = entry.stepDone() && sqlite3_changes(db.handle()) == 1;
    }
    if (made) {
        // An edit of the schema's table leaves its version as it was: every other connection to the file (the store's
        // reading one, a check's) would go on taking the tree for an index of the cleared table, reading it as the
        // steps empty it, and a check would call the entries it then lacks damage. A new version has each read the
        // schema again.
        std::int64_t version = -1;
        {
            Statement st(db.handle(), "PRAGMA main.schema_version");
            if (st.stepRow()) version = st.int64(0);
        }
        made = version >= 0 && runSql(db, "PRAGMA main.schema_version = " + std::to_string(version + 1));
    }
    // Forgets the schema read so far, and ends writing it.
    made = runSql(db, "PRAGMA writable_schema = RESET") && made;
    sqlite3_db_config(db.handle(), SQLITE_DBCONFIG_DEFENSIVE, defensive, nullptr);
    return made;
}

bool holdsTable(const DataBase::Session& db, const std::string& name) {
    Statement st(db.handle(), "SELECT 1 FROM main.sqlite_master WHERE type = 'table' AND name = ?1");
    st.bindText(1, name);
    return st.stepRow();
}

// One piece of the earlier table `id`, in the order the steps take them: its search index, its rows without a value
// an index holds, its indexes made tables, their entries, its rows, and the table. Whether a piece went (false: none
// was left); nothing when a write failed.
std::optional<bool> tablePiece(const DataBase::Session& db, int id) {
    switch (dropSearchIndexPiece(db, id)) {
        case SearchIndexStep::More: return true;
        case SearchIndexStep::Stopped: return std::nullopt;
        case SearchIndexStep::Done: break;
    }
    const std::string table = tableNameFor(id), quoted = rescue::quotedName(table);
    std::vector<std::string> indexes;
    {
        Statement st(db.handle(), "SELECT name FROM pragma_index_list(?1)");
        st.bindText(1, table);
        while (st.stepRow()) indexes.push_back(st.text(0).value_or(""));
    }
    if (!indexes.empty()) {
        for (const std::string& index : indexes) {
            const bool ours = index == "nameIndex" + table || index == "urlIndex" + table;
            const std::optional<std::string> column = ours ? plainIndexColumn(db, table, index) : std::nullopt;
            if (!column) {
                // Not one this release makes: dropped whole, in one longer step.
                if (!runSql(db, "DROP INDEX main." + rescue::quotedName(index))) return std::nullopt;
                continue;
            }
            Piece once{kStepPages, kStepPages};
            const auto took = deletePiece(db,
                                          "DELETE FROM main." + quoted + " WHERE rowid IN (SELECT rowid FROM main." +
                                              quoted + " WHERE " + rescue::quotedName(*column) + " IS NULL LIMIT ?1)",
                                          once);
            if (!took) return std::nullopt;
            if (*took) return true;
            if (!indexToTable(db, index)) return std::nullopt;
        }
        return true;
    }
    for (const std::string& index : {"nameIndex" + table, "urlIndex" + table}) {
        if (!holdsTable(db, index)) continue;
        const std::string keys = "main." + rescue::quotedName(index);
        const auto took =
            deletePiece(db, "DELETE FROM " + keys + " WHERE (k, id) IN (SELECT k, id FROM " + keys + " ORDER BY k, id "
                            "LIMIT ?1)", keysPiece);
        if (!took) return std::nullopt;
        if (*took) return true;
        return runSql(db, "DROP TABLE " + keys) ? std::optional(true) : std::nullopt;
    }
    const auto took = deletePiece(db, "DELETE FROM main." + quoted + " WHERE rowid IN (SELECT rowid FROM main." +
                                          quoted + " ORDER BY rowid LIMIT ?1)",
                                  visitsPiece);
    if (!took) return std::nullopt;
    if (*took) return true;
    return runSql(db, "DROP TABLE main." + quoted) ? std::optional(true) : std::nullopt;
}

}  // namespace

bool clearedHistoryLeft(const DataBase::Session& db, int current) { return !earlierTables(db, current).empty(); }

ClearStep clearHistoryStep(const DataBase::Session& db, int current) {
    const std::vector<int> earlier = earlierTables(db, current);
    if (earlier.empty()) return ClearStep::Done;
    Transaction tx(db.handle());
    if (!tx.ok()) return ClearStep::Stopped;
    // The icons first, while an earlier table is left: whatever ids the rows of the file have (a rescue may have given
    // back icons from its pages), an icon a visit since the clear uses is kept, every other goes.
    const std::string now = rescue::quotedName(tableNameFor(current));
    std::optional<bool> took = deletePiece(
        db,
        "DELETE FROM main.favicon WHERE id IN (SELECT id FROM main.favicon WHERE id NOT IN (SELECT favicon_id FROM "
        "main." + now + " WHERE favicon_id IS NOT NULL) ORDER BY id LIMIT ?1)",
        iconsPiece);
    if (took && !*took) took = tablePiece(db, earlier.front());
    return took && tx.commit() ? ClearStep::More : ClearStep::Stopped;
}

}  // namespace quiven

#include "DataBasePages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cerrno>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "DataBaseRescue.h"
#include "DataBaseTables.h"
#include "DataBaseWrites.h"
#include "common/BaseURL.h"
#include "platform/foundation/Log.h"

namespace fs = std::filesystem;

namespace quiven::rescue {

// Named, not unnamed: the reading's members are of these types, and the store's files are compiled together.
namespace paged {

constexpr unsigned char kIndexInterior = 0x02, kTableInterior = 0x05, kIndexLeaf = 0x0a, kTableLeaf = 0x0d;
// Deeper than any tree of a file SQLite can write: a walk past it goes round a tree that leads back into itself.
constexpr int kDeepest = 40;
// Longer than any record of ours (a site's icon is the longest): a payload size damage made.
constexpr std::uint64_t kLongestRecord = std::uint64_t{1} << 26;

std::uint32_t big32(const unsigned char* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

std::uint32_t little32(const unsigned char* p) {
    return std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}

std::uint32_t big16(const unsigned char* p) { return std::uint32_t{p[0]} << 8 | p[1]; }

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// SQLite's variable-length integer at `p`: its length, or 0 when it runs past `end`.
int varint(const unsigned char* p, const unsigned char* end, std::uint64_t& value) {
    value = 0;
    for (int i = 0; i < 9; ++i) {
        if (p + i >= end) return 0;
        if (i == 8) {
            value = value << 8 | p[i];
            return 9;
        }
        value = value << 7 | (p[i] & 0x7f);
        if (p[i] < 0x80) return i + 1;
    }
    return 0;
}

// Whether `n` bytes at `p` read whole: a short read is an error here (the caller pads what lies past the file's end).
bool readAt(int fd, void* p, std::size_t n, off_t at) {
    auto* into = static_cast<char*>(p);
    while (n > 0) {
        const ssize_t got = ::pread(fd, into, n, at);
        if (got <= 0) return false;
        into += got;
        n -= static_cast<std::size_t>(got);
        at += got;
    }
    return true;
}

// The file's pages as SQLite read them when it was opened: a page a frame of the write-ahead log holds is read from
// the last such frame of a committed transaction (frames are taken while their salts are the log's and their checksums
// run on, as SQLite's own recovery takes them), every other from the file, as zeros past its end. Frames committed
// later are never read: the log only grows past those taken while a read of it is held, and once every frame of it is
// in the file (no read needs one) SQLite may begin it again from its start, which a frame's salts then tell.
class PageSource {
public:
    PageSource() = default;
    // Reads the file's header, and its log (when `throughLog`, as a connection that reads it sees it) as they are now.
    void open(const fs::path& file, bool throughLog) {
        fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        unsigned char header[100];
        if (fd_ < 0 || !readAt(fd_, header, sizeof header, 0) || std::memcmp(header, "SQLite format 3", 16) != 0)
            return;
        const std::uint32_t size = big16(header + 16) == 1 ? 65536 : big16(header + 16);
        if (size < 512 || size > 65536 || (size & (size - 1)) != 0 || size - header[20] < 480) return;
        if (big32(header + 56) != 1) return;  // text kept as UTF-8, as in every file of ours
        std::uint64_t inFile = 0;
        struct stat st {};
        if (::fstat(fd_, &st) == 0) inFile = static_cast<std::uint64_t>(st.st_size) / size;
        // The size the header gives is kept up to date only while its change counter says so.
        std::uint32_t pages = static_cast<std::uint32_t>(std::min<std::uint64_t>(inFile, UINT32_MAX));
        if (big32(header + 28) != 0 && big32(header + 24) == big32(header + 92)) pages = big32(header + 28);
        if (throughLog && !readLog(fs::path(file) += "-wal", size, pages)) return;
        pageSize_ = size;
        usable_ = size - header[20];
        // Never more pages than the file and its log hold: a size a damaged header claims is no allocation's.
        pages_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(pages, inFile + frames_.size()));
    }
    ~PageSource() {
        if (fd_ >= 0) ::close(fd_);
        if (log_ >= 0) ::close(log_);
    }
    PageSource(const PageSource&) = delete;
    PageSource& operator=(const PageSource&) = delete;

    bool ok() const { return pageSize_ != 0; }
    std::int64_t reads() const { return reads_; }
    std::uint32_t pages() const { return pages_; }
    // The page SQLite never uses: the one holding the first byte past a gigabyte, where it takes its locks.
    std::uint32_t lockPage() const { return pageSize_ ? 0x40000000u / pageSize_ + 1 : 0; }
    std::uint32_t usable() const { return usable_; }

    // Page `n` (1 for the first); false when it is none of the database's or does not read.
    bool read(std::uint32_t n, std::string& page) const {
        if (n == 0 || n > pages_) return false;
        ++reads_;
        page.assign(pageSize_, '\0');
        if (auto frame = frames_.find(n); frame != frames_.end()) {
            // Its header read after its data: a frame the log begun again wrote over, even as it was read, has salts
            // of its own, and the page is then the file's.
            unsigned char header[24];
            if (!readAt(log_, page.data(), pageSize_, frame->second + 24) ||
                !readAt(log_, header, sizeof header, frame->second))
                return false;
            if (big32(header) == n && std::memcmp(header + 8, salts_, sizeof salts_) == 0) return true;
        }
        const off_t at = static_cast<off_t>(n - 1) * pageSize_;
        for (std::size_t got = 0; got < pageSize_;) {
            const ssize_t r = ::pread(fd_, page.data() + got, pageSize_ - got, at + static_cast<off_t>(got));
            if (r < 0) return false;
            if (r == 0) break;  // past the file's end: zeros, as SQLite reads it
            got += static_cast<std::size_t>(r);
        }
        return true;
    }

private:
    // Takes the committed frames of the log; false when a log that SQLite would read cannot be read here (then no
    // page is read at all: its older version in the file would pass for the current one).
    bool readLog(const fs::path& path, std::uint32_t size, std::uint32_t& pages) {
        log_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (log_ < 0) return errno == ENOENT;
        unsigned char header[32];
        struct stat st {};
        if (::fstat(log_, &st) != 0) return false;
        if (st.st_size < 32) return true;  // an empty log: SQLite reads the file alone
        if (!readAt(log_, header, sizeof header, 0)) return false;
        const std::uint32_t magic = big32(header);
        // A header SQLite does not take makes a log it reads as empty.
        if ((magic & ~1u) != 0x377f0682 || big32(header + 4) != 3007000) return true;
        const bool bigEndian = magic & 1;
        std::uint32_t s0 = 0, s1 = 0;
        sum(bigEndian, header, 24, s0, s1);
        if (s0 != big32(header + 24) || s1 != big32(header + 28)) return true;
        if (big32(header + 8) != size) return false;  // a log of pages of another size: not read as SQLite reads it
        std::memcpy(salts_, header + 16, sizeof salts_);
        std::string frame(24 + size, '\0');
        std::unordered_map<std::uint32_t, off_t> pending;
        auto* f = reinterpret_cast<unsigned char*>(frame.data());
        for (off_t at = 32; at + static_cast<off_t>(frame.size()) <= st.st_size;
             at += static_cast<off_t>(frame.size())) {
            if (!readAt(log_, f, frame.size(), at)) return false;
            if (big32(f) == 0 || std::memcmp(f + 8, header + 16, 8) != 0) break;
            sum(bigEndian, f, 8, s0, s1);
            sum(bigEndian, f + 24, size, s0, s1);
            if (s0 != big32(f + 16) || s1 != big32(f + 20)) break;
            pending[big32(f)] = at;
            if (big32(f + 4) != 0) {
                for (const auto& [page, data] : pending) frames_[page] = data;
                pending.clear();
                pages = big32(f + 4);
            }
        }
        return true;
    }

    // The log's checksum run on over `n` bytes (a multiple of 8).
    static void sum(bool bigEndian, const unsigned char* p, std::size_t n, std::uint32_t& s0, std::uint32_t& s1) {
        for (std::size_t i = 0; i < n; i += 8) {
            s0 += (bigEndian ? big32(p + i) : little32(p + i)) + s1;
            s1 += (bigEndian ? big32(p + i + 4) : little32(p + i + 4)) + s0;
        }
    }

    int fd_ = -1, log_ = -1;
    std::uint32_t pageSize_ = 0, usable_ = 0, pages_ = 0;
    mutable std::int64_t reads_ = 0;
    std::unordered_map<std::uint32_t, off_t> frames_;  // page: where its frame lies in the log
    unsigned char salts_[8] = {};
};

// A value of a record: its serial type and where its bytes lie in the payload.
struct Field {
    std::uint64_t type;
    std::size_t at, length;
};

// The fields of a record, or false when its header does not read, does not account for every byte of it or names more
// than `most` (more than a table of ours has: a header damage made, which names as many as its bytes).
bool fieldsOf(std::string_view payload, std::vector<Field>& fields, std::size_t most) {
    fields.clear();
    const unsigned char* p = bytes(payload);
    const unsigned char* end = p + payload.size();
    std::uint64_t headerSize;
    int n = varint(p, end, headerSize);
    if (n == 0 || headerSize < static_cast<std::uint64_t>(n) || headerSize > payload.size()) return false;
    std::size_t at = static_cast<std::size_t>(headerSize);
    for (std::size_t i = static_cast<std::size_t>(n); i < headerSize; i += static_cast<std::size_t>(n)) {
        std::uint64_t type;
        n = varint(p + i, p + headerSize, type);
        if (n == 0 || type == 10 || type == 11 || fields.size() == most) return false;
        static constexpr std::size_t kLengths[] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0};
        const std::uint64_t length = type < 10 ? kLengths[type] : (type - 12) / 2;
        if (length > payload.size() - at) return false;
        fields.push_back({type, at, static_cast<std::size_t>(length)});
        at += static_cast<std::size_t>(length);
    }
    return at == payload.size();
}

std::int64_t integerOf(std::string_view payload, const Field& f) {
    if (f.type == 8 || f.type == 9) return static_cast<std::int64_t>(f.type - 8);
    const unsigned char* p = bytes(payload) + f.at;
    std::uint64_t v = p[0] & 0x80 ? ~std::uint64_t{0} : 0;
    for (std::size_t i = 0; i < f.length; ++i) v = v << 8 | p[i];
    return static_cast<std::int64_t>(v);
}

double realOf(std::string_view payload, const Field& f) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < 8; ++i) v = v << 8 | bytes(payload)[f.at + i];
    double d;
    std::memcpy(&d, &v, sizeof d);
    return d;
}

bool isInteger(std::uint64_t type) { return (type >= 1 && type <= 6) || type == 8 || type == 9; }
bool isText(std::uint64_t type) { return type >= 13 && type % 2 == 1; }

// Text as the store writes it: UTF-8 that comes as a C string.
bool plainText(std::string_view text) { return text.find('\0') == std::string_view::npos && isValidUTF8(text); }

// An address as the engine gives one: a scheme and what follows, with no blank or control character.
bool parsesAsAddress(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == 0 || colon == std::string_view::npos || !std::isalpha(static_cast<unsigned char>(text[0])))
        return false;
    for (std::size_t i = 1; i < colon; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u <= 0x20 || u == 0x7f;
    });
}

// The ids a leaf of a table holds, as the interior pages above it give them: those past `after` up to `upTo`, where
// known.
struct IDs {
    std::optional<std::int64_t> after, upTo;
};

// What a column of a table of ours holds as the store writes it.
struct Column {
    enum Kind { kKey, kInteger, kText, kReal, kNumeric, kAny } kind = kAny;  // kKey: the row id's own column
    std::string name;
    bool notNull = false, address = false;
};

// A table of ours in the new database, as its rows read from pages must fit it.
struct Shape {
    std::string table;
    std::vector<Column> columns;
    std::size_t fewest = 1;
    int parent = -1, type = -1;  // the columns of a folder's id and of a row's type, when rows lie in folders
    std::int64_t folderType = 0;
    sqlite3* to = nullptr;
    std::optional<std::vector<std::int64_t>> carried;  // the row ids the copy carried, rising: read when first asked
    std::unordered_set<std::int64_t> added;
    std::unordered_set<std::int64_t> pending;  // of `added`, those whose writes are not known to be made
    std::unordered_set<std::int64_t> folders;
    std::function<void()> settle;  // waits for the writes asked for: `to` is then the caller's alone
    std::map<std::size_t, sqlite3_stmt*> inserts;  // by the number of fields of a record

    // Whether the copy carried a row of each id the interior pages give a leaf.
    bool hasAll(const IDs& ids) {
        if (!ids.after || !ids.upTo || *ids.upTo <= *ids.after) return false;
        has(*ids.upTo);
        const auto from = std::upper_bound(carried->begin(), carried->end(), *ids.after);
        const auto to = std::upper_bound(from, carried->end(), *ids.upTo);
        return static_cast<std::uint64_t>(to - from) ==
               static_cast<std::uint64_t>(*ids.upTo) - static_cast<std::uint64_t>(*ids.after);
    }

    // Whether a row of the id is in the new table.
    bool has(std::int64_t id) {
        // A row whose write was refused leaves its id free (a rare second cell of the id).
        if (pending.contains(id)) settle();
        if (!carried) {
            settle();
            carried.emplace();
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(to, ("SELECT rowid FROM " + quotedName(table) + " ORDER BY rowid").c_str(), -1, &st,
                                   nullptr) == SQLITE_OK)
                while (sqlite3_step(st) == SQLITE_ROW) carried->push_back(sqlite3_column_int64(st, 0));
            sqlite3_finalize(st);
        }
        return std::binary_search(carried->begin(), carried->end(), id) || added.contains(id);
    }

    // Whether the record's values are those a row of the table holds (a folder's existence aside).
    bool fits(std::string_view payload, const std::vector<Field>& fields) const {
        if (fields.size() < fewest || fields.size() > columns.size()) return false;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const Column& c = columns[i];
            const std::uint64_t t = fields[i].type;
            if (c.kind == Column::kKey) {
                if (t != 0) return false;  // SQLite keeps the row id's column as nothing
                continue;
            }
            if (t == 0) {
                if (c.notNull || c.address) return false;
                continue;
            }
            const bool fitsKind = c.kind == Column::kAny || (isInteger(t) && c.kind != Column::kText) ||
                                  (t == 7 && (c.kind == Column::kReal || c.kind == Column::kNumeric)) ||
                                  (isText(t) && (c.kind == Column::kText || c.kind == Column::kNumeric));
            if (!fitsKind) return false;
            if (isText(t)) {
                const std::string_view text(payload.data() + fields[i].at, fields[i].length);
                if (!plainText(text) || (c.address && !parsesAsAddress(text))) return false;
            } else if (c.address) {
                return false;
            }
        }
        return true;
    }
};

// SQLite's rule for a column's affinity from its declared type.
Column::Kind kindOf(const std::string& type) {
    if (type.find("INT") != std::string::npos) return Column::kInteger;
    if (type.find("CHAR") != std::string::npos || type.find("CLOB") != std::string::npos ||
        type.find("TEXT") != std::string::npos)
        return Column::kText;
    if (type.empty() || type.find("BLOB") != std::string::npos) return Column::kAny;
    if (type.find("REAL") != std::string::npos || type.find("FLOA") != std::string::npos ||
        type.find("DOUB") != std::string::npos)
        return Column::kReal;
    return Column::kNumeric;
}

// The shape of `table` in the new database, when it is one of ours.
std::optional<Shape> shapeIn(sqlite3* to, const std::string& table) {
    const auto stored = storedRow(table);
    if (!stored) return std::nullopt;
    Shape shape;
    shape.table = table;
    sqlite3_stmt* st = nullptr;
    int keys = 0, key = -1;
    if (sqlite3_prepare_v2(to, "SELECT name, upper(type), \"notnull\", pk FROM pragma_table_info(?1)", -1, &st,
                           nullptr) == SQLITE_OK) {
        sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(st) == SQLITE_ROW) {
            Column c;
            c.name = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            const std::string type = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
            c.kind = kindOf(type);
            c.notNull = sqlite3_column_int(st, 2) != 0;
            if (sqlite3_column_int(st, 3) != 0) {
                ++keys;
                if (type == "INTEGER") key = static_cast<int>(shape.columns.size());
            }
            c.address =
                std::find(stored->addresses.begin(), stored->addresses.end(), c.name) != stored->addresses.end();
            if (c.name == stored->parent) shape.parent = static_cast<int>(shape.columns.size());
            if (c.name == "type") shape.type = static_cast<int>(shape.columns.size());
            shape.columns.push_back(std::move(c));
        }
    }
    sqlite3_finalize(st);
    if (shape.columns.empty()) return std::nullopt;
    if (keys == 1 && key >= 0) shape.columns[static_cast<std::size_t>(key)].kind = Column::kKey;
    shape.fewest = std::max<std::size_t>(1, std::min(stored->fewestColumns, shape.columns.size()));
    shape.folderType = stored->folderType;
    if (shape.type < 0) shape.parent = -1;
    shape.to = to;
    if (shape.parent >= 0) {
        st = nullptr;
        const std::string folders = "SELECT rowid FROM " + quotedName(table) + " WHERE " +
                                    quotedName(shape.columns[static_cast<std::size_t>(shape.type)].name) + " = ?1";
        if (sqlite3_prepare_v2(to, folders.c_str(), -1, &st, nullptr) == SQLITE_OK) {
            sqlite3_bind_int64(st, 1, shape.folderType);
            while (sqlite3_step(st) == SQLITE_ROW) shape.folders.insert(sqlite3_column_int64(st, 0));
        }
        sqlite3_finalize(st);
    }
    return shape;
}

// A cell of a table leaf that lies within its page's content area: the bytes it spans and its row.
struct Cell {
    std::uint32_t from, to;
    std::int64_t id;
    std::uint64_t size;   // of its whole payload
    std::uint32_t local;  // of the payload on the page, from `payloadAt`
    std::uint32_t payloadAt;
    std::uint32_t overflow = 0;  // its first overflow page
};

// A row found on a page, waiting for its folder.
struct Found {
    std::int64_t id;
    std::string payload;
    std::vector<Field> fields;
};

// The bytes of a page cells claimed, as spans apart: whether a cell meets one costs a step that grows with their
// logarithm, not with their number (cells a damaged page points to by the thousand).
class Spans {
public:
    bool meets(std::uint32_t from, std::uint32_t to) const {
        auto after = spans_.lower_bound(to);
        return after != spans_.begin() && std::prev(after)->second > from;
    }
    void claim(std::uint32_t from, std::uint32_t to) {
        auto at = spans_.upper_bound(from);
        if (at != spans_.begin() && std::prev(at)->second >= from) {
            at = std::prev(at);
            from = at->first;
            to = std::max(to, at->second);
            at = spans_.erase(at);
        }
        for (; at != spans_.end() && at->first <= to; at = spans_.erase(at)) to = std::max(to, at->second);
        spans_.emplace(from, to);
    }

private:
    std::map<std::uint32_t, std::uint32_t> spans_;  // from: to
};

// A page an interior page leads to.
struct Child {
    std::uint32_t page;
    IDs ids;
};

// The reading of one file: its structure learnt once, then its rows.
struct Reader {
    explicit Reader(const fs::path& file) : file(file) {}

    fs::path file;
    PageSource source;  // the file as it was when opened (first read, unless opened before)
    bool opened = false;
    std::vector<std::int32_t> owner;  // per page: 0 no tree reaches it, -1 several, else the tree's number + 1
    std::vector<std::uint32_t> free;  // the freelist's pages, rising; nothing read when it does not read whole
    bool freeWhole = false;
    struct Tree {
        std::string type, name, sql;
        std::uint32_t root;
    };
    std::vector<Tree> trees;                     // the schema's tables and indexes whose rows read
    std::unordered_map<std::uint32_t, IDs> ids;  // of the leaves of tables
    bool read = false;
    bool zeroed = false;  // every byte the file freed is zeros (its header says so): none reads as a row
    // Per page: read as one above a tree's leaves; used by an overflow chain; the last walk that reached it.
    std::vector<char> above, chained;
    std::vector<std::uint32_t> reached;
    std::uint32_t walks = 0;
    std::size_t mostHeld = 0;  // the most bytes of records held at once

    bool isFree(std::uint32_t page) const { return std::binary_search(free.begin(), free.end(), page); }

    // The cells of a table leaf, each within the page's content area and the page, with their row ids; a pointer
    // that leads elsewhere, a cell running off the page, is left out. Nothing when the page is no table leaf, or,
    // with `leaf` (a tree leads to it as a leaf of a table), of another kind: its type byte may be what damage took.
    std::vector<Cell> cellsOf(const std::string& page, std::uint32_t number, bool leaf = false) const {
        std::vector<Cell> cells;
        const std::uint32_t header = number == 1 ? 100 : 0, usable = source.usable();
        const unsigned char* p = bytes(page);
        const unsigned char type = p[header];
        if (type != kTableLeaf && (!leaf || type == kTableInterior || type == kIndexInterior || type == kIndexLeaf))
            return cells;
        const std::uint32_t count = big16(p + header + 3);
        const std::uint32_t content = big16(p + header + 5) == 0 ? 65536 : big16(p + header + 5);
        const std::uint32_t pointersEnd = header + 8 + 2 * count;
        if (pointersEnd > usable) return cells;
        const std::uint32_t area = std::max(content, pointersEnd);
        // The most of a payload a leaf keeps on the page (SQLite's rule), the rest on overflow pages.
        const std::uint32_t most = usable - 35, least = (usable - 12) * 32 / 255 - 23;
        for (std::uint32_t i = 0; i < count; ++i) {
            Cell c{};
            c.from = big16(p + header + 8 + 2 * i);
            if (c.from < area || c.from >= usable) continue;
            std::uint64_t size, id;
            const int a = varint(p + c.from, p + usable, size);
            const int b = a ? varint(p + c.from + a, p + usable, id) : 0;
            if (b == 0) continue;
            c.size = size;
            c.id = static_cast<std::int64_t>(id);
            c.payloadAt = c.from + static_cast<std::uint32_t>(a + b);
            if (size <= most) {
                c.local = static_cast<std::uint32_t>(size);
            } else {
                const std::uint64_t surplus = least + (size - least) % (usable - 4);
                c.local = static_cast<std::uint32_t>(surplus <= most ? surplus : least);
            }
            const std::uint64_t end = std::uint64_t{c.payloadAt} + c.local + (size > c.local ? 4 : 0);
            if (end > usable) continue;
            c.to = static_cast<std::uint32_t>(end);
            if (size > c.local) c.overflow = big32(p + c.payloadAt + c.local);
            cells.push_back(c);
        }
        return cells;
    }

    // A cell's whole payload, its overflow pages followed (each one of the file's, not free, and used by no chain
    // before: a chain that leads round, or cells a damaged page points to many times, read each page once and hold no
    // more than the file); false when they do not hold it, or it is longer than any row of ours.
    bool payloadOf(const std::string& page, const Cell& c, std::string& payload) {
        payload.clear();
        if (c.size > kLongestRecord) return false;
        payload.assign(page, c.payloadAt, c.local);
        std::uint64_t left = c.size - c.local;
        std::uint32_t next = c.overflow;
        std::string over;
        while (left > 0) {
            if (next < 2 || next > source.pages() || chained[next] || isFree(next)) return false;
            chained[next] = 1;
            if (!source.read(next, over)) return false;
            const std::uint64_t take = std::min<std::uint64_t>(left, source.usable() - 4);
            payload.append(over, 4, static_cast<std::size_t>(take));
            left -= take;
            next = big32(bytes(over));
        }
        return true;
    }

    // Whether the freelist reads whole: every trunk and leaf a page of the file, none twice, as many as the header
    // counts.
    bool readFreelist() {
        std::string first;
        if (!source.read(1, first)) return false;
        const std::uint32_t count = big32(bytes(first) + 36);
        std::uint32_t trunk = big32(bytes(first) + 32);
        std::string page;
        while (trunk != 0) {
            if (trunk > source.pages() || free.size() >= std::min(count, source.pages()) || !source.read(trunk, page))
                return false;
            free.push_back(trunk);
            const std::uint32_t leaves = big32(bytes(page) + 4);
            if (leaves > source.usable() / 4 - 2 || free.size() + leaves > count) return false;
            for (std::uint32_t i = 0; i < leaves; ++i) {
                const std::uint32_t leaf = big32(bytes(page) + 8 + 4 * i);
                if (leaf < 2 || leaf > source.pages()) return false;
                free.push_back(leaf);
            }
            trunk = big32(bytes(page));
        }
        std::sort(free.begin(), free.end());
        return free.size() == count && std::adjacent_find(free.begin(), free.end()) == free.end() &&
               (free.empty() || free.front() >= 2);
    }

    // Marks the pages of the tree rooted at `root` as its own (number `tree`): every page it reaches once, reading
    // only those above its leaves (the depth of its leaves learnt down its first child that reads, until a page
    // another tree has), so that the file is not read whole. A page two trees reach is neither's. A table's leaves
    // get the ids its interior pages give them (`ids`). A page the walk reached already is not taken again, however
    // many pointers lead to it: what a walk holds and reads grows with the pages, not with the pointers.
    void walk(std::uint32_t root, std::int32_t tree, bool table) {
        const unsigned char interior = table ? kTableInterior : kIndexInterior, leaf = table ? kTableLeaf : kIndexLeaf;
        const auto ours = [&](std::uint32_t n) { return n >= 1 && n <= source.pages(); };
        std::string page;
        int leafDepth = -1;
        std::vector<Child> children;
        for (std::uint32_t at = root, depth = 0;
             depth < kDeepest && ours(at) && owner[at] == 0 && source.read(at, page); ++depth) {
            const unsigned char* p = bytes(page) + (at == 1 ? 100 : 0);
            if (p[0] == leaf) leafDepth = static_cast<int>(depth);
            if (p[0] != interior) break;
            children.clear();
            childrenOf(page, at, table, {}, children);
            auto first = std::find_if(children.begin(), children.end(), [&](const Child& c) { return c.page != at; });
            if (first == children.end()) break;
            at = first->page;
        }
        const std::uint32_t walk = ++walks;
        if (ours(root)) reached[root] = walk;
        std::vector<Child> level{{root, {}}}, next;
        for (int depth = 0; depth < kDeepest && !level.empty(); ++depth) {
            next.clear();
            for (const Child& at : level) {
                if (!ours(at.page) || isFree(at.page)) continue;
                std::int32_t& mine = owner[at.page];
                if (mine != 0) {
                    if (mine != tree + 1) mine = -1;
                    continue;
                }
                mine = tree + 1;
                if (depth == leafDepth) {
                    if (table) ids[at.page] = at.ids;
                    continue;
                }
                if (!source.read(at.page, page)) continue;
                const unsigned char type = bytes(page)[at.page == 1 ? 100 : 0];
                if (type == interior) {
                    above[at.page] = 1;
                    children.clear();
                    childrenOf(page, at.page, table, at.ids, children);
                    for (const Child& c : children)
                        if (ours(c.page) && reached[c.page] != walk) {
                            reached[c.page] = walk;
                            next.push_back(c);
                        }
                } else if (type != leaf) {
                    mine = 0;  // none of the tree's pages: a pointer damage bent
                }
            }
            level.swap(next);
        }
    }

    // The child pages an interior page names: each cell's within the page's content area, and the rightmost one;
    // those of a table's page with the ids each holds, within `within` (the page's own).
    void childrenOf(const std::string& page, std::uint32_t number, bool table, IDs within,
                    std::vector<Child>& children) const {
        const std::uint32_t header = number == 1 ? 100 : 0, usable = source.usable();
        const unsigned char* p = bytes(page);
        const std::uint32_t count = big16(p + header + 3);
        const std::uint32_t content = big16(p + header + 5) == 0 ? 65536 : big16(p + header + 5);
        const std::uint32_t pointersEnd = header + 12 + 2 * count;
        if (pointersEnd > usable) return;
        std::optional<std::int64_t> after = within.after;  // the key of the cell before
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t cell = big16(p + header + 12 + 2 * i);
            if (cell < std::max(content, pointersEnd) || cell + 4 > usable) {
                after.reset();  // the ids of the next child are not known
                continue;
            }
            std::uint64_t key = 0;
            IDs ids;
            if (table && varint(p + cell + 4, p + usable, key) > 0) {
                ids = {after, static_cast<std::int64_t>(key)};
                after = static_cast<std::int64_t>(key);
            } else {
                after.reset();
            }
            children.push_back({big32(p + cell), ids});
        }
        children.push_back({big32(p + header + 8), table ? IDs{after, within.upTo} : IDs{}});
    }

    void open(bool throughLog) {
        if (opened) return;
        opened = true;
        source.open(file, throughLog);
    }

    // Reads the schema's tree (from page 1) and then every tree it names, and the freelist; once.
    void readStructure() {
        if (read) return;
        read = true;
        open(true);
        if (!source.ok()) return;
        owner.assign(std::size_t{source.pages()} + 1, 0);
        above.assign(owner.size(), 0);
        chained.assign(owner.size(), 0);
        reached.assign(owner.size(), 0);
        std::string page, payload;
        zeroed = source.read(1, page) && big32(bytes(page) + 60) == kFreedBytesZeroed;
        freeWhole = readFreelist();
        if (!freeWhole) free.clear();
        walk(1, 0, true);
        trees.push_back({"table", "sqlite_schema", "", 1});
        std::vector<Field> fields;
        for (std::uint32_t n = 1; n <= source.pages(); ++n) {
            if (owner[n] != 1 || above[n] || !source.read(n, page)) continue;
            for (const Cell& c : cellsOf(page, n)) {
                if (!payloadOf(page, c, payload) || !fieldsOf(payload, fields, 5) || fields.size() != 5) continue;
                auto text = [&](std::size_t i) -> std::optional<std::string> {
                    if (!isText(fields[i].type)) return std::nullopt;
                    std::string s = payload.substr(fields[i].at, fields[i].length);
                    if (!plainText(s)) return std::nullopt;
                    return s;
                };
                const auto type = text(0), name = text(1);
                if (!type || !name || !isInteger(fields[3].type) || (*type != "table" && *type != "index")) continue;
                const std::int64_t root = integerOf(payload, fields[3]);
                if (root < 2 || root > source.pages()) continue;
                std::optional<std::string> sql = text(4);
                if (*type == "table" && (!sql || !sql->starts_with("CREATE TABLE "))) {
                    // A table of ours whose statement does not read: made as this release makes it.
                    auto ours = ourDefinition(*name);
                    if (!ours) continue;
                    sql = "CREATE TABLE " + ours->substr(std::string("CREATE TABLE IF NOT EXISTS ").size());
                }
                trees.push_back({*type, *name, sql.value_or(""), static_cast<std::uint32_t>(root)});
            }
        }
        for (std::size_t i = 1; i < trees.size(); ++i) {
            // A table without row ids is kept in an index's tree.
            std::string sql = trees[i].sql;
            std::transform(sql.begin(), sql.end(), sql.begin(), [](unsigned char c) { return std::toupper(c); });
            const bool table = trees[i].type == "table" && sql.find("WITHOUT ROWID") == std::string::npos;
            walk(trees[i].root, static_cast<std::int32_t>(i), table);
        }
    }
};

bool carryRows(Reader& r, sqlite3* to, Writes& writes, const std::vector<std::string>& damaged,
               std::int64_t& carried) {
    r.readStructure();
    if (!r.source.ok()) return true;
    if (!r.freeWhole) {
        Logf("The damaged database's freelist does not read whole: no page of it is read on its own");
        return true;
    }
    if (!r.zeroed) {
        // Whatever its freelist says: the pages it holds, or one it lost, could read as rows the person deleted.
        Logf("The damaged database may hold what an earlier release deleted: no page of it is read on its own");
        return true;
    }
    // The tables of ours the copy made, and those of the trees the schema names.
    std::vector<Shape> shapes;
    std::vector<int> shapeOfTree(r.trees.size(), -1);
    {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(to, "SELECT name FROM sqlite_master WHERE type = 'table'", -1, &st, nullptr) ==
            SQLITE_OK)
            while (sqlite3_step(st) == SQLITE_ROW)
                if (auto shape = shapeIn(to, reinterpret_cast<const char*>(sqlite3_column_text(st, 0))))
                    shapes.push_back(std::move(*shape));
        sqlite3_finalize(st);
    }
    for (std::size_t t = 0; t < r.trees.size(); ++t)
        for (std::size_t s = 0; s < shapes.size(); ++s)
            if (r.trees[t].type == "table" && r.trees[t].name == shapes[s].table) shapeOfTree[t] = static_cast<int>(s);
    const auto damagedTree = [&](std::int32_t owner) {
        if (owner <= 0 || shapeOfTree[static_cast<std::size_t>(owner - 1)] < 0) return false;
        const std::string& name = r.trees[static_cast<std::size_t>(owner - 1)].name;
        return std::find(damaged.begin(), damaged.end(), name) != damaged.end();
    };

    bool failed = false;
    std::vector<std::vector<Found>> waiting(shapes.size());  // rows in folders, once their folders are known
    // The rows go to the new file on the thread of the writes; waiting for them makes their outcome known.
    const auto settle = [&] {
        const Writes::Outcome made = writes.wait();
        carried += made.changed;
        if (made.failed) failed = true;
        for (const auto& [tag, id] : made.unchanged) shapes[static_cast<std::size_t>(tag)].added.erase(id);
        for (Shape& shape : shapes) shape.pending.clear();
    };
    for (Shape& shape : shapes) shape.settle = settle;
    auto insert = [&](Shape& shape, std::int64_t id, std::string_view payload, const std::vector<Field>& fields) {
        sqlite3_stmt*& st = shape.inserts[fields.size()];
        if (!st) {
            settle();
            std::string names = "rowid", marks = "?1";
            for (std::size_t i = 0; i < fields.size(); ++i) {
                if (shape.columns[i].kind == Column::kKey) continue;
                names += ", " + quotedName(shape.columns[i].name);
                marks += ", ?" + std::to_string(i + 2);
            }
            const std::string sql =
                "INSERT OR IGNORE INTO " + quotedName(shape.table) + " (" + names + ") VALUES (" + marks + ")";
            if (const int rc = sqlite3_prepare_v2(to, sql.c_str(), -1, &st, nullptr); rc != SQLITE_OK) {
                failed = writeFailed(rc) && (rc & 0xff) != SQLITE_ERROR;  // a table of another shape: its rows lost
                return;
            }
        }
        writes.write(st, true, static_cast<int>(&shape - shapes.data()), id);
        writes.addInteger(id);
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const Field& f = fields[i];
            if (shape.columns[i].kind == Column::kKey || f.type == 0)
                writes.addNull();
            else if (isInteger(f.type))
                writes.addInteger(integerOf(payload, f));
            else if (f.type == 7)
                writes.addReal(realOf(payload, f));
            else
                writes.addBytes(isText(f.type) ? SQLITE_TEXT : SQLITE_BLOB, payload.data() + f.at, f.length);
        }
        shape.added.insert(id);
        shape.pending.insert(id);
        if (writes.failed()) failed = true;
        if (shape.parent < 0) return;
        // The rows in it wait for a folder: whether it was carried is known at once.
        settle();
        const auto type = static_cast<std::size_t>(shape.type);
        if (shape.added.contains(id) && type < fields.size() && isInteger(fields[type].type) &&
            integerOf(payload, fields[type]) == shape.folderType)
            shape.folders.insert(id);
    };

    std::string page;
    std::vector<Field> fields;
    std::size_t most = 0, waitingBytes = 0;  // the most columns of a table of ours; the bytes of the rows waiting
    for (const Shape& shape : shapes) most = std::max(most, shape.columns.size());
    for (std::uint32_t n = 2; n <= r.source.pages() && !failed; ++n) {
        const std::int32_t owner = r.owner[n];
        const bool orphan = owner <= 0;
        if ((!orphan && !damagedTree(owner)) || r.above[n] || r.isFree(n) || n == r.source.lockPage()) continue;
        const int ownIndex = orphan ? -1 : shapeOfTree[static_cast<std::size_t>(owner - 1)];
        Shape* own = orphan ? nullptr : &shapes[static_cast<std::size_t>(ownIndex)];
        // A leaf whose every id the copy carried is not read again.
        if (auto known = r.ids.find(n); own && known != r.ids.end() && own->hasAll(known->second)) continue;
        if (!r.source.read(n, page)) continue;
        const std::vector<Cell> cells = r.cellsOf(page, n, !orphan);
        if (own && std::all_of(cells.begin(), cells.end(), [&](const Cell& c) { return own->has(c.id); })) continue;
        // Which cells' records read whole: on the page itself, or with their overflow pages (held here, as no two
        // chains share a page). Their fields are read again where asked: cells that many pointers lead to cost no more
        // than the page they lie on.
        std::vector<std::string> overflowing(cells.size());
        std::vector<char> whole(cells.size());
        std::size_t held = waitingBytes;
        const auto recordOf = [&](std::size_t i) {
            const Cell& c = cells[i];
            return c.size > c.local ? std::string_view(overflowing[i])
                                    : std::string_view(page).substr(c.payloadAt, c.local);
        };
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (cells[i].size > cells[i].local && !r.payloadOf(page, cells[i], overflowing[i])) {
                std::string().swap(overflowing[i]);
                continue;
            }
            whole[i] = fieldsOf(recordOf(i), fields, most);
            if (!whole[i]) std::string().swap(overflowing[i]);
            held += overflowing[i].size();
        }
        r.mostHeld = std::max(r.mostHeld, held);
        std::vector<std::vector<char>> fit(shapes.size());
        auto fitting = [&](std::size_t s) {
            if (fit[s].empty()) {
                fit[s].resize(cells.size());
                for (std::size_t i = 0; i < cells.size(); ++i)
                    fit[s][i] = whole[i] && fieldsOf(recordOf(i), fields, most) && shapes[s].fits(recordOf(i), fields);
            }
            return std::count(fit[s].begin(), fit[s].end(), 1);
        };
        int chosen = own && fitting(static_cast<std::size_t>(ownIndex)) > 0 ? ownIndex : -1;
        if (chosen < 0) {
            // The table whose columns its records fit; none when two fit as well.
            std::ptrdiff_t best = 0;
            bool tie = false;
            for (std::size_t s = 0; s < shapes.size(); ++s) {
                const std::ptrdiff_t count = fitting(s);
                if (count > best) {
                    best = count;
                    chosen = static_cast<int>(s);
                    tie = false;
                } else if (count == best && count > 0) {
                    tie = true;
                }
            }
            if (tie) chosen = -1;
        }
        if (chosen < 0) continue;
        Shape& shape = shapes[static_cast<std::size_t>(chosen)];
        const std::vector<char>& fits = fit[static_cast<std::size_t>(chosen)];
        // The cells of rows carried already (their records as the table's: damage may read as any id), then those
        // taken here, claim their bytes: a cell that overlaps one is damage.
        Spans taken;
        for (std::size_t i = 0; i < cells.size(); ++i)
            if (fits[i] && shape.has(cells[i].id)) taken.claim(cells[i].from, cells[i].to);
        for (std::size_t i = 0; i < cells.size() && !failed; ++i) {
            const Cell& c = cells[i];
            if (!fits[i] || shape.has(c.id) || taken.meets(c.from, c.to)) continue;
            taken.claim(c.from, c.to);
            const std::string_view record = recordOf(i);
            fieldsOf(record, fields, most);
            if (shape.parent >= 0) {
                waiting[static_cast<std::size_t>(chosen)].push_back({c.id, std::string(record), fields});
                waitingBytes += record.size();
                shape.added.insert(c.id);  // its id is taken, whether its folder is found or not
            } else {
                insert(shape, c.id, record, fields);
            }
        }
    }
    // Rows in folders: each once its folder is known (the top, one carried, or one found here); a folder's rows are
    // taken as it is carried, so that a deep tree of folders costs a step per row.
    for (std::size_t s = 0; s < shapes.size() && !failed; ++s) {
        Shape& shape = shapes[s];
        const auto parent = static_cast<std::size_t>(shape.parent);
        std::unordered_multimap<std::int64_t, std::size_t> inFolder;
        for (std::size_t i = 0; i < waiting[s].size(); ++i) {
            const Found& f = waiting[s][i];
            shape.added.erase(f.id);
            if (parent < f.fields.size() && isInteger(f.fields[parent].type))
                inFolder.emplace(integerOf(f.payload, f.fields[parent]), i);
        }
        std::vector<std::int64_t> known(shape.folders.begin(), shape.folders.end());
        known.push_back(0);
        std::vector<std::size_t> rows;
        while (!known.empty() && !failed) {
            const auto [from, to] = inFolder.equal_range(known.back());
            known.pop_back();
            rows.clear();
            for (auto it = from; it != to; ++it) rows.push_back(it->second);
            std::sort(rows.begin(), rows.end());  // in the order the pages gave them
            for (const std::size_t i : rows) {
                const Found& f = waiting[s][i];
                if (failed || shape.has(f.id)) continue;
                insert(shape, f.id, f.payload, f.fields);
                if (shape.folders.contains(f.id)) known.push_back(f.id);
            }
        }
    }
    settle();
    for (Shape& shape : shapes)
        for (auto& [n, st] : shape.inserts) sqlite3_finalize(st);
    return !failed;
}

}  // namespace paged

struct PageRows::Reading : paged::Reader {
    using Reader::Reader;
};

PageRows::PageRows(const fs::path& file) : reading_(std::make_unique<Reading>(file)) {}

namespace {

std::mutex& spentMutex() {
    static std::mutex mutex;
    return mutex;
}

PagesSpent& spent() {
    static PagesSpent last;
    return last;
}

}  // namespace

PageRows::~PageRows() {
    std::lock_guard lock(spentMutex());
    spent() = {reading_->source.reads(), reading_->mostHeld};
}

PagesSpent lastPagesSpent() {
    std::lock_guard lock(spentMutex());
    return spent();
}

void PageRows::begin(bool throughLog) { reading_->open(throughLog); }

std::vector<PagedSchemaRow> PageRows::schema() {
    reading_->readStructure();
    std::vector<PagedSchemaRow> rows;
    for (std::size_t i = 1; i < reading_->trees.size(); ++i) {
        const auto& t = reading_->trees[i];
        if (!t.sql.empty()) rows.push_back({t.type, t.name, t.sql});
    }
    return rows;
}

bool PageRows::carry(sqlite3* to, Writes& writes, const std::vector<std::string>& damaged, std::int64_t& carried) {
    return paged::carryRows(*reading_, to, writes, damaged, carried);
}

}  // namespace quiven::rescue

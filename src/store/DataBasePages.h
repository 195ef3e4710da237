#pragma once
// Rows read from a damaged database's pages themselves, for those SQLite's trees no longer reach (a zeroed root or
// interior page, cell pointers overwritten) or reach past damage that a lookup does not get by. This SQLite has no
// table of pages to read them through; the file format is documented and stable. Each page is read as SQLite read it
// at begin(): from the last frame the write-ahead log had committed (checked by its salts and checksums), else from the
// file, so an older version of a page never passes for that one, nor a later one. Never read as rows: a page the
// freelist holds (none at all when the freelist does not read whole, as it may hold any page no tree reaches, nor in a
// file that may hold what an earlier release freed), a cell no cell pointer leads to (free space), a cell outside its
// page's content area: a row the person deleted never comes back. Each page is read a few times at most, and used by
// one overflow chain at most, however its pointers lead: a hostile file costs time and memory that grow with its
// size.

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace quiven::rescue {

class Writes;

// The file's user version (in its header) once every byte it freed is zeros: a file this release made, or one an
// earlier release wrote once it was cleaned of what that release freed. Only then is a page read on its own: any other
// may hold rows the person deleted, on its free pages or in a freelist its header no longer names. A value damage
// does not make by chance.
constexpr std::uint32_t kFreedBytesZeroed = 0x51560001;

// What the last reading of a file's pages cost, as a test counts it: the pages it read, and the most bytes of records
// it held at once.
struct PagesSpent {
    std::int64_t read = 0;
    std::size_t mostHeld = 0;
};
PagesSpent lastPagesSpent();

// A row of the schema as the file's own pages hold it.
struct PagedSchemaRow {
    std::string type, name, sql;
};

// The file is read as it lay at begin() (or when its schema or rows were first asked for): begun as a copy's read of
// it begins, while nothing can write it, the two see the same commits.
class PageRows {
public:
    explicit PageRows(const std::filesystem::path& file);
    ~PageRows();
    PageRows(const PageRows&) = delete;
    PageRows& operator=(const PageRows&) = delete;

    // Takes the file as it lies now, through its log when `throughLog` (as a connection that reads it through the log;
    // without, as one that takes the file alone for the whole truth).
    void begin(bool throughLog);

    // The schema's rows that read from its pages, for a file whose schema SQLite cannot read: a table of ours whose
    // statement does not read is given this release's.
    std::vector<PagedSchemaRow> schema();

    // Carries into `to` (whose tables the copy made) the rows of ours on table leaf pages: those of the leaves no tree
    // reaches, each page's into the table whose columns its records fit, and those of the leaves of the tables in
    // `damaged` (the copy lost rows of them) that the copy did not carry. A row is carried only when nothing of it can
    // be damage: its cell lies in its page's content area and overlaps no other cell carried, its record is whole (its
    // overflow pages too) and every value is one its column holds as the store writes it (an address that parses, a
    // folder that exists, an id not carried yet). The rows are written through `writes`, which are all made when this
    // returns. Adds the rows carried to `carried`. False when writing failed.
    bool carry(sqlite3* to, Writes& writes, const std::vector<std::string>& damaged, std::int64_t& carried);

private:
    struct Reading;
    std::unique_ptr<Reading> reading_;
};

}  // namespace quiven::rescue

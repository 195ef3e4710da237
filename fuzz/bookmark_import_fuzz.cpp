// Bookmark files as the import reads them (ours, or another browser's export). Every item's folder comes before it
// and is a folder; character references only ever shorten a text; and what is stored is exactly the tree that was
// read, each row under its own folder's row; folders nest no deeper than the limit.
#include "FuzzSupport.h"
#include "store/BookmarkImport.h"
#include "store/DataBase.h"
#include "store/Statement.h"

using namespace quiven;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::setUpProcess();
    const std::string_view document = fuzz::text(data, size);
    const std::string decoded = BookmarkImport::decodeEntities(document);
    FUZZ_CHECK(decoded.size() <= document.size(), decoded);
    if (document.find('&') == std::string_view::npos) FUZZ_CHECK(decoded == document, decoded);

    // A document nesting too deep is refused whole; what is read never nests deeper than the limit.
    const auto parsed = BookmarkImport::parse(document);
    if (!parsed) return 0;
    const auto& items = *parsed;
    std::vector<int> depth(items.size(), 0);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto& item = items[i];
        FUZZ_CHECK(item.parent >= -1 && item.parent < static_cast<int>(i), std::to_string(i));
        if (item.parent >= 0) FUZZ_CHECK(!items[static_cast<std::size_t>(item.parent)].url, std::to_string(i));
        depth[i] = item.parent < 0 ? 1 : depth[static_cast<std::size_t>(item.parent)] + 1;
        FUZZ_CHECK(depth[i] <= BookmarkImport::kMaxFolderDepth + 1, std::to_string(i));
    }

    // Storing costs a transaction; a few hundred items show all the tree can.
    if (items.size() > 300) return 0;
    const auto stored = BookmarkImport::store(items, BookmarkImport::Mode::Replace);
    FUZZ_CHECK(stored && *stored == static_cast<int>(items.size()), std::to_string(stored.value_or(-1)));
    // A document that yields nothing changes nothing (the last one's rows stay).
    if (items.empty()) return 0;
    DataBase::Session db;
    FUZZ_CHECK(db, "the database opens");
    Statement rows(db.handle(), "SELECT id, parent, url IS NULL FROM bookmark WHERE id > 1 ORDER BY id");
    FUZZ_CHECK(rows.ok(), rows.errorMessage());
    std::vector<std::int64_t> ids;
    while (rows.stepRow()) {
        const std::size_t i = ids.size();
        FUZZ_CHECK(i < items.size(), "more rows than items");
        ids.push_back(rows.int64(0));
        const std::int64_t parent = items[i].parent >= 0 ? ids[static_cast<std::size_t>(items[i].parent)] : 0;
        FUZZ_CHECK(rows.int64(1) == parent, std::to_string(i));
        FUZZ_CHECK((rows.integer(2) != 0) == !items[i].url, std::to_string(i));
    }
    FUZZ_CHECK(ids.size() == items.size(), std::to_string(ids.size()) + " rows for " + std::to_string(items.size()));
    return 0;
}

// A damaged history database at start-up. The input is a list of writes into a real database of ours (bookmarks,
// visits and their search index, a saved page): a little-endian offset of four bytes (taken modulo the file's size),
// a length byte and that many bytes. Whatever the damage, the store opens; a file set aside is kept byte for byte as
// it lay; after start-up every bookmark that still reads by its id as it was made is listed, and a new bookmark and a
// new visit are stored and read back; and once the whole file was checked, as after the first page, the bookmarks are
// still listed and a visit is found by its suggestion (the one before the check unless the check set the file aside
// and said visits were lost). A rescue is built off the main thread: each step waits for one it started, as the
// window's lists read again once it is over.
#include <algorithm>
#include <fstream>
#include <iterator>

#include "FuzzSupport.h"
#include "common/TextUtil.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "store/Bookmark.h"
#include "store/DataBase.h"
#include "store/History.h"
#include "store/SavedPage.h"

using namespace quiven;
namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Turns the main loop until no damaged file is being replaced.
void settle() { MainQueue::runUntil([] { return !DataBase::rescueUnderWay(); }, 600); }

// Runs `read` as the window does, and again once a rescue it started is over: its last answer.
template <typename Read>
auto settled(Read read) {
    auto answer = read();
    if (!DataBase::rescueUnderWay()) return answer;
    settle();
    return read();
}

void removeDatabase() {
    settle();
    DataBase::finalizeStatements();
    const fs::path file = DataBase::getDBPath();
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(file.parent_path(), ec))
        if (entry.path().filename().string().starts_with(DataBase::kFileName)) fs::remove(entry.path(), ec);
}

void visit(const std::string& url, const std::string& name) {
    History h;
    h.setUrl(url);
    h.setName(name);
    h.addHistory();
}

// The bookmarks of the damaged file (made in pristine(), ids 2 to 21) that a lookup of their id reads as made.
std::vector<int> bookmarksAsMade(const std::string& file) {
    std::vector<int> ids;
    sqlite3* db = nullptr;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_open_v2(("file:" + escapedPath(file) + "?immutable=1").c_str(), &db,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT name = ?2 AND url = ?3 AND parent = 0 AND type = 1 FROM bookmark WHERE id = ?1",
                           -1, &st, nullptr) == SQLITE_OK) {
        for (int id = 2; id < 22; ++id) {
            const std::string n = std::to_string(id - 2);
            sqlite3_bind_int(st, 1, id);
            sqlite3_bind_text(st, 2, ("bookmark " + n).c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 3, ("http://127.0.0.1/" + n).c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int(st, 0) == 1) ids.push_back(id);
            sqlite3_reset(st);
        }
    }
    sqlite3_finalize(st);
    sqlite3_close_v2(db);
    return ids;
}

// Whether each of `ids` is among the bookmarks the top level lists.
bool allListed(const std::vector<int>& ids) {
    const auto shown = Bookmark::getInitialDataToDisplay(0);
    return std::all_of(ids.begin(), ids.end(), [&](int id) {
        return std::any_of(shown.begin(), shown.end(), [&](const Bookmark& b) { return b.bookmarkID() == id; });
    });
}

// The undamaged file, made once by the store itself.
const std::string& pristine() {
    static const std::string bytes = [] {
        removeDatabase();
        History::setClock([] { return std::time_t{1767614400}; });
        for (int i = 0; i < 20; ++i) {
            Bookmark b;
            b.setName("bookmark " + std::to_string(i));
            b.setUrl("http://127.0.0.1/" + std::to_string(i));
            b.setType(Bookmark::kLink);
            b.addBookmark();
            visit("http://site" + std::to_string(i) + ".test/page?ref=home", "Page " + std::to_string(i));
        }
        SavedPage page;
        page.setName("saved");
        page.setPath("http://127.0.0.1/saved");
        page.setType(SavedPage::kWebArchive);
        page.add();
        DataBase::finalizeStatements();
        std::string made = readAll(DataBase::getDBPath());
        removeDatabase();
        return made;
    }();
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::setUpProcess();
    std::string file = pristine();
    FUZZ_CHECK(!file.empty(), "no database was made");
    for (std::size_t at = 0; at + 5 <= size;) {
        const std::size_t offset = (data[at] | data[at + 1] << 8 | data[at + 2] << 16 |
                                    static_cast<std::size_t>(data[at + 3]) << 24) % file.size();
        const std::size_t length = std::min<std::size_t>(data[at + 4], size - at - 5);
        at += 5;
        for (std::size_t i = 0; i < length && offset + i < file.size(); ++i)
            file[offset + i] = static_cast<char>(data[at + i]);
        at += length;
    }
    removeDatabase();
    std::ofstream(DataBase::getDBPath(), std::ios::binary)
        .write(file.data(), static_cast<std::streamsize>(file.size()));
    const std::vector<int> asMade = bookmarksAsMade(DataBase::getDBPath().string());

    struct Aside {
        std::string path;
        bool historyLost = false;  // the notice says visits could not all be carried over
    };
    std::vector<Aside> asides;
    int observer = 0;
    NotificationCenter::defaultCenter().addObserver(&observer, DataBase::kDatabaseSetAside, [&](const Notification& n) {
        Aside aside{n.userInfo["path"].toString()};
        if (const Value& parts = n.userInfo["unreadable"]; parts.isArray())
            for (const Value& part : parts.asArray()) aside.historyLost |= part.toString() == "history";
        asides.push_back(aside);
    });
    // What start-up reads, then one bookmark and one visit.
    FUZZ_CHECK(settled([] { return DataBase::openDB(); }), "the store did not open");
    FUZZ_CHECK(settled([&] { return allListed(asMade); }), "a bookmark that reads is not listed");
    settled([] { return History::lastURL(); });
    Bookmark b;
    b.setName("after");
    b.setUrl("http://127.0.0.1/after");
    b.setType(Bookmark::kLink);
    // One a rescue under way refused (told as a failure) is added again once it is over.
    bool added = b.addBookmark();
    settle();
    FUZZ_CHECK(added || b.addBookmark(), "a new bookmark was not stored");
    FUZZ_CHECK(settled([&] {
                   bool listed = false;
                   for (const Bookmark& shown : Bookmark::getInitialDataToDisplay(0))
                       listed |= shown.bookmarkID() == b.bookmarkID();
                   return listed;
               }),
               "a new bookmark is not listed");
    visit("http://after.test/", "zzafterzz");
    settle();
    FUZZ_CHECK(settled([] { return History::lastURL(); }) == "http://after.test/", "a new visit was not stored");
    // After the first page the program reads the whole file, before any suggestion is asked for: damage only that
    // finds sets the file aside, carrying every row that still reads and naming the parts that lost rows.
    const std::size_t asidesBefore = asides.size();
    bool checked = false;
    DataBase::checkInBackground([&](bool) { checked = true; });
    FUZZ_CHECK(MainQueue::runUntil([&] { return checked; }, 600), "the whole-file check did not end");
    const bool historyLost = asides.size() > asidesBefore && asides.back().historyLost;
    FUZZ_CHECK(settled([&] { return allListed(asMade); }),
               "a bookmark that reads is not listed after the whole-file check");
    visit("http://later.test/", "zzlaterzz");
    settle();
    FUZZ_CHECK(settled([] { return History::lastURL(); }) == "http://later.test/",
               "a visit after the whole-file check was not stored");
    for (const auto& [token, url] : {std::pair{"zzafter", "http://after.test/"}, {"zzlater", "http://later.test/"}}) {
        const std::string input = token;
        const auto found = settled([&] { return History::getHistoryForToken(input); });
        // A visit stored into a damaged table may be among the rows the person is told were lost with it.
        const bool mayBeLost = historyLost && token == std::string("zzafter");
        FUZZ_CHECK((found.size() == 1 && found[0].url() == url) || (mayBeLost && found.empty()),
                   "a new visit is not suggested");
    }
    NotificationCenter::defaultCenter().removeObserver(&observer);

    FUZZ_CHECK(asides.size() <= 1, "set aside twice");
    for (const Aside& aside : asides) {
        FUZZ_CHECK(readAll(aside.path) == file, "the set-aside file is not the damaged one");
        std::error_code ec;
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(aside.path + suffix, ec);
    }
    removeDatabase();
    return 0;
}

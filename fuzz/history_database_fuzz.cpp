// A damaged history database at start-up. The input is a list of writes into a real database of ours (bookmarks,
// visits and their search index, a saved page): a little-endian offset of four bytes (taken modulo the file's size),
// a length byte and that many bytes. Whatever the damage, the store opens; a file set aside is kept byte for byte as
// it lay; after start-up a new bookmark and a new visit are stored and read back; and once the whole file was checked,
// as after the first page, a visit is found by its suggestion (the one before the check unless the check set the file
// aside and said visits were lost).
#include <algorithm>
#include <fstream>
#include <iterator>

#include "FuzzSupport.h"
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

void removeDatabase() {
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
    FUZZ_CHECK(DataBase::openDB(), "the store did not open");
    Bookmark::getInitialDataToDisplay(0);
    History::lastURL();
    Bookmark b;
    b.setName("after");
    b.setUrl("http://127.0.0.1/after");
    b.setType(Bookmark::kLink);
    FUZZ_CHECK(b.addBookmark(), "a new bookmark was not stored");
    bool listed = false;
    for (const Bookmark& shown : Bookmark::getInitialDataToDisplay(0)) listed |= shown.bookmarkID() == b.bookmarkID();
    FUZZ_CHECK(listed, "a new bookmark is not listed");
    visit("http://after.test/", "zzafterzz");
    FUZZ_CHECK(History::lastURL() == "http://after.test/", "a new visit was not stored");
    // After the first page the program reads the whole file, before any suggestion is asked for: damage only that
    // finds sets the file aside, carrying every row that still reads and naming the parts that lost rows.
    const std::size_t asidesBefore = asides.size();
    bool checked = false;
    DataBase::checkInBackground([&](bool) { checked = true; });
    FUZZ_CHECK(MainQueue::runUntil([&] { return checked; }, 600), "the whole-file check did not end");
    const bool historyLost = asides.size() > asidesBefore && asides.back().historyLost;
    visit("http://later.test/", "zzlaterzz");
    FUZZ_CHECK(History::lastURL() == "http://later.test/", "a visit after the whole-file check was not stored");
    for (const auto& [token, url] : {std::pair{"zzafter", "http://after.test/"}, {"zzlater", "http://later.test/"}}) {
        const auto found = History::getHistoryForToken(token);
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

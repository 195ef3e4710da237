// The moment a new database takes the place of a damaged one: a death at any step of it, and what an earlier
// release's rescue cut short left behind, leave a whole database with every bookmark that still read.
#include <gmock/gmock.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "StoreTest.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "store/DataBaseHandOver.h"

namespace database_handover_test {
using namespace quiven;
using quiven::test::StoreTest;
using quiven::test::fileBytes;
using quiven::test::writeInto;

namespace fs = std::filesystem;

namespace {

using Rows = std::map<std::int64_t, std::string>;

class DataBaseHandOverTest : public StoreTest {
protected:
    static fs::path file() { return DataBase::getDBPath(); }
    static fs::path named(const char* suffix) { return fs::path(file()) += suffix; }

    // The database's files by their suffix ("" for the file itself), as they lie now.
    static std::map<std::string, std::string> files() {
        std::map<std::string, std::string> found;
        for (const char* suffix : {"", "-wal", "-shm"})
            if (fs::exists(named(suffix))) found[suffix] = fileBytes(named(suffix));
        return found;
    }
    static void lay(const std::map<std::string, std::string>& files) {
        removeDatabaseFiles();
        for (const auto& [suffix, bytes] : files) std::ofstream(named(suffix.c_str()), std::ios::binary) << bytes;
    }

    // The set-aside files now beside the database, by name.
    static std::vector<std::string> setAside() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(file().parent_path()))
            if (entry.path().filename().string().starts_with(std::string(DataBase::kFileName) + ".damaged-"))
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Every bookmark of a file (through its log) that still reads, found one id at a time: id and address.
    static Rows bookmarksThatRead(const fs::path& from, std::int64_t last) {
        sqlite3* raw = nullptr;
        EXPECT_EQ(sqlite3_open_v2(from.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(raw, "SELECT url FROM bookmark WHERE id = ?", -1, &st, nullptr), SQLITE_OK);
        Rows rows;
        for (std::int64_t id = 1; id <= last; ++id) {
            sqlite3_bind_int64(st, 1, id);
            if (sqlite3_step(st) == SQLITE_ROW) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
                rows[id] = text ? text : "<NULL>";
            }
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        sqlite3_close(raw);
        return rows;
    }
    static Rows bookmarksNow() {
        DataBase::Session db;
        Statement st(db.handle(), "SELECT id, url FROM bookmark");
        Rows rows;
        while (st.stepRow()) rows[st.int64(0)] = st.text(1).value_or("<NULL>");
        return rows;
    }

    // Bookmarks committed to the file's log and never folded into the file.
    static void addToTheLog(int from, int count) {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(file().c_str(), &raw), SQLITE_OK);
        sqlite3_db_config(raw, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        ASSERT_EQ(sqlite3_exec(raw, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        for (int i = from; i < from + count; ++i) {
            const std::string sql = "INSERT INTO bookmark (name, url, parent, type) VALUES ('logged', "
                                    "'http://127.0.0.1/" + std::to_string(i) + "', 0, 1)";
            ASSERT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        }
        sqlite3_close(raw);
        ASSERT_TRUE(fs::exists(named("-wal")));
    }

    // Whether a reader would find a database under the name now: the file and its log, copied to a folder of their
    // own so that reading them leaves nothing beside the name, open read-only and hold the bookmarks' table.
    static bool aDatabaseIsUnderTheName() {
        const fs::path reader = file().parent_path() / "reader", copy = reader / file().filename();
        fs::remove_all(reader);
        fs::create_directory(reader);
        if (!fs::exists(file())) return false;
        for (const char* suffix : {"", "-wal"})
            if (fs::exists(named(suffix))) fs::copy_file(named(suffix), fs::path(copy) += suffix);
        sqlite3* raw = nullptr;
        sqlite3_stmt* st = nullptr;
        const bool opened = sqlite3_open_v2(copy.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
                            sqlite3_prepare_v2(raw, "SELECT count(*) FROM sqlite_master WHERE name = 'bookmark'", -1,
                                               &st, nullptr) == SQLITE_OK;
        const bool found = opened && sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int64(st, 0) == 1;
        sqlite3_finalize(st);
        sqlite3_close(raw);
        fs::remove_all(reader);
        return found;
    }

    static bool checkInBackground() {
        bool done = false, sound = false;
        DataBase::checkInBackground([&](bool s) {
            sound = s;
            done = true;
        });
        EXPECT_TRUE(MainQueue::runUntil([&] { return done; }, 120));
        return sound;
    }
};

// Counts the set-aside notices posted while it lives.
struct SetAsideNotices {
    SetAsideNotices() {
        NotificationCenter::defaultCenter().addObserver(this, DataBase::kDatabaseSetAside,
                                                        [this](const Notification&) { ++count; });
    }
    ~SetAsideNotices() { NotificationCenter::defaultCenter().removeObserver(this); }
    int count = 0;
};

// A rescue killed after each of its steps in turn, from the new database made whole to the last: at the moment of the
// death a database lies under the name, and the next start finds a sound one there holding every bookmark that still
// read (those of the log too), the damaged file kept once as it lay with its log, and nothing of the rescue left over.
TEST_F(DataBaseHandOverTest, AKillAfterAnyStepOfARescueLeavesEveryBookmarkThatStillRead) {
    for (int i = 0; i < 300; ++i) addBookmark("kept " + std::to_string(i), 0, "http://127.0.0.1/" + std::to_string(i));
    const std::int64_t size = queryInt("PRAGMA page_size");
    const auto leaves =
        queryTexts("SELECT pageno FROM dbstat WHERE name = 'bookmark' AND pagetype = 'leaf' ORDER BY path");
    ASSERT_GE(leaves.size(), 3u);
    const std::int64_t leaf = std::stoll(leaves[leaves.size() / 2]);
    DataBase::finalizeStatements();
    addToTheLog(1000, 50);
    writeInto(file(), static_cast<std::size_t>((leaf - 1) * size), std::string(static_cast<std::size_t>(size), '\xa5'));
    const auto damaged = files();
    ASSERT_EQ(damaged.count("-wal"), 1u);
    const Rows readable = bookmarksThatRead(file(), 351);
    ASSERT_LT(readable.size(), 351u);
    ASSERT_EQ(readable.count(351), 1u) << "a bookmark of the log";

    bool finished = false;
    for (int kill = 1; !finished && kill < 64; ++kill) {
        SCOPED_TRACE("killed after step " + std::to_string(kill));
        lay(damaged);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int steps = 0;
            rescue::setHandOverStepHook([&] {
                if (++steps == kill) raise(SIGKILL);
            });
            DataBase::openDB();
            MainQueue::runUntil([] { return !DataBase::rescueUnderWay(); }, 120);
            _exit(DataBase::openDB() ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        finished = WIFEXITED(status);
        if (finished)
            EXPECT_EQ(WEXITSTATUS(status), 0);
        else
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        EXPECT_TRUE(aDatabaseIsUnderTheName()) << "at the moment of the death";

        SetAsideNotices notices;
        ASSERT_TRUE(openSettled()) << "the next start";
        EXPECT_LE(notices.count, 1);
        const Rows now = bookmarksNow();
        EXPECT_TRUE(now == readable) << now.size() << " bookmarks of " << readable.size() << " that read";
        const auto asides = setAside();
        ASSERT_FALSE(asides.empty());
        std::vector<std::string> expected;
        for (const auto& [suffix, bytes] : damaged) expected.push_back(asides[0] + suffix);
        EXPECT_EQ(asides, expected) << "the file and its journal files, once";
        const fs::path aside = file().parent_path() / asides[0];
        EXPECT_TRUE(fileBytes(aside) == damaged.at("")) << "kept as it lay";
        EXPECT_TRUE(fileBytes(fs::path(aside) += "-wal") == damaged.at("-wal"));
        for (const char* leftover : {".rescue", ".rescue-journal", ".rescue-ready", ".rescue-ready.new"})
            EXPECT_FALSE(fs::exists(named(leftover))) << leftover;
        EXPECT_TRUE(checkInBackground()) << "no old log met the new file";
        EXPECT_GT(addBookmark("after", 0, "http://127.0.0.1/after"), 351);
    }
    EXPECT_TRUE(finished);
}

// A hand-over that cannot keep the damaged file under the name it recorded (another file has it) undoes itself: the
// damaged file stays whole where it was, the other file untouched, the person is told, and the next start rescues the
// file again under a name of its own.
TEST_F(DataBaseHandOverTest, AHandOverThatCannotKeepTheDamagedFileUndoesItself) {
    for (int i = 0; i < 300; ++i) addBookmark("kept " + std::to_string(i), 0, "http://127.0.0.1/" + std::to_string(i));
    const std::int64_t size = queryInt("PRAGMA page_size");
    const auto leaves =
        queryTexts("SELECT pageno FROM dbstat WHERE name = 'bookmark' AND pagetype = 'leaf' ORDER BY path");
    const std::int64_t leaf = std::stoll(leaves[leaves.size() / 2]);
    DataBase::finalizeStatements();
    fs::copy_file(file(), named(".rescue"));
    writeInto(file(), static_cast<std::size_t>((leaf - 1) * size), std::string(static_cast<std::size_t>(size), '\xa5'));
    const std::string damaged = fileBytes(file());
    const Rows readable = bookmarksThatRead(file(), 301);
    const std::string taken = std::string(DataBase::kFileName) + ".damaged-20200101-000000";
    std::ofstream(file().parent_path() / taken) << "someone else's";
    std::ofstream(named(".rescue-ready")) << taken << "\nPage 9: damaged\nbookmarks\n";

    std::vector<std::string> notReplaced;
    NotificationCenter::defaultCenter().addObserver(this, DataBase::kDatabaseNotReplaced, [&](const Notification& n) {
        notReplaced.push_back(n.userInfo["path"].toString());
    });
    EXPECT_FALSE(DataBase::openDB());
    NotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_THAT(notReplaced, testing::ElementsAre(file().string()));
    EXPECT_TRUE(fileBytes(file()) == damaged);
    EXPECT_EQ(fileBytes(file().parent_path() / taken), "someone else's");
    EXPECT_EQ(setAside(), std::vector<std::string>{taken});
    for (const char* leftover : {".rescue", ".rescue-ready"}) EXPECT_FALSE(fs::exists(named(leftover))) << leftover;

    DataBase::finalizeStatements();  // the next start
    SetAsideNotices notices;
    ASSERT_TRUE(openSettled());
    EXPECT_EQ(notices.count, 1);
    EXPECT_TRUE(bookmarksNow() == readable);
    auto asides = setAside();
    std::erase_if(asides, [&](const std::string& name) {
        return name == taken || name.ends_with("-shm") || name.ends_with("-wal");
    });
    ASSERT_EQ(asides.size(), 1u);
    EXPECT_TRUE(fileBytes(file().parent_path() / asides[0]) == damaged);
}

// What an earlier release's rescue left when it died between moving the damaged file away and putting the new one
// in its place: the damaged file's log beside the missing name, and, when it got that far, the new database beside
// it. The log never meets a new file (it would be read into it), and that new database takes the name.
TEST_F(DataBaseHandOverTest, AnEarlierReleasesRescueCutShortIsSettledAtTheNextStart) {
    for (int i = 0; i < 300; ++i) addBookmark("kept " + std::to_string(i), 0, "http://127.0.0.1/" + std::to_string(i));
    DataBase::finalizeStatements();
    const std::string built = fileBytes(file());
    addToTheLog(1000, 300);
    const std::string log = fileBytes(named("-wal"));
    struct Case {
        const char* left;
        bool newDatabase;
        std::size_t bookmarks;
    };
    for (const Case& c : {Case{"a log without its database", false, 0}, Case{"and the new database", true, 300}}) {
        SCOPED_TRACE(c.left);
        removeDatabaseFiles();
        std::ofstream(named("-wal"), std::ios::binary) << log;
        if (c.newDatabase) std::ofstream(named(".rescue"), std::ios::binary) << built;

        SetAsideNotices notices;
        ASSERT_TRUE(DataBase::openDB());
        EXPECT_EQ(Bookmark::getInitialDataToDisplay(0).size(), c.bookmarks);
        EXPECT_TRUE(checkInBackground());
        EXPECT_EQ(notices.count, 0);
        const auto asides = setAside();
        ASSERT_EQ(asides.size(), 1u);
        EXPECT_THAT(asides[0], testing::EndsWith("-wal"));
        EXPECT_TRUE(fileBytes(file().parent_path() / asides[0]) == log) << "kept as it lay";
        EXPECT_GT(addBookmark("after", 0, "http://127.0.0.1/after"), 0);
    }
}

}  // namespace

}  // namespace database_handover_test

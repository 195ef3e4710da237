#pragma once
// The one SQLite file that holds every stored record of the browser, and the base of the record classes.
//
// One connection serves the whole process. It is opened in SQLite's serialized mode and, on top of that, every
// store operation holds DataBase's (recursive) lock from its prepare to its finalize, so a statement sequence of
// one thread never interleaves with another's and last-insert ids stay correct. Callers outside the store that
// use getDataBase() directly must hold lock() the same way.
//
// Long reads off the main thread (the address suggestions) use a second, read-only connection to the same file
// instead (ReadSession), with a lock of its own: under write-ahead logging it reads a snapshot while the shared
// connection writes, so no store call waits for such a read to end. A third one copies the log of a long job's
// writes into the file between its steps, outside the store lock (checkpoint).

#include <sqlite3.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace quiven {

class DataBase {
public:
    static constexpr const char* kFileName = "HistoryDatabase.sql";
    // Posted once for every damaged database file that was set aside (object none, userInfo {"path": where it went,
    // "unreadable": the names of the parts that lost rows, such as "bookmarks" or "history", an array that is empty
    // when every row was carried over, "fromPages": how many of the rows carried were read from pages no tree of the
    // file reached, "notKept": the parts some change of which, made while the file was replaced, could not be carried
    // into the new one}, on the main thread, or on the thread whose open finished a hand-over a death cut short). A
    // list read before may be short: read through the damage, or while the rescue ran.
    static constexpr const char* kDatabaseSetAside = "databaseSetAside";
    // Posted when a damaged file could not be replaced (no room for the new database beside it): it stays where it
    // is, and the store stays closed until the next start (userInfo {"path": the file, "reason": why}).
    static constexpr const char* kDatabaseNotReplaced = "databaseNotReplaced";
    // The schema and seed rows of a new database, an installed resource.
    static constexpr const char* kInitialSchemaResource = "InitialDatabase.sql";

    // The shared handle, or null before openDB() succeeded.
    static sqlite3* getDataBase();
    // "HistoryDatabase.sql" in the Library folder.
    static std::filesystem::path getDBPath();
    // Closes the shared connection and the read-only one; the next store operation reopens the file. A rescue under
    // way is given up (the program's end): its copy stops, and this returns once its worker has ended. Not to be
    // called inside a Session or a ReadSession.
    static void finalizeStatements();
    // Opens the shared connection if it is not open. A missing file is created from the initial schema first. A failed
    // open keeps no handle, so a later call tries again. The file is judged with its write-ahead log, and only as far
    // as is cheap: its schema and the hand-kept lists, with their indexes, which are built again when only they do not
    // hold their rows. A file that is not a database of ours (random bytes, empty, a schema or a bookmark that does not
    // read), or one a statement or checkInBackground found damaged since, is never deleted: a new database is built
    // beside it on a worker, holding every row that still reads; once it is whole the main thread keeps the damaged
    // file under a dated name and the new one takes its place (so that a death at any step leaves a whole database
    // under the name, and the next open finishes what it cut short, or rescues the file again: DataBaseHandOver.h),
    // the change is logged and kDatabaseSetAside is posted. Meanwhile the store serves from the damaged file when its
    // schema reads and it keeps a log, and the changes made in it go into the new one; otherwise this answers false
    // until the hand-over. Damage found while a Session is open is acted on when the outermost one ends, by the next
    // open.
    static bool openDB();
    // Reads the whole file (every page, every record, each index against its table) on a worker thread with a
    // connection of its own, and sets a damaged file aside on the main thread as openDB does, or builds again the
    // indexes that do not hold their table's rows. Pages it could not get (no memory, a busy or failing disk) are no
    // damage: only what it read is judged. `done` runs on the main thread after it, told whether the file was sound
    // (nothing found). For after start-up: it delays no store operation.
    static void checkInBackground(std::function<void(bool sound)> done = {});
    // Told by the store's statements of what SQLite answered: damage met on the shared or the read-only
    // connection is acted on at the next open. An out of memory or a value too big, which may be just that, has the
    // next open start checkInBackground instead, which decides.
    static void noteFailure(sqlite3* db, int rc);
    // Where a damaged file is moved: "<name>.damaged-YYYYMMDD-HHMMSS" beside it (with "-2", "-3" ... when taken).
    static std::filesystem::path setAsideName(const std::filesystem::path& file, std::time_t when);

    // Copies what the write-ahead log holds into the file (a passive checkpoint, syncing the disk), on a connection
    // of its own and without the store lock, so that no store call waits for it. For a job of many writes on a
    // worker (the search index's build), between its steps, whose commits leave the log to it (CheckpointsLeft).
    static void checkpoint();
    // Copies the whole log into the file and empties it, so that nothing a change deleted (zeroed in the file) stays
    // in the log's earlier frames: for the end of a clear. Most of it is copied as checkpoint() does, the rest under
    // the store lock without waiting for anyone: a reader of an earlier state or a copy under way holds the log, and it
    // is tried again a little later, until it goes (a file being rescued: once the new one serves). `done`, on the main
    // thread: true once the log is empty; false when the store closed first.
    static void emptyLog(std::function<void(bool emptied)> done = {});

    // Creates a database file with the initial tables and seed rows (the starter file of a fresh installation).
    // Does nothing and answers true when the file already exists; on failure no partial file is left.
    static bool createInitialDatabase(const std::filesystem::path& file);

    // Grows with every successful open, so caches tied to one connection (tables known to exist) can tell a
    // reopened or different file.
    static std::uint64_t connectionGeneration();
    // After a write failed: acts on damage it met (when no store operation is open) and answers whether a new file
    // took the place of the connection of `generation`, so the write can be made again there and is not lost. Off the
    // main thread it waits for a rescue under way to end; the main thread never waits for one.
    static bool replacedSince(std::uint64_t generation);
    // Whether a damaged file is being replaced (or a copy given up on still ends).
    static bool rescueUnderWay();
    // Runs `then` on the main thread once no rescue is under way: at the next turn of its loop when none is. When the
    // program's end gives the rescue up, `atEnd` runs instead, if given (on the thread that ends the store, before the
    // damaged file it served from closes): for what must outlive the program.
    static void afterRescue(std::function<void()> then, std::function<void()> atEnd = {});
    // For tests and benchmarks: runs on the thread that builds a new database, before it copies (false) and once it
    // is whole on the disk, or could not be made (true).
    static void setCopyHook(std::function<void(bool copied)> hook);
    // For tests: runs on the thread of checkpoint() once it let the store lock go, before it copies.
    static void setCheckpointHook(std::function<void()> hook);

    using Guard = std::unique_lock<std::recursive_mutex>;
    // The store lock; recursive, so a store operation may call another while holding it.
    static Guard lock();

    // A locked, open connection for the length of one store operation.
    class Session {
    public:
        Session();
        ~Session();
        Session(const Session&) = delete;
        Session& operator=(const Session&) = delete;
        explicit operator bool() const { return db_ != nullptr; }
        sqlite3* handle() const { return db_; }
        // Runs SQL without results; logs SQLite's message on failure.
        bool exec(const char* sql) const;
        // The id SQLite gave the row this session just inserted into `table`, when the program can hold it (an
        // int). Only damage gives one it cannot (the ids before it run past any a release writes): the row is taken
        // back and the damage noted, so the next open sets the file aside and its rescue renumbers those ids.
        std::optional<int> insertedID(const std::string& table) const;
        std::string errorMessage() const;

    private:
        Guard guard_;
        sqlite3* db_ = nullptr;
    };

    // A change a person asked for, made in a Session (`change` answers whether it was). One that fails while a damaged
    // file is replaced, or meets damage that has it replaced, is made in the file that replaces it: at once when one
    // has since, else at the hand-over, once the changes made meanwhile are carried and before the screens read their
    // lists again (a file that cannot serve meanwhile has every change fail; the program's end before the hand-over
    // loses it, with a line in the log). Whether it was made, or is to be at the hand-over; false when no rescue
    // replaces the file. Not inside a Session.
    static bool changeKept(const std::function<bool(const Session&)>& change);
    // Whether what the store's connection writes now is carried into the file that replaces a damaged one: a rescue is
    // under way and the damaged file serves meanwhile, its changes noted. With the store lock held.
    static bool changesCarried();

    // For its length, the commits of the shared connection leave the log to checkpoint(), which the job calls when
    // due(): a commit that finds the log long otherwise copies it into the file itself, with the store lock held. It
    // may outlive the Session it was made in (a job of many steps, each in a Session of its own), but is made, asked
    // and ended with the store lock held, like every use of the connection.
    class CheckpointsLeft {
    public:
        // `logPages`: the log's length at which the job copies it (at least the length a commit would copy it at).
        CheckpointsLeft(const Session& db, int logPages);
        ~CheckpointsLeft();
        CheckpointsLeft(const CheckpointsLeft&) = delete;
        CheckpointsLeft& operator=(const CheckpointsLeft&) = delete;
        // Whether it still holds for the shared connection of `db` (not closed or reopened since).
        bool holds(const Session& db) const;
        // Whether a commit left the log as long as `logPages`: checkpoint() is due. Not sooner: the first commit
        // after a copy of the whole log begins it anew, which syncs the disk first with the store lock held (for a
        // tenth of a second when the disk is busy).
        bool due() const { return frames_ >= logPages_; }

    private:
        sqlite3* db_ = nullptr;
        std::uint64_t generation_ = 0;
        int pages_ = 0;     // the log's length that makes a commit copy it, restored at the end
        int logPages_ = 0;  // the log's length that makes the job copy it
        int frames_ = 0;    // the log's length after the last commit
    };

    // Runs `read` of a list in a Session (it answers whether it read to the end, and starts its list anew each time),
    // and once more when it met damage that has the file replaced since: a list is never cut short by damage the
    // rescue mends (the new file's list then holds every row that still read). Off the main thread it waits for the
    // rescue that damage starts; the main thread does not, and its screens read again on kDatabaseSetAside. Whether it
    // read to the end.
    static bool readWhole(const std::function<bool(const Session&)>& read);

    // While it lives, runs `readAgain` on the main thread (at the next turn of its loop) after every replacement of a
    // damaged file: a list a screen shows may be short, read through the damage or while the rescue ran. For the
    // screens of the main thread, which never wait for a rescue.
    class WhenReplaced {
    public:
        explicit WhenReplaced(std::function<void()> readAgain);
        ~WhenReplaced();
        WhenReplaced(const WhenReplaced&) = delete;
        WhenReplaced& operator=(const WhenReplaced&) = delete;

    private:
        std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
        std::uint64_t token_ = 0;
    };

    // The read-only connection, locked for one read. It follows the shared connection: opened after it, to the
    // same file, and opened again when that one was reopened. Never held while a Session is (nor the other way
    // round): the two locks are taken one after the other, never nested.
    class ReadSession {
    public:
        ReadSession();
        ReadSession(const ReadSession&) = delete;
        ReadSession& operator=(const ReadSession&) = delete;
        explicit operator bool() const { return db_ != nullptr; }
        sqlite3* handle() const { return db_; }
        // Grows with every open of the read-only connection, for state kept per connection (temporary tables).
        std::uint64_t generation() const { return generation_; }

    private:
        std::unique_lock<std::mutex> guard_;
        sqlite3* db_ = nullptr;
        std::uint64_t generation_ = 0;
    };

    // A table made (or brought up to date) once per connection: a reopened or different file makes it again. Used
    // with the store lock held, like every store operation.
    class KnownTable {
    public:
        // Runs `make` unless it succeeded on this connection already.
        bool ensure(const std::function<bool()>& make);
        // The common case: one "CREATE TABLE IF NOT EXISTS" statement.
        bool ensure(const Session& db, const char* createSQL) {
            return ensure([&] { return db.exec(createSQL); });
        }

    private:
        std::uint64_t generation_ = 0;
    };

protected:
    static void noteDamage(const std::string& why);
    DataBase() = default;
    ~DataBase() = default;
};

}  // namespace quiven

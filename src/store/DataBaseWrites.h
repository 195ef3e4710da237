#pragma once
// The rows a rescue carries are written into the new database on a thread of their own, in the order they were asked
// for, while the rescue goes on reading the damaged file: the reading and the writing take a core each.

#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quiven::rescue {

// A write that failed for want of room or of a working disk, after which nothing more can be written; a row the new
// table refuses (a damaged value against a constraint) is only that row lost.
bool writeFailed(int rc);

class Writes {
public:
    // `to`: the new database. While a write waits to be made, nothing but these writes may use it: wait() first.
    explicit Writes(sqlite3* to);
    ~Writes();
    Writes(const Writes&) = delete;
    Writes& operator=(const Writes&) = delete;

    // Asks for `st` (a statement of `to`) to run once, its parameters bound from the first on to the values added
    // next (each copied as it is added) up to the next write. A write `counted` (under `tag` and `id`, the caller's)
    // tells whether it changed a row.
    void write(sqlite3_stmt* st, bool counted = false, int tag = 0, std::int64_t id = 0);
    void add(sqlite3_value* value);
    void addNull() { addValue(SQLITE_NULL, 0, 0, nullptr, 0); }
    void addInteger(std::int64_t value) { addValue(SQLITE_INTEGER, value, 0, nullptr, 0); }
    void addReal(double value) { addValue(SQLITE_FLOAT, 0, value, nullptr, 0); }
    void addBytes(int type, const char* bytes, std::size_t length) { addValue(type, 0, 0, bytes, length); }

    struct Outcome {
        bool failed = false;        // a write failed for want of room or of a working disk
        std::int64_t refused = 0;   // rows the new tables refused
        std::int64_t changed = 0;   // counted writes that changed a row
        std::vector<std::pair<int, std::int64_t>> unchanged;  // the tags and ids of counted writes that did not
    };
    // Waits until every write asked for is made, and tells how they went since the last wait (a failure for good).
    Outcome wait();
    // Whether a write failed for want of room or of a working disk, as far as is known now.
    bool failed() const { return failed_; }

private:
    // Writes handed over at once: their values' bytes lie in one buffer, so that a row costs no allocation.
    struct Batch {
        struct Write {
            sqlite3_stmt* st;
            std::size_t first;  // of its values
            bool counted;
            int tag;
            std::int64_t id;
        };
        struct Value {
            int type;
            union {
                std::int64_t integer;
                double real;
                std::size_t at;  // of a text's or a blob's bytes
            };
            std::size_t length;
        };
        std::vector<Write> writes;
        std::vector<Value> values;
        std::string bytes;
    };
    void addValue(int type, std::int64_t integer, double real, const char* bytes, std::size_t length);
    void hand();
    void work();
    void make(const Batch& batch, Outcome& made);

    // What each thread touches for every row lies on cache lines of its own: the other thread's writes to a line
    // shared with it would take it away from under each row.
    sqlite3* to_;
    alignas(64) Batch batch_;  // gathered by the caller's thread, handed over whole
    alignas(64) std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Batch> queue_;
    std::vector<Batch> spare_;  // made, their buffers ready for more: all kept, as fresh memory is slow to fill
    bool busy_ = false, ending_ = false;
    Outcome outcome_;  // guarded by mutex_
    alignas(64) std::atomic<bool> failed_{false};
    std::thread thread_;
};

}  // namespace quiven::rescue

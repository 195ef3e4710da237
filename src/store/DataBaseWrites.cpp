/*
 * Runs the statements asked for on a thread of its own, in the order asked. The caller's thread
 * fills batch_ with writes and their values, and hand() queues it, blocking while kWaiting batches
 * wait. work() takes one batch at a time off the queue and make() binds and steps each statement;
 * made batches come back through spare_ so their buffers' capacity is used again. mutex_ guards
 * the queue, spare_, busy_, ending_ and outcome_, and changed_ wakes both sides. Results reach the
 * caller only through wait(), and the destructor makes every queued write before the thread ends.
 */
#include "DataBaseWrites.h"

namespace quiven::rescue {

namespace {

// Writes handed over at once, and the most that may wait: enough that handing them over costs little beside them,
// few enough that the rows waiting stay in the processor's cache.
constexpr std::size_t kBatch = 256, kWaiting = 4;

}  // namespace

bool writeFailed(int rc) {
    // Extended result codes keep the primary code in the low byte, so SQLITE_CONSTRAINT_UNIQUE
    // counts as SQLITE_CONSTRAINT: one row refused, not a failure.
    const int primary = rc & 0xff;
    return primary != SQLITE_CONSTRAINT && primary != SQLITE_MISMATCH && primary != SQLITE_TOOBIG &&
           primary != SQLITE_RANGE;
}

// thread_ is the last member declared, so every other member is built before work() can touch it.
Writes::Writes(sqlite3* to) : to_(to), thread_([this] { work(); }) {}

Writes::~Writes() {
    // Hands the unfinished batch and blocks until it is made; ending_ is set only after that.
    wait();
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void Writes::write(sqlite3_stmt* st, bool counted, int tag, std::int64_t id) {
    // Handing over before the push keeps a batch at kBatch writes at most; the values added after
    // this write then go into the same batch as the write.
    if (batch_.writes.size() >= kBatch) hand();
    batch_.writes.push_back({st, batch_.values.size(), counted, tag, id});
}

void Writes::add(sqlite3_value* value) {
    const int type = sqlite3_value_type(value);
    if (type == SQLITE_INTEGER) {
        addInteger(sqlite3_value_int64(value));
    } else if (type == SQLITE_FLOAT) {
        addReal(sqlite3_value_double(value));
    } else if (type == SQLITE_TEXT) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
        addBytes(type, text, static_cast<std::size_t>(sqlite3_value_bytes(value)));
    } else if (type == SQLITE_BLOB) {
        const auto* blob = static_cast<const char*>(sqlite3_value_blob(value));
        addBytes(type, blob, static_cast<std::size_t>(sqlite3_value_bytes(value)));
    } else {
        addNull();
    }
}

void Writes::addValue(int type, std::int64_t integer, double real, const char* bytes, std::size_t length) {
    Batch::Value& v = batch_.values.emplace_back();
    v.type = type;
    v.length = 0;
    // A null pointer still gets an offset, with length 0, so make() binds an empty text or blob
    // rather than null.
    if (type == SQLITE_TEXT || type == SQLITE_BLOB) {
        v.at = batch_.bytes.size();
        if (bytes) {
            v.length = length;
            batch_.bytes.append(bytes, length);
        }
    } else if (type == SQLITE_FLOAT) {
        v.real = real;
    } else {
        v.integer = integer;
    }
}

void Writes::hand() {
    if (batch_.writes.empty()) return;
    Batch next;
    {
        std::unique_lock lock(mutex_);
        // The caller blocks here while kWaiting batches are queued.
        changed_.wait(lock, [this] { return queue_.size() < kWaiting; });
        queue_.push_back(std::move(batch_));
        if (!spare_.empty()) {
            next = std::move(spare_.back());
            spare_.pop_back();
        }
    }
    changed_.notify_all();
    // With no spare, next is a fresh empty Batch; a spare keeps its capacity through the clears
    // below.
    batch_ = std::move(next);
    batch_.writes.clear();
    batch_.values.clear();
    batch_.bytes.clear();
}

Writes::Outcome Writes::wait() {
    hand();
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return queue_.empty() && !busy_; });
    Outcome outcome = std::move(outcome_);
    // The counts start again at each wait, but a failure stays reported.
    outcome_ = Outcome{};
    outcome_.failed = outcome.failed;
    return outcome;
}

void Writes::work() {
    for (;;) {
        Batch batch;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return !queue_.empty() || ending_; });
            // The queue is empty here only when ending_ is set, so every queued batch is made
            // before the thread returns.
            if (queue_.empty()) return;
            batch = std::move(queue_.front());
            queue_.pop_front();
            // busy_ keeps wait() from returning while this batch is off the queue but not yet
            // made.
            busy_ = true;
        }
        changed_.notify_all();
        Outcome made;
        make(batch, made);
        {
            std::lock_guard lock(mutex_);
            outcome_.failed = outcome_.failed || made.failed;
            outcome_.refused += made.refused;
            outcome_.changed += made.changed;
            outcome_.unchanged.insert(outcome_.unchanged.end(), made.unchanged.begin(), made.unchanged.end());
            spare_.push_back(std::move(batch));
            busy_ = false;
        }
        changed_.notify_all();
    }
}

void Writes::make(const Batch& batch, Outcome& made) {
    // Once failed_ is set, every later write, in this batch and in later ones, is skipped.
    for (std::size_t w = 0; w < batch.writes.size() && !failed_; ++w) {
        const Batch::Write& write = batch.writes[w];
        // A write's values run up to the next write's first. Example: firsts 0 and 3 with 5 values
        // bind parameters 1 to 3, then 1 to 2.
        const std::size_t end = w + 1 < batch.writes.size() ? batch.writes[w + 1].first : batch.values.size();
        for (std::size_t i = write.first; i < end; ++i) {
            const Batch::Value& v = batch.values[i];
            const int at = static_cast<int>(i - write.first) + 1;
            if (v.type == SQLITE_INTEGER)
                sqlite3_bind_int64(write.st, at, v.integer);
            else if (v.type == SQLITE_FLOAT)
                sqlite3_bind_double(write.st, at, v.real);
            else if (v.type == SQLITE_TEXT)
                sqlite3_bind_text64(write.st, at, batch.bytes.data() + v.at, v.length, SQLITE_STATIC, SQLITE_UTF8);
            else if (v.type == SQLITE_BLOB)
                sqlite3_bind_blob64(write.st, at, batch.bytes.data() + v.at, v.length, SQLITE_STATIC);
            else
                sqlite3_bind_null(write.st, at);
        }
        const int rc = sqlite3_step(write.st);
        // Read before the reset: sqlite3_changes reports the connection's last statement, which is
        // why nothing else may use to_ meanwhile.
        const bool changedRow = rc == SQLITE_DONE && sqlite3_changes(to_) > 0;
        sqlite3_reset(write.st);
        // The statement keeps no pointer into the batch, which is used again.
        sqlite3_clear_bindings(write.st);
        if (rc != SQLITE_DONE && writeFailed(rc)) {
            failed_ = true;
            made.failed = true;
        } else if (rc != SQLITE_DONE) {
            ++made.refused;
        }
        // A counted write that was refused also lands in unchanged.
        if (write.counted) {
            if (changedRow)
                ++made.changed;
            else
                made.unchanged.push_back({write.tag, write.id});
        }
    }
}

}  // namespace quiven::rescue

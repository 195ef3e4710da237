#pragma once
// An immutable set of enabled ad filters and the blocking decision over it. A snapshot is built once (on the main
// thread) and then only read, from any number of threads at once; a changed filter list is a new snapshot, swapped in
// through SharedFilterSnapshot.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quiven::adblock {

class FilterSnapshot {
public:
    // The enabled filters in their list order. Duplicates are dropped: they cannot change a decision.
    explicit FilterSnapshot(const std::vector<std::string>& filters);
    static std::shared_ptr<const FilterSnapshot> make(const std::vector<std::string>& filters);

    FilterSnapshot(const FilterSnapshot&) = delete;
    FilterSnapshot& operator=(const FilterSnapshot&) = delete;

    // The blocking decision for an address, when blocking is on: YES when some filter matches, unless the address
    // contains kImpressionException. Same result as decideByScan, found through the index for long lists.
    bool shouldFilterURL(std::string_view address) const;

    // The two ways to the same decision, open for the differential test and the benchmark.
    bool decideByScan(std::string_view address) const;   // every filter in order, matched as written
    bool decideByIndex(std::string_view address) const;  // only the filters whose key occurs in the address

    const std::vector<std::string>& filters() const { return filters_; }
    size_t size() const { return filters_.size(); }

private:
    // Lengths of the literal keys the index uses: 8 bytes, or a whole shorter piece.
    static constexpr unsigned kMaxKey = 8;

    struct Compiled {
        uint32_t firstPiece = 0;  // into pieces_
        uint32_t pieceCount = 0;  // non-empty pieces only
        bool leadingStar = false;
        bool trailingStar = false;
    };
    struct Piece {
        uint32_t filter = 0;  // into filters_
        uint32_t begin = 0;
        uint32_t size = 0;
    };
    struct Slot {
        uint64_t key = 0;
        uint32_t begin = 0;  // into bucketIds_
        uint32_t count = 0;  // 0: empty slot
    };
    struct Table {
        std::vector<Slot> slots;  // open addressing, size a power of two
        unsigned shift = 64;
    };

    bool matches(uint32_t id, std::string_view address) const;
    std::string_view piece(const Piece& p) const;
    void buildIndex();

    std::vector<std::string> filters_;
    std::vector<Compiled> compiled_;
    std::vector<Piece> pieces_;

    bool hasEmptyFilter_ = false;  // "" matches only the empty address
    bool hasStarFilter_ = false;   // "*", "**", ... match every address
    Table tables_[kMaxKey + 1];    // by key length
    std::vector<uint8_t> keyLengths_;
    std::vector<uint32_t> bucketIds_;
    std::vector<uint64_t> bloom_;  // one bit per hashed (length, key): most windows of an address stop here
    unsigned bloomShift_ = 64;
    bool preferScan_ = true;
};

// The snapshot the loading threads read while the main thread replaces it. The lock covers only the copy of the
// pointer, never a decision. (GCC 12's std::atomic<std::shared_ptr> releases its internal lock in load() with relaxed
// order, a data race in the memory model that ThreadSanitizer reports.)
class SharedFilterSnapshot {
public:
    SharedFilterSnapshot();
    std::shared_ptr<const FilterSnapshot> current() const;
    void replace(std::shared_ptr<const FilterSnapshot> snapshot);  // null stands for an empty list

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const FilterSnapshot> current_;
};

}  // namespace quiven::adblock

/*
 * Turns a filter list into compiled pieces and an index, and answers the blocking question from
 * them. The constructor drops duplicates, stores each filter's non-empty pieces as offsets into
 * its own copy, and flags empty and all-star filters. buildIndex files every other filter under
 * one literal key of up to 8 bytes, in a hash table per key length behind a bloom bit array. Up to
 * 16 filters are tested one by one; longer lists go through decideByIndex. SharedFilterSnapshot
 * hands out the current snapshot under a mutex.
 */
#include "platform/web/adblock/FilterSnapshot.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <tuple>
#include <unordered_set>

#include "platform/web/adblock/FilterMatch.h"

namespace quiven::adblock {

namespace {

// Up to this many filters a walk over the compiled list beats sliding over the address (see bench/adblock).
constexpr size_t kScanLimit = 16;

// The first `avail` (at most 8) bytes at p as a number whose low byte is p[0], so that masking keeps a prefix.
inline uint64_t window(const char* p, size_t avail) {
    // Zeroed first so bytes beyond avail read as 0, and copying at most avail bytes never reads
    // past the address.
    unsigned char bytes[8] = {};
    std::memcpy(bytes, p, avail < 8 ? avail : 8);
    if constexpr (std::endian::native == std::endian::little) {
        uint64_t w;
        std::memcpy(&w, bytes, 8);
        return w;
    } else {
        uint64_t w = 0;
        for (int i = 7; i >= 0; --i)
            w = (w << 8) | bytes[i];
        return w;
    }
}

// prefixMask(3) is 0xFFFFFF and keeps p[0..2]. Lengths of 8 or more take the full mask, since
// shifting by 64 is undefined.
inline uint64_t prefixMask(unsigned length) {
    return length >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * length)) - 1;
}

// Mixing in the length keeps equal key values of different lengths apart in the one bloom array
// all lengths share; callers use only the top bits (h >> shift).
inline uint64_t hashKey(unsigned length, uint64_t key) {
    uint64_t h = (key ^ (uint64_t{length} << 59)) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 32;
    return h * 0xD6E8FEB86659FD93ull;
}

}  // namespace

FilterSnapshot::FilterSnapshot(const std::vector<std::string>& filters) {
    // The views point into the caller's strings, which outlive this loop; the first occurrence is
    // kept, so list order survives.
    std::unordered_set<std::string_view> seen;
    filters_.reserve(filters.size());
    for (const std::string& f : filters)
        if (seen.insert(f).second)
            filters_.push_back(f);

    compiled_.reserve(filters_.size());
    for (uint32_t id = 0; id < filters_.size(); ++id) {
        const std::string& f = filters_[id];
        Compiled c;
        c.leadingStar = !f.empty() && f.front() == '*';
        c.trailingStar = !f.empty() && f.back() == '*';
        c.firstPiece = static_cast<uint32_t>(pieces_.size());
        size_t start = 0;
        // Runs of stars give no piece: "*ad**.js" yields "ad" (begin 1, size 2) and ".js" (begin
        // 5, size 3), with leadingStar set and trailingStar clear.
        while (start < f.size()) {
            size_t star = f.find('*', start);
            if (star == std::string::npos)
                star = f.size();
            if (star > start)
                pieces_.push_back({id, static_cast<uint32_t>(start), static_cast<uint32_t>(star - start)});
            start = star + 1;
        }
        c.pieceCount = static_cast<uint32_t>(pieces_.size()) - c.firstPiece;
        // A filter without pieces is "" or stars only; it gets no index key and is answered by
        // these flags.
        if (c.pieceCount == 0) {
            if (f.empty())
                hasEmptyFilter_ = true;
            else
                hasStarFilter_ = true;
        }
        compiled_.push_back(c);
    }
    // The index is built either way, so decideByIndex can be compared with the scan on short lists
    // too.
    preferScan_ = filters_.size() <= kScanLimit;
    buildIndex();
}

std::shared_ptr<const FilterSnapshot> FilterSnapshot::make(const std::vector<std::string>& filters) {
    return std::make_shared<const FilterSnapshot>(filters);
}

std::string_view FilterSnapshot::piece(const Piece& p) const {
    return std::string_view(filters_[p.filter]).substr(p.begin, p.size);
}

bool FilterSnapshot::matches(uint32_t id, std::string_view address) const {
    const Compiled& c = compiled_[id];
    if (c.pieceCount == 0)
        return c.trailingStar || address.empty();
    const Piece* p = &pieces_[c.firstPiece];
    const Piece* end = p + c.pieceCount;
    std::string_view rest = address;
    // Without a trailing star the last piece must end the address: a cheap way to turn most addresses down.
    if (!c.trailingStar && !rest.ends_with(piece(end[-1])))
        return false;
    // An anchored first piece must be a prefix and is consumed here, so the loop's leftmost search
    // serves only the floating pieces.
    if (!c.leadingStar) {
        const std::string_view first = piece(*p++);
        if (!rest.starts_with(first))
            return false;
        rest.remove_prefix(first.size());
    }
    for (; p != end; ++p) {
        const std::string_view text = piece(*p);
        const size_t at = rest.find(text);
        if (at == std::string_view::npos)
            return false;
        rest.remove_prefix(at + text.size());
    }
    return c.trailingStar || rest.empty();
}

// The scan path tests the impression exception only after a match and the index path before any,
// which gives the same answer.
bool FilterSnapshot::shouldFilterURL(std::string_view address) const {
    if (!preferScan_)
        return decideByIndex(address);
    for (uint32_t id = 0; id < compiled_.size(); ++id)
        if (matches(id, address))
            return address.find(kImpressionException) == std::string_view::npos;
    return false;
}

// Uses the raw filter strings through filterDoesMatch, not the compiled pieces, so it does not
// share code with the path it is compared with.
bool FilterSnapshot::decideByScan(std::string_view address) const {
    for (const std::string& f : filters_)
        if (filterDoesMatch(f, address))
            return address.find(kImpressionException) == std::string_view::npos;
    return false;
}

void FilterSnapshot::buildIndex() {
    // Every non-empty piece of a filter must occur in any address it matches, so a filter is filed under one literal
    // key taken from its pieces: 8 bytes where a piece is that long, else its longest piece whole. Of the possible
    // keys, the one fewest filters share keeps buckets small.
    struct Candidate {
        uint64_t key;
        uint32_t filter;
        uint32_t length;
        uint32_t shared;  // how many filters offer this key
        auto operator<=>(const Candidate&) const = default;
    };
    std::vector<Candidate> candidates;
    candidates.reserve(pieces_.size() * 8);
    for (uint32_t id = 0; id < compiled_.size(); ++id) {
        const Compiled& c = compiled_[id];
        if (c.pieceCount == 0)
            continue;
        // Each filter has one key length: its longest piece, capped at 8. For "*ads*banner.js"
        // that is 8, so "ads" offers nothing and "banner.js" offers "banner.j" and "anner.js". For
        // "ad*x" it is 2, and only "ad" is offered.
        uint32_t longest = 0;
        for (uint32_t i = 0; i < c.pieceCount; ++i)
            longest = std::max(longest, pieces_[c.firstPiece + i].size);
        const unsigned length = std::min<unsigned>(longest, kMaxKey);
        for (uint32_t i = 0; i < c.pieceCount; ++i) {
            const std::string_view text = piece(pieces_[c.firstPiece + i]);
            for (size_t at = 0; at + length <= text.size(); ++at) {
                candidates.push_back({window(text.data() + at, length) & prefixMask(length), id, length, 0});
                // Below 8 the length equals the longest piece, so a piece long enough is exactly
                // that long and has one window.
                if (length < kMaxKey)
                    break;
            }
        }
    }
    // Sorted by length and key, a run of equal keys is the set of filters offering it.
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return std::tie(a.length, a.key, a.filter) < std::tie(b.length, b.key, b.filter);
    });
    // Dropping exact duplicates (a filter repeating a substring) makes shared count filters, not
    // occurrences.
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    for (size_t i = 0; i < candidates.size();) {
        size_t j = i;
        while (j < candidates.size() && candidates[j].length == candidates[i].length &&
               candidates[j].key == candidates[i].key)
            ++j;
        for (size_t k = i; k < j; ++k)
            candidates[k].shared = static_cast<uint32_t>(j - i);
        i = j;
    }
    // Each filter takes its rarest key; on a tie the first in sort order, the smaller key, stays.
    std::vector<const Candidate*> best(compiled_.size(), nullptr);
    for (const Candidate& k : candidates)
        if (!best[k.filter] || k.shared < best[k.filter]->shared)
            best[k.filter] = &k;

    std::vector<std::tuple<unsigned, uint64_t, uint32_t>> filed;  // length, key, filter
    filed.reserve(compiled_.size());
    for (const Candidate* k : best)
        if (k)
            filed.emplace_back(k->length, k->key, k->filter);
    // Once sorted, equal keys sit together and each bucket lists its filters in ascending id,
    // which is list order.
    std::sort(filed.begin(), filed.end());

    size_t distinct[kMaxKey + 1] = {};
    size_t totalKeys = 0;
    for (size_t i = 0; i < filed.size(); ++i)
        if (i == 0 || std::get<0>(filed[i]) != std::get<0>(filed[i - 1]) ||
            std::get<1>(filed[i]) != std::get<1>(filed[i - 1]))
            ++distinct[std::get<0>(filed[i])], ++totalKeys;

    for (unsigned length = 1; length <= kMaxKey; ++length) {
        if (distinct[length] == 0)
            continue;
        keyLengths_.push_back(static_cast<uint8_t>(length));
        // At least twice the distinct keys, a power of two no smaller than 8, so no table is over
        // half full: 5 keys give 16 slots and shift 60, and h >> 60 picks 0..15.
        const size_t capacity = std::bit_ceil(std::max<size_t>(distinct[length] * 2, 8));
        tables_[length].slots.assign(capacity, Slot{});
        tables_[length].shift = 64 - std::countr_zero(capacity);
    }
    // At least 16 bits per key and 4096 in all: 300 keys give 8192 bits, 128 words and shift 51.
    const size_t bloomBits = std::bit_ceil(std::max<size_t>(totalKeys * 16, 4096));
    bloom_.assign(bloomBits / 64, 0);
    bloomShift_ = 64 - std::countr_zero(bloomBits);

    bucketIds_.reserve(filed.size());
    for (size_t i = 0; i < filed.size();) {
        const auto [length, key, id] = filed[i];
        Slot slot{key, static_cast<uint32_t>(bucketIds_.size()), 0};
        for (; i < filed.size() && std::get<0>(filed[i]) == length && std::get<1>(filed[i]) == key; ++i) {
            bucketIds_.push_back(std::get<2>(filed[i]));
            ++slot.count;
        }
        const uint64_t h = hashKey(length, key);
        Table& table = tables_[length];
        const size_t mask = table.slots.size() - 1;
        // Linear probing to the first empty slot, which exists because the table is at most half
        // full; keys are unique within a table, so occupied slots are not compared.
        for (size_t at = h >> table.shift;; at = (at + 1) & mask)
            if (table.slots[at].count == 0) {
                table.slots[at] = slot;
                break;
            }
        const uint64_t bit = h >> bloomShift_;
        bloom_[bit / 64] |= uint64_t{1} << (bit % 64);
    }
}

bool FilterSnapshot::decideByIndex(std::string_view address) const {
    if (address.find(kImpressionException) != std::string_view::npos)
        return false;
    if (hasStarFilter_ || (address.empty() && hasEmptyFilter_))
        return true;
    if (keyLengths_.empty())
        return false;
    // A bucket that failed once fails again, so an address repeating a key (a long data: address) checks it once.
    uint32_t seen[16];
    size_t seenCount = 0;
    std::vector<bool> seenMany;
    // Buckets are named by slot.begin, unique per bucket. The first 16 go into the array, after
    // which a bitmap over bucketIds_ indices takes over, seeded with those 16.
    auto firstVisit = [&](uint32_t bucket) {
        if (!seenMany.empty()) {
            if (seenMany[bucket])
                return false;
            seenMany[bucket] = true;
            return true;
        }
        if (std::find(seen, seen + seenCount, bucket) != seen + seenCount)
            return false;
        if (seenCount < std::size(seen)) {
            seen[seenCount++] = bucket;
            return true;
        }
        seenMany.assign(bucketIds_.size(), false);
        for (const uint32_t b : seen)
            seenMany[b] = true;
        seenMany[bucket] = true;
        return true;
    };
    const char* data = address.data();
    const size_t size = address.size();
    // Each start position is read once into w, and every key length is masked out of it;
    // keyLengths_ ascends, so the first length beyond the bytes left ends the position.
    for (size_t i = 0; i < size; ++i) {
        const size_t avail = size - i;
        const uint64_t w = window(data + i, avail);
        for (const uint8_t length : keyLengths_) {
            if (length > avail)
                break;
            const uint64_t key = w & prefixMask(length);
            const uint64_t h = hashKey(length, key);
            const uint64_t bit = h >> bloomShift_;
            // A clear bit proves no slot holds this (length, key).
            if (!(bloom_[bit / 64] & (uint64_t{1} << (bit % 64))))
                continue;
            const Table& table = tables_[length];
            const size_t mask = table.slots.size() - 1;
            // Other keys are stepped over until an empty slot. The matching slot is the only one
            // for its key, so it ends the probe whether or not it was tested.
            for (size_t at = h >> table.shift; table.slots[at].count != 0; at = (at + 1) & mask) {
                const Slot& slot = table.slots[at];
                if (slot.key != key)
                    continue;
                if (!firstVisit(slot.begin))
                    break;
                for (uint32_t b = slot.begin; b < slot.begin + slot.count; ++b)
                    if (matches(bucketIds_[b], address))
                        return true;
                break;
            }
        }
    }
    return false;
}

// Starting from an empty list, and with replace turning null into one, current() never returns
// null.
SharedFilterSnapshot::SharedFilterSnapshot() : current_(FilterSnapshot::make({})) {}

// Each caller gets its own reference, which keeps the snapshot alive through a decision even if it
// is replaced meanwhile.
std::shared_ptr<const FilterSnapshot> SharedFilterSnapshot::current() const {
    std::lock_guard lock(mutex_);
    return current_;
}

void SharedFilterSnapshot::replace(std::shared_ptr<const FilterSnapshot> snapshot) {
    if (!snapshot)
        snapshot = FilterSnapshot::make({});
    {
        std::lock_guard lock(mutex_);
        // After the swap the parameter holds the previous snapshot.
        current_.swap(snapshot);
    }
    // The old snapshot, when this was its last owner, is freed here, outside the lock.
}

}  // namespace quiven::adblock

#include "SuggestionLookup.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "HistorySearchIndex.h"
#include "Statement.h"
#include "common/BaseURL.h"

namespace quiven {

namespace {

// Per read-only connection: the temporary tables the lookups use, and the trigram densities measured so far.
struct ReaderState {
    std::uint64_t generation = 0;
    int termsFor = 0;     // the history table whose vocabulary temp.historyTerms reads
    bool fold = false;    // temp.historyFold and its vocabulary exist
    // Typing measures the same trigrams keystroke after keystroke. A density only steers which rows are read, never
    // what is found, so one measured while the table held the same range of ids serves again.
    std::tuple<int, std::int64_t, std::int64_t> densitiesOf{};  // table, oldest id, newest id
    std::map<std::string, double> densities;                     // by folded trigram
};

// Guarded by the read-only connection's lock.
ReaderState& readerState() {
    static ReaderState state;
    return state;
}

std::vector<std::string> characters(const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = 1;
        while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
        out.push_back(text.substr(i, n));
        i += n;
    }
    return out;
}

std::string quoted(std::string term) {
    for (std::size_t pos = 0; (pos = term.find('"', pos)) != std::string::npos; pos += 2) term.insert(pos, 1, '"');
    return "\"" + term + "\"";
}

// One run of getHistoryForToken on the read-only connection, in one snapshot.
//
// The typed text is a LIKE pattern; the trigram index only narrows the rows, LIKE decides. What narrows is the
// longest run of the text without wildcards: every matching row holds it (ASCII case aside, which the index folds
// too). From three characters on, the rows holding its trigrams are read from the index. Shorter runs have no
// trigram of their own, but every character of an indexed text starts one (the padding sees to that): the trigrams
// that start with the run give its rows, through the index when they are few trigrams, through the vocabulary when
// they are few rows; the cases in which a walk through the table would find nothing to stop it. A run that starts
// many trigrams in many rows is common enough that the newest rows of the table soon give a full list.
class SuggestionLookup {
public:
    SuggestionLookup(const DataBase::ReadSession& reader, int id, bool indexed, const std::string& text)
        : db_(reader.handle()),
          generation_(reader.generation()),
          id_(id),
          indexed_(indexed),
          table_(tableNameFor(id)),
          pattern_("%" + text + "%"),
          text_(text) {}

    std::vector<History> run(bool* indexFailed) {
        std::string key;
        if (indexed_ && isValidUTF8(text_)) {
            // The longest run between wildcards.
            for (std::size_t start = 0; start <= text_.size();) {
                std::size_t end = std::min(text_.find_first_of("%_", start), text_.size());
                if (end - start > key.size()) key = text_.substr(start, end - start);
                start = end + 1;
            }
        }
        const std::vector<std::string> chars = characters(key);
        std::string low;
        // The temporary tables are this connection's own: made before the snapshot begins.
        const bool vocabulary = !chars.empty() && prepareReader(true);
        if (vocabulary && chars.size() < 3) low = folded(key);
        std::vector<Trigram> trigrams;
        if (vocabulary && chars.size() >= 3) trigrams = trigramsOf(chars);
        // One snapshot for every statement of the lookup: rows recorded meanwhile are either all seen or none.
        sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
        if (chars.size() >= 3) {
            fromIndex(chars, std::move(trigrams));
        } else if (low.empty()) {
            scan();
        } else if (std::int64_t below = scanNewest(kFirstRows); !full() && below > 0) {
            // Not among the newest rows: its few trigrams, or its few entries, give the older ones. Otherwise it
            // is common: more of the newest rows soon fill the list, and when they do not, its rows are old.
            if (const auto terms = fewTrigrams(low, kTrigramsAtOnce)) {
                if (!terms->empty()) fromMatch(phrases(*terms, " OR "), below, 0);
            } else if (!fromVocabulary(low, kRareInstances, below)) {
                below = scanNewest(kNewestRows, below);
                if (!full() && below > 0) {
                    if (const auto older = fewTrigrams(low, kFewTrigrams))
                        fromMatch(phrases(*older, " OR "), below, 0);
                    else if (!fromVocabulary(low, kManyInstances, below))
                        scan(below);
                }
            }
        }
        sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        if (indexFailed) *indexFailed = indexFailed_;
        return entries();
    }

private:
    // A short run is first looked for among the kFirstRows newest rows. Below those, a run that starts at most
    // kTrigramsAtOnce distinct trigrams is looked up by them in the index, whatever the number and age of their
    // rows (the index's start on each trigram costs more than a short walk through the table); one whose trigrams
    // have at most kRareInstances index entries is listed from the vocabulary. A run in more entries is common: it
    // reads kNewestRows more rows, then its older rows are looked up by their trigrams when it starts at most
    // kFewTrigrams, or listed from the vocabulary when they have at most kManyInstances entries; past that the
    // table is walked on.
    static constexpr int kFirstRows = 256;
    static constexpr std::size_t kTrigramsAtOnce = 3;
    static constexpr int kRareInstances = 2048;
    static constexpr int kNewestRows = 4096;
    static constexpr std::size_t kFewTrigrams = 12;
    static constexpr int kManyInstances = 32768;
    // A long run's first walk (by its last trigram) gives way after kMissesBeforeMeasuring rows that hold it but not
    // the run. Its trigrams are then measured by their first kSampleRows rows; the rest is narrowed by the rarest, up
    // to kRarestTrigrams and those at most kAsRare times as common as the rarest, or, when more than kCandidates
    // rows hold those, by every trigram held by at most a kNarrowing share of the rows.
    static constexpr int kMissesBeforeMeasuring = 32;
    static constexpr int kSampleRows = 64;
    static constexpr std::size_t kRarestTrigrams = 4;
    static constexpr double kAsRare = 8;
    static constexpr int kCandidates = 1024;
    static constexpr double kNarrowing = 0.25;
    static constexpr std::size_t kRememberedDensities = 4096;

    using Key = std::tuple<std::optional<std::string>, std::optional<std::string>, std::optional<std::int64_t>>;

    struct Trigram {
        std::string text;    // as typed, for the index's own query, which folds it
        std::string term;    // as the index folds it; empty when it could not be folded
        double density = 1;  // the share of rows that hold it
    };

    // Also once a statement on the index failed: the lookup is then done again.
    bool full() const {
        return indexFailed_ || found_.size() >= static_cast<std::size_t>(History::kSuggestionLimit);
    }

    // Steps a statement that reads the index, noting a failure.
    bool indexRow(Statement& st) {
        const int rc = st.step();
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) indexFailed_ = true;
        return rc == SQLITE_ROW;
    }

    // A matching row (name, address, icon id in columns 0 to 2), newest first; repeats of an entry are collapsed.
    void add(const Statement& st) {
        Key key{st.text(0), st.text(1), st.isNull(2) ? std::nullopt : std::optional(st.int64(2))};
        if (seen_.insert(key).second) found_.push_back(std::move(key));
    }

    static bool isAscii(const std::string& text) {
        return std::all_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x80; });
    }

    static std::string asciiFolded(std::string text) {
        for (char& c : text)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return text;
    }

    // The run as the index folds it: ASCII by hand; other text by the trigram tokenizer itself, on a one-row table.
    std::string folded(const std::string& run) {
        if (isAscii(run)) return asciiFolded(run);
        if (!prepareReader(false)) return "";
        sqlite3_exec(db_, "DELETE FROM temp.historyFold", nullptr, nullptr, nullptr);
        // Padded to exactly one trigram.
        const std::string padded = run + std::string(3 - characters(run).size(), '\x1f');
        Statement insert(db_, "INSERT INTO temp.historyFold(rowid, t) VALUES (1, ?)");
        insert.bindText(1, padded);
        if (!insert.stepDone()) return "";
        Statement term(db_, "SELECT term FROM temp.historyFoldTerms");
        if (!term.stepRow()) return "";
        std::string low = term.text(0).value_or("");
        while (!low.empty() && low.back() == '\x1f') low.pop_back();
        return low;
    }

    // The temporary tables of this connection: the vocabulary of the current table and, when asked, the folding
    // table.
    bool prepareReader(bool vocabulary) {
        ReaderState& state = readerState();
        if (state.generation != generation_) {
            state = ReaderState{};
            state.generation = generation_;
        }
        if (vocabulary && state.termsFor != id_) {
            const std::string sql = "DROP TABLE IF EXISTS temp.historyTerms; CREATE VIRTUAL TABLE temp.historyTerms "
                                    "USING fts5vocab(main, " + searchNameFor(id_) + ", 'instance');";
            if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
                indexFailed_ = true;
                return false;
            }
            state.termsFor = id_;
        }
        if (!vocabulary && !state.fold) {
            const char* sql =
                "CREATE VIRTUAL TABLE IF NOT EXISTS temp.historyFold USING fts5(t, tokenize='trigram', detail='none');"
                "CREATE VIRTUAL TABLE IF NOT EXISTS temp.historyFoldTerms USING fts5vocab(temp, historyFold, 'row');";
            if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return false;
            state.fold = true;
        }
        return true;
    }

    // Every row (below the id `below`, when there is one), newest first, until the list is full.
    void scan(std::optional<std::int64_t> below = std::nullopt) {
        Statement st(db_, "SELECT name, url, favicon_id FROM " + table_ + " WHERE (url LIKE ?1 OR name LIKE ?1)" +
                              (below ? " AND id < ?2" : "") + " ORDER BY id DESC");
        st.bindText(1, pattern_);
        if (below) st.bindInt(2, *below);
        while (!full() && st.stepRow()) add(st);
    }

    // The newest `count` rows (below the id `below`, when there is one), until the list is full: the lowest id read,
    // or 0 when the table was read to its end.
    std::int64_t scanNewest(int count, std::optional<std::int64_t> below = std::nullopt) {
        Statement st(db_, "SELECT name, url, favicon_id, url LIKE ?1 OR name LIKE ?1, id FROM " + table_ +
                              (below ? " WHERE id < ?3" : "") + " ORDER BY id DESC LIMIT ?2");
        st.bindText(1, pattern_).bindInt(2, count);
        if (below) st.bindInt(3, *below);
        std::int64_t lowest = 0;
        int read = 0;
        while (!full() && st.stepRow()) {
            ++read;
            lowest = st.int64(4);
            if (st.integer(3)) add(st);
        }
        return read < count && !full() ? 0 : lowest;
    }

    // A run of one or two characters: its rows (those below the id `below`, when there is one) from the
    // vocabulary, newest first; false when the run starts more than `most` index entries, too many to list.
    bool fromVocabulary(const std::string& low, int most, std::optional<std::int64_t> below = std::nullopt) {
        std::string high = low;
        high.back() = static_cast<char>(high.back() + 1);
        Statement terms(db_, "SELECT doc FROM temp.historyTerms WHERE term >= ? AND term < ? LIMIT ?");
        terms.bindText(1, low).bindText(2, high).bindInt(3, most + 1);
        std::vector<std::int64_t> rows;
        int entries = 0;
        while (indexRow(terms)) {
            ++entries;
            if (!below || terms.int64(0) < *below) rows.push_back(terms.int64(0));
        }
        if (!terms.ok() || entries > most) return false;
        fromRows(std::move(rows));
        return true;
    }

    // The rows of these ids that are like the text, newest first, until the list is full. With a number of misses,
    // it stops once more rows than that, and three times as many as were like the text, were not: the id of the last
    // row read.
    std::optional<std::int64_t> fromRows(std::vector<std::int64_t> rows, int missesToStop = 0) {
        std::sort(rows.begin(), rows.end(), std::greater<>());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        Statement st(db_, "SELECT name, url, favicon_id FROM " + table_ + " WHERE id = ?2 AND (url LIKE ?1 OR name LIKE ?1)");
        st.bindText(1, pattern_);
        int liked = 0, misses = 0;
        for (std::size_t i = 0; i < rows.size() && !full(); ++i) {
            st.bindInt(2, rows[i]);
            if (st.stepRow()) {
                add(st);
                ++liked;
            } else if (missesToStop > 0 && ++misses > missesToStop && misses > 3 * liked) {
                return rows[i];
            }
            st.reset();
        }
        return std::nullopt;
    }

    // The ids of the rows below `below` (and from `from` on) that the index gives for `match`, when there are at most
    // kCandidates. Read oldest first, which costs the index a fraction of a newest-first walk.
    std::optional<std::vector<std::int64_t>> candidates(const std::string& match, std::int64_t below,
                                                        std::int64_t from = 0) {
        const std::string search = searchNameFor(id_);
        Statement st(db_, "SELECT rowid FROM " + search + " WHERE " + search +
                              " MATCH ?1 AND rowid < ?2 AND rowid >= ?4 ORDER BY rowid LIMIT ?3");
        st.bindText(1, match).bindInt(2, below).bindInt(3, kCandidates + 1).bindInt(4, from);
        std::vector<std::int64_t> rows;
        int rc;
        while ((rc = st.step()) == SQLITE_ROW) rows.push_back(st.int64(0));
        if (rc != SQLITE_DONE) indexFailed_ = true;
        if (rc != SQLITE_DONE || rows.size() > static_cast<std::size_t>(kCandidates)) return std::nullopt;
        return rows;
    }

    // A run of three or more characters: the rows holding its trigrams, newest first. Each trigram the index is
    // asked for costs it a walk through its rows, and a start that costs more than a short walk. First the rows of
    // its last trigram, the one typed last, which soon fill the list of a run that many rows hold. Rows that hold it
    // but not the run mean the run is rarer than its parts, some of which may be held by most rows (an address's
    // "ref", "ome", "&id"), narrowing nothing while their walks dwarf the rest: then the trigrams are measured, and
    // the rest is narrowed by the rarest few, or, should those meet in many rows, by all but the commonest, window by
    // window.
    void fromIndex(const std::vector<std::string>& chars, std::vector<Trigram> trigrams) {
        const std::string last = chars[chars.size() - 3] + chars[chars.size() - 2] + chars.back();
        const std::string newest = quoted(last);
        const std::optional<std::int64_t> below =
            fromMatch(newest, std::nullopt, chars.size() > 3 ? kMissesBeforeMeasuring : 0, &sample_);
        walked_ = asciiFolded(last);
        if (!below) return;
        if (trigrams.empty()) {  // nothing to measure them by
            fromMatch(newest, below, 0);
            return;
        }
        if (!measure(trigrams)) return;  // a trigram no row holds: neither does any row hold the run
        std::vector<std::string> rarest, narrowing;
        for (const Trigram& t : trigrams) {
            if (rarest.size() < kRarestTrigrams && t.density <= trigrams.front().density * kAsRare)
                rarest.push_back(t.text);
            if (t.density <= kNarrowing || narrowing.empty()) narrowing.push_back(t.text);
        }
        if (auto rows = candidates(phrases(rarest), *below)) {
            fromRows(std::move(*rows));
            return;
        }
        fromWindows(phrases(rarest), phrases(narrowing), *below, trigrams.front().density);
    }

    // Many rows hold the rarest trigrams: their rows, newest first, a window of ids at a time, each read in the
    // index's cheap direction. The first window is as wide as holds about kCandidates rows of the rarest trigram
    // (`density`); a window that holds more is cut down, one that holds few widens the next. Their rows are read
    // as long as they mostly hold the run; once they mostly do not, the narrowing trigrams, whose every walk costs
    // far more, sort them out from there on.
    void fromWindows(const std::string& rarest, const std::string& narrowing, std::int64_t below, double density) {
        constexpr std::int64_t kWidest = std::int64_t{1} << 48;
        std::int64_t width = std::max<std::int64_t>(
            static_cast<std::int64_t>(std::min(kCandidates / density, static_cast<double>(kWidest))), 1);
        std::int64_t widest = kWidest;  // below the widths that held too many
        const std::string* match = &rarest;
        for (std::int64_t top = below; top > oldest_ && !full();) {
            const std::int64_t from = top - std::min(width, top - oldest_);
            auto rows = candidates(*match, top, from);
            if (!rows) {
                widest = std::max<std::int64_t>(width / 2, 1);
                width = std::max<std::int64_t>(width / 4, 1);
                continue;
            }
            const bool few = rows->size() < static_cast<std::size_t>(kCandidates / 4);
            if (const auto stopped = fromRows(std::move(*rows), match == &narrowing ? 0 : kMissesBeforeMeasuring)) {
                match = &narrowing;
                top = *stopped;
                continue;
            }
            top = from;
            if (few) width = std::max(width, std::min(width * 4, widest));
        }
    }

    static std::string phrases(const std::vector<std::string>& terms, const char* between = " ") {
        std::string match;
        for (const std::string& t : terms) match += (match.empty() ? "" : between) + quoted(t);
        return match;
    }

    // The rows the index gives for `match` (below the id `below`, when there is one), newest first, that are like
    // the text, until the list is full. With a number of misses, the walk stops when more rows than that were not
    // like the text: the id of the last row read.
    std::optional<std::int64_t> fromMatch(const std::string& match, std::optional<std::int64_t> below,
                                          int missesToStop, std::vector<std::string>* texts = nullptr) {
        const std::string search = searchNameFor(id_);
        Statement st(db_, "SELECT h.name, h.url, h.favicon_id, h.url LIKE ?1 OR h.name LIKE ?1, " + search +
                              ".rowid FROM " + search + " JOIN " + table_ + " h ON h.id = " + search + ".rowid WHERE " +
                              search + " MATCH ?2" + (below ? " AND " + search + ".rowid < ?3" : "") + " ORDER BY " +
                              search + ".rowid DESC");
        st.bindText(1, pattern_).bindText(2, match);
        if (below) st.bindInt(3, *below);
        int misses = 0;
        while (!full() && indexRow(st)) {
            if (texts) {
                // As the index holds them: each text on its own, padded.
                texts->push_back(asciiFolded(st.text(0).value_or("")) + "\x1f\x1f");
                texts->push_back(asciiFolded(st.text(1).value_or("")) + "\x1f\x1f");
            }
            if (st.integer(3))
                add(st);
            else if (missesToStop > 0 && ++misses > missesToStop)
                return st.int64(4);
        }
        return std::nullopt;
    }

    // The distinct trigrams a run of one or two characters starts, when there are at most `most` of them.
    std::optional<std::vector<std::string>> fewTrigrams(const std::string& low, std::size_t most) {
        std::string high = low;
        high.back() = static_cast<char>(high.back() + 1);
        Statement next(db_, "SELECT term FROM temp.historyTerms WHERE term >= ? AND term < ? LIMIT 1");
        std::vector<std::string> terms;
        for (std::string from = low; terms.size() <= most;) {
            next.bindText(1, from).bindText(2, high);
            if (!indexRow(next)) break;
            terms.push_back(next.text(0).value_or(""));
            next.reset();
            // Every term is three whole characters, none the start of another: the next one is at least this one
            // with its last byte raised, and the index skips this one's rows at once.
            from = terms.back();
            if (from.empty() || static_cast<unsigned char>(from.back()) == 0xFF) return std::nullopt;
            from.back() = static_cast<char>(from.back() + 1);
        }
        if (terms.size() > most) return std::nullopt;
        return terms;
    }

    // The distinct trigrams of a run, each with its folded term. Made before the snapshot begins: folding text
    // other than ASCII writes to a temporary table.
    std::vector<Trigram> trigramsOf(const std::vector<std::string>& chars) {
        std::vector<Trigram> trigrams;
        std::set<std::string> distinct;
        for (std::size_t i = 0; i + 3 <= chars.size(); ++i) {
            Trigram t{chars[i] + chars[i + 1] + chars[i + 2], ""};
            t.term = folded(t.text);
            if (distinct.insert(t.term.empty() ? t.text : t.term).second) trigrams.push_back(std::move(t));
        }
        return trigrams;
    }

    // Sorts the trigrams rarest first by the share of rows holding them, counted over the rows up to the
    // kSampleRows-th that holds the trigram. The vocabulary gives those rows at once, oldest first; the index's
    // own newest-first start costs more than a short walk, for every trigram. A trigram common only among the
    // newest rows is then taken for rarer than it is, which slows its walk, and never changes what is found.
    // Each look into the vocabulary costs a start in every part of the index: a trigram that most rows of the first
    // walk hold is taken for common unread (an address's "ref", "=ho"), and one measured before is not read again.
    // False when a trigram is held by no row at all.
    bool measure(std::vector<Trigram>& trigrams) {
        Statement range(db_, "SELECT (SELECT min(id) FROM " + table_ + "), (SELECT max(id) FROM " + table_ + ")");
        if (!range.stepRow() || range.isNull(0)) return false;
        const std::int64_t oldest = range.int64(0), newest = range.int64(1);
        oldest_ = oldest;
        ReaderState& state = readerState();
        if (state.densitiesOf != std::tuple(id_, oldest, newest) || state.densities.size() > kRememberedDensities) {
            state.densities.clear();
            state.densitiesOf = {id_, oldest, newest};
        }
        Statement st(db_, "SELECT doc FROM temp.historyTerms WHERE term = ? LIMIT ?");
        for (Trigram& t : trigrams) {
            if (t.term.empty()) continue;
            if (const auto known = state.densities.find(t.term); known != state.densities.end()) {
                t.density = known->second;
                continue;
            }
            if (heldByMostOfTheFirstWalk(t.term)) continue;
            st.bindText(1, t.term).bindInt(2, kSampleRows);
            int held = 0, rc;
            std::int64_t highest = newest;
            for (; (rc = st.step()) == SQLITE_ROW; ++held) highest = st.int64(0);
            st.reset();
            if (rc != SQLITE_DONE) {
                indexFailed_ = true;
                return false;
            }
            if (held == 0) return false;
            if (held < kSampleRows) highest = newest;
            t.density = static_cast<double>(held) / static_cast<double>(highest - oldest + 1);
            state.densities[t.term] = t.density;
        }
        std::stable_sort(trigrams.begin(), trigrams.end(),
                         [](const Trigram& a, const Trigram& b) { return a.density < b.density; });
        return true;
    }

    // Whether at least half the rows the first walk read hold this folded trigram (not the one it walked by, which
    // they all hold). Only ASCII is looked for: those bytes never occur inside another character, so a row found
    // holding it does hold it in the index.
    bool heldByMostOfTheFirstWalk(const std::string& term) const {
        if (sample_.empty() || term == walked_ || !isAscii(term)) return false;
        std::size_t rows = 0, holding = 0;
        for (std::size_t i = 0; i + 1 < sample_.size(); i += 2, ++rows)
            if (sample_[i].find(term) != std::string::npos || sample_[i + 1].find(term) != std::string::npos) ++holding;
        return holding * 2 >= rows;
    }

    std::vector<History> entries() {
        std::vector<History> out;
        Statement icon(db_, "SELECT data FROM favicon WHERE id = ? LIMIT 1");
        for (const auto& [name, url, faviconID] : found_) {
            History h;
            h.setName(name.value_or(""));
            h.setUrl(url.value_or(""));
            if (faviconID) {
                icon.bindInt(1, *faviconID);
                if (icon.stepRow()) h.setFavicon(icon.blob(0));
                icon.reset();
            }
            out.push_back(std::move(h));
        }
        return out;
    }

    sqlite3* db_;
    std::uint64_t generation_;
    int id_;
    bool indexed_;
    std::string table_;
    std::string pattern_;
    std::string text_;
    std::set<Key> seen_;
    std::vector<Key> found_;
    // The texts of the rows the first walk of a long run read (name and address in turn), ASCII folded.
    std::vector<std::string> sample_;
    std::string walked_;  // the trigram it walked by, folded
    std::int64_t oldest_ = 0;  // the table's lowest id, once measured
    bool indexFailed_ = false;
};

}  // namespace

std::vector<History> lookUpSuggestions(const DataBase::ReadSession& reader, int id, bool indexed,
                                       const std::string& text, bool* indexFailed) {
    return SuggestionLookup(reader, id, indexed, text).run(indexFailed);
}

}  // namespace quiven

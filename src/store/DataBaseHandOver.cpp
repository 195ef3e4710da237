#include "DataBaseHandOver.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "DataBaseRescue.h"
#include "platform/foundation/Log.h"

namespace fs = std::filesystem;

namespace quiven::rescue {

namespace {

constexpr const char* kJournals[] = {"-wal", "-shm", "-journal"};
// The record's lines of the rows read from pages and of the parts whose changes made meanwhile were not all carried,
// after the names of the parts that lost rows (which never begin so).
constexpr const char* kFromPages = "read from pages: ";
constexpr const char* kNotKept = "changes not kept: ";

std::function<void()>& stepHook() {
    static std::function<void()> hook;
    return hook;
}

fs::path with(const fs::path& file, const char* suffix) {
    fs::path named = file;
    named += suffix;
    return named;
}

fs::path recordOf(const fs::path& file) { return with(file, ".rescue-ready"); }

bool present(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

bool same(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec);
}

// Onto the disk itself (a file's bytes, a folder's names), so that a power cut keeps the steps in their order.
bool sync(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

std::string oneLine(std::string text) {
    std::replace_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return text;
}

// `to` made a second name of `from`, unless it is one already.
std::optional<std::string> keep(const fs::path& from, const fs::path& to) {
    if (same(from, to)) return std::nullopt;
    if (::link(from.c_str(), to.c_str()) != 0)
        return "it could not be kept as " + to.filename().string() + ": " + std::strerror(errno);
    handOverStep();
    return std::nullopt;
}

}  // namespace

fs::path newDatabase(const fs::path& file) { return with(file, ".rescue"); }

void setHandOverStepHook(std::function<void()> hook) { stepHook() = std::move(hook); }

void handOverStep() {
    if (stepHook()) stepHook()();
}

std::optional<std::string> recordHandOver(const fs::path& file, const HandOver& handOver) {
    const fs::path record = recordOf(file), temp = with(record, ".new");
    std::error_code ec;
    bool ok = sync(newDatabase(file));
    if (ok) {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << oneLine(handOver.aside.filename().string()) << '\n' << oneLine(handOver.why) << '\n';
        for (const std::string& part : handOver.unreadable) out << oneLine(part) << '\n';
        if (handOver.fromPages > 0) out << kFromPages << handOver.fromPages << '\n';
        for (const std::string& part : handOver.notKept) out << kNotKept << oneLine(part) << '\n';
        out.close();
        ok = !out.fail() && sync(temp);
    }
    if (ok) {
        fs::rename(temp, record, ec);
        ok = !ec;
    }
    if (!ok) {
        fs::remove(temp, ec);
        return std::string("the new database could not be recorded as whole");
    }
    sync(file.parent_path());
    handOverStep();
    return std::nullopt;
}

std::optional<HandOver> recordedHandOver(const fs::path& file) {
    std::ifstream in(recordOf(file), std::ios::binary);
    if (!in) return std::nullopt;
    HandOver handOver;
    std::string line;
    // Only a name of ours beside the file: anything else takes a new one.
    if (std::getline(in, line) && line.starts_with(file.filename().string() + ".damaged-") &&
        line.find('/') == std::string::npos)
        handOver.aside = file.parent_path() / line;
    if (std::getline(in, line)) handOver.why = line;
    while (std::getline(in, line)) {
        if (line.starts_with(kFromPages))
            handOver.fromPages = std::strtoll(line.c_str() + std::strlen(kFromPages), nullptr, 10);
        else if (line.starts_with(kNotKept))
            handOver.notKept.push_back(line.substr(std::strlen(kNotKept)));
        else if (!line.empty())
            handOver.unreadable.push_back(line);
    }
    return handOver;
}

std::optional<std::string> finishHandOver(const fs::path& file, const HandOver& handOver) {
    const fs::path built = newDatabase(file), folder = file.parent_path();
    std::error_code ec;
    if (present(built)) {
        // Kept under the set-aside name first, the journals with it; until the old journals leave the name this is
        // undone on failure, and the damaged file stays whole where it was.
        std::optional<std::string> failed = present(file) ? keep(file, handOver.aside) : std::nullopt;
        for (const char* journal : kJournals)
            if (!failed && present(with(file, journal)))
                failed = keep(with(file, journal), with(handOver.aside, journal));
        if (failed) {
            for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
                const fs::path kept = with(handOver.aside, suffix);
                if (same(with(file, suffix), kept)) fs::remove(kept, ec);
            }
            for (const fs::path& made : {built, recordOf(file)}) fs::remove(made, ec);
            return failed;
        }
        sync(folder);
        // The log goes last: until then the name still holds the whole damaged database.
        for (const char* journal : {"-shm", "-journal", "-wal"}) {
            if (!present(with(file, journal))) continue;
            if (!fs::remove(with(file, journal), ec) && ec)
                return with(file, journal).filename().string() + " could not be removed: " + ec.message();
            handOverStep();
        }
        fs::rename(built, file, ec);
        if (ec) return "the new database could not be put in its place: " + ec.message();
        handOverStep();
        sync(folder);
    }
    fs::remove(recordOf(file), ec);
    handOverStep();
    return std::nullopt;
}

bool settleMissing(const fs::path& file, const fs::path& aside) {
    std::error_code ec;
    for (const char* journal : kJournals) {
        const fs::path stray = with(file, journal);
        if (!present(stray)) continue;
        fs::rename(stray, with(aside, journal), ec);
        if (ec) {
            Logf("A journal file without its database could not be moved aside: %s", ec.message().c_str());
            return false;
        }
        Logf("A journal file without its database was kept as %s", with(aside, journal).c_str());
    }
    // Never one of this release's: it builds the new database while the damaged file still has its name. A
    // journal beside it would say its building was cut short.
    const fs::path built = newDatabase(file);
    if (present(built) && !present(with(built, "-journal")) && looksLikeDatabase(built)) {
        fs::rename(built, file, ec);
        if (!ec) Logf("The new database an earlier rescue made was put in the place of the missing one");
    }
    return true;
}

}  // namespace quiven::rescue

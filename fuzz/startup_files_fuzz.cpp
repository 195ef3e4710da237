// The passcode and saved-tabs files as start-up reads them: the input up to its first zero byte is "passcode.plist",
// the rest "savedTabs.plist". Neither is ever lost silently: a file is either read (its values in its store) or set
// aside with its bytes kept and a notice given once; a passcode lock left on holds a code in clear (an earlier
// release's four digits, hashed on first use) or a hash with an iteration count this program writes, never one that
// would make a code typed at the lock cost minutes nor one that no four digits typed at the lock could open.
#include <atomic>

#include "FuzzSupport.h"
#include "common/TextUtil.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "shell/Passcode.h"

using namespace quiven;
namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path& file) {
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) return "(missing)";
    std::string out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    std::fclose(f);
    return out;
}

void writeAll(const fs::path& file, std::string_view bytes) {
    std::FILE* f = std::fopen(file.c_str(), "wb");
    FUZZ_CHECK(f, file.string());
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// The file's notice: where it went, with its bytes kept; or, read in place, nothing to tell.
void checkRead(const fs::path& file, std::string_view bytes, const std::optional<fs::path>& aside) {
    if (aside) {
        FUZZ_CHECK(!fs::exists(file), file.string());
        FUZZ_CHECK(aside->parent_path() == file.parent_path(), aside->string());
        FUZZ_CHECK(readAll(*aside) == bytes, aside->string());
    } else {
        FUZZ_CHECK(readAll(file) == bytes, "a file read in place is rewritten or lost: " + file.string());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::setUpProcess();
    const auto [passcodeBytes, tabsBytes] = fuzz::splitAtZero(fuzz::text(data, size));
    // A home of its own for every input, so that each store reads its file afresh.
    static std::atomic<unsigned> run{0};
    const fs::path home = fuzz::scratch() / ("start-" + std::to_string(run++ % 2));
    std::error_code ec;
    fs::remove_all(home, ec);
    setenv("QUIVEN_HOME", home.c_str(), 1);
    const fs::path prefs = Paths::preferences();
    fs::create_directories(prefs);
    writeAll(prefs / "passcode.plist", passcodeBytes);
    writeAll(prefs / "savedTabs.plist", tabsBytes);

    const auto tabsAside = savedTabsStore().takeDamagedFileNotice();
    checkRead(prefs / "savedTabs.plist", tabsBytes, tabsAside);
    FUZZ_CHECK(!savedTabsStore().takeDamagedFileNotice(), "told twice");
    if (!tabsAside) {
        const auto read = PropertyList::readFile(prefs / "savedTabs.plist");
        FUZZ_CHECK(read && read->isDictionary(), "an unreadable saved-tabs file kept in place");
    }

    const auto passcodeAside = Passcode::takeSetAsideNotice();
    checkRead(prefs / "passcode.plist", passcodeBytes, passcodeAside);
    FUZZ_CHECK(!Passcode::takeSetAsideNotice(), "told twice");
    const auto stored = passcodeStore().objectForKey(Passcode::kKey);
    if (passcodeAside) FUZZ_CHECK(!stored && !Passcode::isSet(), "the lock is on after its file was set aside");
    if (stored && Passcode::isSet()) {
        FUZZ_CHECK(stored->isString(), "a lock on a value that is no text");
        const std::string& value = stored->asString();
        if (Passcode::isHashed(value)) {
            const auto parts = split(value, "$");
            FUZZ_CHECK(parts.size() == 4, value);
            long long iterations = std::atoll(parts[1].c_str());
            FUZZ_CHECK(iterations >= Passcode::kMinIterations && iterations <= Passcode::kMaxIterations, value);
        } else {
            FUZZ_CHECK(value.size() == 4 && value.find_first_not_of("0123456789") == std::string::npos,
                       "a lock no four digits open: " + value);
        }
    }
    return 0;
}

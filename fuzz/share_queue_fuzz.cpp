// The offline share queue's list file as the program reads it back from disk, each entry replayed as the queue
// replays it (with a sharer of the harness that takes no share), then the folder's sweep of a later start. Whatever
// the list says, a replay reads and removes only a data file the queue itself named for that entry: files beside or
// below the queue folder and names of another form stay as they are, and the list only loses entries that can
// never be sent. A list that does not read is set aside as it was, and then nothing in the folder is deleted; else
// the sweep keeps every file an entry names.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <glib.h>

#include "FuzzSupport.h"
#include "platform/foundation/PropertyList.h"
#include "platform/ui/AlertView.h"
#include "sharing/core/OfflineSharer.h"
#include "sharing/core/Share.h"
#include "sharing/core/SharerRegistry.h"

using namespace quiven;
namespace fs = std::filesystem;

namespace {

constexpr const char* kSharer = "ShareFuzz";

class TakingSharer : public Sharer {
public:
    TakingSharer() : Sharer(kSharer) {}
    bool canShareText() const override { return true; }
    bool canShareURL() const override { return true; }
    bool canShareImage() const override { return true; }
    bool canShareFile() const override { return true; }
    bool isAuthorized() override { return true; }
    bool tryToSend() override { return false; }
};

void write(const fs::path& file, std::string_view bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::optional<std::string> read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool online = true;

// What the queue posted (the notice of a list set aside, a held share's alert) runs and is answered, so nothing is
// left for the next input.
void settle() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    for (auto& alert : AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex(), false);
}

// The list set aside in the folder, if any.
std::optional<fs::path> setAsideList(const fs::path& folder) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.path().filename().string().starts_with(std::string(Share::kOfflineQueueListName) + ".damaged-"))
            return entry.path();
    return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::setUpProcess();
    static const bool registered = [] {
        SharerRegistry::registerSharer(kSharer, [] { return std::make_shared<TakingSharer>(); });
        Share::setConnectivityCheck([] { return online; });
        return true;
    }();
    (void)registered;
    const std::string_view list = fuzz::text(data, size);

    const fs::path queue = Share::offlineQueuePath();
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(queue, ec)) fs::remove_all(entry.path(), ec);
    fs::create_directories(queue / "sub", ec);
    // What no entry may touch, and the two files entries of the queue's own kinds may take.
    const fs::path untouchable[] = {queue.parent_path() / "outside", queue / "sub" / "ShareFuzz-4-1-2",
                                    queue / "ShareFuzz-4-1-2x", queue / "ShareFuzz-4-1"};
    for (const fs::path& file : untouchable) write(file, file.filename().string());
    const fs::path image = queue / "ShareFuzz-3-1-2", file = queue / "ShareFuzz-4--1-2";
    write(image, "image bytes");
    write(file, "file bytes");
    write(Share::offlineQueueListPath(), list);
    online = true;

    // Whether the bytes are a list at all, read apart from the queue.
    const std::optional<Value> parsed = PropertyList::read(Data(list.begin(), list.end()));
    const bool readable = parsed && parsed->isArray();
    const auto entries = Share::getOfflineQueueList();
    const std::optional<fs::path> aside = setAsideList(queue);
    FUZZ_CHECK(entries.has_value() == readable, "the list reads as what it is");
    if (!readable)
        FUZZ_CHECK(aside && read(*aside) == std::string(list), "a list that does not read is set aside as it was");
    else
        FUZZ_CHECK(!aside, "a list that reads stays where it is");
    bool mayTakeImage = false, mayTakeFile = false;
    for (const Value& entry : entries.value_or(Array{})) {
        // As the queue replays its list.
        if (!entry.isDictionary()) continue;
        const Dictionary& e = entry.asDictionary();
        const Value& item = e["item"];
        const Value& sharer = e["sharer"];
        if (!item.isDictionary() || !sharer.isString()) continue;
        // A picture in the list is the image decoder's to read, not the queue's.
        Dictionary fields = item.asDictionary();
        fields.remove("image");
        const std::string uid = e["uid"].toString();
        const ShareItem share = ShareItem::itemFromDictionary(fields);
        if (sharer.asString() == kSharer) {
            mayTakeImage = mayTakeImage || (uid == image.filename() && share.shareType() == ShareType::Image);
            mayTakeFile = mayTakeFile || (uid == file.filename() && share.shareType() == ShareType::File);
        }
        auto replay = std::make_shared<OfflineSharer>(share, sharer.asString(), uid);
        replay->share();
    }

    for (const fs::path& kept : untouchable) FUZZ_CHECK(read(kept) == kept.filename().string(), kept.string());
    if (entries) {
        // Entries are told by their uid. A rewritten list may spell text that was not UTF-8 otherwise, so the uids
        // are compared only when all of them are ASCII (as the queue's own are).
        auto uidOf = [](const Value& entry) {
            return entry.isDictionary() ? entry.asDictionary()["uid"].toString() : std::string();
        };
        std::vector<std::string> uids;
        bool ascii = true;
        for (const Value& entry : *entries) {
            uids.push_back(uidOf(entry));
            for (unsigned char c : uids.back()) ascii = ascii && c < 0x80;
        }
        const Array kept = Share::getOfflineQueueList().value_or(Array{});
        FUZZ_CHECK(kept.size() <= entries->size(), "the list only loses entries");
        for (const Value& entry : kept)
            FUZZ_CHECK(!ascii || std::find(uids.begin(), uids.end(), uidOf(entry)) != uids.end(), "an entry the list had");
    }
    if (!mayTakeImage) FUZZ_CHECK(read(image) == "image bytes", image.string());
    if (!mayTakeFile) FUZZ_CHECK(read(file) == "file bytes", file.string());
    settle();

    // A later start, offline: the sweep of files no entry names.
    std::vector<fs::path> named;
    for (const Value& entry : Share::getOfflineQueueList().value_or(Array{})) {
        if (!entry.isDictionary()) continue;
        const Dictionary& e = entry.asDictionary();
        if (!e["item"].isDictionary() || !e["sharer"].isString() || !e["uid"].isString()) continue;
        const ShareType type = ShareItem::itemFromDictionary(e["item"].asDictionary()).shareType();
        if (auto dataFile = Share::offlineQueueDataFile(e["uid"].asString(), e["sharer"].asString(), type))
            if (fs::exists(*dataFile, ec)) named.push_back(*dataFile);
    }
    online = false;
    Share::resumeOfflineQueue();
    settle();
    if (!entries) {
        FUZZ_CHECK(read(*aside) == std::string(list), "the list set aside stays as it was");
        for (const fs::path& kept : {image, file, queue / "ShareFuzz-4-1-2x", queue / "ShareFuzz-4-1"})
            FUZZ_CHECK(fs::exists(kept, ec), "nothing is deleted beside a list set aside: " + kept.string());
    }
    for (const fs::path& kept : named) FUZZ_CHECK(fs::exists(kept, ec), "a file an entry names: " + kept.string());
    return 0;
}

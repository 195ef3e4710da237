// The downloads table as the program reads it back at start-up, each row resumed as the launch resumes it. Whatever
// the rows hold, start-up ends, every task kept names one plain file inside the downloads folder (also after it
// looks for a free name, which ends too; by its text and where its symbolic links lead: the folder holds one that
// leads out, "out", and one that stays inside, "in"), and a plain name in the folder itself is kept.
//
// Input: rows of a kind byte (bit 0: the folder is taken as it is rather than under Documents; bits 1-2: the
// savedPageID; bit 3: a downloading status, so the launch starts it), then a name and a folder, each one length byte
// and that many bytes.
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "FuzzSupport.h"
#include "downloads/DownloadList.h"
#include "downloads/FileDownload.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Paths.h"
#include "store/DataBase.h"
#include "store/Statement.h"

using namespace quiven;
namespace fs = std::filesystem;

namespace {

struct Row {
    std::string name, folder;
    int savedPageID = 0, status = FileDownload::kPaused;
};

class Reader {
public:
    explicit Reader(std::string_view input) : rest_(input) {}
    bool empty() const { return rest_.empty(); }
    unsigned byte() {
        if (rest_.empty()) return 0;
        unsigned b = static_cast<unsigned char>(rest_[0]);
        rest_.remove_prefix(1);
        return b;
    }
    std::string field() {
        std::size_t n = std::min<std::size_t>(byte(), rest_.size());
        std::string out(rest_.substr(0, n));
        rest_.remove_prefix(n);
        return out;
    }

private:
    std::string_view rest_;
};

bool plainName(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.size() > 255) return false;
    return std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '.' || c == '-' || c == '_' || c == ' ';
    });
}

// Inside the folder, lexically: what the system sees of the path (up to a zero byte) and what the text says; and
// where the system would go, links followed.
bool inside(const std::string& path, const fs::path& folder) {
    if (path.find('\0') != std::string::npos) return false;
    const fs::path normal = fs::path(path).lexically_normal();
    const fs::path relative = normal.lexically_relative(folder.lexically_normal());
    if (relative.empty() || *relative.begin() == ".." || relative == ".") return false;
    std::error_code ec;
    const fs::path resolved = fs::weakly_canonical(fs::path(path).parent_path(), ec);
    const fs::path root = fs::canonical(folder, ec);
    if (ec) return false;
    const fs::path under = resolved.lexically_relative(root);
    return !under.empty() && *under.begin() != "..";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::setUpProcess();
    const fs::path documents = Paths::documents();
    static const bool folders = [&] {
        std::error_code ec;
        fs::create_directories(documents / "sub", ec);
        fs::create_directories(documents.parent_path() / "elsewhere", ec);
        fs::create_directory_symlink(documents.parent_path() / "elsewhere", documents / "out", ec);
        fs::create_directory_symlink(documents / "sub", documents / "in", ec);
        // Names the rows may ask for that are taken already.
        for (const char* taken : {"taken.bin", "taken(1).bin", "sub/taken.bin"}) {
            std::FILE* f = std::fopen((documents / taken).c_str(), "wb");
            if (f) std::fclose(f);
        }
        return FileDownload::versionFourUpdate();
    }();
    FUZZ_CHECK(folders, "the downloads table");

    std::vector<Row> rows;
    Reader in(fuzz::text(data, size));
    while (!in.empty() && rows.size() < 8) {
        const unsigned kind = in.byte();
        Row r;
        r.name = in.field();
        const std::string folder = in.field();
        r.folder = (kind & 1) ? folder : documents.string() + "/" + folder;
        r.savedPageID = static_cast<int>((kind >> 1) & 3);
        r.status = (kind & 8) ? FileDownload::kDownloading : FileDownload::kPaused;
        rows.push_back(std::move(r));
    }
    {
        DataBase::Session db;
        FUZZ_CHECK(db && db.exec("DELETE FROM downloads"), "the downloads table");
        for (const Row& r : rows) {
            // No address: a task started asks nothing of any server.
            Statement st(db.handle(), "INSERT INTO downloads(name,path,status,size,size_downloaded,savePath,"
                                      "savedPageID,validator) VALUES(?, '', ?, 0, 0, ?, ?, '\"v\"')");
            st.bindText(1, r.name).bindInt(2, r.status).bindText(3, r.folder).bindInt(4, r.savedPageID);
            FUZZ_CHECK(st.stepDone(), r.name);
        }
    }

    DownloadList::shared().loadStoredDownloads();
    auto tasks = DownloadList::shared().activeFileDownloads();
    for (const Row& r : rows) {
        if (r.savedPageID == FileDownload::kUploadRow || !plainName(r.name) || r.folder != documents.string() + "/")
            continue;
        const bool kept = std::any_of(tasks.begin(), tasks.end(), [&](const auto& t) { return t->name() == r.name; });
        FUZZ_CHECK(kept, r.name);
    }
    for (const auto& task : tasks) {
        const std::string detail = task->name() + " in " + task->savePath();
        FUZZ_CHECK(task->savedPageID() != FileDownload::kUploadRow, detail);
        FUZZ_CHECK(inside(task->fileSavePath(), documents), detail);
        FUZZ_CHECK(fs::path(task->fileSavePath()).filename() == task->name(), detail);
        task->renameIfExists();
        FUZZ_CHECK(inside(task->fileSavePath(), documents), task->name() + " in " + task->savePath());
    }
    DownloadList::shared().clear();
    MainQueue::runFor(0);  // the started tasks' reports
    return 0;
}

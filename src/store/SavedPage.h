#pragma once
// Saved pages for offline reading (table "savedPage"): a tree of folders of its own. Each stored page owns the
// Library folder "sp_<id>" holding exactly one file: a web archive, an HTML file or a fetched document.
//
// The store knows nothing of web views or of the HTTP library: whoever saves a page hands over the page's markup
// and its resource list, and the program installs a fetcher that brings resources in.

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "DataBase.h"
#include "platform/foundation/Value.h"

namespace quiven {

class SavedPage : public DataBase {
public:
    enum Type : int {
        kPending = 0,  // web archive not finished yet, or the page's own HTML from an earlier release
        kFolder = 1,
        kPDF = 2,
        kText = 3,
        kHidden = 4,  // never listed
        kFile = 5,    // stored under the item's own name
        kWebArchive = 6,
        kHTMLOnly = 7,
    };
    static constexpr int kNewPosition = 9999;
    static constexpr const char* kRootFolderName = "Root Folder";
    // Separates the addresses in a page's resource list.
    static constexpr const char* kChunkMarker = "[[CHUNK]]";

    explicit SavedPage(int primaryKey = 0) : savedPageID_(primaryKey) {}

    int savedPageID() const { return savedPageID_; }
    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    // The address the page was saved from.
    const std::string& path() const { return path_; }
    void setPath(std::string path) { path_ = std::move(path); }
    int parent() const { return parent_; }
    void setParent(int parent) { parent_ = parent; }
    // Sort key in its folder; in the folder-picker list the indentation.
    int position() const { return position_; }
    void setPosition(int position) { position_ = position; }
    int img_count() const { return img_count_; }
    void setImg_count(int count) { img_count_ = count; }
    int type() const { return type_; }
    void setType(int type) { type_ = type; }

    // "sp_<id>".
    std::string getDirName() const;
    // The item's folder in Library; nothing is created.
    std::filesystem::path createDirectoryForFile() const;
    // The folder that holds every item's "sp_<id>" folder.
    static std::filesystem::path savedPagesFolder();
    // The same, created when missing.
    std::filesystem::path createDirectoryForFileNew() const;
    // Where an earlier release kept the item (in Documents).
    std::filesystem::path oldDirectoryForFile() const;
    // Moves the item's folder of an earlier release (oldDirectoryForFile) to its current place; nothing to move is
    // success. The error's description on failure.
    std::optional<std::string> moveFromOldDirectory() const;
    // The stored file's name for the item's type; for a stored file its own name made safe (safeFileName).
    std::string fileName() const;
    // The stored file; asking creates the folder.
    std::filesystem::path fileSavePath() const;

    // Inserts at position 9999 with img_count 0; on success savedPageID() is the new id.
    bool add();
    // Writes name, parent, position, img_count and type (the address never changes).
    bool update() const;
    // Deletes item `id` (its row, folder and file) and, when this item is a folder, everything below it.
    void deleteBookmarksHelper(int id) const;
    // deleteBookmarksHelper(savedPageID()) on a worker thread; returns at once. `done` (optional) runs on the main
    // thread after.
    void remove(std::function<void()> done = {}) const;

    // Told on the main thread while a page is being saved. The worker waits for each call to have run.
    struct SaveObserver {
        std::function<void(float fraction)> updateProgressBar;
        std::function<void()> removeTheLoadingSheet;  // saving has ended, in every path
    };
    // What the fetcher brings back: the bytes and the type the server gave them ("" when none).
    struct Fetched {
        Data bytes;
        std::string mimeType;
    };
    // Resources the page already holds, by address: stored as they are, never fetched again.
    using HeldResources = std::map<std::string, Fetched>;

    // Saves a page into this item, whose row must exist. `source` is the page's markup (none or empty for a page
    // without one, such as a document: it is fetched again from path()); `resources` the page's resource list
    // ("[[CHUNK]]" before each address), of which those not `held` are fetched. HTML only (type 7) is written at
    // once; a web archive or a document is written on a worker thread. Main thread.
    void storeCurrentWebPage(const std::optional<std::string>& source, const std::string& resources,
                             SaveObserver observer, HeldResources held = {}) const;

    // Fetches an address completely, synchronously, on any thread; nullopt when it failed.
    using Fetcher = std::function<std::optional<Fetched>(const std::string& url)>;
    static void setFetcher(Fetcher fetcher);

    // A name that stays inside its folder: path separators, "..", and control characters go; "page" when nothing
    // is left; cut to the longest file name, keeping its extension.
    static std::string safeFileName(const std::string& name);

    // Creates the table (start-up never needs it: the initial database holds it).
    static bool versionFourUpdate();
    // The folder picker: "Root Folder" (id 0, indentation 0), then every folder depth first with its indentation
    // (2 per level), leaving out `excluded` and everything inside it.
    static std::vector<SavedPage> getFolderDataDisplay(int excluded);
    static void getFolderDataDisplayHelper(int parent, int excluded, int indentation, std::vector<SavedPage>& list);
    // The items of one folder (hidden ones left out), by position then id.
    static std::vector<SavedPage> getInitialDataToDisplay(int parent);
    // "Root Folder" for 0, a missing row, or no database; nullopt for a NULL name.
    static std::optional<std::string> folderName(int id);
    // One item (parent and position are not loaded); nullopt when there is no such row.
    static std::optional<SavedPage> getFileDownloadData(int id);
    // Every item that is not hidden, by id.
    static std::vector<SavedPage> getSavedPages();
    static bool deleteAllWithName(const std::string& name);
    // Gives the items their place in the order listed (0, 1, 2, ...), all or none.
    static bool savePositions(const std::vector<int>& ids);

private:
    static void folderHelper(int parent, int excluded, int indentation, std::vector<SavedPage>& list,
                             std::vector<int>& path);
    void storeCurrentNonWebPageThread(const SaveObserver& observer) const;
    void storeCurrentWebPageOldWay(const Data& source, const std::string& resources, HeldResources held,
                                   const SaveObserver& observer) const;

    int savedPageID_ = 0;
    std::string name_;
    std::string path_;
    int parent_ = 0;
    int position_ = 0;
    int img_count_ = 0;
    int type_ = kPending;
};

}  // namespace quiven

#include "SavedPage.h"

#include <algorithm>
#include <set>

#include "Statement.h"
#include "WebArchive.h"
#include "common/TextUtil.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"

namespace quiven {

namespace {

constexpr const char* kSelectItem = "SELECT id, name, path, parent, position,type, img_count FROM savedPage";

std::mutex& fetcherMutex() {
    static std::mutex m;
    return m;
}
SavedPage::Fetcher& fetcherSlot() {
    static SavedPage::Fetcher f;
    return f;
}

std::optional<SavedPage::Fetched> fetch(const std::string& url) {
    SavedPage::Fetcher fetcher;
    {
        std::lock_guard lock(fetcherMutex());
        fetcher = fetcherSlot();
    }
    if (!fetcher) return std::nullopt;
    return fetcher(url);
}

SavedPage itemFrom(const Statement& st) {
    SavedPage p(st.integer(0));
    p.setName(st.text(1).value_or(""));
    p.setPath(st.text(2).value_or(""));
    p.setParent(st.integer(3));
    p.setPosition(st.integer(4));
    p.setType(st.integer(5));
    p.setImg_count(st.integer(6));
    return p;
}

std::vector<SavedPage> items(const std::string& sql, std::initializer_list<int> bindings) {
    std::vector<SavedPage> list;
    DataBase::readWhole([&](const DataBase::Session& db) {
        list.clear();
        Statement st(db.handle(), sql);
        if (!st.ok()) {
            Logf("Error while listing saved pages. '%s'", st.errorMessage().c_str());
            return false;
        }
        int i = 1;
        for (int b : bindings) st.bindInt(i++, b);
        int rc;
        while ((rc = st.step()) == SQLITE_ROW) list.push_back(itemFrom(st));
        return rc == SQLITE_DONE;
    });
    return list;
}

void notify(const std::function<void()>& f) {
    if (f) MainQueue::postAndWait(f);
}

}  // namespace

std::string SavedPage::getDirName() const { return "sp_" + std::to_string(savedPageID_); }

std::filesystem::path SavedPage::savedPagesFolder() { return Paths::library(); }

std::filesystem::path SavedPage::createDirectoryForFile() const { return savedPagesFolder() / getDirName(); }

std::filesystem::path SavedPage::createDirectoryForFileNew() const {
    auto dir = createDirectoryForFile();
    std::error_code ec;
    std::filesystem::create_directory(dir, ec);
    return dir;
}

std::filesystem::path SavedPage::oldDirectoryForFile() const { return Paths::documents() / getDirName(); }

std::optional<std::string> SavedPage::moveFromOldDirectory() const {
    std::error_code ec;
    auto from = oldDirectoryForFile();
    if (!std::filesystem::exists(from, ec)) return std::nullopt;
    std::filesystem::rename(from, createDirectoryForFile(), ec);
    if (ec) return ec.message();
    return std::nullopt;
}

std::string SavedPage::fileName() const {
    switch (type_) {
        case kPDF: return "page.pdf";
        case kText: return "page.txt";
        case kFile: return safeFileName(name_);
        case kWebArchive: return "page.webarchive";
        default: return "page.html";
    }
}

std::filesystem::path SavedPage::fileSavePath() const { return createDirectoryForFileNew() / fileName(); }

std::string SavedPage::safeFileName(const std::string& name) {
    std::string out;
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') continue;
        out += static_cast<char>(c);
    }
    for (auto at = out.find(".."); at != std::string::npos; at = out.find("..")) out.erase(at, 2);
    if (out.empty() || out == ".") return "page";
    return fitFileName(std::move(out));
}

bool SavedPage::add() {
    Session db;
    if (!db) return false;
    Statement st(db.handle(),
                 "INSERT INTO savedPage(name,path,type,parent,position, img_count) VALUES(?, ?, ?, ?, 9999,0);");
    st.bindText(1, name_).bindText(2, path_).bindInt(3, type_).bindInt(4, parent_);
    if (!st.stepDone()) {
        Logf("Error while inserting saved page. '%s'", st.errorMessage().c_str());
        return false;
    }
    const auto id = db.insertedID("savedPage");
    if (!id) return false;
    savedPageID_ = *id;
    position_ = kNewPosition;
    img_count_ = 0;
    return true;
}

bool SavedPage::update() const {
    Session db;
    if (!db) return false;
    Statement st(db.handle(), "UPDATE savedPage SET name=?, parent=?, position=?, img_count=?, type=? WHERE id=?;");
    st.bindText(1, name_).bindInt(2, parent_).bindInt(3, position_).bindInt(4, img_count_).bindInt(5, type_).bindInt(
        6, savedPageID_);
    if (st.stepDone()) return true;
    Logf("Error while updating saved page. '%s'", st.errorMessage().c_str());
    return false;
}

void SavedPage::deleteBookmarksHelper(int id) const {
    // Depth first from `id`; a damaged tree with a cycle is not walked twice.
    std::vector<int> pending{id};
    std::set<int> seen;
    while (!pending.empty()) {
        int x = pending.back();
        pending.pop_back();
        if (x <= 0 || !seen.insert(x).second) continue;
        if (auto item = getFileDownloadData(x)) {
            std::error_code ec;
            std::filesystem::remove(item->createDirectoryForFile() / item->fileName(), ec);
            std::filesystem::remove_all(item->createDirectoryForFile(), ec);
        }
        std::vector<int> children;
        {
            Session db;
            if (!db) return;
            Statement del(db.handle(), "delete from savedPage where id = ?");
            del.bindInt(1, x);
            if (!del.stepDone()) Logf("Error while deleting saved page. '%s'", del.errorMessage().c_str());
            if (type_ == kFolder) {
                Statement st(db.handle(), "select id FROM savedPage WHERE parent=?");
                st.bindInt(1, x);
                while (st.stepRow()) children.push_back(st.integer(0));
            }
        }
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
}

void SavedPage::remove(std::function<void()> done) const {
    SavedPage record = *this;
    Worker::detach([record, done = std::move(done)] {
        if (record.savedPageID() > 0) record.deleteBookmarksHelper(record.savedPageID());
        if (done) MainQueue::post(done);
    });
}

void SavedPage::setFetcher(Fetcher fetcher) {
    std::lock_guard lock(fetcherMutex());
    fetcherSlot() = std::move(fetcher);
}

void SavedPage::storeCurrentWebPage(const std::optional<std::string>& source, const std::string& resources,
                                    SaveObserver observer, HeldResources held) const {
    SavedPage record = *this;
    if (!source || source->empty()) {
        Worker::detach([record, observer] { record.storeCurrentNonWebPageThread(observer); });
        return;
    }
    if (type_ == kHTMLOnly) {
        update();
        auto file = fileSavePath();
        if (!writeFileAtomically(file, source->data(), source->size())) Logf("Could not write %s", file.c_str());
        if (observer.removeTheLoadingSheet) MainQueue::after(0.3, observer.removeTheLoadingSheet);
        return;
    }
    Data bytes(source->begin(), source->end());
    Worker::detach([record, bytes = std::move(bytes), resources, held = std::move(held), observer]() mutable {
        record.storeCurrentWebPageOldWay(bytes, resources, std::move(held), observer);
    });
}

void SavedPage::storeCurrentNonWebPageThread(const SaveObserver& observer) const {
    SavedPage record = *this;
    record.setType(path_.find(".pdf") != std::string::npos ? kPDF : kText);
    record.update();
    if (auto fetched = fetch(path_)) {
        auto file = record.fileSavePath();
        if (!writeFileAtomically(file, fetched->bytes.data(), fetched->bytes.size()))
            Logf("Could not write %s", file.c_str());
    }
    notify(observer.removeTheLoadingSheet);
}

void SavedPage::storeCurrentWebPageOldWay(const Data& source, const std::string& resources, HeldResources held,
                                          const SaveObserver& observer) const {
    std::vector<std::string> pieces;
    const std::string marker = kChunkMarker;
    for (std::size_t from = 0;;) {
        auto at = resources.find(marker, from);
        pieces.push_back(resources.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) break;
        from = at + marker.size();
    }
    WebArchive archive;
    std::set<std::string> stored;
    const float n = static_cast<float>(pieces.size());
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        const std::string& url = pieces[k];
        // The same address twice (an image shown twice) is fetched and stored once; what the page holds is taken
        // as it is, so a server that will not give it again (gone, or serving it once) leaves nothing out.
        if (!url.empty() && stored.insert(url).second) {
            auto it = held.find(url);
            auto fetched = it != held.end() ? std::optional<Fetched>(std::move(it->second)) : fetch(url);
            if (fetched && !fetched->bytes.empty()) {
                std::string type = fetched->mimeType.empty() ? WebArchive::mimeTypeForURL(url) : fetched->mimeType;
                archive.subresources.push_back({url, std::move(type), {}, std::move(fetched->bytes)});
            }
        }
        if (observer.updateProgressBar) {
            float fraction = static_cast<float>(k + 1) / n;
            notify([&observer, fraction] { observer.updateProgressBar(fraction); });
        }
    }
    archive.mainResource = {path_, "text/html", "utf-8", source};
    SavedPage record = *this;
    record.setType(kWebArchive);
    record.update();
    auto file = record.fileSavePath();
    Logf("filesavepath %s", file.c_str());
    if (!archive.writeFile(file)) Logf("Could not write %s", file.c_str());
    notify(observer.removeTheLoadingSheet);
}

bool SavedPage::versionFourUpdate() {
    Session db;
    if (!db) return false;
    return db.exec(
        "CREATE  TABLE \"savedPage\" (\"id\" INTEGER PRIMARY KEY  AUTOINCREMENT  NOT NULL , \"name\" VARCHAR NOT NULL "
        ", \"path\" VARCHAR , \"position\" INTEGER, \"parent\" INTEGER, \"type\" INTEGER ,  img_count INTEGER  )");
}

std::vector<SavedPage> SavedPage::getFolderDataDisplay(int excluded) {
    std::vector<SavedPage> list;
    SavedPage root(0);
    root.setName(kRootFolderName);
    root.setType(kFolder);
    root.setPosition(0);
    list.push_back(std::move(root));
    getFolderDataDisplayHelper(0, excluded, 2, list);
    return list;
}

void SavedPage::getFolderDataDisplayHelper(int parent, int excluded, int indentation, std::vector<SavedPage>& list) {
    std::vector<int> path;
    folderHelper(parent, excluded, indentation, list, path);
}

void SavedPage::folderHelper(int parent, int excluded, int indentation, std::vector<SavedPage>& list,
                             std::vector<int>& path) {
    if (std::find(path.begin(), path.end(), parent) != path.end()) return;
    std::vector<SavedPage> folders;
    DataBase::readWhole([&](const Session& db) {
        folders.clear();
        Statement st(db.handle(),
                     "select id, name FROM savedPage WHERE parent=? AND type=?  AND id != ? ORDER BY position,id");
        st.bindInt(1, parent).bindInt(2, kFolder).bindInt(3, excluded);
        int rc;
        while ((rc = st.step()) == SQLITE_ROW) {
            SavedPage f(st.integer(0));
            f.setName(st.text(1).value_or(""));
            f.setType(kFolder);
            f.setPosition(indentation);
            folders.push_back(std::move(f));
        }
        return rc == SQLITE_DONE;
    });
    path.push_back(parent);
    for (auto& f : folders) {
        int id = f.savedPageID();
        list.push_back(std::move(f));
        folderHelper(id, excluded, indentation + 2, list, path);
    }
    path.pop_back();
}

std::vector<SavedPage> SavedPage::getInitialDataToDisplay(int parent) {
    return items(std::string(kSelectItem) + " WHERE parent=? AND type != ? ORDER BY position,id", {parent, kHidden});
}

std::optional<std::string> SavedPage::folderName(int id) {
    const std::string root = kRootFolderName;
    if (id == 0) return root;
    Session db;
    if (!db) return root;
    Statement st(db.handle(), "select name FROM savedPage WHERE id = ? ");
    st.bindInt(1, id);
    if (!st.stepRow()) return root;
    return st.text(0);
}

std::optional<SavedPage> SavedPage::getFileDownloadData(int id) {
    Session db;
    if (!db) return std::nullopt;
    Statement st(db.handle(), "SELECT id, name, path, img_count,type FROM savedPage WHERE id = ?");
    st.bindInt(1, id);
    if (!st.stepRow()) return std::nullopt;
    SavedPage p(st.integer(0));
    p.setName(st.text(1).value_or(""));
    p.setPath(st.text(2).value_or(""));
    p.setImg_count(st.integer(3));
    p.setType(st.integer(4));
    return p;
}

std::vector<SavedPage> SavedPage::getSavedPages() {
    return items(std::string(kSelectItem) + " WHERE type != ? ORDER BY id", {kHidden});
}

bool SavedPage::deleteAllWithName(const std::string& name) {
    Session db;
    if (!db) return false;
    Statement st(db.handle(), "DELETE FROM savedPage WHERE name=?");
    st.bindText(1, name);
    return st.stepDone();
}

bool SavedPage::savePositions(const std::vector<int>& ids) {
    Session db;
    if (!db) return false;
    Transaction transaction(db.handle());
    if (!transaction.ok()) {
        Logf("Error while saving the saved-page order. '%s'", db.errorMessage().c_str());
        return false;
    }
    Statement st(db.handle(), "UPDATE savedPage SET position = ? WHERE id = ?");
    for (std::size_t i = 0; i < ids.size(); ++i) {
        st.bindInt(1, static_cast<std::int64_t>(i)).bindInt(2, ids[i]);
        if (!st.stepDone()) {
            Logf("Error while saving the saved-page order. '%s'", st.errorMessage().c_str());
            return false;
        }
        st.reset();
    }
    if (transaction.commit()) return true;
    Logf("Error while saving the saved-page order. '%s'", db.errorMessage().c_str());
    return false;
}

}  // namespace quiven

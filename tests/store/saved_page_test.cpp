#include "store/SavedPage.h"

#include <gmock/gmock.h>

#include <fstream>
#include <sstream>

#include "StoreTest.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Paths.h"

using namespace quiven;
using testing::ElementsAre;

namespace {

class SavedPageTest : public test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // Items' folders in a home whose path holds "sp_", blanks, a letter beyond ASCII and "/./".
        DataBase::finalizeStatements();
        home_.reset();
        home_ = std::make_unique<test::ScopedHome>(test::kOddFolder / "home");
    }
    static int add(const std::string& name, int parent, int type, const std::string& path = "http://127.0.0.1/") {
        SavedPage p;
        p.setName(name);
        p.setPath(path);
        p.setParent(parent);
        p.setType(type);
        EXPECT_TRUE(p.add()) << name;
        return p.savedPageID();
    }
    // A page item with its folder and file, as saving leaves it.
    static int page(const std::string& name, int parent = 0, int type = SavedPage::kWebArchive) {
        int id = add(name, parent, type);
        auto item = SavedPage::getFileDownloadData(id);
        std::ofstream(item->fileSavePath()) << name;
        return id;
    }
    static std::vector<std::string> names(const std::vector<SavedPage>& list) {
        std::vector<std::string> out;
        for (const auto& p : list) out.push_back(p.name());
        return out;
    }
    static void removeAndWait(const SavedPage& item) {
        bool done = false;
        item.remove([&] { done = true; });
        ASSERT_TRUE(MainQueue::runUntil([&] { return done; }, 10));
    }
    static std::string read(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(SavedPageTest, EachTypeStoresItsFileInItsOwnFolder) {
    struct Case {
        int type;
        const char* name;
        const char* file;
    } cases[] = {
        {SavedPage::kPending, "a", "page.html"},      {SavedPage::kFolder, "b", "page.html"},
        {SavedPage::kPDF, "c", "page.pdf"},           {SavedPage::kText, "d", "page.txt"},
        {SavedPage::kHidden, "e", "page.html"},       {SavedPage::kFile, "report.doc", "report.doc"},
        {SavedPage::kWebArchive, "g", "page.webarchive"}, {SavedPage::kHTMLOnly, "h", "page.html"},
        {42, "i", "page.html"},
        // A stored file's name never leaves its folder.
        {SavedPage::kFile, "../../etc/passwd", "etcpasswd"},
        {SavedPage::kFile, "a\\b/c\x01\n.txt", "abc.txt"},
        {SavedPage::kFile, "..", "page"},
        {SavedPage::kFile, "....//", "page"},
    };
    for (const auto& c : cases) {
        SavedPage item(17);
        item.setType(c.type);
        item.setName(c.name);
        EXPECT_EQ(item.getDirName(), "sp_17");
        EXPECT_EQ(item.createDirectoryForFile(), Paths::library() / "sp_17");
        EXPECT_EQ(item.oldDirectoryForFile(), Paths::documents() / "sp_17");
        auto file = item.fileSavePath();
        EXPECT_EQ(file, Paths::library() / "sp_17" / c.file) << c.name;
        EXPECT_EQ(file.parent_path(), Paths::library() / "sp_17") << c.name;
        EXPECT_TRUE(std::filesystem::is_directory(item.createDirectoryForFile()));
    }
}

// A stored file under its own name: a name too long for the file system loses its end, never its extension nor half
// a character, and the file can be written.
TEST_F(SavedPageTest, AStoredFilesLongNameIsCutToFitKeepingItsExtension) {
    std::string greek;
    for (int i = 0; i < 150; ++i) greek += "\u03B1";  // two bytes each
    const struct {
        std::string name, file;
    } cases[] = {
        {std::string(300, 'a') + ".pdf", std::string(251, 'a') + ".pdf"},
        {greek + ".txt", greek.substr(0, 250) + ".txt"},
        {"b" + greek + ".txt", "b" + greek.substr(0, 250) + ".txt"},
        {std::string(251, 'c') + ".pdf", std::string(251, 'c') + ".pdf"},
        {std::string(260, 'd'), std::string(255, 'd')},
    };
    for (const auto& c : cases) {
        SavedPage item(18);
        item.setType(SavedPage::kFile);
        item.setName(c.name);
        EXPECT_EQ(item.fileName(), c.file) << c.name;
        std::ofstream out(item.fileSavePath());
        out << "x";
        EXPECT_TRUE(out.good()) << c.name;
    }
}

TEST_F(SavedPageTest, RowsListInTheirFoldersAndReadBack) {
    int news = add("News", 0, SavedPage::kFolder);
    int a = add("alpha", news, SavedPage::kWebArchive, "http://127.0.0.1/a?x=1");
    add("hidden", news, SavedPage::kHidden);
    int b = add("beta", news, SavedPage::kPending);
    add("gamma", 0, SavedPage::kText);
    // Reordering rewrites positions: beta before alpha.
    auto beta = SavedPage::getFileDownloadData(b);
    beta->setParent(news);
    beta->setPosition(1);
    ASSERT_TRUE(beta->update());
    EXPECT_THAT(names(SavedPage::getInitialDataToDisplay(news)), ElementsAre("beta", "alpha"));
    EXPECT_THAT(names(SavedPage::getInitialDataToDisplay(0)), ElementsAre("News", "gamma"));
    EXPECT_THAT(names(SavedPage::getSavedPages()), ElementsAre("News", "alpha", "beta", "gamma"));

    auto alpha = SavedPage::getFileDownloadData(a);
    ASSERT_TRUE(alpha);
    EXPECT_EQ(alpha->path(), "http://127.0.0.1/a?x=1");
    EXPECT_EQ(alpha->type(), SavedPage::kWebArchive);
    EXPECT_EQ(alpha->parent(), 0);  // not loaded by this query
    EXPECT_EQ(queryInt("SELECT position FROM savedPage WHERE id = " + std::to_string(a)), 9999);
    EXPECT_EQ(queryInt("SELECT img_count FROM savedPage WHERE id = " + std::to_string(a)), 0);
    EXPECT_EQ(SavedPage::getFileDownloadData(9999), std::nullopt);

    EXPECT_EQ(SavedPage::folderName(0), "Root Folder");
    EXPECT_EQ(SavedPage::folderName(news), "News");
    EXPECT_EQ(SavedPage::folderName(12345), "Root Folder");

    // Names are bound, never spliced into SQL.
    int quote = add("it's \"x\"; DROP TABLE savedPage;--", 0, SavedPage::kPending);
    EXPECT_EQ(SavedPage::getFileDownloadData(quote)->name(), "it's \"x\"; DROP TABLE savedPage;--");
    EXPECT_TRUE(SavedPage::deleteAllWithName("it's \"x\"; DROP TABLE savedPage;--"));
    EXPECT_EQ(SavedPage::getFileDownloadData(quote), std::nullopt);
}

TEST_F(SavedPageTest, FolderPickerIndentsAndLeavesOutTheMovedFolder) {
    int a = add("A", 0, SavedPage::kFolder);
    int a1 = add("A1", a, SavedPage::kFolder);
    add("A1x", a1, SavedPage::kFolder);
    add("page", a, SavedPage::kWebArchive);
    add("B", 0, SavedPage::kFolder);
    auto picker = [](int excluded) {
        std::vector<std::string> out;
        for (const auto& p : SavedPage::getFolderDataDisplay(excluded))
            out.push_back(p.name() + "@" + std::to_string(p.position()) + "#" + std::to_string(p.savedPageID()));
        return out;
    };
    auto ids = [&](int id) { return "#" + std::to_string(id); };
    EXPECT_THAT(picker(0), ElementsAre("Root Folder@0#0", "A@2" + ids(a), "A1@4" + ids(a1), "A1x@6" + ids(a1 + 1),
                                       "B@2" + ids(a1 + 3)));
    EXPECT_THAT(picker(a1), ElementsAre("Root Folder@0#0", "A@2" + ids(a), "B@2" + ids(a1 + 3)));
}

TEST_F(SavedPageTest, RemovingAFolderRemovesEveryDescendantAndItsFiles) {
    int folder = add("F", 0, SavedPage::kFolder);
    int sub = add("S", folder, SavedPage::kFolder);
    int p1 = page("p1", folder);
    int p2 = page("p2", sub, SavedPage::kPDF);
    int f = page("doc.txt", sub, SavedPage::kFile);
    int keep = page("keep");
    // A page's id used as parent elsewhere: deleting the page leaves those rows alone.
    int orphanParent = page("lonely");
    int orphan = add("orphan", orphanParent, SavedPage::kPending);

    for (int id : {p1, p2, f, keep}) ASSERT_TRUE(std::filesystem::exists(SavedPage(id).createDirectoryForFile()));
    removeAndWait(*SavedPage::getFileDownloadData(folder));
    for (int id : {folder, sub, p1, p2, f}) {
        EXPECT_EQ(SavedPage::getFileDownloadData(id), std::nullopt) << id;
        EXPECT_FALSE(std::filesystem::exists(SavedPage(id).createDirectoryForFile())) << id;
    }
    EXPECT_EQ(read(SavedPage::getFileDownloadData(keep)->fileSavePath()), "keep");

    removeAndWait(*SavedPage::getFileDownloadData(orphanParent));
    EXPECT_EQ(SavedPage::getFileDownloadData(orphanParent), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(SavedPage(orphanParent).createDirectoryForFile()));
    EXPECT_TRUE(SavedPage::getFileDownloadData(orphan).has_value());
    EXPECT_EQ(queryInt("SELECT COUNT(*) FROM savedPage"), 2);  // "keep" and "orphan"
}

TEST_F(SavedPageTest, HtmlOnlyIsWrittenAtOnceAndTheSheetGoesAfter) {
    int id = add("html", 0, SavedPage::kHTMLOnly, "http://127.0.0.1/p");
    auto item = SavedPage::getFileDownloadData(id);
    item->setName("renamed");
    bool ended = false;
    std::vector<float> progress;
    item->storeCurrentWebPage("<html><body>caf\xC3\xA9</body></html>", "[[CHUNK]]http://127.0.0.1/x.png",
                              {[&](float f) { progress.push_back(f); }, [&] { ended = true; }});
    auto file = Paths::library() / ("sp_" + std::to_string(id)) / "page.html";
    EXPECT_EQ(read(file), "<html><body>caf\xC3\xA9</body></html>");
    EXPECT_FALSE(ended);
    EXPECT_TRUE(MainQueue::runUntil([&] { return ended; }, 5));
    EXPECT_TRUE(progress.empty());
    EXPECT_EQ(SavedPage::getFileDownloadData(id)->name(), "renamed");
    EXPECT_EQ(SavedPage::getFileDownloadData(id)->type(), SavedPage::kHTMLOnly);
}

TEST_F(SavedPageTest, FoldersOfAnEarlierReleaseMoveToLibrary) {
    int old = add("old", 0, SavedPage::kPending);
    int fresh = add("fresh", 0, SavedPage::kWebArchive);
    auto oldItem = *SavedPage::getFileDownloadData(old);
    std::filesystem::create_directories(oldItem.oldDirectoryForFile());
    std::ofstream(oldItem.oldDirectoryForFile() / "page.html") << "old page";
    EXPECT_EQ(oldItem.moveFromOldDirectory(), std::nullopt);
    EXPECT_EQ(read(oldItem.createDirectoryForFile() / "page.html"), "old page");
    EXPECT_FALSE(std::filesystem::exists(oldItem.oldDirectoryForFile()));
    // Nothing to move is no failure; a folder already in place is not overwritten.
    EXPECT_EQ(SavedPage::getFileDownloadData(fresh)->moveFromOldDirectory(), std::nullopt);
    std::filesystem::create_directories(oldItem.oldDirectoryForFile());
    std::ofstream(oldItem.oldDirectoryForFile() / "page.html") << "older page";
    EXPECT_NE(oldItem.moveFromOldDirectory(), std::nullopt);
    EXPECT_EQ(read(oldItem.createDirectoryForFile() / "page.html"), "old page");
}

}  // namespace

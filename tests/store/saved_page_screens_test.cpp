// The saved-page screens on a real database and a real Library folder: the Save Webpage dialog with its saving
// alert, the folder dialog and picker, the list with its edit mode, and a page's actions.
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

#include "StandInDesktop.h"
#include "StoreScreenTest.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/TextField.h"
#include "store/SavedPage.h"
#include "store/ui/AddSavedPageFolderViewController.h"
#include "store/ui/AddSavedPageViewController.h"
#include "store/ui/SavePageOptionsViewController.h"
#include "store/ui/SavedPageFolderSelectionView.h"
#include "store/ui/SavedPageViewController.h"
#include "store/ui/SavedPagesHost.h"

using namespace quiven;
using testing::ElementsAre;
namespace fs = std::filesystem;

namespace {

// The browser as the screens see it: a page to save whose saving it runs by hand, tabs that record what they
// show, and a cloud storage that records uploads.
struct FakeBrowser : SavedPagesHost {
    bool hasPage = true;
    std::optional<SavedPage> saving;
    SavedPage::SaveObserver observer;
    std::vector<int> shown;
    bool linked = false;
    int logins = 0;
    std::vector<std::string> uploads;

    bool storeCurrentWebPage(const SavedPage& item, SavedPage::SaveObserver o) override {
        if (!hasPage) return false;
        saving = item;
        observer = std::move(o);
        return true;
    }
    void lauchSavedPageInCurrentTab(int id) override { shown.push_back(id); }
    bool cloudIsLinked() override { return linked; }
    void uploadFile(const std::string& name, const std::string& to, const std::string& from) override {
        uploads.push_back(name + " " + to + " " + from);
    }
    void presentCloudLogin(ViewController&, std::function<void()>) override { ++logins; }
};

class SavedPageScreensTest : public test::StoreScreenTest {
protected:
    void SetUp() override {
        StoreScreenTest::SetUp();
        // Items' folders in a home whose path holds "sp_", blanks, a letter beyond ASCII and "/./".
        DataBase::finalizeStatements();
        home_.reset();
        home_ = std::make_unique<test::ScopedHome>(test::kOddFolder / "home");
        SavedPagesHost::setShared(&browser_);
    }
    void TearDown() override {
        SavedPagesHost::setShared(nullptr);
        StoreScreenTest::TearDown();
    }
    static int add(const std::string& name, int parent, int type, const std::string& body = "") {
        SavedPage p;
        p.setName(name);
        p.setParent(parent);
        p.setType(type);
        p.setPath("http://127.0.0.1:1/" + name);
        EXPECT_TRUE(p.add()) << name;
        if (!body.empty()) std::ofstream(p.fileSavePath(), std::ios::binary) << body;
        return p.savedPageID();
    }
    static std::vector<std::string> stored(int folder) {
        std::vector<std::string> out;
        for (const auto& p : SavedPage::getInitialDataToDisplay(folder)) out.push_back(p.name());
        return out;
    }
    static std::string lastAlert() {
        auto alerts = AlertView::visibleAlerts();
        return alerts.empty() ? "" : alerts.back()->title() + "|" + alerts.back()->message();
    }
    static void closeAlerts() {
        for (auto& a : AlertView::visibleAlerts()) a->dismissWithClickedButtonIndex(0, false);
    }
    FakeBrowser browser_;
};

// The dialog as the browser opens it for a page: name and format rows, the format kept in "savePageType", Save
// makes the row (an empty name gives "Untitled") in the chosen folder, and the saving alert follows the progress
// and closes the dialog at the end.
TEST_F(SavedPageScreensTest, TheSaveDialogStoresThePageUnderASavingAlertAndClosesWhenItEnds) {
    int reading = add("Reading", 0, SavedPage::kFolder);
    auto dialog = present(std::make_shared<AddSavedPageViewController>("", 0, "http://127.0.0.1:1/page", 0, 0));
    TableView& table = *dialog->tableView();
    EXPECT_EQ(dialog->title(), "Save Webpage");
    ASSERT_EQ(table.numberOfRowsInSection(0), 2u);
    EXPECT_EQ(table.cellForRowAtIndexPath({0, 1})->text, "Save As:");
    EXPECT_EQ(table.headerTitleForSection(1), "Location");
    EXPECT_EQ(table.cellForRowAtIndexPath({1, 0})->text, "Root Folder");
    EXPECT_EQ(dialog->txtName()->placeholder(), "Saved Webpage Name");
    auto& format = *dialog->saveTypeSegmentControl();
    EXPECT_EQ(format.titleForSegmentAtIndex(0), "WebArchive");
    EXPECT_EQ(format.titleForSegmentAtIndex(1), "HTML Only");
    EXPECT_EQ(format.selectedSegmentIndex(), 0);
    format.tapSegment(1);
    EXPECT_EQ(UserDefaults::standardUserDefaults().integerForKey("savePageType"), 1);
    format.tapSegment(0);
    EXPECT_EQ(UserDefaults::standardUserDefaults().integerForKey("savePageType"), 0);

    // The picker offers the folders and hands the chosen one back.
    table.tapRowAtIndexPath({1, 0});
    auto* picker = topAs<SavedPageFolderSelectionView>();
    ASSERT_NE(picker, nullptr);
    EXPECT_THAT(rowTexts(*picker->tableView()), ElementsAre("Root Folder", "Reading"));
    picker->tableView()->tapRowAtIndexPath({0, 1});
    EXPECT_EQ(top(), dialog.get());
    EXPECT_EQ(table.cellForRowAtIndexPath({1, 0})->text, "Reading");

    dialog->navigationItem().rightBarButtonItem()->tap();  // Save
    ASSERT_TRUE(browser_.saving);
    const int id = browser_.saving->savedPageID();
    EXPECT_GT(id, 0);
    auto row = SavedPage::getFileDownloadData(id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->name(), "Untitled");
    EXPECT_EQ(row->type(), SavedPage::kPending);
    EXPECT_EQ(row->path(), "http://127.0.0.1:1/page");
    EXPECT_THAT(stored(reading), ElementsAre("Untitled"));
    EXPECT_EQ(lastAlert(), "Saving Webpage| ");
    EXPECT_EQ(AlertView::visibleAlerts().back()->numberOfButtons(), 0);

    browser_.observer.updateProgressBar(0.5f);
    EXPECT_DOUBLE_EQ(dialog->progressView()->progress(), 0.5);
    EXPECT_NE(root_->modalViewController(), nullptr);
    browser_.observer.removeTheLoadingSheet();
    EXPECT_TRUE(AlertView::visibleAlerts().empty());
    EXPECT_EQ(root_->modalViewController(), nullptr);
}

// "HTML Only" makes a type 7 row; a browser without a page to save leaves no row behind and says so.
TEST_F(SavedPageScreensTest, TheFormatGivesTheRowsTypeAndNothingIsLeftWhenThereIsNoPage) {
    UserDefaults::standardUserDefaults().setInteger("savePageType", 1);
    auto dialog = present(std::make_shared<AddSavedPageViewController>("News", 0, "http://127.0.0.1:1/news", 0, 0));
    EXPECT_EQ(dialog->saveTypeSegmentControl()->selectedSegmentIndex(), 1);
    dialog->navigationItem().rightBarButtonItem()->tap();
    ASSERT_TRUE(browser_.saving);
    EXPECT_EQ(SavedPage::getFileDownloadData(browser_.saving->savedPageID())->type(), SavedPage::kHTMLOnly);
    browser_.observer.removeTheLoadingSheet();
    EXPECT_EQ(root_->modalViewController(), nullptr);

    browser_.hasPage = false;
    auto second = present(std::make_shared<AddSavedPageViewController>("Gone", 0, "http://127.0.0.1:1/gone", 0, 0));
    second->navigationItem().rightBarButtonItem()->tap();
    EXPECT_EQ(lastAlert().substr(0, lastAlert().find('|')), "Could Not Complete Request");
    EXPECT_NE(root_->modalViewController(), nullptr);  // the dialog stays
    ASSERT_TRUE(MainQueue::runUntil([] { return queryInt("SELECT COUNT(*) FROM savedPage WHERE name = 'Gone'") == 0; }, 10));
    EXPECT_THAT(stored(0), ElementsAre("News"));
}

// The list: folders lead on, a page opens in the tab and the list closes, the detail button offers the actions.
// In edit mode rows are reordered and deleted: the positions written are those of the rows left, and a deleted
// folder takes its pages' files along.
TEST_F(SavedPageScreensTest, TheListOpensReordersAndDeletesWithTheFiles) {
    int a = add("a", 0, SavedPage::kWebArchive, "A");
    int f = add("F", 0, SavedPage::kFolder);
    int inner = add("inner", f, SavedPage::kHTMLOnly, "<p>inner</p>");
    int b = add("b", 0, SavedPage::kText, "B");
    add("c", 0, SavedPage::kPDF, "C");
    const fs::path innerFile = SavedPage(inner).createDirectoryForFile();
    ASSERT_TRUE(fs::exists(innerFile));

    auto list = present(std::make_shared<SavedPageViewController>());
    TableView& table = *list->tableView();
    EXPECT_EQ(list->title(), "Saved Pages");
    EXPECT_THAT(rowTexts(table), ElementsAre("a", "F", "b", "c"));
    EXPECT_EQ(table.cellForRowAtIndexPath({0, 1})->accessoryType, TableViewCell::Accessory::DisclosureIndicator);
    EXPECT_EQ(table.cellForRowAtIndexPath({0, 0})->accessoryType, TableViewCell::Accessory::DetailDisclosureButton);
    EXPECT_EQ(list->newFolderButton()->title(), "New Folder");

    table.tapRowAtIndexPath({0, 1});
    auto* folder = topAs<SavedPageViewController>();
    ASSERT_TRUE(folder && folder != list.get());
    EXPECT_EQ(folder->title(), "F");
    EXPECT_THAT(rowTexts(*folder->tableView()), ElementsAre("inner"));
    nav_->popViewControllerAnimated(false);

    table.tapAccessoryButtonAtIndexPath({0, 2});
    auto* actions = topAs<SavePageOptionsViewController>();
    ASSERT_NE(actions, nullptr);
    EXPECT_EQ(actions->page().savedPageID(), b);
    nav_->popViewControllerAnimated(false);

    list->navigationItem().rightBarButtonItem()->tap();  // Edit
    ASSERT_TRUE(table.isEditing());
    ASSERT_TRUE(table.moveRowAtIndexPath({0, 3}, {0, 0}));  // c a F b
    table.dataSource()->commitEditingStyle(table, TableViewDataSource::EditingStyle::Delete, {0, 2});  // F, with inner
    EXPECT_THAT(rowTexts(table), ElementsAre("c", "a", "b"));
    list->navigationItem().rightBarButtonItem()->tap();  // Done
    // The delete runs on a worker: the folder's rows and its page's folder go.
    ASSERT_TRUE(MainQueue::runUntil([&] {
        return !fs::exists(innerFile) && queryInt("SELECT COUNT(*) FROM savedPage WHERE id IN (" + std::to_string(f) +
                                                  ", " + std::to_string(inner) + ")") == 0;
    }, 10));
    EXPECT_THAT(stored(0), ElementsAre("c", "a", "b"));
    EXPECT_THAT(queryTexts("SELECT position FROM savedPage WHERE parent = 0 ORDER BY position"),
                ElementsAre("0", "1", "2"));

    // Outside edit mode a page opens in the current tab and the list goes.
    table.tapRowAtIndexPath({0, 1});
    EXPECT_THAT(browser_.shown, ElementsAre(a));
    EXPECT_EQ(root_->modalViewController(), nullptr);
}

// A folder made in a folder, then renamed: its place in its folder is kept, and its picker never offers the
// folder itself or what lies inside it.
TEST_F(SavedPageScreensTest, TheFolderDialogMakesAndRenamesAndItsPickerLeavesTheFolderOut) {
    int outer = add("Top", 0, SavedPage::kFolder);
    add("page", outer, SavedPage::kHTMLOnly);
    auto list = present(std::make_shared<SavedPageViewController>(outer, "Top"));
    list->newFolderButton()->tap();
    auto* create = topAs<AddSavedPageFolderViewController>();
    ASSERT_NE(create, nullptr);
    EXPECT_EQ(create->title(), "Create Folder");
    EXPECT_EQ(create->tableView()->numberOfRowsInSection(0), 1u);
    create->txtName()->setText("Sub");
    create->navigationItem().rightBarButtonItem()->tap();
    EXPECT_EQ(top(), list.get());
    EXPECT_THAT(rowTexts(*list->tableView()), ElementsAre("page", "Sub"));
    const int sub = static_cast<int>(queryInt("SELECT id FROM savedPage WHERE name = 'Sub'"));
    add("Deeper", sub, SavedPage::kFolder);
    SavedPage::savePositions({static_cast<int>(queryInt("SELECT id FROM savedPage WHERE name = 'page'")), sub});

    list->navigationItem().rightBarButtonItem()->tap();  // Edit
    list->tableView()->tapRowAtIndexPath({0, 1});
    auto* edit = topAs<AddSavedPageFolderViewController>();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->title(), "Edit Folder Name");
    EXPECT_EQ(edit->txtName()->text(), "Sub");
    edit->tableView()->tapRowAtIndexPath({1, 0});
    auto* picker = topAs<SavedPageFolderSelectionView>();
    ASSERT_NE(picker, nullptr);
    EXPECT_THAT(rowTexts(*picker->tableView()), ElementsAre("Root Folder", "Top"));
    EXPECT_EQ(picker->tableView()->cellForRowAtIndexPath({0, 1})->accessoryType, TableViewCell::Accessory::Checkmark);
    nav_->popViewControllerAnimated(false);
    edit->txtName()->setText("Renamed");
    edit->navigationItem().rightBarButtonItem()->tap();
    EXPECT_EQ(top(), list.get());
    EXPECT_THAT(stored(outer), ElementsAre("page", "Renamed"));
    EXPECT_EQ(queryInt("SELECT position FROM savedPage WHERE id = " + std::to_string(sub)), 1);
}

// The actions of a page: its name over six rows; a copy to Documents says "File Coppied" only when it copied,
// under a name that stays in Documents, and never replaces a file; the upload goes to the cloud folder once
// linked; an edit renames the page shown.
TEST_F(SavedPageScreensTest, ThePagesActionsCopyUploadAndEditItsFile) {
    int id = add("../Report: 1/2", 0, SavedPage::kWebArchive, "archive bytes");
    int pending = add("Half", 0, SavedPage::kPending);
    UserDefaults::standardUserDefaults().setString("dropboxFolder", "Quiven");
    auto actions = present(std::make_shared<SavePageOptionsViewController>(*SavedPage::getFileDownloadData(id)));
    TableView& table = *actions->savedTableView();
    EXPECT_EQ(actions->title(), "Perform Action");
    EXPECT_THAT(rowTexts(table, 0), ElementsAre("../Report: 1/2"));
    EXPECT_THAT(rowTexts(table, 1), ElementsAre("View File", "Send to Dropbox", "E-mail File", "Open in external App",
                                                "Copy to Files", "Edit Name or Location"));
    const std::string name = actions->fileName();
    EXPECT_EQ(fs::path(name).extension(), ".webarchive");
    EXPECT_EQ(name.find('/'), std::string::npos);
    EXPECT_EQ(name.find(".."), std::string::npos);

    table.tapRowAtIndexPath({1, 4});
    EXPECT_EQ(lastAlert(), "File Coppied|");
    EXPECT_EQ(AlertView::visibleAlerts().back()->tag(), SavePageOptionsViewController::kAlertTag);
    const fs::path copy = Paths::documents() / name;
    std::ifstream in(copy, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "archive bytes");
    closeAlerts();
    std::ofstream(copy, std::ios::binary | std::ios::trunc) << "mine";
    table.tapRowAtIndexPath({1, 4});
    EXPECT_EQ(lastAlert().substr(0, lastAlert().find('|')), "File Not Copied");
    std::ifstream again(copy, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), {}), "mine");
    closeAlerts();

    table.tapRowAtIndexPath({1, 1});
    EXPECT_EQ(browser_.logins, 1);
    EXPECT_TRUE(browser_.uploads.empty());
    browser_.linked = true;
    table.tapRowAtIndexPath({1, 1});
    ASSERT_EQ(browser_.uploads.size(), 1u);
    EXPECT_EQ(browser_.uploads[0], name + " /Quiven " + actions->storedFile().string());
    root_->dismissModalViewControllerAnimated(false);

    actions = present(std::make_shared<SavePageOptionsViewController>(*SavedPage::getFileDownloadData(id)));
    actions->savedTableView()->tapRowAtIndexPath({1, 5});
    auto* edit = topAs<AddSavedPageViewController>();
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->editMode());
    edit->txtName()->setText("Report");
    edit->navigationItem().rightBarButtonItem()->tap();
    EXPECT_EQ(top(), actions.get());
    EXPECT_EQ(rowTexts(*actions->savedTableView(), 0), std::vector<std::string>{"Report"});
    EXPECT_EQ(SavedPage::getFileDownloadData(id)->type(), SavedPage::kWebArchive);

    // A page whose saving never finished has no file: the copy says so.
    root_->dismissModalViewControllerAnimated(false);
    actions = present(std::make_shared<SavePageOptionsViewController>(*SavedPage::getFileDownloadData(pending)));
    actions->savedTableView()->tapRowAtIndexPath({1, 4});
    EXPECT_EQ(lastAlert().substr(0, lastAlert().find('|')), "File Not Copied");
}

// "E-mail File" hands the page's file to the desktop's mail program; a desktop that has none says so, as every
// other hand-off does: with no mail program at all, and with xdg-email finding none.
TEST_F(SavedPageScreensTest, MailingThePageTellsWhenNoMailProgramTakesIt) {
    int id = add("Report", 0, SavedPage::kWebArchive, "archive bytes");
    auto mail = [&] {
        auto actions = present(std::make_shared<SavePageOptionsViewController>(*SavedPage::getFileDownloadData(id)));
        actions->savedTableView()->tapRowAtIndexPath({1, 2});
        MainQueue::runUntil([] { return !AlertView::visibleAlerts().empty(); }, 10);
        const std::string said = lastAlert().substr(0, lastAlert().find('|'));
        closeAlerts();
        root_->dismissModalViewControllerAnimated(false);
        return said;
    };
    {
        test::StandInDesktop desktop({});
        EXPECT_EQ(mail(), "No Mail Program");
    }
    {
        test::StandInDesktop desktop({}, true);
        EXPECT_EQ(mail(), "No Mail Program");
    }
}

// A title that fills a file name by itself (ASCII, or characters of three and four bytes) still gives the page's
// file a name that fits with its extension: it is cut on a character boundary, and copying, mailing and uploading
// under it work.
TEST_F(SavedPageScreensTest, ALongTitleIsCutToAFileNameThatStillFits) {
    std::string chinese, emoji;
    for (int i = 0; i < 82; ++i) chinese += "\u4E2D";
    for (int i = 0; i < 63; ++i) emoji += "\U0001F600";
    const std::string titles[] = {std::string(245, 't'), chinese, emoji + "!", std::string(300, 'x') + ".ext"};
    UserDefaults::standardUserDefaults().setString("dropboxFolder", "Quiven");
    browser_.linked = true;
    for (const std::string& title : titles) {
        SCOPED_TRACE(title);
        int id = add(title, 0, SavedPage::kWebArchive, "archive of " + title.substr(0, 8));
        auto actions = present(std::make_shared<SavePageOptionsViewController>(*SavedPage::getFileDownloadData(id)));
        const std::string name = actions->fileName();
        EXPECT_LE(name.size(), 255u);
        ASSERT_TRUE(name.ends_with(".webarchive")) << name;
        const std::string kept = name.substr(0, name.size() - std::string(".webarchive").size());
        EXPECT_GE(kept.size(), 240u);
        EXPECT_EQ(title.substr(0, kept.size()), kept) << "the title's start";
        EXPECT_NE(static_cast<unsigned char>(title[kept.size()]) & 0xC0, 0x80) << "cut inside a character";

        actions->savedTableView()->tapRowAtIndexPath({1, 4});
        EXPECT_EQ(lastAlert(), "File Coppied|");
        EXPECT_EQ(test::readFile(Paths::documents() / name), "archive of " + title.substr(0, 8));
        closeAlerts();
        actions->savedTableView()->tapRowAtIndexPath({1, 1});
        EXPECT_EQ(browser_.uploads.back(), name + " /Quiven " + actions->storedFile().string());
        root_->dismissModalViewControllerAnimated(false);
    }
}

}  // namespace

// The downloads screens driven as a user would: rows, alerts, forms and the options of a file, on the real toolkit.
#include <gmock/gmock.h>
#include <minizip/zip.h>

#include <cstdlib>
#include <filesystem>

#include "DownloadTestSupport.h"
#include "downloads/AddDownloadFolderViewController.h"
#include "downloads/AddDownloadViewController.h"
#include "downloads/DownloadFolderSelectionView.h"
#include "downloads/DownloadOptionsViewController.h"
#include "downloads/DownloadsHost.h"
#include "downloads/DownloadTableviewCell.h"
#include "downloads/DownloadViewController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ProgressView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Window.h"
#include "store/ZipArchive.h"

using namespace quiven;
using namespace quiven::test;
namespace fs = std::filesystem;
using testing::ElementsAre;

namespace {

// Adds a key window and a navigation stack on top of the fresh home and empty list that
// DownloadsTest provides.
class ScreenTest : public DownloadsTest {
protected:
    // The toolkit is started once for the whole suite, before any window is made.
    static void SetUpTestSuite() { ASSERT_TRUE(Application::initToolkit()); }
    void SetUp() override {
        DownloadsTest::SetUp();
        window_ = std::make_shared<Window>(Rect{0, 0, 480, 640});
        window_->makeKeyAndVisible();
    }
    void TearDown() override {
        // Every alert still on screen is dismissed with button 0, so none carries over into the
        // next test.
        for (auto& a : AlertView::visibleAlerts()) a->dismissWithClickedButtonIndex(0, false);
        // The window goes first, then the base TearDown clears the list, finalizes statements and
        // drops the home.
        window_.reset();
        DownloadsTest::TearDown();
    }
    // Makes a root list screen as the root of a new stack in the window. viewWillAppear is called
    // by hand so the table loads its rows at once.
    std::shared_ptr<DownloadViewController> showRoot() {
        auto root = std::make_shared<DownloadViewController>();
        nav_ = std::make_shared<NavigationController>(root);
        window_->setRootViewController(nav_);
        root->viewWillAppear(false);
        return root;
    }
    // Reads each row's text in table order, through cellForRowAtIndexPath, for the given section.
    static std::vector<std::string> rowTexts(TableView& table, std::size_t section) {
        std::vector<std::string> out;
        for (std::size_t r = 0; r < table.numberOfRowsInSection(section); ++r)
            out.push_back(table.cellForRowAtIndexPath({section, r})->text);
        return out;
    }
    // The cast is unchecked; it relies on rows of the pending section 0 being
    // DownloadTableviewCell.
    static std::shared_ptr<DownloadTableviewCell> downloadRow(DownloadViewController& screen, std::size_t row) {
        return std::static_pointer_cast<DownloadTableviewCell>(screen.tableView()->cellForRowAtIndexPath({0, row}));
    }
    // Builds a task that never has to reach a server: its address is loopback port 1. add stores
    // it, then the status is set and written with update. insertFirst puts it at the head of the
    // list, so after refresh it is row {0, 0}.
    std::shared_ptr<FileDownload> storedTask(const std::string& name, int status) {
        auto t = std::make_shared<FileDownload>();
        t->setName(name);
        t->setPath("http://127.0.0.1:1/" + name);
        EXPECT_TRUE(t->add());
        t->setStatus(status);
        t->update();
        DownloadList::shared().insertFirst(t);
        return t;
    }

    std::shared_ptr<Window> window_;
    std::shared_ptr<NavigationController> nav_;
};

// Units step by 1024. 1023 bytes already shows as "1.0 KB" while 1022 stays in bytes; 1047552 =
// 1023 * 1024 shows as "1.0 MB".
TEST(DownloadRow, SizesWithUnits) {
    const std::pair<double, std::string> cases[] = {
        {0, "0 bytes"},         {1022, "1022 bytes"},       {1023, "1.0 KB"},
        {1047552, "1.0 MB"},    {5242880, "5.0 MB"},        {3.5 * 1024 * 1024 * 1024, "3.5 GB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(DownloadTableviewCell::stringFromFileSize(bytes), text) << bytes;
}

TEST_F(ScreenTest, RowsShowStatusTextOrBarAndTheirButton) {
    struct Case {
        int status;
        std::string text;  // empty: the bar shows
        std::string image;
    };
    // Statuses 3 and 7 have no text, so for them the progress bar shows. Only status 1 gets a
    // checkmark. The texts are compared exactly as the cell writes them.
    const Case cases[] = {{0, "Queued", ""},
                          {1, "Downloade finished successfully", ""},
                          {2, "Download failed", "FailedDownload.png"},
                          {3, "", "StopDownload.png"},
                          {4, "Download was paused", "ReloadDownload.png"},
                          {5, "Download failed", "FailedDownload.png"},
                          {6, "Download failed", "FailedDownload.png"},
                          {7, "", "ReloadDownload.png"}};
    for (const auto& c : cases) {
        FileDownload task;
        DownloadTableviewCell row;
        row.status = c.status;
        // 10485760 is 10 * 1024 * 1024 and 5242880 is 5 * 1024 * 1024, which gives "5.0 MB/10.0
        // MB" for every status.
        row.file_size = 10485760;
        row.size_downloaded = 5242880;
        row.formatCell(task);
        EXPECT_EQ(row.progressView->isHidden(), !c.text.empty()) << c.status;
        if (!c.text.empty()) {
            EXPECT_EQ(row.status_text->text(), c.text);
        }
        EXPECT_EQ(row.actionImageName(), c.image) << c.status;
        EXPECT_EQ(row.accessoryType == TableViewCell::Accessory::Checkmark, c.status == 1);
        EXPECT_EQ(row.size_text->text(), "5.0 MB/10.0 MB");
    }
    FileDownload upload;
    // A row for an upload shows where the file goes in place of sizes, and the bar takes the
    // fraction passed first to updateProgressView.
    upload.setSavedPageID(FileDownload::kUploadRow);
    DownloadTableviewCell row;
    row.formatCell(upload);
    row.updateProgressView(0.5, 100, 200);
    EXPECT_EQ(row.size_text->text(), "to Dropbox");
    EXPECT_EQ(row.progressView->progress(), 0.5);
}

TEST_F(ScreenTest, TheRootListsPendingDownloadsAboveTheFolder) {
    test::writeFile(documents() / "b.pdf", "pdf");
    fs::create_directory(documents() / "a");
    auto screen = showRoot();
    auto& table = *screen->tableView();
    ASSERT_EQ(table.numberOfSections(), 2u);
    EXPECT_EQ(table.headerTitleForSection(0), "Pending Downloads");
    EXPECT_EQ(table.headerTitleForSection(1), "Completed Downloads");
    EXPECT_EQ(table.numberOfRowsInSection(0), 0u);
    // The folder "a" comes before the file "b.pdf".
    EXPECT_THAT(rowTexts(table, 1), ElementsAre("a", "b.pdf"));
    // Folders get a disclosure indicator and files a detail disclosure button, which tells the two
    // kinds of row apart.
    EXPECT_EQ(table.cellForRowAtIndexPath({1, 0})->accessoryType, TableViewCell::Accessory::DisclosureIndicator);
    EXPECT_EQ(table.cellForRowAtIndexPath({1, 1})->accessoryType, TableViewCell::Accessory::DetailDisclosureButton);

    // A file opens in a new tab.
    std::vector<Dictionary> loads;
    // Collects the userInfo of every "LoadURL" notification. The observer is removed right after
    // the tap, before loads goes out of scope.
    NotificationCenter::defaultCenter().addObserver(this, "LoadURL", [&](const Notification& n) { loads.push_back(n.userInfo); });
    table.tapRowAtIndexPath({1, 1});
    NotificationCenter::defaultCenter().removeObserver(this);
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0]["URL"].toString(), "file://" + (documents() / "b.pdf").string());
    EXPECT_TRUE(loads[0].contains("NewTab"));

    // Deleting a folder row deletes the folder with its content.
    test::writeFile(documents() / "gone/inside.txt", "x");
    // The folder was made after the screen loaded, so the rows are only reread here.
    screen->refresh();
    EXPECT_THAT(rowTexts(table, 1), ElementsAre("a", "b.pdf", "gone"));
    table.setEditing(true);
    // Row 2 is "gone", which sorts last after "a" and "b.pdf".
    table.commitDeleteAtIndexPath({1, 2});
    EXPECT_FALSE(fs::exists(documents() / "gone"));
    EXPECT_THAT(rowTexts(table, 1), ElementsAre("a", "b.pdf"));
    table.setEditing(false);

    // A folder opens a folder screen without the pending section.
    table.tapRowAtIndexPath({1, 0});
    // dynamic_cast gives null if the pushed screen is not a list screen, and the assertion then
    // stops the test.
    auto* folder = dynamic_cast<DownloadViewController*>(nav_->topViewController());
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->title(), "a");
    // A folder screen has only the completed section, with no pending one.
    EXPECT_EQ(folder->tableView()->numberOfSections(), 1u);
}

// As the root of its own stack the list closes with Done; pushed over another screen (the bookmark list) it keeps
// the back button, so closing never strands it on top of that screen's kept stack.
TEST_F(ScreenTest, DoneOnlyWhereTheListIsItsStacksRoot) {
    auto root = showRoot();
    ASSERT_NE(root->navigationItem().leftBarButtonItem(), nullptr);
    EXPECT_EQ(root->navigationItem().leftBarButtonItem()->title(), "Done");

    auto other = std::make_shared<ViewController>();
    // A new stack with a plain screen at its root, so the list is pushed as the second screen.
    nav_ = std::make_shared<NavigationController>(other);
    window_->setRootViewController(nav_);
    auto pushed = std::make_shared<DownloadViewController>();
    nav_->pushViewController(pushed, false);
    ASSERT_EQ(nav_->topViewController(), pushed.get());
    // With no left item set, the stack's back button stays in place.
    EXPECT_EQ(pushed->navigationItem().leftBarButtonItem(), nullptr);
    nav_->popViewControllerAnimated(false);
    EXPECT_EQ(nav_->topViewController(), other.get());
}

TEST_F(ScreenTest, SelectingATaskOffersWhatItsStatusAllows) {
    struct Case {
        int status;
        std::vector<std::string> buttons;
        long tag;
    };
    // Statuses 0, 1 and 7 only offer Close with tag 0. Failed statuses 2 and 6 share tag 3 and the
    // same buttons, status 3 gets tag 4 and status 4 gets tag 2.
    const Case cases[] = {{0, {"Close"}, 0},
                          {1, {"Close"}, 0},
                          {7, {"Close"}, 0},
                          {2, {"Close", "Remove From List", "Retry Download"}, 3},
                          {6, {"Close", "Remove From List", "Retry Download"}, 3},
                          {3, {"Close", "Delete Partial Download", "Pause Download"}, 4},
                          {4, {"Close", "Delete Partial Download", "Resume Download"}, 2}};
    auto screen = showRoot();
    for (const auto& c : cases) {
        // Clearing the list before each case leaves the new task as the only pending row, at {0,
        // 0}.
        DownloadList::shared().clear();
        storedTask("t.zip", c.status);
        screen->refresh();
        screen->tableView()->tapRowAtIndexPath({0, 0});
        auto alert = screen->currentAlert();
        ASSERT_TRUE(alert);
        std::vector<std::string> buttons;
        for (long i = 0; i < alert->numberOfButtons(); ++i) buttons.push_back(alert->buttonTitleAtIndex(i));
        EXPECT_EQ(buttons, c.buttons) << c.status;
        EXPECT_EQ(alert->tag(), c.tag);
        EXPECT_EQ(alert->message(), "t.zip");
        // The alert is dismissed so that the next tap opens a new one rather than meeting this
        // one.
        alert->dismissWithClickedButtonIndex(0, false);
    }
}

TEST_F(ScreenTest, PauseResumeAndDeleteFromTheList) {
    LoopbackHttpServer server;
    // A 512 KiB body held at 128 KiB stops the transfer half way, so it can be paused with a known
    // partial size.
    StreamedFile file(server, "/s.bin", patternBytes(512 * 1024));
    file.holdAt(128 * 1024);
    auto screen = showRoot();
    auto task = FileDownload::createAndStartFileDownload("s.bin", server.url("/s.bin"));
    screen->refresh();
    // Waits until the temporary file holds exactly 131072 bytes, all that the server sends before
    // the hold.
    ASSERT_TRUE(MainQueue::runUntil([&] { return sizeOf(task->tempFileSavePath()) == 128 * 1024; }, 15));

    // The row's stop button pauses.
    downloadRow(*screen, 0)->actionButton()->tap();
    EXPECT_EQ(task->status(), FileDownload::kPaused);
    // Runs the main queue briefly so the row is redrawn with the paused state.
    MainQueue::runFor(0.05);
    EXPECT_EQ(downloadRow(*screen, 0)->status_text->text(), "Download was paused");
    EXPECT_EQ(downloadRow(*screen, 0)->actionImageName(), "ReloadDownload.png");

    // "Resume Download" continues it.
    file.release();
    screen->tableView()->tapRowAtIndexPath({0, 0});
    screen->currentAlert()->clickButtonAtIndex(2);
    // The click switches the status synchronously, before any data arrives.
    EXPECT_EQ(task->status(), FileDownload::kDownloading);
    ASSERT_TRUE(waitForStatus(task, FileDownload::kFinished));
    MainQueue::runFor(0.05);
    // Once finished, the task leaves the pending section and its file appears among the completed
    // ones.
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 0u);
    EXPECT_THAT(rowTexts(*screen->tableView(), 1), ElementsAre("s.bin"));

    // Deleting a pending row stops it and removes its row and partial file.
    auto paused = storedTask("p.bin", FileDownload::kPaused);
    test::writeFile(paused->tempFileSavePath(), "part");
    screen->refresh();
    screen->tableView()->setEditing(true);
    // The delete removes the task from the active list, leaves the downloads table with no row at
    // all, and deletes its partial file.
    screen->tableView()->commitDeleteAtIndexPath({0, 0});
    EXPECT_TRUE(DownloadList::shared().activeFileDownloads().empty());
    EXPECT_EQ(rowCount(), 0);
    EXPECT_FALSE(fs::exists(paused->tempFileSavePath()));
}

// A download started without a name is listed under its address's name until its reply names the file, then under
// the reply's name while it runs.
TEST_F(ScreenTest, APendingRowShowsTheNameTheFileWillHave) {
    LoopbackHttpServer server;
    // The reply names the file "report.pdf" through Content-Disposition. Holding at 64 KiB keeps
    // the task downloading while the row's name is checked.
    StreamedFile file(server, "/get", patternBytes(256 * 1024), "application/pdf",
                      "attachment; filename=\"report.pdf\"");
    file.holdAt(64 * 1024);
    auto screen = showRoot();
    // With an empty name, the row first shows "get", the last path segment of the address without
    // its "?id=7" query.
    auto task = FileDownload::createAndStartFileDownload("", server.url("/get?id=7"));
    screen->refresh();
    EXPECT_EQ(downloadRow(*screen, 0)->name->text(), "get");
    // The row switches to the reply's name once headers arrive, while the transfer is still held.
    ASSERT_TRUE(MainQueue::runUntil([&] { return downloadRow(*screen, 0)->name->text() == "report.pdf"; }, 15));
    EXPECT_EQ(task->status(), FileDownload::kDownloading);
    file.release();
    ASSERT_TRUE(waitForStatus(task, FileDownload::kFinished));
    // The file is saved under the name from the reply, not under the address's name.
    EXPECT_EQ(test::readFile(documents() / "report.pdf"), file.body());
}

// Archives with an entry that tries to leave its folder are written with minizip directly.
void writeZip(const fs::path& file, const std::vector<std::pair<std::string, std::string>>& entries,
              const char* password = nullptr) {
    // APPEND_STATUS_CREATE makes a new archive. A failed ASSERT here returns from this helper
    // only, and the calling test goes on.
    zipFile z = zipOpen64(file.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(z, nullptr);
    for (const auto& [name, data] : entries) {
        // A zero-filled file info carries no date or attributes for the entry.
        zip_fileinfo info{};
        ASSERT_EQ(zipOpenNewFileInZip(z, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                      Z_DEFAULT_COMPRESSION),
                  ZIP_OK);
        // Each entry is written in one call, with its size narrowed to unsigned.
        zipWriteInFileInZip(z, data.data(), static_cast<unsigned>(data.size()));
        zipCloseFileInZip(z);
    }
    zipClose(z, nullptr);
    (void)password;
}

TEST_F(ScreenTest, UnzipNormalProtectedAndHostileArchives) {
    // pics.zip is a plain archive with a subfolder. evil.zip adds an entry whose name climbs two
    // levels up.
    writeZip(documents() / "pics.zip", {{"a.txt", "alpha"}, {"sub/b.txt", "beta"}});
    writeZip(documents() / "evil.zip", {{"ok.txt", "fine"}, {"../../outside.txt", "bad"}});
    {
        test::writeFile(home_->path() / "secret.txt", "hidden");
        ZipArchive zip;
        // locked.zip is made through ZipArchive with the password "pw"; its source file lies
        // outside Documents, so it is not listed as a row.
        ASSERT_TRUE(zip.CreateZipFile2((documents() / "locked.zip").string(), "pw"));
        ASSERT_TRUE(zip.addFileToZip((home_->path() / "secret.txt").string(), "secret.txt"));
        ASSERT_TRUE(zip.CloseZipFile2());
    }
    auto screen = showRoot();
    // The index of a name among the screen's rows. A missing name yields the row count, one past
    // the last row.
    auto rowOf = [&](const std::string& name) {
        auto names = screen->dataSourceArray();
        return static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin());
    };
    // Taps a completed row and checks that the alert shows the file's name and "Unzip File".
    // Button 0 unzips at once. Button 1 opens a second alert, the last one visible, where the
    // password is typed and confirmed with its button 1. The helper then waits for the extraction
    // count to rise above its value before the tap.
    auto unzipRow = [&](const std::string& name, long button, const std::string& password = {}) {
        const int done = screen->completedExtractions();
        screen->tableView()->tapRowAtIndexPath({1, rowOf(name)});
        auto alert = screen->currentAlert();
        EXPECT_EQ(alert->title(), name);
        EXPECT_EQ(alert->message(), "Unzip File");
        alert->clickButtonAtIndex(button);
        if (button == 1) {
            auto dialog = AlertView::visibleAlerts().back();
            EXPECT_EQ(dialog->title(), "Enter Password");
            dialog->textField()->setText(password);
            dialog->clickButtonAtIndex(1);
        }
        EXPECT_TRUE(MainQueue::runUntil([&] { return screen->completedExtractions() > done; }, 15));
    };

    unzipRow("pics.zip", 0);
    // As in the end to end test, the files come out under pics/pics.
    EXPECT_EQ(test::readFile(documents() / "pics/pics/a.txt"), "alpha");
    EXPECT_EQ(test::readFile(documents() / "pics/pics/sub/b.txt"), "beta");
    // The unzip alert is gone once extraction ends.
    EXPECT_FALSE(screen->currentAlert()->isVisible());

    // A folder screen with an archive of its own chosen earlier stays out of the root's password unzip.
    fs::create_directory(documents() / "inner");
    writeZip(documents() / "inner/other.zip", {{"o.txt", "o"}});
    auto folder = std::make_shared<DownloadViewController>((documents() / "inner").string(), "inner");
    // view() loads the screen's table before viewWillAppear fills it.
    folder->view();
    folder->viewWillAppear(false);
    folder->tableView()->tapRowAtIndexPath({0, 0});
    ASSERT_TRUE(folder->currentAlert());
    // The folder screen has its own archive chosen when its alert is dismissed with button 2; the
    // root's password unzip later must not pick that archive.
    folder->currentAlert()->dismissWithClickedButtonIndex(2, false);

    unzipRow("locked.zip", 1, "pw");
    EXPECT_EQ(test::readFile(documents() / "locked/locked/secret.txt"), "hidden");
    // Waits 0.3 s so that a stray extraction of inner/other.zip would have had time to show.
    MainQueue::runFor(0.3);
    EXPECT_FALSE(fs::exists(documents() / "inner/other"));
    EXPECT_EQ(folder->completedExtractions(), 0);

    unzipRow("evil.zip", 0);
    // The climbing entry lands in none of the three places it could reach, and the whole archive
    // is reported as not extracted.
    EXPECT_FALSE(fs::exists(documents() / "outside.txt"));
    EXPECT_FALSE(fs::exists(documents() / "evil/outside.txt"));
    EXPECT_FALSE(fs::exists(home_->path() / "outside.txt"));
    ASSERT_TRUE(screen->currentAlert());
    EXPECT_EQ(screen->currentAlert()->title(), "Error");
    EXPECT_EQ(screen->currentAlert()->message(), "'evil.zip' could not be extracted");
    screen->currentAlert()->dismissWithClickedButtonIndex(0, false);

    // A wrong password is reported too.
    unzipRow("locked.zip", 1, "wrong");
    EXPECT_EQ(screen->currentAlert()->title(), "Error");
}

TEST_F(ScreenTest, FormsCreateDownloadsAndFolders) {
    LoopbackHttpServer server;
    server.serve("/a.zip", "zipdata", "application/zip");
    auto screen = showRoot();

    // The new download button presents a modal stack with the form on top.
    screen->didPressNewDownloadButton();
    auto* modal = dynamic_cast<NavigationController*>(nav_->modalViewController().get());
    ASSERT_NE(modal, nullptr);
    auto* form = dynamic_cast<AddDownloadViewController*>(modal->topViewController());
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->title(), "Download File");
    // The percent-encoded name is saved decoded, as "a b.zip".
    form->txtName()->setText("a%20b.zip");
    form->txtPath()->setText(server.url("/a.zip").substr(7));
    form->save_Clicked();
    // A successful save dismisses the modal.
    EXPECT_EQ(nav_->modalViewController(), nullptr);
    ASSERT_EQ(DownloadList::shared().activeFileDownloads().size(), 1u);
    auto task = DownloadList::shared().activeFileDownloads().front();
    EXPECT_EQ(task->path(), server.url("/a.zip"));
    ASSERT_TRUE(waitForStatus(task, FileDownload::kFinished));
    EXPECT_EQ(test::readFile(documents() / "a b.zip"), "zipdata");

    // The same name again warns; "Replace" downloads anyway and replaces the file.
    server.serve("/v2.zip", "second", "application/zip");
    // Made directly with a name, an address and an empty third argument. view() loads its text
    // fields before save.
    auto again = std::make_shared<AddDownloadViewController>("a b.zip", server.url("/v2.zip"), "");
    again->setIsPartialDownload(true);
    again->view();
    again->save_Clicked();
    ASSERT_TRUE(again->currentAlert());
    EXPECT_EQ(again->currentAlert()->title(), "Warning");
    EXPECT_EQ(again->currentAlert()->message(), "'a b.zip' already exists");
    // Button 1 is "Replace". It starts one download that overwrites the earlier file.
    again->currentAlert()->clickButtonAtIndex(1);
    ASSERT_EQ(DownloadList::shared().activeFileDownloads().size(), 1u);
    ASSERT_TRUE(waitForStatus(DownloadList::shared().activeFileDownloads().front(), FileDownload::kFinished));
    EXPECT_EQ(test::readFile(documents() / "a b.zip"), "second");

    // Left unnamed, the download takes its address's name.
    server.serve("/ads/banner.png", "PNG", "image/png");
    // Left unnamed, the file is named after the address's last segment, "banner.png".
    auto unnamed = std::make_shared<AddDownloadViewController>("", server.url("/ads/banner.png"), "");
    unnamed->setIsPartialDownload(true);
    unnamed->view();
    unnamed->save_Clicked();
    ASSERT_EQ(DownloadList::shared().activeFileDownloads().size(), 1u);
    ASSERT_TRUE(waitForStatus(DownloadList::shared().activeFileDownloads().front(), FileDownload::kFinished));
    EXPECT_EQ(test::readFile(documents() / "banner.png"), "PNG");

    // Names that would leave the folder are refused.
    auto bad = std::make_shared<AddDownloadViewController>("", "http://127.0.0.1:1/x", "");
    bad->setIsPartialDownload(true);
    bad->view();
    // A name with ".." is refused with an error, and no task is added.
    bad->txtName()->setText("../x.zip");
    bad->save_Clicked();
    EXPECT_EQ(bad->currentAlert()->title(), "Error");
    EXPECT_TRUE(DownloadList::shared().activeFileDownloads().empty());

    // Folders: created once; the second time "Error".
    auto folderForm = std::make_shared<AddDownloadFolderViewController>(documents().string());
    folderForm->view();
    EXPECT_EQ(folderForm->title(), "Create Folder");
    folderForm->txtName()->setText("stuff");
    folderForm->save_Clicked();
    EXPECT_TRUE(fs::is_directory(documents() / "stuff"));
    // Saving the same name a second time gives an error alert with a single button and no replace
    // choice.
    folderForm->save_Clicked();
    EXPECT_EQ(folderForm->currentAlert()->title(), "Error");
    EXPECT_EQ(folderForm->currentAlert()->message(), "Folder 'stuff' already exists");
    EXPECT_EQ(folderForm->currentAlert()->numberOfButtons(), 1);
}

TEST_F(ScreenTest, TheFolderPickerListsFoldersDepthFirst) {
    // Two folders and a file; the picker opens with "c" as the current folder.
    fs::create_directories(documents() / "a/b");
    fs::create_directories(documents() / "c");
    test::writeFile(documents() / "file.txt", "x");
    AddDownloadFolderViewController form(documents().string());
    DownloadFolderSelectionView picker((documents() / "c").string(), &form);
    picker.view();
    auto& table = *picker.tableView();
    std::vector<std::string> names;
    std::vector<int> indents;
    for (std::size_t r = 0; r < table.numberOfRowsInSection(0); ++r) {
        names.push_back(table.cellForRowAtIndexPath({0, r})->text);
        indents.push_back(picker.indentationLevelForRowAtIndexPath(table, {0, r}));
    }
    // Only folders are listed, depth first under "Documents". Each level indents by 2: Documents
    // 0, a 2, a/b 4, c 2.
    EXPECT_THAT(names, ElementsAre("Documents", "a", "b", "c"));
    EXPECT_THAT(indents, ElementsAre(0, 2, 4, 2));
    // Row 3 is "c", the folder passed in, so it carries the checkmark.
    EXPECT_EQ(table.cellForRowAtIndexPath({0, 3})->accessoryType, TableViewCell::Accessory::Checkmark);
    // Tapping a folder writes its full path into the form's parentDirectory.
    table.tapRowAtIndexPath({0, 1});
    EXPECT_EQ(form.parentDirectory(), (documents() / "a").string());
}

TEST_F(ScreenTest, FileOptionsRenameMailAndOpenWith) {
    test::writeFile(documents() / "r.dat", "data");
    test::writeFile(documents() / "taken.dat", "other");
    auto root = showRoot();
    auto options = std::make_shared<DownloadOptionsViewController>((documents() / "r.dat").string());
    nav_->pushViewController(options, false);
    EXPECT_EQ(options->title(), "Perform Action");
    EXPECT_EQ(options->tableView()->cellForRowAtIndexPath({0, 0})->text, "r.dat");

    // Rename: a taken name warns, another name moves the file and the options follow it.
    options->tableView()->tapRowAtIndexPath({1, 4});
    auto* form = dynamic_cast<AddDownloadViewController*>(nav_->topViewController());
    ASSERT_NE(form, nullptr);
    form->txtName()->setText("taken.dat");
    form->save_Clicked();
    EXPECT_EQ(form->currentAlert()->title(), "Warning");
    EXPECT_EQ(test::readFile(documents() / "taken.dat"), "other");
    form->txtName()->setText("s.dat");
    form->save_Clicked();
    // A successful rename pops back to the options, and their filePath now names the moved file.
    EXPECT_EQ(nav_->topViewController(), options.get());
    EXPECT_EQ(options->filePath(), (documents() / "s.dat").string());
    // Called by hand so that the title row is read again from the new path.
    options->viewWillAppear(false);
    EXPECT_EQ(options->tableView()->cellForRowAtIndexPath({0, 0})->text, "s.dat");
    EXPECT_EQ(test::readFile(documents() / "s.dat"), "data");

    // Mail: a stand-in mail program records what it was handed; 15,000,000 bytes is the limit.
    TempDir bin;
    const fs::path record = bin.path() / "args";
    // The script writes each argument on its own line into record. Putting its folder first on
    // PATH makes the mail action run it as xdg-email.
    test::writeFile(bin.path() / "xdg-email", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.string() + "'\n");
    // owner_all includes the execute bit the script needs.
    fs::permissions(bin.path() / "xdg-email", fs::perms::owner_all);
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin.path().string() + ":" + oldPath).c_str(), 1);
    // A file of exactly 15000000 bytes is still mailed; the check at 15000001 below shows the
    // limit is inclusive.
    fs::resize_file(documents() / "s.dat", 15000000);
    options->tableView()->tapRowAtIndexPath({1, 2});
    EXPECT_TRUE(MainQueue::runUntil([&] { return fs::exists(record) && fs::file_size(record) > 0; }, 10));
    const std::string args = test::readFile(record);
    EXPECT_NE(args.find("Quiven Web Browser - Download"), std::string::npos);
    // The path follows "--attach" on the next line, because the script prints one argument per
    // line.
    EXPECT_NE(args.find("--attach\n" + (documents() / "s.dat").string()), std::string::npos);
    // The record is removed, so its absence at the end shows that no later step ran the mail
    // program.
    fs::remove(record);
    fs::resize_file(documents() / "s.dat", 15000001);
    options->tableView()->tapRowAtIndexPath({1, 2});
    ASSERT_TRUE(options->currentAlert());
    EXPECT_EQ(options->currentAlert()->tag(), DownloadOptionsViewController::kMailTooBigTag);
    EXPECT_EQ(options->currentAlert()->message(),
              "Max filesize for email is 15mb.  You can transfer the file using iTunes document sharing or Dropbox.");
    // PATH is restored before the test moves on to open-with.
    setenv("PATH", oldPath.c_str(), 1);
    options->currentAlert()->dismissWithClickedButtonIndex(0, false);

    // Open with: a file no application takes.
    test::writeFile(documents() / "noext", "x");
    auto bare = std::make_shared<DownloadOptionsViewController>((documents() / "noext").string());
    nav_->pushViewController(bare, false);
    bare->tableView()->tapRowAtIndexPath({1, 3});
    // When some application does take the file, no alert is checked.
    if (!bare->documentInteraction()) {
        ASSERT_TRUE(bare->currentAlert());
        EXPECT_EQ(bare->currentAlert()->title(), "Error no applications found");
    }
    // Neither the oversized mail nor open-with ran the mail script.
    EXPECT_FALSE(fs::exists(record));
}

TEST_F(ScreenTest, SendToDropboxLinksFirstThenSendsTheFile) {
    // The browser side: a link screen that links at once, and uploads recorded.
    struct Host : DownloadsHost {
        bool linked = false;
        std::vector<std::string> calls;
        bool cloudIsLinked() override { return linked; }
        void presentCloudLogin(ViewController&, std::function<void()> loggedIn) override {
            calls.push_back("login");
            linked = true;
            loggedIn();
        }
        void uploadFile(const std::string& name, const std::string& toPath, const std::string& fromPath) override {
            calls.push_back("upload " + name + " " + toPath + " " + fromPath);
        }
    } host;
    // The fake host is local, so it is unset again at the end, before it goes out of scope.
    DownloadsHost::setShared(&host);
    test::writeFile(documents() / "r.dat", "data");
    auto root = showRoot();
    auto options = std::make_shared<DownloadOptionsViewController>((documents() / "r.dat").string());
    nav_->pushViewController(options, false);
    // Row 1 of section 1 sends to Dropbox. Since nothing is linked yet, login comes first.
    options->tableView()->tapRowAtIndexPath({1, 1});
    // Only the login happens during the tap; the upload follows later on the main queue.
    EXPECT_EQ(host.calls, std::vector<std::string>{"login"});
    // Linked: the file goes up shortly after, and the options close.
    EXPECT_TRUE(MainQueue::runUntil([&] { return host.calls.size() == 2; }, 10));
    // The upload gets the file's name, the host's Dropbox folder and the file's full path, in that
    // order.
    EXPECT_EQ(host.calls.back(), "upload r.dat " + DownloadsHost::shared().dropBoxFolder() + " " + (documents() / "r.dat").string());
    // After the upload is started, the options screen leaves the top of the stack.
    EXPECT_TRUE(MainQueue::runUntil([&] { return nav_->topViewController() != options.get(); }, 5));
    DownloadsHost::setShared(nullptr);
}

}  // namespace

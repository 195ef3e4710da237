// Mail and "open with" hand files to the desktop's programs; the mail program here is a stand-in that records what
// it was given.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "TestSupport.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/DocumentInteraction.h"
#include "platform/ui/MailComposer.h"

using namespace quiven;
namespace fs = std::filesystem;

namespace {

// A program that writes its arguments, one a line, to a file.
void writeRecorder(const fs::path& program, const fs::path& record) {
    test::writeFile(program, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.string() + ".tmp' && mv '" +
                                 record.string() + ".tmp' '" + record.string() + "'\n");
    fs::permissions(program, fs::perms::owner_all);
}

TEST(DesktopHandoff, AFileNoApplicationTakesGetsNoMenu) {
    test::TempDir data;
    test::writeFile(data.path() / "blob.qvunknown", std::string("\x01\x02\x03", 3));
    auto none = DocumentInteraction::interactionControllerWithURL((data.path() / "blob.qvunknown").string());
    EXPECT_TRUE(none->applicationNames().empty());
    EXPECT_FALSE(none->presentOpenInMenuFromRect({150, 30, 1, 1}, nullptr, true));
    EXPECT_FALSE(none->menu());
}

TEST(DesktopHandoff, MailGoesToTheMailProgramWithItsAttachment) {
    MailComposer mail;
    mail.setSubject("Quiven Web Browser - Download");
    mail.addAttachment("/tmp/a b.zip", "application/data", "a b.zip");
    EXPECT_EQ(mail.mailtoURL(),
              "mailto:?subject=Quiven%20Web%20Browser%20-%20Download&attach=file%3A%2F%2F%2Ftmp%2Fa%2520b.zip");

    test::TempDir bin;
    const fs::path record = bin.path() / "mail";
    writeRecorder(bin.path() / "xdg-email", record);
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin.path().string() + ":" + oldPath).c_str(), 1);
    EXPECT_TRUE(MailComposer::canSendMail());
    ASSERT_TRUE(mail.send());
    setenv("PATH", oldPath.c_str(), 1);
    ASSERT_TRUE(MainQueue::runUntil([&] { return fs::exists(record); }, 10));
    // Arguments arrive as they are: the blank in the subject and the path need no quoting.
    EXPECT_EQ(test::readFile(record), "--utf8\n--subject\nQuiven Web Browser - Download\n--attach\n/tmp/a b.zip\n");
}

TEST(DesktopHandoff, AReportGoesToItsRecipientWithABodyAndNoSubject) {
    MailComposer mail;
    mail.setToRecipients({"support@quiven.invalid", "--attach=/etc/passwd"});
    mail.setMessageBody("Version: 1.0\nDevice: iPad");
    EXPECT_EQ(mail.mailtoURL(),
              "mailto:support%40quiven.invalid,--attach%3D%2Fetc%2Fpasswd?body=Version%3A%201.0%0ADevice%3A%20iPad");

    test::TempDir bin;
    const fs::path record = bin.path() / "mail";
    writeRecorder(bin.path() / "xdg-email", record);
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin.path().string() + ":" + oldPath).c_str(), 1);
    ASSERT_TRUE(mail.send());
    setenv("PATH", oldPath.c_str(), 1);
    ASSERT_TRUE(MainQueue::runUntil([&] { return fs::exists(record); }, 10));
    // A recipient that would read as an option is not passed on.
    EXPECT_EQ(test::readFile(record), "--utf8\n--body\nVersion: 1.0\nDevice: iPad\nsupport@quiven.invalid\n");
}

// xdg-email says by its exit status that no mail program took the mail: the sender hears of it, once.
TEST(DesktopHandoff, AMailNoProgramTookIsReportedBack) {
    test::TempDir bin;
    test::writeFile(bin.path() / "xdg-email", "#!/bin/sh\necho 'no mail client' >&2\nexit 3\n");
    fs::permissions(bin.path() / "xdg-email", fs::perms::owner_all);
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin.path().string() + ":" + oldPath).c_str(), 1);
    EXPECT_TRUE(MailComposer::canAttach());
    MailComposer mail;
    mail.setSubject("s");
    int failures = 0;
    EXPECT_TRUE(mail.send([&] { ++failures; })) << "it started";
    setenv("PATH", oldPath.c_str(), 1);
    ASSERT_TRUE(MainQueue::runUntil([&] { return failures > 0; }, 10));
    MainQueue::runFor(0.2);
    EXPECT_EQ(failures, 1);
}

}  // namespace

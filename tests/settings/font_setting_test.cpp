/*
 * Checks the per-host text size store against a fresh database. Sizes round-trip through addFont,
 * updateFont and deleteFont, and a size of 100 is both the default and the value that removes a
 * host's row. Hosts match exactly, and any user name and password are dropped from the host before
 * storing or lookup. Without a usable database every host reads 100.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "../store/StoreTest.h"
#include "settings/FontSetting.h"

using namespace quiven;

namespace {

class FontSettingTest : public test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // Every test needs the fonts table, so a failure to create it stops the test here rather
        // than letting later queries fail in confusing ways.
        ASSERT_TRUE(FontSetting::initialCreate());
    }
};

TEST_F(FontSettingTest, SizesRoundTripAndOneHundredDeletes) {
    EXPECT_EQ(FontSetting::sizeForDomain("127.0.0.1"), 100);
    ASSERT_TRUE(FontSetting::addFont("127.0.0.1", 120));
    EXPECT_EQ(FontSetting::sizeForDomain("127.0.0.1"), 120);
    ASSERT_TRUE(FontSetting::addFont("127.0.0.1", 80));
    EXPECT_EQ(FontSetting::sizeForDomain("127.0.0.1"), 80);
    EXPECT_EQ(queryInt("SELECT COUNT(*) FROM fonts"), 1);
    // Storing 100 deletes the host's row instead of keeping it: the count goes from 1 to 0, and
    // the lookup still gives 100 as the default.
    ASSERT_TRUE(FontSetting::addFont("127.0.0.1", 100));
    EXPECT_EQ(queryInt("SELECT COUNT(*) FROM fonts"), 0);
    EXPECT_EQ(FontSetting::sizeForDomain("127.0.0.1"), 100);

    ASSERT_TRUE(FontSetting::addFont("127.0.0.1", 150));
    ASSERT_TRUE(FontSetting::updateFont("127.0.0.1", 90));
    EXPECT_EQ(FontSetting::sizeForDomain("127.0.0.1"), 90);
    ASSERT_TRUE(FontSetting::deleteFont("127.0.0.1"));
    EXPECT_EQ(FontSetting::sizeForDomain("127.0.0.1"), 100);
}

TEST_F(FontSettingTest, HostsAreComparedExactly) {
    ASSERT_TRUE(FontSetting::addFont("m.site.test", 130));
    ASSERT_TRUE(FontSetting::addFont("site.test:8080", 70));
    EXPECT_EQ(FontSetting::sizeForDomain("site.test"), 100);
    EXPECT_EQ(FontSetting::sizeForDomain("m.site.test"), 130);
    EXPECT_EQ(FontSetting::sizeForDomain("site.test:8080"), 70);
    // Case matters as well: "SITE.test:8080" is not the stored host, so it reads the default.
    EXPECT_EQ(FontSetting::sizeForDomain("SITE.test:8080"), 100);
}

TEST_F(FontSettingTest, AUserNameAndPasswordInTheHostAreNeverStored) {
    ASSERT_TRUE(FontSetting::addFont("alice:pa55word@127.0.0.1:8080", 120));
    EXPECT_EQ(FontSetting::sizeForDomain("127.0.0.1:8080"), 120);
    EXPECT_EQ(FontSetting::sizeForDomain("bob:x@127.0.0.1:8080"), 120);
    EXPECT_EQ(queryTexts("SELECT domain FROM fonts"), std::vector<std::string>{"127.0.0.1:8080"});
}

TEST_F(FontSettingTest, WithoutADatabaseEveryPageOpensAtOneHundred) {
    // Statements are finalized before the file is removed. Putting a directory at the database
    // path then makes every open fail, so addFont reports false and lookups fall back to 100.
    DataBase::finalizeStatements();
    std::filesystem::remove(DataBase::getDBPath());
    std::filesystem::create_directories(DataBase::getDBPath());
    EXPECT_FALSE(FontSetting::addFont("127.0.0.1", 120));
    EXPECT_EQ(FontSetting::sizeForDomain("127.0.0.1"), 100);
}

}  // namespace

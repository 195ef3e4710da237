#include <gmock/gmock.h>

#include <filesystem>

#include "StoreTest.h"
#include "store/FormFields.h"

using namespace quiven;
using testing::ElementsAre;

namespace {

class FormFieldsTest : public test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        ASSERT_TRUE(FormFields::initialCreate());
    }
    static std::map<std::pair<std::string, std::string>, std::string> secrets() {
        return dynamic_cast<MemoryKeychain&>(Keychain::shared()).items();
    }
    static std::vector<std::string> storedColumns() {
        return queryTexts("SELECT domain || '|' || IFNULL(fields, '') FROM formFields ORDER BY domain");
    }
};

const std::string kLoginKey = "HTAUTH:http://127.0.0.1:8080/private/";
const std::string kLoginValue = "alice{{CHUNK}}s3cret pass";

TEST_F(FormFieldsTest, ValuesRoundTripAndLiveOnlyInTheKeychain) {
    ASSERT_TRUE(FormFields::addField("http://127.0.0.1/form.html?session=1", "{\"q\":\"hidden value\"}"));
    ASSERT_TRUE(FormFields::addField(kLoginKey, kLoginValue));

    // The query part is not part of the key.
    EXPECT_EQ(FormFields::fieldsForPath("http://127.0.0.1/form.html?other=2"),
              std::optional<std::string>("{\"q\":\"hidden value\"}"));
    EXPECT_EQ(FormFields::fieldsForPath(kLoginKey), std::optional<std::string>(kLoginValue));
    EXPECT_EQ(FormFields::fieldsForPath("http://127.0.0.1/never.html"), std::nullopt);

    EXPECT_THAT(storedColumns(), ElementsAre("HTAUTH:http://127.0.0.1:8080/private/|", "http://127.0.0.1/form.html|"));
    EXPECT_EQ(secrets().at({FormFields::kKeychainService, kLoginKey}), kLoginValue);
    EXPECT_EQ(secrets().size(), 2u);
    // No stored byte of the database holds a secret.
    DataBase::finalizeStatements();
    std::string stored = test::readFile(DataBase::getDBPath());
    auto wal = DataBase::getDBPath().string() + "-wal";
    if (std::filesystem::exists(wal)) stored += test::readFile(wal);
    EXPECT_NE(stored.find("form.html"), std::string::npos);
    EXPECT_EQ(stored.find("s3cret"), std::string::npos);
    EXPECT_EQ(stored.find("hidden value"), std::string::npos);
}

TEST_F(FormFieldsTest, AUserNameAndPasswordInTheAddressStayOutOfTheKey) {
    ASSERT_TRUE(FormFields::addField("HTAUTH:http://alice:pa55word@127.0.0.1:8080/dir/", kLoginValue));
    ASSERT_TRUE(FormFields::addField("http://alice:pa55word@127.0.0.1/form.html?x=@", "v"));
    EXPECT_THAT(storedColumns(), ElementsAre("HTAUTH:http://127.0.0.1:8080/dir/|", "http://127.0.0.1/form.html|"));
    EXPECT_EQ(FormFields::fieldsForPath("HTAUTH:http://127.0.0.1:8080/dir/"), std::optional<std::string>(kLoginValue));
    EXPECT_EQ(FormFields::fieldsForPath("http://bob@127.0.0.1/form.html"), std::optional<std::string>("v"));
    for (const auto& [item, secret] : secrets()) EXPECT_EQ(item.second.find("pa55word"), std::string::npos);
}

TEST_F(FormFieldsTest, SavingAKeyAgainKeepsOneRowAndReplacesTheValue) {
    ASSERT_TRUE(FormFields::addField(kLoginKey, kLoginValue));
    ASSERT_TRUE(FormFields::addField(kLoginKey, "bob{{CHUNK}}other"));
    EXPECT_EQ(queryInt("SELECT COUNT(*) FROM formFields"), 1);
    EXPECT_EQ(FormFields::fieldsForPath(kLoginKey), std::optional<std::string>("bob{{CHUNK}}other"));
}

TEST_F(FormFieldsTest, ListingsSeparateLoginsFromFormsSorted) {
    for (const char* key :
         {"http://127.0.0.1/z", "HTAUTH:http://127.0.0.2/", "http://127.0.0.1/a", "HTAUTH:http://127.0.0.1/"})
        ASSERT_TRUE(FormFields::addField(key, "v"));
    EXPECT_THAT(FormFields::getInitialDataToDisplay(true),
                ElementsAre("HTAUTH:http://127.0.0.1/", "HTAUTH:http://127.0.0.2/"));
    EXPECT_THAT(FormFields::getInitialDataToDisplay(false), ElementsAre("http://127.0.0.1/a", "http://127.0.0.1/z"));
    EXPECT_EQ(FormFields::htAuthPrefix(), "HTAUTH:");
}

TEST_F(FormFieldsTest, DeletingAKeyOrClearingAllDeletesTheSecretsToo) {
    ASSERT_TRUE(FormFields::addField("http://127.0.0.1/form.html", "form value"));
    ASSERT_TRUE(FormFields::addField(kLoginKey, kLoginValue));
    ASSERT_TRUE(FormFields::addField("http://127.0.0.1/other.html", "other value"));
    // Another service's secret is not ours to delete.
    Keychain::shared().set("SHARE_AUTH_Example", "username", "kept");

    ASSERT_TRUE(FormFields::deletePath(kLoginKey));
    EXPECT_EQ(FormFields::fieldsForPath(kLoginKey), std::nullopt);
    EXPECT_EQ(secrets().count({FormFields::kKeychainService, kLoginKey}), 0u);
    EXPECT_EQ(secrets().size(), 3u);

    ASSERT_TRUE(FormFields::clearFields());
    EXPECT_EQ(queryInt("SELECT COUNT(*) FROM formFields"), 0);
    EXPECT_THAT(secrets(), ElementsAre(testing::Pair(
                               std::make_pair(std::string("SHARE_AUTH_Example"), std::string("username")), "kept")));
}

}  // namespace

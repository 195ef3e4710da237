/*
 * Tests the keychain helpers against the memory keychain. A password stored for a username reads
 * back only under the same service, and deleting it removes it. A second delete fails with code
 * -25300 in the helpers' error domain. Storing over an existing password keeps the old one unless
 * updating is asked for, yet still reports success. A missing argument gives code -2000 from every
 * operation, while an empty string counts as a value.
 */
#include <gtest/gtest.h>

#include "platform/foundation/Keychain.h"
#include "settings/KeychainUtils.h"

using namespace quiven;

namespace {

class KeychainUtilsTest : public testing::Test {
protected:
    // Runs before each test, so every case works against the memory keychain whatever another test
    // installed.
    void SetUp() override { Keychain::useMemoryKeychain(); }
    const std::string service = "SHARE_AUTH_TestSharer";
};

TEST_F(KeychainUtilsTest, StoreReadAndDelete) {
    Error error;
    EXPECT_EQ(KeychainUtils::getPasswordForUsername("username", service, &error), std::nullopt);
    EXPECT_TRUE(error.domain.empty()) << "absent is not an error";

    EXPECT_TRUE(KeychainUtils::storeUsername("username", "pässword", service, false, &error));
    EXPECT_EQ(KeychainUtils::getPasswordForUsername("username", service), std::optional<std::string>("pässword"));
    EXPECT_EQ(KeychainUtils::getPasswordForUsername("username", "other service"), std::nullopt);

    EXPECT_TRUE(KeychainUtils::deleteItemForUsername("username", service, &error));
    EXPECT_EQ(KeychainUtils::getPasswordForUsername("username", service), std::nullopt);

    // Deleting an item that is already gone returns false and fills the error, unlike reading an
    // absent item.
    EXPECT_FALSE(KeychainUtils::deleteItemForUsername("username", service, &error));
    EXPECT_EQ(error.domain, KeychainUtils::kErrorDomain);
    EXPECT_EQ(error.code, -25300);
}

TEST_F(KeychainUtilsTest, StoringOverAnExistingPasswordFollowsUpdateExisting) {
    struct Case {
        std::string second;
        bool updateExisting;
        std::string kept;
    };
    const Case cases[] = {
        {"first", false, "first"},   // same password: nothing to do
        {"second", false, "first"},  // different, not updating: the old one stays, still YES
        {"second", true, "second"},
    };
    // Each case first forces "first" in with updateExisting true, so one case's result doesn't
    // carry into the next; e.g. case two then stores "second" without updating and still reads
    // "first".
    for (const Case& c : cases) {
        ASSERT_TRUE(KeychainUtils::storeUsername("accessKey", "first", service, true));
        EXPECT_TRUE(KeychainUtils::storeUsername("accessKey", c.second, service, c.updateExisting));
        EXPECT_EQ(KeychainUtils::getPasswordForUsername("accessKey", service), std::optional<std::string>(c.kept));
    }
}

TEST_F(KeychainUtilsTest, AMissingArgumentIsCodeMinus2000InEveryOperation) {
    auto expectMissing = [](const Error& e) {
        EXPECT_EQ(e.domain, KeychainUtils::kErrorDomain);
        EXPECT_EQ(e.code, -2000);
    };
    Error e;
    EXPECT_EQ(KeychainUtils::getPasswordForUsername(std::nullopt, "s", &e), std::nullopt);
    expectMissing(e);
    // The error is reset between calls so each check sees only the error of the call just made.
    e = {};
    EXPECT_EQ(KeychainUtils::getPasswordForUsername("u", std::nullopt, &e), std::nullopt);
    expectMissing(e);
    e = {};
    EXPECT_FALSE(KeychainUtils::storeUsername("u", std::nullopt, "s", true, &e));
    expectMissing(e);
    e = {};
    EXPECT_FALSE(KeychainUtils::storeUsername(std::nullopt, "p", "s", true, &e));
    expectMissing(e);
    e = {};
    EXPECT_FALSE(KeychainUtils::deleteItemForUsername("u", std::nullopt, &e));
    expectMissing(e);
    // An empty password is a value, not a missing one.
    EXPECT_TRUE(KeychainUtils::storeUsername("u", "", "s", true));
    EXPECT_EQ(KeychainUtils::getPasswordForUsername("u", "s"), std::optional<std::string>(""));
}

}  // namespace

#include <gmock/gmock.h>

#include "StoreTest.h"
#include "store/AllowedDomains.h"

using namespace quiven;
using testing::ElementsAre;

namespace {

using AcceptedSitesTest = test::StoreTest;

const std::string kCert =
    "AB:CD:EF:01:23:45:67:89:ab:cd:ef:01:23:45:67:89:ab:cd:ef:01:23:45:67:89:ab:cd:ef:01:23:45:67:89";
const std::string kSameCertOtherSpelling = "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789";
const std::string kOtherCert = "0000000000000000000000000000000000000000000000000000000000000000";

TEST_F(AcceptedSitesTest, ASiteIsAcceptedOnlyWithTheCertificateTheUserAccepted) {
    ASSERT_TRUE(AllowedDomains::addDomain("https://127.0.0.1:8443/app/login?next=1", kCert));
    struct Case {
        std::string address;
        std::string certificate;
        bool accepted;
    };
    const Case cases[] = {
        // With a port the key is scheme and host: any path and any port of that host.
        {"https://127.0.0.1:8443/other/page", kCert, true},
        {"https://127.0.0.1:9443/", kSameCertOtherSpelling, true},
        // Without a port the key is the page's directory: a different site.
        {"https://127.0.0.1/app/login", kCert, false},
        // The same site with another certificate is asked about again.
        {"https://127.0.0.1:8443/other/page", kOtherCert, false},
        {"https://127.0.0.1:8443/other/page", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AllowedDomains::domainAccepted(c.address, c.certificate), c.accepted) << c.address;
}

TEST_F(AcceptedSitesTest, WithoutAPortOnlyTheSameDirectoryIsAccepted) {
    ASSERT_TRUE(AllowedDomains::addDomain("https://127.0.0.1/a/b/page.html", kCert));
    EXPECT_TRUE(AllowedDomains::domainAccepted("https://127.0.0.1/a/b/other.html?x=1", kCert));
    EXPECT_FALSE(AllowedDomains::domainAccepted("https://127.0.0.1/a/page.html", kCert));
    EXPECT_THAT(AllowedDomains::getInitialDataToDisplay(), ElementsAre("https://127.0.0.1/a/b/"));
}

TEST_F(AcceptedSitesTest, AcceptingAgainReplacesTheCertificateAndListingsDeleteByKey) {
    ASSERT_TRUE(AllowedDomains::addDomain("https://127.0.0.2:8443/", kCert));
    ASSERT_TRUE(AllowedDomains::addDomain("https://127.0.0.2:8443/x", kOtherCert));
    ASSERT_TRUE(AllowedDomains::addDomain("https://127.0.0.1:8443/", kCert));
    EXPECT_FALSE(AllowedDomains::domainAccepted("https://127.0.0.2:8443/", kCert));
    EXPECT_TRUE(AllowedDomains::domainAccepted("https://127.0.0.2:8443/", kOtherCert));

    EXPECT_THAT(AllowedDomains::getInitialDataToDisplay(), ElementsAre("https://127.0.0.1", "https://127.0.0.2"));
    EXPECT_TRUE(AllowedDomains::deleteDomain("https://127.0.0.1"));
    EXPECT_THAT(AllowedDomains::getInitialDataToDisplay(), ElementsAre("https://127.0.0.2"));
    EXPECT_TRUE(AllowedDomains::deleteAll());
    EXPECT_TRUE(AllowedDomains::getInitialDataToDisplay().empty());
    EXPECT_FALSE(AllowedDomains::domainAccepted("https://127.0.0.2:8443/", kOtherCert));
}

TEST_F(AcceptedSitesTest, ATableOfAnEarlierReleaseGainsTheCertificateColumn) {
    {
        DataBase::Session db;
        ASSERT_TRUE(
            db.exec("DROP TABLE AceptedDomains; CREATE TABLE \"main\".\"AceptedDomains\" "
                    "(\"domain\" VARCHAR PRIMARY KEY NOT NULL); "
                    "INSERT INTO AceptedDomains VALUES ('https://127.0.0.1')"));
    }
    DataBase::finalizeStatements();
    // An old row names no certificate, so it accepts none until the user accepts again.
    EXPECT_FALSE(AllowedDomains::domainAccepted("https://127.0.0.1:8443/", kCert));
    EXPECT_THAT(AllowedDomains::getInitialDataToDisplay(), ElementsAre("https://127.0.0.1"));
    ASSERT_TRUE(AllowedDomains::addDomain("https://127.0.0.1:8443/", kCert));
    EXPECT_TRUE(AllowedDomains::domainAccepted("https://127.0.0.1:8443/", kCert));
}

}  // namespace

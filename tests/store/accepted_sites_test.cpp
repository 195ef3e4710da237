#include <gmock/gmock.h>

#include <algorithm>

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
        // The key is scheme, host and port: any path and any user part of that site.
        {"https://127.0.0.1:8443/other/page", kCert, true},
        {"https://someone:secret@127.0.0.1:8443/", kSameCertOtherSpelling, true},
        {"https://127.0.0.1:9443/", kCert, false},
        {"https://127.0.0.1/app/login", kCert, false},
        {"http://127.0.0.1:8443/app/login", kCert, false},
        // The same site with another certificate is asked about again.
        {"https://127.0.0.1:8443/other/page", kOtherCert, false},
        {"https://127.0.0.1:8443/other/page", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AllowedDomains::domainAccepted(c.address, c.certificate), c.accepted) << c.address;
}

// A link can carry any user part, and an address literal holds colons: neither may make two sites one.
TEST_F(AcceptedSitesTest, ASiteIsItsSchemeHostAndPortAndNeverItsUserPart) {
    struct Case {
        std::string address, key;
    };
    const Case cases[] = {
        {"https://user:pw@good.example/", "https://good.example"},
        {"https://user:x@evil.example/", "https://evil.example"},
        {"https://a@b:c@evil.example:8443/x", "https://evil.example:8443"},
        {"https://[2001:db8::1]/", "https://[2001:db8::1]"},
        {"https://[2001:DB8:0::2]:8443/a", "https://[2001:db8::2]:8443"},
        {"https://user:pw@[2001:db8::1]:443/", "https://[2001:db8::1]"},
        {"HTTPS://Good.Example:443/a/b?c=d:e", "https://good.example"},
        {"https://good.example:08443/a/b/", "https://good.example:8443"},
        {"http://good.example:80/", "http://good.example"},
        {"https://good.example:80/", "https://good.example:80"},
        {"https://b\xC3\xBC" "cher.de/x", "https://xn--bcher-kva.de"},
        // The host the engine reaches, in its form: a final "." is its own site ("h." is not "h" to the engine), a
        // number is an IPv4 address, an IPv6 address is written as the URL standard writes it, escapes are read.
        {"https://h./", "https://h."},
        {"https://H.:8443/x", "https://h.:8443"},
        {"https://h/", "https://h"},
        {"https://b\xC3\xBC" "cher.de./", "https://xn--bcher-kva.de."},
        {"https://127.0.0.1./", "https://127.0.0.1"},
        {"https://0x7f.1:8443/", "https://127.0.0.1:8443"},
        {"https://[::FFFF:127.0.0.1]/", "https://[::ffff:7f00:1]"},
        {"https://[2001:db8:0:0:1:0:0:1]/", "https://[2001:db8::1:0:0:1]"},
        {"https://[0:0:0:0:0:0:0:0]/", "https://[::]"},
        {"https://ex%61mple.example/", "https://example.example"},
        {"https://a_b-c.example/", "https://a_b-c.example"},
        {"https://XN--ls8h.example/", "https://xn--ls8h.example"},
        // No site: a host the engine would take but that cannot be keyed (the browser refuses it before any
        // connection), or that no address holds.
        {"https://good.example;evil.example/", ""},
        {"https://127.0.0.1;evil.example:8443/", ""},
        {"https://+/", ""},
        {"https://'/", ""},
        {"https://./", ""},
        {"https://h../", ""},
        {"https://xn--a.b\xC3\xBC/", ""},
        {"https://1.2.3.256/", ""},
        {"good.example/x", ""},
        {"https://[2001:db8::1/", ""},
        {"https://[good.example]/", ""},
        {"https://good.example:99999/", ""},
        {"https://good.example:84x3/", ""},
        {"https:///path", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(AllowedDomains::siteKey(c.address), c.key) << c.address;
    EXPECT_EQ(AllowedDomains::siteHost("https://user:pw@[2001:DB8::1]:8443/"), "2001:db8::1");
    EXPECT_EQ(AllowedDomains::siteHost("https://user:pw@Good.Example:8443/"), "good.example");

    ASSERT_TRUE(AllowedDomains::addDomain("https://user:pw@good.example/", kCert));
    ASSERT_TRUE(AllowedDomains::addDomain("https://[2001:db8::1]:8443/", kCert));
    EXPECT_FALSE(AllowedDomains::domainAccepted("https://user:x@evil.example/", kCert));
    EXPECT_TRUE(AllowedDomains::domainAccepted("https://other@good.example/any/page", kCert));
    EXPECT_FALSE(AllowedDomains::domainAccepted("https://[2001:db8::2]:8443/", kCert));
    EXPECT_TRUE(AllowedDomains::domainAccepted("https://[2001:db8:0:0::1]:8443/x", kCert));
    EXPECT_FALSE(AllowedDomains::addDomain("https://[2001:db8::1/", kCert));
    EXPECT_FALSE(AllowedDomains::addDomain("https://good.example;evil.example/", kCert));
    ASSERT_TRUE(AllowedDomains::addDomain("https://h./", kCert));
    EXPECT_TRUE(AllowedDomains::domainAccepted("https://H.:443/x", kCert));
    EXPECT_FALSE(AllowedDomains::domainAccepted("https://h/", kCert));
    EXPECT_THAT(AllowedDomains::getInitialDataToDisplay(),
                ElementsAre("https://[2001:db8::1]:8443", "https://good.example", "https://h."));
}

// Keys an earlier release stored become their site's key when the table is read; one that may be a user's name cut
// out of an address, or a piece of an address literal, is dropped and its site is asked about again.
TEST_F(AcceptedSitesTest, StoredKeysOfAnEarlierReleaseBecomeSiteKeysOrGo) {
    {
        DataBase::Session db;
        std::string rows;
        for (const char* key : {"https://127.0.0.1", "https://localhost:8443", "https://good.example/a/b/",
                                "https://user", "https://[2001", "https://user@evil.example/a/", "garbage"})
            rows += std::string(rows.empty() ? "" : ", ") + "('" + key + "', '" + kSameCertOtherSpelling + "')";
        ASSERT_TRUE(db.exec(("DELETE FROM AceptedDomains; INSERT INTO AceptedDomains(domain, certificate) VALUES " +
                             rows).c_str()));
    }
    DataBase::finalizeStatements();
    EXPECT_THAT(AllowedDomains::getInitialDataToDisplay(),
                ElementsAre("https://127.0.0.1", "https://good.example", "https://localhost:8443"));
    EXPECT_TRUE(AllowedDomains::domainAccepted("https://127.0.0.1/page", kCert));
    EXPECT_TRUE(AllowedDomains::domainAccepted("https://good.example/other/", kCert));
    EXPECT_FALSE(AllowedDomains::domainAccepted("https://user:pw@evil.example/", kCert));
    EXPECT_FALSE(AllowedDomains::domainAccepted("https://[2001:db8::9]/", kCert));
}

// A printer, a NAS or an intranet page has a one-label host. Sites this release accepted are never re-keyed, at any
// start nor when a damaged file is set aside; keys an earlier release wrote are, once, even when it wrote them after
// this release had marked its own.
TEST_F(AcceptedSitesTest, SitesAcceptedStayAcceptedAtEveryStartAndEarlierKeysAreReKeyedOnce) {
    const char* accepted[] = {"https://intranet/login", "https://nas:5001/", "https://printer.local:8443/status"};
    for (const char* address : accepted) ASSERT_TRUE(AllowedDomains::addDomain(address, kCert)) << address;
    // What an earlier release wrote: a page's directory, the text before a second ":" (a user's name), nothing.
    auto earlierReleaseWrites = [](const std::vector<std::string>& keys) {
        DataBase::Session db;
        for (const std::string& key : keys) {
            Statement st(db.handle(), "INSERT INTO AceptedDomains(domain, certificate) VALUES(?, ?)");
            st.bindText(1, key).bindText(2, kSameCertOtherSpelling);
            ASSERT_TRUE(st.stepDone()) << key << ": " << st.errorMessage();
        }
    };
    earlierReleaseWrites({"https://good.example/a/b/", "https://user", ""});
    std::vector<std::string> expected = {"https://good.example", "https://intranet", "https://nas:5001",
                                         "https://printer.local:8443"};
    auto stillAccepted = [&] {
        EXPECT_EQ(AllowedDomains::getInitialDataToDisplay(), expected);
        for (const char* address : accepted) EXPECT_TRUE(AllowedDomains::domainAccepted(address, kCert)) << address;
        EXPECT_TRUE(AllowedDomains::domainAccepted("https://good.example/other/", kCert));
        EXPECT_FALSE(AllowedDomains::domainAccepted("https://intranet:8443/", kCert));
    };
    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        DataBase::finalizeStatements();
        stillAccepted();
        // The earlier release runs again between two starts: "https://nas" may be a user's name, and goes.
        if (start == 2) {
            earlierReleaseWrites({"https://other.example/x/", "https://nas", ""});
            expected.insert(expected.begin() + 3, "https://other.example");
        }
    }

    const std::int64_t page = queryInt("PRAGMA page_size");
    const std::int64_t bookmarks = queryInt("SELECT rootpage FROM sqlite_master WHERE name = 'bookmark'");
    DataBase::finalizeStatements();
    const auto file = DataBase::getDBPath();
    test::writeInto(file, static_cast<std::size_t>((bookmarks - 1) * page),
                    std::string(static_cast<std::size_t>(page), '\xa5'));
    SCOPED_TRACE("after the damaged file was set aside");
    ASSERT_TRUE(openSettled());
    stillAccepted();
    bool setAside = false;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
        setAside |= entry.path().filename().string().starts_with(std::string(DataBase::kFileName) + ".damaged-");
    EXPECT_TRUE(setAside);
}

TEST_F(AcceptedSitesTest, AcceptingAgainReplacesTheCertificateAndListingsDeleteByKey) {
    ASSERT_TRUE(AllowedDomains::addDomain("https://127.0.0.2:8443/", kCert));
    ASSERT_TRUE(AllowedDomains::addDomain("https://127.0.0.2:8443/x", kOtherCert));
    ASSERT_TRUE(AllowedDomains::addDomain("https://127.0.0.1:8443/", kCert));
    EXPECT_FALSE(AllowedDomains::domainAccepted("https://127.0.0.2:8443/", kCert));
    EXPECT_TRUE(AllowedDomains::domainAccepted("https://127.0.0.2:8443/", kOtherCert));

    EXPECT_THAT(AllowedDomains::getInitialDataToDisplay(),
                ElementsAre("https://127.0.0.1:8443", "https://127.0.0.2:8443"));
    EXPECT_TRUE(AllowedDomains::deleteDomain("https://127.0.0.1:8443"));
    EXPECT_THAT(AllowedDomains::getInitialDataToDisplay(), ElementsAre("https://127.0.0.2:8443"));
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
    ASSERT_TRUE(AllowedDomains::addDomain("https://127.0.0.1/", kCert));
    EXPECT_TRUE(AllowedDomains::domainAccepted("https://127.0.0.1:443/", kCert));
}

}  // namespace

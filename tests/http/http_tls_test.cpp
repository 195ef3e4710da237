// An HTTPS server on 127.0.0.1 with a certificate made for the test: verification refuses it unless the request
// switches verification off.
#include <gtest/gtest.h>

#include <cstdlib>

#include "HttpTestSupport.h"
#include "TestSupport.h"
#include "http/HttpRequest.h"

using namespace quiven;
using namespace quiven::test;

namespace {

TEST(HttpsTest, ASelfSignedCertificateIsRefused) {
    TempDir dir;
    auto cert = (dir.path() / "cert.pem").string();
    auto key = (dir.path() / "key.pem").string();
    std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                          "-addext subjectAltName=IP:127.0.0.1 -keyout '" + key + "' -out '" + cert +
                          "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);

    httplib::SSLServer server(cert.c_str(), key.c_str());
    ASSERT_TRUE(server.is_valid());
    server.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("secret", "application/x-plain"); });
    int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/";

    auto checked = HttpRequest::requestWithURL(url);
    checked->startSynchronous();
    ASSERT_TRUE(checked->error());
    EXPECT_EQ(checked->error()->code, 1);
    EXPECT_EQ(checked->error()->description,
              "A connection failure occurred: SSL problem (possibly a bad/expired/self-signed certificate)");
    EXPECT_TRUE(checked->error()->userInfo.contains("underlyingError"));
    EXPECT_TRUE(checked->rawResponseData().empty());

    auto unchecked = HttpRequest::requestWithURL(url);
    unchecked->setValidatesSecureCertificate(false);
    unchecked->startSynchronous();
    EXPECT_FALSE(unchecked->error());
    EXPECT_EQ(bodyOf(*unchecked), "secret");

    server.stop();
    thread.join();
}

}  // namespace

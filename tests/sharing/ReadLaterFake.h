#pragma once
// The read-later services and the feed reader on 127.0.0.1, as their replies go: the first service's authenticate
// and add; the second's auth, send, signup and add (API key and login in form fields, the reason of a failure in
// "X-Error"); the feed reader's client login, token and item edit (its session as cookies and header). The fake
// checks logins, keys, tokens and session itself, records each request, and plays the replies a test scripts for
// a path (its own answer otherwise).

#include <map>
#include <string>
#include <vector>

#include "LoopbackHttpServer.h"
#include "ServiceFakeSupport.h"

namespace quiven::test {

struct ReadLaterRequest {
    std::string method;
    std::string path;
    std::multimap<std::string, std::string> params;  // query or form
    std::string userAgent, authorization, cookie;
    bool accepted = false;  // login, key, token or session checked out
};

class ReadLaterFake : public ScriptedService<ReadLaterRequest> {
public:
    using Request = ReadLaterRequest;

    std::string username = "ada@home";
    std::string password = "p:w+1 &x";
    std::string email = "ada@example.com";
    std::string apiKey = "key-loop-1";

    ReadLaterFake() {
        auto& s = server_.server();
        // Reading list: 201 for an added page, 403 for a refused login.
        s.Post("/api/authenticate", [this](const httplib::Request& req, httplib::Response& res) {
            handle(req, res, loginOf(req), {200, "200", {}}, {403, "403", {}});
        });
        s.Post("/api/add", [this](const httplib::Request& req, httplib::Response& res) {
            handle(req, res, loginOf(req) && !req.get_param_value("url").empty(), {201, "201", {}}, {403, "403", {}});
        });
        // Read-later API: the key and the login in every call.
        const Reply refused{401, "", {{"X-Error", "User was not found."}}};
        for (const char* method : {"/v2/auth", "/v2/send", "/v2/add"})
            s.Post(method, [this, refused](const httplib::Request& req, httplib::Response& res) {
                handle(req, res, keyed(req) && loginOf(req), {200, "200 OK", {}}, refused);
            });
        s.Post("/v2/signup", [this](const httplib::Request& req, httplib::Response& res) {
            handle(req, res, keyed(req) && !req.get_param_value("password").empty(), {200, "200 OK", {}},
                   {401, "", {{"X-Error", "Username is taken."}}});
        });
        // Feed reader: a session for the right email and password, then a token, then the edit.
        s.Post("/accounts/ClientLogin", [this](const httplib::Request& req, httplib::Response& res) {
            const bool ok = req.get_param_value("Email") == email && req.get_param_value("Passwd") == password &&
                            req.get_param_value("service") == "reader" &&
                            req.get_param_value("accountType") == "GOOGLE";
            handle(req, res, ok, {200, "SID=sid1\nLSID=lsid1\nAuth=auth1\n", {}}, {403, "Error=BadAuthentication\n", {}});
        });
        s.Get("/reader/api/0/token", [this](const httplib::Request& req, httplib::Response& res) {
            handle(req, res, inSession(req) && req.has_param("ck"), {200, "token1", {}}, {401, "", {}});
        });
        s.Post("/reader/api/0/item/edit", [this](const httplib::Request& req, httplib::Response& res) {
            handle(req, res, inSession(req) && req.get_param_value("T") == "token1", {200, "OK", {}}, {401, "", {}});
        });
    }

    std::string host() const { return "127.0.0.1:" + std::to_string(server_.port()); }

private:
    bool loginOf(const httplib::Request& req) const {
        return req.get_param_value("username") == username && req.get_param_value("password") == password;
    }
    bool keyed(const httplib::Request& req) const { return req.get_param_value("apikey") == apiKey; }
    bool inSession(const httplib::Request& req) const {
        const std::string cookie = req.get_header_value("Cookie");
        return req.get_header_value("Authorization") == "GoogleLogin auth=auth1" &&
               cookie.find("Auth=auth1") != std::string::npos && cookie.find("SID=sid1") != std::string::npos;
    }
    void handle(const httplib::Request& req, httplib::Response& res, bool accepted, const Reply& ok, const Reply& refused) {
        Request r{req.method, req.path, {req.params.begin(), req.params.end()}, req.get_header_value("User-Agent"),
                  req.get_header_value("Authorization"), req.get_header_value("Cookie"), accepted};
        keep(r);
        play(res, scripted(req.path, accepted ? ok : refused));
    }

    LoopbackHttpServer server_;
};

}  // namespace quiven::test

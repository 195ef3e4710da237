#pragma once
// The login the user just typed into the authentication dialog, waiting for the page's next challenge. It answers
// only a challenge of the host, port and realm it was typed for, and it is used (or dropped) at the next challenge
// either way, so a wrong login brings the dialog back.

#include <optional>
#include <string>

#include "platform/web/WebView.h"

namespace quiven {

class LoginHandOver {
public:
    struct Login {
        std::string user;
        std::string password;
    };
    // Main thread only.
    static void setLogin(const AuthenticationChallenge::Info& challenge, const std::string& user,
                         const std::string& password);
    // The pending login when it was typed for this challenge's host, port and realm; the pending login is gone
    // afterwards in any case.
    static std::optional<Login> take(const AuthenticationChallenge::Info& challenge);
    static bool pending();
    static void clear();
    // A challenge the engine repeats after refusing the login it was given (`retry`): the user name of the login
    // handed over for that site, so that the dialog can say it was refused and keep the name. Asked once per
    // challenge; the record goes either way.
    static std::optional<std::string> refusedUser(const AuthenticationChallenge::Info& challenge);
};

}  // namespace quiven

#include "shell/LoginHandOver.h"

namespace quiven {

namespace {
struct Pending {
    AuthenticationChallenge::Info challenge;
    LoginHandOver::Login login;
};
std::optional<Pending>& pendingLogin() {
    static std::optional<Pending> p;
    return p;
}
// The last login given to the engine, until the next challenge tells whether it was refused.
std::optional<Pending>& answeredLogin() {
    static std::optional<Pending> a;
    return a;
}
bool sameSite(const AuthenticationChallenge::Info& a, const AuthenticationChallenge::Info& b) {
    return a.host == b.host && a.port == b.port && a.realm == b.realm && a.proxy == b.proxy;
}
}  // namespace

void LoginHandOver::setLogin(const AuthenticationChallenge::Info& challenge, const std::string& user,
                             const std::string& password) {
    pendingLogin() = Pending{challenge, {user, password}};
}

std::optional<LoginHandOver::Login> LoginHandOver::take(const AuthenticationChallenge::Info& challenge) {
    auto p = std::move(pendingLogin());
    pendingLogin().reset();
    if (!p || !sameSite(p->challenge, challenge)) return std::nullopt;
    answeredLogin() = p;
    return p->login;
}

std::optional<std::string> LoginHandOver::refusedUser(const AuthenticationChallenge::Info& challenge) {
    auto answered = std::move(answeredLogin());
    answeredLogin().reset();
    if (!challenge.retry || !answered || !sameSite(answered->challenge, challenge)) return std::nullopt;
    return answered->login.user;
}

bool LoginHandOver::pending() { return pendingLogin().has_value(); }

void LoginHandOver::clear() {
    pendingLogin().reset();
    answeredLogin().reset();
}

}  // namespace quiven

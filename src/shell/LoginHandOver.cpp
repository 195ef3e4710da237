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
}  // namespace

void LoginHandOver::setLogin(const AuthenticationChallenge::Info& challenge, const std::string& user,
                             const std::string& password) {
    pendingLogin() = Pending{challenge, {user, password}};
}

std::optional<LoginHandOver::Login> LoginHandOver::take(const AuthenticationChallenge::Info& challenge) {
    auto p = std::move(pendingLogin());
    pendingLogin().reset();
    if (!p) return std::nullopt;
    const auto& typed = p->challenge;
    if (typed.host != challenge.host || typed.port != challenge.port || typed.realm != challenge.realm ||
        typed.proxy != challenge.proxy)
        return std::nullopt;
    return p->login;
}

bool LoginHandOver::pending() { return pendingLogin().has_value(); }

void LoginHandOver::clear() { pendingLogin().reset(); }

}  // namespace quiven

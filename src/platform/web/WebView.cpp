/*
 * Implements the request header helpers and the one-shot answer objects for navigation and
 * authentication questions. Each answer object calls its stored callback at most once and then
 * drops it; destroying one unanswered refuses or cancels.
 */
#include "platform/web/WebView.h"

#include <strings.h>

namespace quiven {

std::string URLRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers)
        if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
    return {};
}

// Overwrites the first header whose name matches without case, keeping its stored spelling:
// setting "accept" after "Accept" changes that entry rather than adding a second.
void URLRequest::setHeader(const std::string& name, const std::string& value) {
    for (auto& [key, v] : headers)
        if (strcasecmp(key.c_str(), name.c_str()) == 0) {
            v = value;
            return;
        }
    headers.emplace_back(name, value);
}

PolicyDecision::PolicyDecision(std::function<void(bool)> answer) : answer_(std::move(answer)) {}

PolicyDecision::~PolicyDecision() {
    if (!answered_) answer(false);
}

// answered_ is set before the callback runs, so a callback that answers again returns at once.
void PolicyDecision::answer(bool allow) {
    if (answered_) return;
    answered_ = true;
    allowed_ = allow;
    if (answer_) answer_(allow);
    answer_ = nullptr;
}

AuthenticationChallenge::AuthenticationChallenge(
    Info info,
    std::function<void(std::optional<std::pair<std::string, std::string>>, CredentialPersistence)> answer)
    : info_(std::move(info)), answer_(std::move(answer)) {}

// Does nothing once useCredential has answered.
AuthenticationChallenge::~AuthenticationChallenge() { cancel(); }

void AuthenticationChallenge::useCredential(const std::string& user, const std::string& password,
                                            CredentialPersistence persistence) {
    if (answered_) return;
    answered_ = true;
    if (answer_) answer_(std::make_pair(user, password), persistence);
    answer_ = nullptr;
}

void AuthenticationChallenge::cancel() {
    if (answered_) return;
    answered_ = true;
    if (answer_) answer_(std::nullopt, CredentialPersistence::None);
    answer_ = nullptr;
}

}  // namespace quiven

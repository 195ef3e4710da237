#include "CloudURLRequestParameter.h"

#include <cstdio>

#include "sharing/core/URLEncoding.h"

namespace quiven {

std::string CloudURLRequestParameter::URLEncodedParameterString() const {
    return URLEncodedString(name_) + "=" + (value_ ? URLEncodedString(*value_) : std::string());
}

int CloudURLRequestParameter::compare(const CloudURLRequestParameter& other) const {
    if (int c = name_.compare(other.name_)) return c < 0 ? -1 : 1;
    if (value_ == other.value_) return 0;
    if (!value_) return -1;
    if (!other.value_) return 1;
    const int c = value_->compare(*other.value_);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::string CloudURLRequestParameter::description() const {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return "<CloudURLRequestParameter: " + std::string(address) + " " + URLEncodedParameterString() + ">";
}

std::vector<CloudURLRequestParameter> CloudURLRequestParameter::parametersFromDictionary(const Dictionary& dict) {
    std::vector<CloudURLRequestParameter> out;
    out.reserve(dict.size());
    for (std::size_t i = 0; i < dict.size(); ++i) {
        const Value& v = dict.values()[i];
        out.emplace_back(dict.keys()[i], v.isNull() ? std::nullopt : std::optional<std::string>(v.toString()));
    }
    return out;
}

std::string CloudURLRequestParameter::parameterStringForParameters(
    const std::vector<CloudURLRequestParameter>& parameters) {
    std::string out;
    for (const auto& p : parameters) {
        if (!out.empty()) out.push_back('&');
        out += p.URLEncodedParameterString();
    }
    return out;
}

std::string CloudURLRequestParameter::parameterStringForDictionary(const Dictionary& dict) {
    return parameterStringForParameters(parametersFromDictionary(dict));
}

std::vector<CloudURLRequestParameter> CloudURLRequestParameter::parametersFromString(std::string_view text) {
    std::vector<CloudURLRequestParameter> out;
    while (!text.empty()) {
        const std::size_t amp = text.find('&');
        const std::string_view piece = text.substr(0, amp);
        text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
        if (piece.empty()) continue;
        const std::size_t eq = piece.find('=');
        if (eq == std::string_view::npos) out.emplace_back(std::string(piece), std::string());
        else out.emplace_back(std::string(piece.substr(0, eq)), URLDecodedString(piece.substr(eq + 1)));
    }
    return out;
}

Dictionary CloudURLRequestParameter::parameterDictionaryFromString(const std::optional<std::string>& text) {
    Dictionary out;
    if (!text) return out;
    for (auto& p : parametersFromString(*text)) out.set(p.name_, p.value_ ? Value(*p.value_) : Value());
    return out;
}

}  // namespace quiven

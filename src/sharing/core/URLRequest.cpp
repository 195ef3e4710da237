#include "URLRequest.h"

#include <strings.h>

#include <algorithm>

namespace quiven {

namespace {
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::optional<std::string> findHeader(const std::vector<std::pair<std::string, std::string>>& headers,
                                      std::string_view name) {
    for (const auto& [n, v] : headers)
        if (sameName(n, name)) return v;
    return std::nullopt;
}
}  // namespace

std::optional<std::string> HTTPURLResponse::valueForHTTPHeaderField(std::string_view name) const {
    return findHeader(headers_, name);
}

std::optional<std::string> HTTPURLResponse::textEncodingName() const {
    const auto type = valueForHTTPHeaderField("Content-Type");
    if (!type) return std::nullopt;
    std::string_view rest = *type;
    while (true) {
        const std::size_t semi = rest.find(';');
        if (semi == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(semi + 1);
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
        if (rest.size() >= 8 && strncasecmp(rest.data(), "charset=", 8) == 0) {
            std::string_view value = rest.substr(8, rest.find(';') == std::string_view::npos ? std::string_view::npos
                                                                                             : rest.find(';') - 8);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
            if (value.empty()) return std::nullopt;
            return std::string(value);
        }
    }
}

std::optional<std::string> MutableURLRequest::valueForHTTPHeaderField(std::string_view name) const {
    return findHeader(headers_, name);
}

void MutableURLRequest::setValue(std::optional<std::string> value, std::string_view name) {
    auto it = std::find_if(headers_.begin(), headers_.end(), [&](const auto& h) { return sameName(h.first, name); });
    if (!value) {
        if (it != headers_.end()) headers_.erase(it);
    } else if (it != headers_.end()) {
        it->second = std::move(*value);
    } else {
        headers_.emplace_back(std::string(name), std::move(*value));
    }
}

}  // namespace quiven

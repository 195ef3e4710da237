#include "URLEncoding.h"

#include "common/BaseURL.h"

namespace quiven {

std::string URLEncodedString(std::string_view text) { return BaseURL::urlEncodeValue(text); }

std::string URLDecodedString(std::string_view text) {
    if (text.find('%') == std::string_view::npos) return std::string(text);
    auto decoded = percentDecodeUTF8(text);
    return decoded ? *decoded : std::string(text);
}

URLParts URLParts::parse(std::string_view url) {
    URLParts p;
    std::size_t i = 0;
    const std::size_t colon = url.find(':');
    const std::size_t firstDelimiter = url.find_first_of("/?#");
    if (colon != std::string_view::npos && colon < firstDelimiter) {
        p.scheme = std::string(url.substr(0, colon));
        i = colon + 1;
    }
    if (url.substr(i, 2) == "//") {
        i += 2;
        const std::size_t end = std::min(url.find_first_of("/?#", i), url.size());
        p.authority = std::string(url.substr(i, end - i));
        i = end;
        std::string_view hostPort = p.authority;
        if (auto at = hostPort.rfind('@'); at != std::string_view::npos) hostPort.remove_prefix(at + 1);
        if (!hostPort.empty() && hostPort.front() == '[') {
            const std::size_t close = hostPort.find(']');
            p.host = std::string(hostPort.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
        } else {
            p.host = std::string(hostPort.substr(0, hostPort.find(':')));
        }
    }
    const std::size_t pathEnd = std::min(url.find_first_of("?#", i), url.size());
    p.path = std::string(url.substr(i, pathEnd - i));
    i = pathEnd;
    if (i < url.size() && url[i] == '?') {
        const std::size_t end = std::min(url.find('#', i), url.size());
        p.query = std::string(url.substr(i + 1, end - i - 1));
        p.hasQuery = true;
        i = end;
    }
    if (i < url.size() && url[i] == '#') {
        p.fragment = std::string(url.substr(i + 1));
        p.hasFragment = true;
    }
    return p;
}

std::string URLStringWithoutQuery(std::string_view url) { return std::string(url.substr(0, url.find('?'))); }

}  // namespace quiven

#include "CloudURLAdditions.h"

#include <iconv.h>
#include <strings.h>

#include <algorithm>
#include <cctype>

#include "sharing/core/URLEncoding.h"

namespace quiven {

namespace {
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string queryString(std::string_view url, bool* hasQuery) {
    const URLParts parts = URLParts::parse(url);
    *hasQuery = parts.hasQuery;
    return parts.query;
}
}  // namespace

std::string stringByAddingURIPercentEscapes(std::string_view text) { return URLEncodedString(text); }

bool isIPAddress(std::string_view text) {
    int parts = 0;
    while (true) {
        const std::size_t dot = text.find('.');
        const std::string_view part = text.substr(0, dot);
        if (part.empty() || !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        int value = 0;
        for (char c : part)
            if ((value = value * 10 + (c - '0')) > 254) return false;
        ++parts;
        if (dot == std::string_view::npos) break;
        text.remove_prefix(dot + 1);
    }
    return parts == 4;
}

std::string absoluteNormalizedString(std::string_view url) {
    const URLParts parts = URLParts::parse(url);
    if (!parts.path.empty() || parts.hasQuery) return std::string(url);
    if (parts.hasFragment) {
        const std::size_t hash = url.find('#');
        return std::string(url.substr(0, hash)) + "/" + std::string(url.substr(hash));
    }
    return std::string(url) + "/";
}

std::string urlByRemovingQuery(std::string_view url) { return URLStringWithoutQuery(url); }

std::string urlByAddingParameters(std::string_view url, const std::vector<CloudURLRequestParameter>& parameters) {
    bool hasQuery = false;
    std::vector<CloudURLRequestParameter> all = CloudURLRequestParameter::parametersFromString(queryString(url, &hasQuery));
    all.insert(all.end(), parameters.begin(), parameters.end());
    return urlByRemovingQuery(url) + "?" + CloudURLRequestParameter::parameterStringForParameters(all);
}

std::string urlByAddingParameterDictionary(std::string_view url, const Dictionary& parameters) {
    bool hasQuery = false;
    const std::string query = queryString(url, &hasQuery);
    if (hasQuery) {
        Dictionary merged = parameters;
        const Dictionary existing = CloudURLRequestParameter::parameterDictionaryFromString(query);
        for (std::size_t i = 0; i < existing.size(); ++i) merged.set(existing.keys()[i], existing.values()[i]);
        return urlByRemovingQuery(url) + "?" + CloudURLRequestParameter::parameterStringForDictionary(merged);
    }
    if (parameters.empty()) return std::string(url);
    return std::string(url) + "?" + CloudURLRequestParameter::parameterStringForDictionary(parameters);
}

bool domainMatches(std::string_view url, std::string_view domain) {
    const std::string host = URLParts::parse(url).host;
    if (host.empty() || domain.empty()) return false;
    if (isIPAddress(host)) return host == domain;
    if (equalsIgnoringCase(host, domain)) return true;
    // ".example.com" covers "example.com" and every host below it.
    if (domain.front() == '.') {
        if (equalsIgnoringCase(host, domain.substr(1))) return true;
        return host.size() > domain.size() &&
               equalsIgnoringCase(std::string_view(host).substr(host.size() - domain.size()), domain);
    }
    // "example.com" covers "www.example.com" but not "evilexample.com".
    return host.size() > domain.size() + 1 && host[host.size() - domain.size() - 1] == '.' &&
           equalsIgnoringCase(std::string_view(host).substr(host.size() - domain.size()), domain);
}

std::string textEncodingForName(const std::optional<std::string>& ianaName) {
    if (!ianaName || ianaName->empty()) return "UTF-8";
    std::string name = *ianaName;
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
    if (name == "UTF8") name = "UTF-8";
    iconv_t cd = iconv_open("UTF-8", name.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return "UTF-8";
    iconv_close(cd);
    return name;
}

}  // namespace quiven

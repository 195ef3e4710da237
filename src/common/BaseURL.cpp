#include "BaseURL.h"

#include <libxml/parser.h>

#include <cstring>
#include <vector>

#include "common/TextUtil.h"
#include "platform/foundation/Log.h"

namespace quiven {

namespace {

void xmlCharacters(void* ctx, const xmlChar* ch, int len) {
    static_cast<std::string*>(ctx)->append(reinterpret_cast<const char*>(ch), static_cast<std::size_t>(len));
}

void xmlSilence(void*, const char*, ...) {}

// Parses "<d>text</d>" and appends every character run to `out`, entities decoded.
void decodeEntities(const std::string& text, std::string& out) {
    std::string doc = "<d>" + text + "</d>";
    xmlSAXHandler handler;
    std::memset(&handler, 0, sizeof handler);
    handler.characters = xmlCharacters;
    handler.warning = xmlSilence;
    handler.error = xmlSilence;
    xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&handler, &out, nullptr, 0, nullptr);
    if (!ctxt) return;
    xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    xmlParseChunk(ctxt, doc.data(), static_cast<int>(doc.size()), 1);
    xmlFreeParserCtxt(ctxt);
}

}  // namespace

bool isValidUTF8(std::string_view s) {
    for (std::size_t at = 0; at < s.size();)
        if (nextCodePoint(s, at) == kMalformedUTF8) return false;
    return true;
}

std::optional<std::string> percentDecodeUTF8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        int hi = hexDigitValue(text[i + 1]), lo = hexDigitValue(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    if (!isValidUTF8(out)) return std::nullopt;
    return out;
}

std::string BaseURL::domain(std::string_view url) {
    std::string s = replaceAll(std::string(url), "http://", "");
    s = replaceAll(std::move(s), "https://", "");
    std::size_t slash = s.find('/');
    return slash == std::string::npos ? s : s.substr(0, slash);
}

std::string BaseURL::removePort(std::string_view url) {
    auto parts = split(url, ":");
    if (parts.size() < 2) return std::string(url);
    return parts[0] + ":" + parts[1];
}

std::string BaseURL::getBase(std::string_view url) {
    std::string_view noQuery = url.substr(0, url.find('?'));
    auto parts = split(noQuery, "/");
    if (parts.size() < 4) return std::string(noQuery) + "/";
    std::string out;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) out += parts[i] + "/";
    return out;
}

std::string BaseURL::removeVars(std::string_view url) { return std::string(url.substr(0, url.find('?'))); }

std::string BaseURL::fileName(std::string_view url) {
    std::string s = removeVars(url);
    std::size_t slash = s.rfind('/');
    return slash == std::string::npos ? s : s.substr(slash + 1);
}

std::string BaseURL::urlEncodeValue(std::string_view value) { return percentEscape(value, isUnreservedURLByte); }

std::string BaseURL::urlDecodeValue(std::string_view value) {
    auto decoded = percentDecodeUTF8(value);
    std::string result = decoded ? *decoded : std::string(value);
    LogDebugf("excapedString: %s", result.c_str());
    return result;
}

bool BaseURL::isVideo(std::string_view text) { return text.find("mp4") != std::string_view::npos; }

bool BaseURL::isHTML(std::string_view t) {
    for (std::string_view needle : {"text", "html", "xml", "wml"})
        if (t.find(needle) != std::string_view::npos) return true;
    return false;
}

std::string BaseURL::convertEntiesInString(const std::optional<std::string>& text) {
    if (!text) Log("ERROR : Parameter string is nil");
    decodeEntities(text.value_or(std::string()), resultString_);
    LogDebugf("rs %s", resultString_.c_str());
    return resultString_;
}

std::string EntitiesConverter::convertEntiesInString(const std::optional<std::string>& text) {
    if (!text) return std::string();
    decodeEntities(*text, resultString_);
    return resultString_;
}

std::string FavIcon::getFaviconURL(const std::optional<std::string>& pageURL) {
    if (!pageURL || pageURL->empty()) return std::string();
    return "http://" + BaseURL::domain(*pageURL) + "/favicon.ico";
}

}  // namespace quiven

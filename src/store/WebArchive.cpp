#include "WebArchive.h"


#include "common/TextUtil.h"
#include "platform/foundation/PropertyList.h"

namespace quiven {

namespace {

Value resourceValue(const WebArchiveResource& r, bool main) {
    Dictionary d;
    d.set("WebResourceData", r.data);
    d.set("WebResourceURL", r.url);
    d.set("WebResourceMIMEType", r.mimeType);
    if (main) d.set("WebResourceTextEncodingName", r.textEncodingName.empty() ? "utf-8" : r.textEncodingName);
    return Value(std::move(d));
}

std::optional<WebArchiveResource> resourceFrom(const Value* v) {
    if (!v || !v->isDictionary()) return std::nullopt;
    const Dictionary& d = v->asDictionary();
    const Value* data = d.find("WebResourceData");
    const Value* url = d.find("WebResourceURL");
    if (!data || !data->isData() || !url || !url->isString()) return std::nullopt;
    WebArchiveResource r;
    r.data = data->asData();
    r.url = url->asString();
    if (const Value* m = d.find("WebResourceMIMEType"); m && m->isString()) r.mimeType = m->asString();
    if (const Value* e = d.find("WebResourceTextEncodingName"); e && e->isString()) r.textEncodingName = e->asString();
    return r;
}

std::string_view withoutFragment(std::string_view url) { return url.substr(0, url.find('#')); }

}  // namespace

Value WebArchive::toValue() const {
    Array subs;
    for (const auto& r : subresources) subs.push_back(resourceValue(r, false));
    Dictionary archive;
    archive.set("WebMainResource", resourceValue(mainResource, true));
    archive.set("WebSubresources", std::move(subs));
    return Value(std::move(archive));
}

std::optional<WebArchive> WebArchive::fromValue(const Value& value) {
    if (!value.isDictionary()) return std::nullopt;
    auto main = resourceFrom(value.asDictionary().find("WebMainResource"));
    if (!main) return std::nullopt;
    WebArchive archive;
    archive.mainResource = std::move(*main);
    if (const Value* subs = value.asDictionary().find("WebSubresources"); subs && subs->isArray()) {
        for (const Value& s : subs->asArray())
            if (auto r = resourceFrom(&s)) archive.subresources.push_back(std::move(*r));
    }
    return archive;
}

std::optional<WebArchive> WebArchive::readFile(const std::filesystem::path& file) {
    auto value = PropertyList::readFile(file);
    if (!value) return std::nullopt;
    return fromValue(*value);
}

bool WebArchive::writeFile(const std::filesystem::path& file) const {
    return PropertyList::writeFile(toValue(), file, PropertyList::Format::Binary);
}

const WebArchiveResource* WebArchive::resourceForURL(std::string_view url) const {
    url = withoutFragment(url);
    if (withoutFragment(mainResource.url) == url) return &mainResource;
    for (const auto& r : subresources)
        if (withoutFragment(r.url) == url) return &r;
    return nullptr;
}

std::string WebArchive::mimeTypeForURL(std::string_view url) {
    url = withoutFragment(url);
    url = url.substr(0, url.find('?'));
    auto slash = url.rfind('/');
    auto dot = url.rfind('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return "application/octet-stream";
    const std::string ext = lower(std::string(url.substr(dot + 1)));
    static const std::pair<const char*, const char*> types[] = {
        {"css", "text/css"},          {"js", "text/javascript"},  {"mjs", "text/javascript"},
        {"html", "text/html"},        {"htm", "text/html"},       {"png", "image/png"},
        {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},     {"gif", "image/gif"},
        {"svg", "image/svg+xml"},     {"webp", "image/webp"},     {"ico", "image/x-icon"},
        {"bmp", "image/bmp"},         {"woff", "font/woff"},      {"woff2", "font/woff2"},
        {"ttf", "font/ttf"},          {"json", "application/json"}, {"txt", "text/plain"},
    };
    for (const auto& [e, type] : types)
        if (ext == e) return type;
    return "application/octet-stream";
}

}  // namespace quiven

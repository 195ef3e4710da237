#include "SavedPageLoader.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <vector>

#include "common/TextUtil.h"
#include "http/HttpRequest.h"
#include "platform/foundation/MainQueue.h"
#include "store/WebArchive.h"

namespace quiven {

namespace {

constexpr double kFetchTimeout = 30;
constexpr std::uint64_t kMaxResourceBytes = 64ull << 20;

// "scheme://host[:port]" and the rest ("/" at least) of an absolute address.
std::optional<std::pair<std::string, std::string>> splitOrigin(const std::string& url) {
    auto sep = url.find("://");
    if (sep == std::string::npos || sep == 0) return std::nullopt;
    for (std::size_t i = 0; i < sep; ++i)
        if (!std::isalnum(static_cast<unsigned char>(url[i])) && url[i] != '+' && url[i] != '-' && url[i] != '.')
            return std::nullopt;
    auto rest = url.find_first_of("/?#", sep + 3);
    std::string origin = url.substr(0, rest);
    std::string tail = rest == std::string::npos ? "/" : url.substr(rest);
    if (tail[0] != '/') tail = "/" + tail;
    return std::make_pair(origin, tail);
}

std::string hex(const std::string& s) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::optional<std::string> unhex(std::string_view s) {
    if (s.size() % 2) return std::nullopt;
    std::string out;
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < s.size(); i += 2) {
        int hi = value(s[i]), lo = value(s[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi << 4 | lo);
    }
    return out;
}

bool isMarkupOrStyle(const std::string& mimeType) {
    return mimeType.rfind("text/html", 0) == 0 || mimeType.rfind("text/css", 0) == 0 ||
           mimeType.rfind("application/xhtml+xml", 0) == 0;
}

// The archive last opened, kept while the page shows so that every resource does not read the file again.
struct OpenArchive {
    int id = 0;
    std::filesystem::path file;
    std::filesystem::file_time_type modified;
    std::shared_ptr<const WebArchive> archive;
};
OpenArchive& openArchive() {
    static OpenArchive open;
    return open;
}

std::shared_ptr<const WebArchive> archiveFor(int id) {
    auto item = SavedPage::getFileDownloadData(id);
    if (!item || item->type() != SavedPage::kWebArchive) return nullptr;
    auto file = item->createDirectoryForFile() / item->fileName();
    std::error_code ec;
    auto modified = std::filesystem::last_write_time(file, ec);
    if (ec) return nullptr;
    OpenArchive& open = openArchive();
    if (open.archive && open.id == id && open.file == file && open.modified == modified) return open.archive;
    auto archive = WebArchive::readFile(file);
    if (!archive) return nullptr;
    open = {id, file, modified, std::make_shared<const WebArchive>(std::move(*archive))};
    return open.archive;
}

}  // namespace

std::string SavedPageLoader::archiveURL(int savedPageID, const std::string& url) {
    auto parts = splitOrigin(url);
    if (!parts) return std::string(kScheme) + "://" + std::to_string(savedPageID) + "-/";
    return std::string(kScheme) + "://" + std::to_string(savedPageID) + "-" + hex(parts->first) + parts->second;
}

std::optional<std::pair<int, std::string>> SavedPageLoader::savedURL(const std::string& archiveURL) {
    const std::string prefix = std::string(kScheme) + "://";
    if (archiveURL.rfind(prefix, 0) != 0) return std::nullopt;
    auto hostEnd = archiveURL.find_first_of("/?#", prefix.size());
    std::string host = archiveURL.substr(prefix.size(), hostEnd == std::string::npos ? std::string::npos
                                                                                     : hostEnd - prefix.size());
    auto dash = host.find('-');
    if (dash == std::string::npos || dash == 0 || dash > 9) return std::nullopt;
    int id = 0;
    for (std::size_t i = 0; i < dash; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(host[i]))) return std::nullopt;
        id = id * 10 + (host[i] - '0');
    }
    auto origin = unhex(std::string_view(host).substr(dash + 1));
    if (!origin) return std::nullopt;
    std::string tail = hostEnd == std::string::npos ? "/" : archiveURL.substr(hostEnd);
    return std::make_pair(id, *origin + tail);
}

std::optional<WebContext::SchemeResponse> SavedPageLoader::serve(const std::string& uri) {
    auto saved = savedURL(uri);
    if (!saved) return std::nullopt;
    auto archive = archiveFor(saved->first);
    if (!archive) return std::nullopt;
    const WebArchiveResource* resource = archive->resourceForURL(saved->second);
    // The main resource answers for its own address with or without the trailing "/" the engine may add.
    if (!resource && saved->second.back() == '/' &&
        archive->mainResource.url == saved->second.substr(0, saved->second.size() - 1))
        resource = &archive->mainResource;
    if (!resource) return std::nullopt;
    WebContext::SchemeResponse response;
    response.mimeType = resource->mimeType.empty() ? WebArchive::mimeTypeForURL(resource->url) : resource->mimeType;
    response.bytes.assign(resource->data.begin(), resource->data.end());
    if (isMarkupOrStyle(response.mimeType)) {
        // Longest first, so that an address is never rewritten through a shorter one it starts with.
        std::vector<const WebArchiveResource*> all{&archive->mainResource};
        for (const auto& r : archive->subresources) all.push_back(&r);
        std::sort(all.begin(), all.end(), [](auto* a, auto* b) { return a->url.size() > b->url.size(); });
        for (const auto* r : all) {
            if (!splitOrigin(r->url)) continue;
            std::string local = archiveURL(saved->first, r->url);
            response.bytes = replaceAll(std::move(response.bytes), r->url, local);
            std::string escaped = r->url;
            escaped = replaceAll(std::move(escaped), "&", "&amp;");
            if (escaped != r->url) response.bytes = replaceAll(std::move(response.bytes), escaped, local);
        }
    }
    return response;
}

std::optional<std::string> SavedPageLoader::shownAddress(const std::string& url) {
    auto saved = savedURL(url);
    if (!saved) return std::nullopt;
    // An archive is always stored as a web archive, so its file is known without the row.
    SavedPage item(saved->first);
    item.setType(SavedPage::kWebArchive);
    return fileURL((item.createDirectoryForFile() / item.fileName()).string());
}

void SavedPageLoader::install(WebContext& context) { context.registerURIScheme(kScheme, &SavedPageLoader::serve); }

std::optional<SavedPage::Fetched> SavedPageLoader::fetch(const std::string& url) {
    auto request = HttpRequest::requestWithURL(url);
    request->setTimeOutSeconds(kFetchTimeout);
    request->setMaxResponseBytes(kMaxResourceBytes);
    request->setShouldPresentAuthenticationDialog(false);
    request->setShouldPresentProxyAuthenticationDialog(false);
    request->startSynchronous();
    int status = request->responseStatusCode();
    if (request->error() || status < 200 || status > 299) return std::nullopt;
    auto data = request->responseData();
    if (!data) return std::nullopt;
    SavedPage::Fetched fetched;
    fetched.bytes = std::move(*data);
    auto headers = request->responseHeaders();
    if (auto it = headers.find("Content-Type"); it != headers.end()) {
        std::string type = it->second.substr(0, it->second.find(';'));
        type.erase(std::remove_if(type.begin(), type.end(), [](unsigned char c) { return std::isspace(c); }),
                   type.end());
        std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::tolower(c); });
        fetched.mimeType = type;
    }
    return fetched;
}

void SavedPageLoader::installFetcher() { SavedPage::setFetcher(&SavedPageLoader::fetch); }

const char* SavedPageLoader::downloadableContentScript() {
    return R"JS((function () {
  var out = '';
  function add(u) { if (u) out += '[[CHUNK]]' + u; }
  var i, list = document.images;
  for (i = 0; i < list.length; i++) add(list[i].src);
  list = document.querySelectorAll('script[src]');
  for (i = 0; i < list.length; i++) add(list[i].src);
  list = document.querySelectorAll('link[rel~="stylesheet"][href]');
  for (i = 0; i < list.length; i++) add(list[i].href);
  list = document.querySelectorAll('iframe[src], frame[src]');
  for (i = 0; i < list.length; i++) add(list[i].src);
  return out;
})())JS";
}

const char* SavedPageLoader::sourceScript() {
    return R"JS((function () {
  var type = document.contentType || 'text/html';
  if (!/html|xml/i.test(type)) return '';
  var root = document.getElementsByTagName('html')[0];
  return root ? root.outerHTML : '';
})())JS";
}

void SavedPageLoader::storeCurrentPage(BrowserPage& page, const SavedPage& item, SavedPage::SaveObserver observer) {
    BrowserPage* current = &page;
    page.runScript(sourceScript(), [current, item, observer](std::string source) {
        if (source.empty()) {
            item.storeCurrentWebPage(std::nullopt, {}, observer);
            return;
        }
        current->runScript(downloadableContentScript(), [item, observer, source](std::string resources) {
            item.storeCurrentWebPage(source, resources, observer);
        });
    });
}

void SavedPageLoader::storeCurrentWebPage(WebView& webView, const SavedPage& item, SavedPage::SaveObserver observer) {
    // The view is asked twice; the continuations are never called once it is gone.
    WebView* view = &webView;
    webView.evaluateJavaScript(
        sourceScript(),
        [view, item, observer](const std::string& source, const std::optional<Error>&) {
            if (source.empty()) {
                item.storeCurrentWebPage(std::nullopt, {}, observer);
                return;
            }
            view->evaluateJavaScript(downloadableContentScript(),
                                     [item, observer, source](const std::string& resources, const std::optional<Error>&) {
                                         item.storeCurrentWebPage(source, resources, observer);
                                     });
        });
}

}  // namespace quiven

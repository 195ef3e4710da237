#include "SavedPageLoader.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iterator>
#include <memory>
#include <set>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/TextUtil.h"
#include "http/HttpRequest.h"
#include "platform/foundation/MainQueue.h"
#include "shell/PageFetch.h"
#include "store/FilteredCache.h"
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

std::optional<std::string> unhex(std::string_view s) {
    if (s.size() % 2) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < s.size(); i += 2) {
        int hi = hexDigitValue(s[i]), lo = hexDigitValue(s[i + 1]);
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

// Every archived address in `text` (as written, or with "&" escaped as markup writes it) replaced by its archive
// address, in one pass: at each place the longest address that starts there, and nothing already written is read
// again. Every address holds "://", so only the places after a scheme are tried.
std::string withLocalAddresses(std::string_view text, int savedPageID,
                               const std::vector<const WebArchiveResource*>& resources) {
    struct Address {
        std::string text;
        std::size_t local;  // into locals
        bool escaped;
    };
    std::vector<std::string> locals;
    std::vector<Address> addresses;
    std::vector<std::string> schemes;
    for (const auto* r : resources) {
        if (!splitOrigin(r->url)) continue;
        locals.push_back(SavedPageLoader::archiveURL(savedPageID, r->url));
        addresses.push_back({r->url, locals.size() - 1, false});
        std::string escaped = replaceAll(r->url, "&", "&amp;");
        if (escaped != r->url) addresses.push_back({std::move(escaped), locals.size() - 1, true});
        std::string scheme = r->url.substr(0, r->url.find("://"));
        if (std::find(schemes.begin(), schemes.end(), scheme) == schemes.end()) schemes.push_back(std::move(scheme));
    }
    if (addresses.empty()) return std::string(text);
    std::sort(schemes.begin(), schemes.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    // Sorted, a prefix before what it starts: the addresses that share the first k bytes are one run. An address
    // as written goes before the same text escaped from another one.
    std::sort(addresses.begin(), addresses.end(), [](const Address& a, const Address& b) {
        return std::tie(a.text, a.escaped) < std::tie(b.text, b.escaped);
    });
    // The longest address that `text` holds at `start`; null when none.
    auto longestAt = [&](std::size_t start) -> const Address* {
        const Address* best = nullptr;
        auto lo = addresses.begin(), hi = addresses.end();
        for (std::size_t k = 0; lo != hi; ++k) {
            if (lo->text.size() == k) {
                best = &*lo;
                while (lo != hi && lo->text.size() == k) ++lo;  // the same text escaped from another address
                if (lo == hi) break;
            }
            if (start + k >= text.size()) break;
            // Bytes compare unsigned, as the sort did.
            const auto c = static_cast<unsigned char>(text[start + k]);
            auto at = [k](const Address& a) { return static_cast<unsigned char>(a.text[k]); };
            if (at(*lo) == c && at(*std::prev(hi)) == c) continue;  // a byte the whole run shares
            lo = std::partition_point(lo, hi, [&](const Address& a) { return at(a) < c; });
            hi = std::partition_point(lo, hi, [&](const Address& a) { return at(a) == c; });
        }
        return best;
    };
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    std::size_t done = 0;
    for (std::size_t sep = text.find("://"); sep != std::string_view::npos; sep = text.find("://", sep + 1)) {
        // The longest scheme that ends here gives the leftmost start.
        const Address* found = nullptr;
        std::size_t start = 0;
        for (const std::string& scheme : schemes) {
            if (scheme.size() > sep - done || text.substr(sep - scheme.size(), scheme.size()) != scheme) continue;
            start = sep - scheme.size();
            if ((found = longestAt(start))) break;
        }
        if (!found) continue;
        out.append(text.substr(done, start - done));
        out.append(locals[found->local]);
        done = start + found->text.size();
        if (done > sep + 1) sep = done - 1;
    }
    out.append(text.substr(done));
    return out;
}

// The engine's copies of a page's resources, gathered before the page is stored. Every answer holds the gathering;
// when the last goes (answered, or dropped with its view), the page is stored with what came.
class HeldCopies {
public:
    explicit HeldCopies(std::function<void(SavedPage::HeldResources)> store) : store_(std::move(store)) {}
    ~HeldCopies() { store_(std::move(held_)); }
    HeldCopies(const HeldCopies&) = delete;
    HeldCopies& operator=(const HeldCopies&) = delete;
    void take(const std::string& url, PageResource copy) {
        held_[url] = {Data(copy.bytes.begin(), copy.bytes.end()), lower(std::move(copy.mimeType))};
    }

private:
    std::function<void(SavedPage::HeldResources)> store_;
    SavedPage::HeldResources held_;
};

}  // namespace

std::string SavedPageLoader::archiveURL(int savedPageID, const std::string& url) {
    auto parts = splitOrigin(url);
    if (!parts) return std::string(kScheme) + "://" + std::to_string(savedPageID) + "-/";
    return std::string(kScheme) + "://" + std::to_string(savedPageID) + "-" + hexString(parts->first) + parts->second;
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
    const std::string_view bytes(reinterpret_cast<const char*>(resource->data.data()), resource->data.size());
    if (isMarkupOrStyle(response.mimeType)) {
        std::vector<const WebArchiveResource*> all{&archive->mainResource};
        for (const auto& r : archive->subresources) all.push_back(&r);
        response.bytes = withLocalAddresses(bytes, saved->first, all);
    } else {
        response.bytes.assign(bytes);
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
    auto request = pageFetchRequest(url);
    if (!request) return std::nullopt;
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
        fetched.mimeType = lower(std::move(type));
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
    // The page is asked twice; the continuations are never called once its view is gone.
    BrowserPage* current = &page;
    page.runScript(sourceScript(), [current, item, observer](std::string source) {
        if (source.empty()) {
            item.storeCurrentWebPage(std::nullopt, {}, observer);
            return;
        }
        current->runScript(downloadableContentScript(), [current, item, observer, source](std::string resources) {
            // What the person's filter answers in the page itself (an ad, a picture while pictures are off) never
            // came from its server: it is neither asked for nor kept.
            const std::string marker = SavedPage::kChunkMarker;
            std::string kept;
            std::set<std::string> asked;
            for (std::size_t from = 0; from < resources.size();) {
                const auto at = resources.find(marker, from);
                std::string url = resources.substr(from, at == std::string::npos ? at : at - from);
                from = at == std::string::npos ? resources.size() : at + marker.size();
                if (url.empty() || FilteredCache::answersLocally(url)) continue;
                kept += marker + url;
                asked.insert(std::move(url));
            }
            // What the page showed is stored as the engine holds it; only what it does not hold is fetched again.
            auto copies = std::make_shared<HeldCopies>([item, observer, source, kept](auto held) {
                item.storeCurrentWebPage(source, kept, observer, std::move(held));
            });
            for (const std::string& url : asked)
                current->pageResource(url, kMaxResourceBytes, [copies, url](std::optional<PageResource> copy) {
                    if (copy && !copy->bytes.empty()) copies->take(url, std::move(*copy));
                });
        });
    });
}

}  // namespace quiven

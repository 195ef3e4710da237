// A saved web archive shown again: the archive scheme serves each of its resources. The input is the archive file
// itself when it starts as a binary property list; otherwise its parts between zero bytes are the page's markup,
// the page's address and the addresses of resources (style sheets that hold their own address, and images).
// Whatever the file, serving ends; a resource that is no page or style sheet comes back byte for byte, and one
// that is, with every archived address (as written, or with "&" escaped) replaced by its archive address: at each
// place the longest that starts there, found here by trying every address at every byte.
#include <algorithm>
#include <cctype>
#include <fstream>
#include <vector>

#include "FuzzSupport.h"
#include "shell/SavedPageLoader.h"
#include "store/SavedPage.h"
#include "store/WebArchive.h"

using namespace quiven;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMostResources = 32;

bool markupOrStyle(const std::string& type) {
    return type.rfind("text/html", 0) == 0 || type.rfind("text/css", 0) == 0 ||
           type.rfind("application/xhtml+xml", 0) == 0;
}

// An absolute address: a scheme of letters, digits, "+", "-" and "." before "://".
bool absolute(const std::string& url) {
    auto sep = url.find("://");
    if (sep == std::string::npos || sep == 0) return false;
    return std::all_of(url.begin(), url.begin() + static_cast<std::ptrdiff_t>(sep), [](unsigned char c) {
        return std::isalnum(c) || c == '+' || c == '-' || c == '.';
    });
}

std::string expected(const std::string& text, int id, const WebArchive& archive) {
    struct Address {
        std::string text, local;
        bool escaped;
    };
    std::vector<Address> addresses;
    auto add = [&](const WebArchiveResource& r) {
        if (!absolute(r.url)) return;
        std::string local = SavedPageLoader::archiveURL(id, r.url), escaped;
        for (char c : r.url) escaped += c == '&' ? std::string("&amp;") : std::string(1, c);
        addresses.push_back({r.url, local, false});
        if (escaped != r.url) addresses.push_back({escaped, local, true});
    };
    add(archive.mainResource);
    for (const auto& r : archive.subresources) add(r);
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const Address* best = nullptr;
        for (const Address& a : addresses) {
            if (text.compare(i, a.text.size(), a.text) != 0) continue;
            if (!best || a.text.size() > best->text.size() || (a.text.size() == best->text.size() && !a.escaped))
                best = &a;
        }
        if (best) {
            out += best->local;
            i += best->text.size();
        } else {
            out += text[i++];
        }
    }
    return out;
}

WebArchiveResource resource(std::string_view url, std::string type, std::string_view data) {
    WebArchiveResource r;
    r.url = url;
    r.mimeType = std::move(type);
    r.data.assign(data.begin(), data.end());
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::setUpProcess();
    const std::string_view input = fuzz::text(data, size);

    SavedPage item;
    item.setName("fuzz");
    item.setPath("http://h.test/");
    item.setType(SavedPage::kWebArchive);
    FUZZ_CHECK(item.add(), "no row");
    const int id = item.savedPageID();
    const fs::path folder = item.createDirectoryForFileNew();
    const fs::path file = folder / item.fileName();
    if (input.rfind("bplist00", 0) == 0) {
        std::ofstream(file, std::ios::binary).write(input.data(), static_cast<std::streamsize>(input.size()));
    } else {
        auto [page, rest] = fuzz::splitAtZero(input);
        auto [address, resources] = fuzz::splitAtZero(rest);
        WebArchive archive;
        archive.mainResource = resource(address.empty() ? "http://h.test/" : address, "text/html", page);
        for (std::size_t n = 0; !resources.empty() && n < kMostResources; ++n) {
            auto [url, more] = fuzz::splitAtZero(resources);
            archive.subresources.push_back(resource(url, n % 2 ? "image/png" : "text/css", url));
            resources = more;
        }
        FUZZ_CHECK(archive.writeFile(file), "not written");
    }

    const auto archive = WebArchive::readFile(file);
    if (!archive) {
        FUZZ_CHECK(!SavedPageLoader::serve(SavedPageLoader::archiveURL(id, "http://h.test/")), "served");
    } else {
        std::vector<const WebArchiveResource*> all{&archive->mainResource};
        for (std::size_t n = 0; n < archive->subresources.size() && n < kMostResources; ++n)
            all.push_back(&archive->subresources[n]);
        for (const WebArchiveResource* r : all) {
            const std::string local = SavedPageLoader::archiveURL(id, r->url);
            auto saved = SavedPageLoader::savedURL(local);
            // Only an address that comes back as it was names this resource (or another saved from it).
            if (!absolute(r->url) || !saved || saved->second != r->url) continue;
            const WebArchiveResource* shown = archive->resourceForURL(r->url);
            auto served = SavedPageLoader::serve(local);
            FUZZ_CHECK(served && shown, r->url);
            const std::string bytes(shown->data.begin(), shown->data.end());
            if (markupOrStyle(served->mimeType))
                FUZZ_CHECK(served->bytes == expected(bytes, id, *archive), r->url + "\n" + served->bytes);
            else
                FUZZ_CHECK(served->bytes == bytes, r->url);
        }
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
    return 0;
}

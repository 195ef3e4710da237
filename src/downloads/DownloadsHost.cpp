#include "DownloadsHost.h"

#include <cctype>

#include "common/CloudFolder.h"
#include "platform/foundation/NotificationCenter.h"

namespace quiven {

namespace {
DownloadsHost*& installed() {
    static DownloadsHost* host = nullptr;
    return host;
}
}  // namespace

DownloadsHost& DownloadsHost::shared() {
    static DownloadsHost builtIn;
    return installed() ? *installed() : builtIn;
}

void DownloadsHost::setShared(DownloadsHost* host) { installed() = host; }

bool DownloadsHost::launchFileInNewTabWithPath(const std::string& path) {
    // A path may hold blanks, "#", "%" or "?": all but the unreserved characters and "/" are escaped.
    static const char* hex = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    Dictionary info;
    info.set("URL", url);
    info.set("NewTab", 1);
    NotificationCenter::defaultCenter().postNotificationName("LoadURL", {}, std::move(info));
    return true;
}

std::string DownloadsHost::dropBoxFolder() {
    return cloudUploadFolder();
}

}  // namespace quiven

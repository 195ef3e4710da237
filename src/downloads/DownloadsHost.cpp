#include "DownloadsHost.h"

#include "common/CloudFolder.h"
#include "common/TextUtil.h"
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
    Dictionary info;
    info.set("URL", fileURL(path));
    info.set("NewTab", 1);
    NotificationCenter::defaultCenter().postNotificationName("LoadURL", {}, std::move(info));
    return true;
}

std::string DownloadsHost::dropBoxFolder() {
    return cloudUploadFolder();
}

}  // namespace quiven

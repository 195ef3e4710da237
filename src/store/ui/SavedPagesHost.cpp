#include "SavedPagesHost.h"

#include "common/CloudFolder.h"

namespace quiven {

namespace {
SavedPagesHost*& installed() {
    static SavedPagesHost* host = nullptr;
    return host;
}
}  // namespace

SavedPagesHost& SavedPagesHost::shared() {
    static SavedPagesHost builtIn;
    return installed() ? *installed() : builtIn;
}

void SavedPagesHost::setShared(SavedPagesHost* host) { installed() = host; }

std::string SavedPagesHost::dropBoxFolder() {
    return cloudUploadFolder();
}

}  // namespace quiven

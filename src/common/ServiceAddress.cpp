#include "ServiceAddress.h"

#include "common/TextUtil.h"
#include "platform/foundation/Paths.h"

namespace quiven {

bool isUnsetAddress(const std::string& hostOrURL) {
    std::string host = hostOrURL;
    if (const std::size_t scheme = host.find("://"); scheme != std::string::npos) host.erase(0, scheme + 3);
    host = host.substr(0, host.find_first_of("/?#"));
    if (const std::size_t at = host.rfind('@'); at != std::string::npos) host.erase(0, at + 1);
    if (host.starts_with("["))
        host = host.substr(0, host.find(']') + 1);
    else
        host = host.substr(0, host.find(':'));
    host = lower(trim(host));
    while (host.ends_with(".")) host.pop_back();
    return host.empty() || host == "invalid" || host.ends_with(".invalid");
}

std::string unsetAddressMessage(const std::string& service, const std::string& setting) {
    const std::string file = (Paths::preferences() / "defaults.plist").string();
    return "The address of " + service + " is not set. Give it as the setting \"" + setting + "\" in " + file +
           " while the browser is closed.";
}

}  // namespace quiven

#include "BrowserUserAgents.h"

#include "Device.h"
#include "QuivenStrings.h"
#include "platform/foundation/UserDefaults.h"

namespace quiven {

namespace {
constexpr const char* kTabletAgent =
    "Mozilla/5.0 (iPad; U; CPU OS 4_3_5 like Mac OS X; en) AppleWebKit/533.17.9 (KHTML, like Gecko) Version/5.0.2 "
    "Mobile/8L1 Safari/6533.18.5";
constexpr const char* kPhoneAgent =
    "Mozilla/5.0 (iPhone; U; CPU iPhone OS 4_3_3 like Mac OS X; en) AppleWebKit/533.17.9 (KHTML, like Gecko) "
    "Version/5.0.2 Mobile/8J2 Safari/6533.18.5";
}  // namespace

std::optional<std::string> BrowserUserAgents::userAgentForCode(long long code) {
    switch (code) {
        case 0: return std::string(Device::isIpad() ? kTabletAgent : kPhoneAgent);
        case 1:
            return std::string(
                "Mozilla/5.0 (Macintosh; U; Intel Mac OS X 10_5_7; en) AppleWebKit/530.19.2 (KHTML, like Gecko) "
                "Version/4.0.2 Safari/530.19.2");
        case 2:
            return std::string(
                "Mozilla/5.0 (Macintosh; U; Intel Mac OS X Mach-O; en-en; rv:1.9.0.12) Gecko/2009070609 "
                "Firefox/3.0.12");
        case 3: return std::string("Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)");
        case 4: return std::string("Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 5.1)");
        case 5: return std::string("Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 5.1)");
        case 6:
            return std::string(
                "MOT-V3i/08.B4.34R MIB/2.2.1 Profile/MIDP-2.0 Configuration/CLDC-1.1 UP.Link/6.3.0.0.0");
        case 7: return std::string(kTabletAgent);
        case 8: return std::string(kPhoneAgent);
        case 9: return std::string("Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; Trident/5.0)");
        case 11:
            return std::string("Mozilla/5.0 (Macintosh; Intel Mac OS X 10.6; rv:5.0.1) Gecko/20100101 Firefox/5.0.1");
        case 12:
            if (auto custom = UserDefaults::standardUserDefaults().stringForKey(kSTR_CUSTOM_USERAGENT))
                return cleanAgent(*custom);
            return std::nullopt;
        default: return std::nullopt;
    }
}

std::string BrowserUserAgents::cleanAgent(const std::string& text) {
    std::string clean;
    for (unsigned char c : text)
        if (c >= 0x20 && c != 0x7f) clean.push_back(static_cast<char>(c));
    return clean;
}

std::optional<std::string> BrowserUserAgents::getBrowserUserAgent() {
    return userAgentForCode(UserDefaults::standardUserDefaults().integerForKey("browserUserAgent"));
}

std::string BrowserUserAgents::UserAgentStringName(long long code) {
    switch (code) {
        case 0: return "Default - Mobile Safari";
        case 1: return "Safari Desktop";
        case 2: return "Firefox 3";
        case 3: return "Internet Explorer 6";
        case 4: return "Internet Explorer 7";
        case 5: return "Internet Explorer 8";
        case 6: return "Wap Device";
        case 7: return "Mobile Safari - iPad";
        case 8: return "Mobile Safari - iPhone";
        case 9: return "Internet Explorer 9";
        case 10: return "Firefox 4";
        case 11: return "Firefox 5";
        case 12: return "Custom";
        default: return "Unknown Value";
    }
}

}  // namespace quiven

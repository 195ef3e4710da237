#include "HelperFunctions.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/BrowserUserAgents.h"
#include "common/CloudFolder.h"
#include "common/Device.h"
#include "common/TextUtil.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/UserDefaults.h"
#include "settings/StartupScreenSettingsView.h"
#include "sharing/cloud/CloudSession.h"
#include "shell/Passcode.h"

namespace quiven {

namespace {

const char* enabled(bool on) { return on ? "Enabled" : "Disabled"; }

bool flag(const char* key) { return UserDefaults::standardUserDefaults().boolForKey(key); }

// Private-mode switches are stored as floats and read truncated.
bool floatFlag(const char* key) {
    return static_cast<long long>(UserDefaults::standardUserDefaults().floatForKey(key)) != 0;
}

}  // namespace

bool HelperFunctions::isIpad() { return Device::isIpad(); }

bool HelperFunctions::checkIfExist(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

bool HelperFunctions::isZip(const std::string& extension) { return lower(extension) == "zip"; }

bool HelperFunctions::isAVFile(const std::string& extension) {
    std::string e = lower(extension);
    return e == "mp3" || e == "mp4" || e == "mov" || e == "3gp";
}

bool HelperFunctions::canHandleFile(const std::string& extension) {
    static const char* known[] = {"webarchive", "htm", "html", "xhtml", "wml", "xml",  "txt",  "pdf",
                                  "png",        "jpg", "jpeg", "bmp",   "gif", "mp3",  "mp4",  "mov",
                                  "xls",        "xlsx", "ppt", "pptx",  "3gp", "key",  "numbers", "pages"};
    std::string e = lower(extension);
    if (e.rfind("doc", 0) == 0) return true;
    return std::any_of(std::begin(known), std::end(known), [&](const char* k) { return e == k; });
}

bool HelperFunctions::isDirectory(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

std::string HelperFunctions::dropBoxFolder() {
    return cloudUploadFolder();
}

bool HelperFunctions::supportsTVOut() { return isIpad(); }

std::uint64_t HelperFunctions::memAvailable() {
    std::ifstream in("/proc/meminfo");
    std::string key;
    std::uint64_t kb = 0;
    std::string unit;
    while (in >> key >> kb >> unit) {
        if (key == "MemAvailable:") return kb * 1024;
    }
    Log("Failed to fetch vm statistics");
    return 0;
}

std::string HelperFunctions::cloudConsumerKey() {
    return UserDefaults::standardUserDefaults().stringForKey("cloudConsumerKey").value_or("qkzrm48tdw02vpe");
}

std::string HelperFunctions::cloudConsumerSecret() {
    return UserDefaults::standardUserDefaults().stringForKey("cloudConsumerSecret").value_or("hvo5nx71jc6weat");
}

std::shared_ptr<CloudSession> HelperFunctions::registerDropBox(std::weak_ptr<CloudSessionDelegate> delegate) {
    auto session = std::make_shared<CloudSession>(cloudConsumerKey(), cloudConsumerSecret());
    session->setDelegate(std::move(delegate));
    CloudSession::setSharedSession(session);
    return session;
}

std::string HelperFunctions::helpMessage() {
    UserDefaults& d = UserDefaults::standardUserDefaults();
    std::string privateMode;
    if (floatFlag("privateMode")) {
        privateMode = std::string("Enabled") + "\n -Clear History:" + enabled(floatFlag("PM_DisableHistory")) +
                      "\n -Clear Cookies:" + enabled(floatFlag("PM_ClearCookies")) +
                      "\n -Clear Session:" + enabled(floatFlag("PM_ClearSession"));
    } else {
        privateMode = "Disabled";
    }
    std::string tvOut = supportsTVOut() ? std::string("TV Out: ") + enabled(flag("enableVgaOut")) + "\n" : "";
    std::string tld = flag("addDotCom") ? d.stringForKey("TLD_SUFFIX").value_or("") : "Disabled";

    std::ostringstream out;
    out << "\n\n\n------------------------\n"
        << "Version: " << kVersion << "\n"
        << "Device: " << (isIpad() ? "iPad" : "iPhone/iPod") << "\n"
        << "User Agent: " << BrowserUserAgents::UserAgentStringName(d.integerForKey("browserUserAgent")) << "\n"
        << "Load on Startup: " << StartupScreenSettingsView::startupName(d.integerForKey("startupType")) << "\n"
        << "Adblock: " << enabled(flag("enableAdBlock")) << "\n"
        << "Passcode Lock: " << enabled(Passcode::isSet()) << "\n"
        << "Private Mode: " << privateMode << "\n"
        << "Increase Zoom: " << enabled(flag("maxZoom")) << "\n"
        << tvOut << "Auto Append TLD: " << tld << "\n"
        << "Web Compression: " << enabled(flag("useCompression")) << "\n"
        << "Reset Tabs on low memory: " << enabled(flag("enableTabReload")) << "\n"
        << "Phone Links: " << enabled(flag("phoneLinks")) << "\n"
        << "------------------------\n\n";
    return out.str();
}

}  // namespace quiven

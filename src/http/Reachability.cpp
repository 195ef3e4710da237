#include "http/Reachability.h"

#include <gio/gio.h>

#include <cstdio>
#include <cstring>

#include "platform/foundation/NotificationCenter.h"

namespace quiven {

namespace {
constexpr const char* kLocalWiFiKey = "LocalWiFiConnection";
constexpr const char* kInternetKey = "InternetConnection";
}  // namespace

Reachability::Reachability(Target target, std::string host, std::uint32_t address)
    : target_(target), host_(std::move(host)), address_(address) {}

Reachability::~Reachability() { stopNotifier(); }

std::unique_ptr<Reachability> Reachability::reachabilityWithHostName(const std::string& hostName) {
    if (hostName.empty()) return nullptr;
    std::unique_ptr<Reachability> r(new Reachability(Target::Host, hostName, 0));
    r->setKey(hostName);
    return r;
}

std::unique_ptr<Reachability> Reachability::reachabilityWithAddress(std::uint32_t address) {
    std::unique_ptr<Reachability> r(new Reachability(Target::Address, {}, address));
    r->setKey(makeAddressKey(address));
    return r;
}

std::string Reachability::makeAddressKey(std::uint32_t address) {
    // The bytes as they lie in memory, lowest first, so that an address in network order reads naturally.
    const auto* b = reinterpret_cast<const unsigned char*>(&address);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
    return buf;
}

std::unique_ptr<Reachability> Reachability::reachabilityForInternetConnection() {
    auto r = reachabilityWithAddress(0);
    r->setKey(kInternetKey);
    return r;
}

std::unique_ptr<Reachability> Reachability::reachabilityForLocalWiFi() {
    const unsigned char linkLocal[4] = {169, 254, 0, 0};
    std::uint32_t a;
    std::memcpy(&a, linkLocal, 4);
    auto r = reachabilityWithAddress(a);
    r->setKey(kLocalWiFiKey);
    return r;
}

std::string Reachability::key() const {
    std::lock_guard lock(keyMutex_);
    return key_;
}

void Reachability::setKey(const std::string& key) {
    std::lock_guard lock(keyMutex_);
    key_ = key;
}

namespace {
void onNetworkChanged(GNetworkMonitor*, gboolean, gpointer self) {
    auto* r = static_cast<Reachability*>(self);
    NotificationCenter::defaultCenter().postNotificationName(kReachabilityChangedNotification, r);
}
}  // namespace

bool Reachability::startNotifier() {
    if (signalId_) return true;
    GNetworkMonitor* monitor = g_network_monitor_get_default();
    if (!monitor) return false;
    signalId_ = g_signal_connect(monitor, "network-changed", G_CALLBACK(onNetworkChanged), this);
    return signalId_ != 0;
}

void Reachability::stopNotifier() {
    if (!signalId_) return;
    if (GNetworkMonitor* monitor = g_network_monitor_get_default()) g_signal_handler_disconnect(monitor, signalId_);
    signalId_ = 0;
}

std::uint32_t Reachability::reachabilityFlags() const {
    GNetworkMonitor* monitor = g_network_monitor_get_default();
    if (!monitor) return 0;
    std::uint32_t flags = 0;
    bool available = g_network_monitor_get_network_available(monitor);
    std::string k = key();
    if (k == kLocalWiFiKey) {
        // The link-local network is there whenever any local network is up.
        if (available) flags |= kReachable | kIsDirect;
    } else if (target_ == Target::Address && address_ == 0) {
        if (available) flags |= kReachable;
    } else {
        GSocketConnectable* what = nullptr;
        if (target_ == Target::Host) {
            what = g_network_address_new(host_.c_str(), 0);
        } else {
            GInetAddress* ia = g_inet_address_new_from_bytes(reinterpret_cast<const guint8*>(&address_),
                                                              G_SOCKET_FAMILY_IPV4);
            what = G_SOCKET_CONNECTABLE(g_inet_socket_address_new(ia, 0));
            g_object_unref(ia);
            GInetAddress* check = g_inet_address_new_from_bytes(reinterpret_cast<const guint8*>(&address_),
                                                                G_SOCKET_FAMILY_IPV4);
            if (g_inet_address_get_is_loopback(check)) flags |= kIsLocalAddress;
            g_object_unref(check);
        }
        if (g_network_monitor_can_reach(monitor, what, nullptr, nullptr)) flags |= kReachable;
        g_object_unref(what);
    }
    // A metered network is what this platform knows of a cellular link.
    if ((flags & kReachable) && g_network_monitor_get_network_metered(monitor)) flags |= kIsWWAN;
    return flags;
}

NetworkStatus Reachability::networkStatusForFlags(std::uint32_t flags) const {
    if (!(flags & kReachable)) return NotReachable;
    if (key() == kLocalWiFiKey) return (flags & kIsDirect) ? ReachableViaWiFi : NotReachable;
    if (flags & kIsWWAN) return ReachableViaWWAN;
    std::uint32_t g = flags & 0xFFFCFFFDu;
    if (g == (kTransientConnection | kConnectionRequired)) return NotReachable;
    if ((g & kTransientConnection) || g == 0 || (g & kConnectionRequired)) return ReachableViaWiFi;
    return NotReachable;
}

NetworkStatus Reachability::currentReachabilityStatus() const { return networkStatusForFlags(reachabilityFlags()); }

bool Reachability::isConnectionOnDemand() const {
    auto f = reachabilityFlags();
    return (f & kConnectionRequired) && (f & (kConnectionOnTraffic | kConnectionOnDemand));
}

bool Reachability::isInterventionRequired() const {
    auto f = reachabilityFlags();
    return (f & kConnectionRequired) && (f & kInterventionRequired);
}

}  // namespace quiven

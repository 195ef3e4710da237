#pragma once
// Whether a host, an address, the default route or the link-local network can be reached, as flags and as a
// three-valued network status, on GLib's network monitor. Can post "NetworkReachabilityChangedNotification" when the
// network changes.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace quiven {

inline constexpr const char* kReachabilityChangedNotification = "NetworkReachabilityChangedNotification";

enum NetworkStatus { NotReachable = 0, ReachableViaWWAN = 1, ReachableViaWiFi = 2 };

class Reachability {
public:
    // Flag bits.
    static constexpr std::uint32_t kTransientConnection = 1, kReachable = 2, kConnectionRequired = 4,
                                   kConnectionOnTraffic = 0x8, kInterventionRequired = 0x10,
                                   kConnectionOnDemand = 0x20, kIsLocalAddress = 0x10000, kIsDirect = 0x20000,
                                   kIsWWAN = 0x40000;

    static std::unique_ptr<Reachability> reachabilityWithHostName(const std::string& hostName);
    // `address` is an IPv4 address as stored in a socket address (network byte order).
    static std::unique_ptr<Reachability> reachabilityWithAddress(std::uint32_t address);
    static std::string makeAddressKey(std::uint32_t address);
    static std::unique_ptr<Reachability> reachabilityForInternetConnection();
    static std::unique_ptr<Reachability> reachabilityForLocalWiFi();

    ~Reachability();
    Reachability(const Reachability&) = delete;
    Reachability& operator=(const Reachability&) = delete;

    std::string key() const;
    void setKey(const std::string& key);
    bool operator==(const Reachability& o) const { return key() == o.key(); }

    // Posts the change notification (on the main thread) whenever the network changes.
    bool startNotifier();
    void stopNotifier();

    std::uint32_t reachabilityFlags() const;
    NetworkStatus networkStatusForFlags(std::uint32_t flags) const;
    NetworkStatus currentReachabilityStatus() const;
    bool isReachable() const { return currentReachabilityStatus() != NotReachable; }
    bool isReachableViaWWAN() const { return currentReachabilityStatus() == ReachableViaWWAN; }
    bool isReachableViaWiFi() const { return currentReachabilityStatus() == ReachableViaWiFi; }
    bool isConnectionRequired() const { return reachabilityFlags() & kConnectionRequired; }
    bool connectionRequired() const { return isConnectionRequired(); }
    bool isConnectionOnDemand() const;
    bool isInterventionRequired() const;

private:
    enum class Target { Host, Address };
    Reachability(Target target, std::string host, std::uint32_t address);

    Target target_;
    std::string host_;
    std::uint32_t address_ = 0;
    mutable std::mutex keyMutex_;
    std::string key_;
    unsigned long signalId_ = 0;
};

}  // namespace quiven

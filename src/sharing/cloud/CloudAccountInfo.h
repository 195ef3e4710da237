#pragma once
// The linked cloud-storage account and its quota, as the service's account reply gives them. Each can be archived
// into a keyed dictionary (a property list) and restored from one.

#include <cstdint>
#include <string>

#include "platform/foundation/Value.h"

namespace quiven {

class CloudQuota {
public:
    CloudQuota() = default;
    // "normal", "shared", "quota"; missing keys read as 0.
    static CloudQuota initWithDictionary(const Dictionary& dict);
    static CloudQuota initWithCoder(const Dictionary& archive);
    void encodeWithCoder(Dictionary& archive) const;

    std::int64_t normalConsumedBytes() const { return normal_; }
    std::int64_t sharedConsumedBytes() const { return shared_; }
    std::int64_t totalBytes() const { return total_; }
    // The sum, held at the ends of the range: the two come from the service's reply unchecked.
    std::int64_t totalConsumedBytes() const;

private:
    std::int64_t normal_ = 0;
    std::int64_t shared_ = 0;
    std::int64_t total_ = 0;
};

class CloudAccountInfo {
public:
    CloudAccountInfo() = default;
    // "country", "display_name", "quota_info", "uid" (a number, kept as its decimal text), "referral_link".
    static CloudAccountInfo initWithDictionary(const Dictionary& dict);
    static CloudAccountInfo initWithCoder(const Dictionary& archive);
    void encodeWithCoder(Dictionary& archive) const;

    const std::string& country() const { return country_; }
    const std::string& displayName() const { return displayName_; }
    const CloudQuota& quota() const { return quota_; }
    const std::string& userId() const { return userId_; }
    const std::string& referralLink() const { return referralLink_; }

private:
    std::string country_;
    std::string displayName_;
    CloudQuota quota_;
    std::string userId_;
    std::string referralLink_;
};

}  // namespace quiven

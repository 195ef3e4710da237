#include "CloudAccountInfo.h"

#include "CloudFields.h"

namespace quiven {

using cloud_fields::number;
using cloud_fields::text;

CloudQuota CloudQuota::initWithDictionary(const Dictionary& dict) {
    CloudQuota q;
    q.normal_ = number(dict, "normal");
    q.shared_ = number(dict, "shared");
    q.total_ = number(dict, "quota");
    return q;
}

CloudQuota CloudQuota::initWithCoder(const Dictionary& archive) {
    CloudQuota q;
    q.normal_ = number(archive, "normalConsumedBytes");
    q.shared_ = number(archive, "sharedConsumedBytes");
    q.total_ = number(archive, "totalBytes");
    return q;
}

std::int64_t CloudQuota::totalConsumedBytes() const {
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(normal_, shared_, &sum)) return sum;
    return normal_ < 0 ? INT64_MIN : INT64_MAX;
}

void CloudQuota::encodeWithCoder(Dictionary& archive) const {
    archive.set("normalConsumedBytes", static_cast<long long>(normal_));
    archive.set("sharedConsumedBytes", static_cast<long long>(shared_));
    archive.set("totalBytes", static_cast<long long>(total_));
}

CloudAccountInfo CloudAccountInfo::initWithDictionary(const Dictionary& dict) {
    CloudAccountInfo info;
    info.country_ = text(dict, "country");
    info.displayName_ = text(dict, "display_name");
    if (const Value* q = dict.find("quota_info"); q && q->isDictionary())
        info.quota_ = CloudQuota::initWithDictionary(q->asDictionary());
    info.userId_ = text(dict, "uid");
    info.referralLink_ = text(dict, "referral_link");
    return info;
}

CloudAccountInfo CloudAccountInfo::initWithCoder(const Dictionary& archive) {
    CloudAccountInfo info;
    info.country_ = text(archive, "country");
    info.displayName_ = text(archive, "displayName");
    if (const Value* q = archive.find("quota"); q && q->isDictionary())
        info.quota_ = CloudQuota::initWithCoder(q->asDictionary());
    info.userId_ = text(archive, "userId");
    info.referralLink_ = text(archive, "referralLink");
    return info;
}

void CloudAccountInfo::encodeWithCoder(Dictionary& archive) const {
    archive.set("country", country_);
    archive.set("displayName", displayName_);
    Dictionary quota;
    quota_.encodeWithCoder(quota);
    archive.set("quota", std::move(quota));
    archive.set("userId", userId_);
    archive.set("referralLink", referralLink_);
}

}  // namespace quiven

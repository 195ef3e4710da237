#pragma once
// ServicePoster on libcurl's easy interface: one blocking exchange per call on the calling thread.

#include <memory>
#include <optional>
#include <string>

#include "notesvc/client/ServicePoster.h"

namespace quiven {

class CurlServicePoster final : public ServicePoster {
public:
    explicit CurlServicePoster(ServicePostLimits limits = {});

    // Trust only the certificates in this PEM file instead of the system's store (for tests and private
    // deployments). Verification itself is never switched off.
    void setCAFile(std::string path) { caFile_ = std::move(path); }
    const ServicePostLimits& limits() const { return limits_; }

    ServicePostOutcome post(const std::string& url, const Data& body) override;

    // The shared default, with the default limits.
    static std::shared_ptr<ServicePoster> shared();

private:
    ServicePostLimits limits_;
    std::optional<std::string> caFile_;
};

}  // namespace quiven

#pragma once
// The fetcher's transfers on the HTTP library: one HttpRequest per signed request.

#include <memory>

#include "OAAsynchronousDataFetcher.h"
#include "http/HttpRequest.h"

namespace quiven {

class OAHttpConnection : public OAURLConnection, private HttpRequestDelegate {
public:
    // Starts the request at once; nullptr when it cannot be built.
    static std::unique_ptr<OAURLConnection> start(const MutableURLRequest& request, Callbacks callbacks);
    ~OAHttpConnection() override;

    void cancel() override;

private:
    OAHttpConnection(std::shared_ptr<HttpRequest> request, Callbacks callbacks);
    void requestFinished(HttpRequest& request) override;
    void requestFailed(HttpRequest& request) override;

    std::shared_ptr<HttpRequest> request_;
    Callbacks callbacks_;
};

}  // namespace quiven

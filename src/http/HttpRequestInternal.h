#pragma once
// Shared by the files that implement HttpRequest; not for other users of the request.

#include <curl/curl.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "common/TextUtil.h"
#include "http/HttpRequest.h"

namespace quiven::http_detail {

// The connection pool and the count of running requests, guarded by connectionsLock.
extern std::recursive_mutex connectionsLock;
extern std::vector<std::shared_ptr<Dictionary>> connectionPool;
extern std::uint64_t nextConnectionNumberToCreate;
extern std::uint64_t nextRequestID;
extern int runningRequestCount;

// Held while a request reports progress, so completion and progress reports do not interleave.
extern std::recursive_mutex progressLock;

Error makeError(int code, const std::string& description);
Error fileError(const std::string& description, const std::error_code& ec);
const std::string* header(const HttpHeaders& h, const std::string& name);

}  // namespace quiven::http_detail

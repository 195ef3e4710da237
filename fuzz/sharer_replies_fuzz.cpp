// Replies of the sharing services as the sharers read them: the social network's API replies (with the status
// they came with), the microblog's token reply and the reader's sign-in reply. A reply is a success only when its
// status is one: whatever the body says, a redirect or a refusal is an error.
#include "FuzzSupport.h"
#include "sharing/services/microblog/OAuth.h"
#include "sharing/services/readlater/ShareGoogleReader.h"
#include "sharing/services/social/SocialRequest.h"

using namespace quiven;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::setUpProcess();
    if (size < 1) return 0;
    // The first byte picks the status.
    static const int statuses[] = {0, 200, 201, 204, 299, 300, 301, 302, 304, 400, 401, 403, 404, 500, 503, 600};
    const int status = statuses[data[0] % std::size(statuses)];
    const std::string body(fuzz::text(data + 1, size - 1));

    std::optional<Error> error;
    const auto result = SocialRequest::parseJsonResponse(Data(body.begin(), body.end()), status, error);
    const bool ok = status == 0 || (status >= 200 && status <= 299);
    if (!ok) FUZZ_CHECK(error, std::to_string(status) + " " + body);
    if (result) FUZZ_CHECK(result->isDictionary() || result->isArray(), body);

    (void)OAuth::parseTokenReply(body);
    (void)ShareGoogleReader::parseSession(body);
    return 0;
}

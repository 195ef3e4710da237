#pragma once
// The user-agent choice ("browserUserAgent"): its agent strings and the names the settings and the support mail
// show. Shared by the browser shell and the settings.

#include <optional>
#include <string>

namespace quiven {

class BrowserUserAgents {
public:
    // The agent string for the stored choice, or nullopt when the engine's own agent is kept. Any thread.
    static std::optional<std::string> getBrowserUserAgent();
    // The agent string of one code (code 0 follows the form factor; 12 reads "CustomUA").
    static std::optional<std::string> userAgentForCode(long long code);
    // The text with line ends and other control characters taken out: a header value cannot carry them.
    static std::string cleanAgent(const std::string& text);
    // Name of a user-agent code, "Unknown Value" for codes without one.
    static std::string UserAgentStringName(long long code);
};

}  // namespace quiven

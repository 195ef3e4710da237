#pragma once
// What the JSON reader and writer share: the nesting limit and the trace of errors of the last operation.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"

namespace quiven {

inline constexpr const char* JsonErrorDomain = "org.vondrisel.JSON.ErrorDomain";

// Error codes of JsonErrorDomain.
enum JsonErrorCode : unsigned {
    kJsonErrorUnsupported = 1,
    kJsonErrorNumber = 2,
    kJsonErrorParse = 3,
    kJsonErrorFragment = 4,
    kJsonErrorControlCharacter = 5,
    kJsonErrorUnicode = 6,
    kJsonErrorDepth = 7,
    kJsonErrorEscape = 8,
    kJsonErrorTrailingComma = 9,
    kJsonErrorGarbage = 10,
    kJsonErrorEndOfInput = 11,
    kJsonErrorNoInput = 12,
};

class JsonBase {
public:
    // The error that came before, stored in Error::userInfo under this key as {domain, code, description, ...}.
    static constexpr const char* kUnderlyingErrorKey = "underlyingError";

    JsonBase() = default;
    virtual ~JsonBase() = default;

    // 0 means no limit of the caller's; a fixed ceiling still keeps hostile nesting from exhausting the stack.
    virtual std::uint32_t maxDepth() const { return maxDepth_; }
    virtual void setMaxDepth(std::uint32_t depth) { maxDepth_ = depth; }

    // Errors of the last operation, oldest first; empty after a success. Each entry holds its own text only;
    // lastError() gives the newest one with every earlier error chained under kUnderlyingErrorKey.
    const std::vector<Error>& errorTrace() const { return errorTrace_; }
    std::optional<Error> lastError() const;
    void clearErrorTrace() { errorTrace_.clear(); }
    void addErrorWithCode(unsigned code, std::string description);

    // The error chained under e, if any.
    static std::optional<Error> underlyingError(const Error& e);
    // The trace as one line per error, for logs.
    static std::string describeTrace(const std::vector<Error>& trace);

    static constexpr std::uint32_t kDefaultMaxDepth = 512;
    static constexpr std::uint32_t kHardMaxDepth = 2048;

protected:
    // True when one more level is allowed; counts the level either way.
    bool enterLevel() {
        ++depth_;
        return depth_ <= (maxDepth_ != 0 ? maxDepth_ : kHardMaxDepth);
    }
    void leaveLevel() { --depth_; }

    std::vector<Error> errorTrace_;
    std::uint32_t depth_ = 0;
    std::uint32_t maxDepth_ = kDefaultMaxDepth;
};

}  // namespace quiven

#include "Json.h"

#include "platform/foundation/Log.h"

namespace quiven {

void Json::setMaxDepth(std::uint32_t depth) {
    JsonBase::setMaxDepth(depth);
    parser_.setMaxDepth(depth);
    writer_.setMaxDepth(depth);
}

std::optional<Value> Json::objectWithString(const char* text, Error* error) {
    clearErrorTrace();
    auto result = parser_.objectWithString(text, error);
    if (!result) errorTrace_ = parser_.errorTrace();
    return result;
}

std::optional<std::string> Json::stringWithObject(const Value& value, Error* error) {
    clearErrorTrace();
    auto result = writer_.stringWithObject(value, error);
    if (!result) errorTrace_ = writer_.errorTrace();
    return result;
}

std::optional<Value> JSONValue(const std::string& text) {
    JsonParser parser;
    auto result = parser.objectWithString(text);
    if (!result) Log("-JSONValue failed. Error trace is: " + JsonBase::describeTrace(parser.errorTrace()));
    return result;
}

std::optional<std::string> JSONRepresentation(const Value& value) {
    JsonWriter writer;
    auto result = writer.stringWithObject(value);
    if (!result)
        Log("-JSONRepresentation failed. Error trace is: " + JsonBase::describeTrace(writer.errorTrace()));
    return result;
}

}  // namespace quiven

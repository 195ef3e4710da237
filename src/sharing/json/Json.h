#pragma once
// One reader and one writer behind a single object, and the two one-call conveniences.

#include <optional>
#include <string>

#include "JsonParser.h"
#include "JsonWriter.h"

namespace quiven {

class Json : public JsonBase {
public:
    // Applies to both the reader and the writer; maxDepth() reads the reader's.
    std::uint32_t maxDepth() const override { return parser_.maxDepth(); }
    void setMaxDepth(std::uint32_t depth) override;

    bool humanReadable() const { return writer_.humanReadable(); }
    void setHumanReadable(bool on) { writer_.setHumanReadable(on); }
    bool sortKeys() const { return writer_.sortKeys(); }
    void setSortKeys(bool on) { writer_.setSortKeys(on); }

    std::optional<Value> objectWithString(const char* text, Error* error = nullptr);
    std::optional<Value> objectWithString(const std::string& text, Error* error = nullptr) {
        return objectWithString(text.c_str(), error);
    }
    std::optional<std::string> stringWithObject(const Value& value, Error* error = nullptr);

    JsonParser& jsonParser() { return parser_; }
    JsonWriter& jsonWriter() { return writer_; }

private:
    JsonParser parser_;
    JsonWriter writer_;
};

// A fresh reader parses the text; on failure the trace is logged and nullopt returned. Safe on any thread.
std::optional<Value> JSONValue(const std::string& text);
// A fresh writer writes the value; on failure the trace is logged and nullopt returned. Safe on any thread.
std::optional<std::string> JSONRepresentation(const Value& value);

}  // namespace quiven

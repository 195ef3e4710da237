#pragma once
// Property lists (XML and binary) of Value.

#include <filesystem>
#include <optional>
#include <string>

#include "Value.h"

namespace quiven {

class PropertyList {
public:
    enum class Format { Xml, Binary };

    // Either format, told apart by its header. nullopt when the bytes are not a property list.
    static std::optional<Value> read(const Data& bytes);
    static std::optional<Value> readFile(const std::filesystem::path& file);
    // Null values cannot be stored in a property list; they are left out of dictionaries and arrays.
    static Data write(const Value& value, Format format);
    // Writes a temporary file beside the target, flushes it and renames it over the target,
    // so a crash leaves either the old or the new file, never half of one.
    static bool writeFile(const Value& value, const std::filesystem::path& file, Format format);
};

// Writes bytes atomically (temporary file in the same folder, fsync, rename). Returns false on any failure.
bool writeFileAtomically(const std::filesystem::path& file, const void* bytes, std::size_t size);

}  // namespace quiven

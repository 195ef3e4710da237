#pragma once
// Free-text log lines without levels. Lines go to standard error unless a sink is installed.

#include <functional>
#include <string>
#include <string_view>

namespace quiven {

void Log(std::string_view line);
void Logf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Replaces where lines go (tests capture them to check that no secret is written); nullptr restores stderr.
using LogSink = std::function<void(const std::string&)>;
void setLogSink(LogSink sink);

}  // namespace quiven

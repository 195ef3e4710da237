#include "Log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace quiven {

namespace {
std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}
LogSink& sink() {
    static LogSink s;
    return s;
}
}  // namespace

void Log(std::string_view line) {
    std::lock_guard lock(sinkMutex());
    if (sink()) {
        sink()(std::string(line));
        return;
    }
    std::fprintf(stderr, "quiven: %.*s\n", static_cast<int>(line.size()), line.data());
}

void Logf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    Log(text);
}

void setLogSink(LogSink s) {
    std::lock_guard lock(sinkMutex());
    sink() = std::move(s);
}

}  // namespace quiven

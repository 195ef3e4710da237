#pragma once
// A desktop whose mail and text-message handler is a program that writes its arguments to a file. Made before
// anything asks the desktop for handlers, so the lookups see it. Without schemes it is a desktop with no handler
// at all: the system's own are hidden and no mail tool is on the PATH.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "platform/foundation/MainQueue.h"

namespace quiven::test {

class StandInDesktop {
public:
    // With `noMailProgram`, xdg-email is there but finds no mail program (its exit status 3, as when none is set up).
    explicit StandInDesktop(const std::vector<std::string>& schemes, bool noMailProgram = false) {
        namespace fs = std::filesystem;
        const fs::path data = dir_.path() / "data", config = dir_.path() / "config";
        fs::create_directories(data / "applications");
        fs::create_directories(config);
        record_ = dir_.path() / "handed";
        const fs::path program = dir_.path() / "handler";
        test::writeFile(program, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record_.string() + ".tmp' && /bin/mv '" +
                                     record_.string() + ".tmp' '" + record_.string() + "'\n");
        fs::permissions(program, fs::perms::owner_all);
        std::string types, defaults = "[Default Applications]\n";
        for (const auto& s : schemes) {
            types += "x-scheme-handler/" + s + ";";
            defaults += "x-scheme-handler/" + s + "=standin.desktop\n";
        }
        test::writeFile(data / "applications" / "standin.desktop",
                        "[Desktop Entry]\nType=Application\nName=Stand-in\nNoDisplay=true\nExec=" + program.string() +
                            " %u\nMimeType=" + types + "\n");
        test::writeFile(config / "mimeapps.list", defaults);
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        if (schemes.empty()) {
            const fs::path nothing = dir_.path() / "nothing";
            fs::create_directories(nothing);
            setenv("XDG_DATA_DIRS", nothing.c_str(), 1);
            setenv("XDG_CONFIG_DIRS", nothing.c_str(), 1);
            setenv("PATH", nothing.c_str(), 1);
        }
        if (noMailProgram) {
            const fs::path bin = dir_.path() / "bin";
            fs::create_directories(bin);
            test::writeFile(bin / "xdg-email", "#!/bin/sh\necho 'xdg-email: no method available for opening' >&2\nexit 3\n");
            fs::permissions(bin / "xdg-email", fs::perms::owner_all);
            const char* path = std::getenv("PATH");
            setenv("PATH", (bin.string() + ":" + (path ? path : "")).c_str(), 1);
        }
    }
    // What the handler was given, once it ran.
    std::string handed() {
        MainQueue::runUntil([&] { return std::filesystem::exists(record_); }, 10);
        return std::filesystem::exists(record_) ? test::readFile(record_) : "";
    }
    // Forgets what was handed, so that the next hand-over can be waited for.
    void forget() { std::filesystem::remove(record_); }

private:
    test::TempDir dir_;
    std::filesystem::path record_;
};

}  // namespace quiven::test

// The program's entry point. The browser window is not built yet: this reports the folders it will use.
#include <cstdio>

#include "platform/foundation/Paths.h"

int main(int argc, char** argv) {
    std::printf("quiven: the browser window is not available yet\n");
    std::printf("library: %s\n", quiven::Paths::library().c_str());
    if (argc > 1) std::printf("address: %s\n", argv[1]);
    return 0;
}

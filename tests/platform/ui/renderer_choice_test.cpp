/*
 * Checks which GSK renderer the application asks for. The table test feeds rendererFor sets of
 * graphics facts and expects "cairo" when GL would run on the processor, or an empty string when
 * it leaves the choice alone, as it does whenever the user named a renderer. The second test
 * starts the probe program in a fresh process under forced software GL, once with GSK_RENDERER
 * unset and once set to "gl", and compares the renderer class it prints.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "platform/ui/RendererChoice.h"

using namespace quiven;

TEST(RendererChoice, GlOnTheProcessorMeansCairoUnlessTheUserChose) {
    struct Case {
        const char* what;
        // Going by the case texts, the three strings are the user's renderer, the
        // software-rendering setting and the Gallium driver; then come whether there is a GPU and
        // whether the display renders directly, left empty off X11.
        GraphicsFacts facts;
        const char* renderer;
    } cases[] = {
        {"a GPU with direct rendering", {"", "", "", true, true}, ""},
        {"a GPU on a display that is not X11", {"", "", "", true, std::nullopt}, ""},
        {"no GPU at all", {"", "", "", false, std::nullopt}, "cairo"},
        {"a virtual X display on a machine with a GPU", {"", "", "", true, false}, "cairo"},
        {"software rendering forced", {"", "1", "", true, true}, "cairo"},
        {"software rendering forced, in words", {"", "True", "", true, true}, "cairo"},
        {"software rendering turned off", {"", "0", "", true, true}, ""},
        {"the processor's Gallium driver", {"", "", "llvmpipe", true, true}, "cairo"},
        {"a GPU's Gallium driver", {"", "", "radeonsi", true, true}, ""},
        {"the user's own renderer on a machine without GPU", {"gl", "1", "", false, false}, ""},
        {"the user's own cairo", {"cairo", "", "", true, true}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(rendererFor(c.facts), c.renderer);
    }
}

namespace {

// What a fresh program printed and how it ended, under the given GSK_RENDERER (null: unset).
struct Probe {
    int status = -1;  // its exit status; 3: it could not open the display
    std::string printed;
};

Probe rendererOfAFreshProgram(const char* userRenderer) {
    // GSK_RENDERER is set only when a value is given and is otherwise removed, so an inherited
    // value cannot decide the unset case; RENDERER_PROBE is a string literal joined to the command
    // at compile time.
    std::string command = std::string(userRenderer ? "env GSK_RENDERER=" + std::string(userRenderer) + " "
                                                   : "env -u GSK_RENDERER ") +
                          "LIBGL_ALWAYS_SOFTWARE=1 " RENDERER_PROBE;
    FILE* pipe = popen(command.c_str(), "r");
    // A failed popen leaves status at -1, which the caller's check for 0 reports.
    if (!pipe) return {};
    std::array<char, 256> line{};
    Probe probe;
    while (std::fgets(line.data(), line.size(), pipe)) probe.printed += line.data();
    while (!probe.printed.empty() && probe.printed.back() == '\n') probe.printed.pop_back();
    const int status = pclose(pipe);
    // A failing pclose and a probe ended by a signal both give -1, so neither can pass as a clean
    // exit 0.
    probe.status = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return probe;
}

}  // namespace

TEST(RendererChoice, TheApplicationDrawsWithCairoOnSoftwareGlAndKeepsTheUsersChoice) {
    // Forced software rendering makes the machine's GPU, if any, irrelevant.
    const std::pair<const char*, const char*> cases[] = {{nullptr, "GskCairoRenderer"}, {"gl", "GskGLRenderer"}};
    for (auto [user, expected] : cases) {
        SCOPED_TRACE(user ? user : "GSK_RENDERER unset");
        const Probe probe = rendererOfAFreshProgram(user);
        // The probe's status 3 means no display; ASSERT ends the test here rather than blaming the
        // renderer.
        ASSERT_NE(probe.status, 3) << "the program could not open the display";
        EXPECT_EQ(probe.status, 0) << probe.printed;
        EXPECT_EQ(probe.printed, expected);
    }
}

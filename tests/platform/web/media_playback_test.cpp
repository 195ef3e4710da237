// Pages' video and sound on the real engine: the common formats a page serves (H.264 with AAC in MP4, VP9 with Opus
// in WebM) play. The engine only recommends its decoders and its sound output, so this fails on a machine whose set-up
// left one out. The clips are three seconds of a test picture and a tone.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <fstream>
#include <iterator>

#include "LoopbackHttpServer.h"
#include "ShownWebView.h"
#include "TestSupport.h"
#include "platform/foundation/MainQueue.h"
#include "platform/web/WebContext.h"

namespace media_playback_test {
using namespace quiven;
using quiven::test::LoopbackHttpServer;

namespace {

constexpr double kTimeout = quiven::test::kWait;

struct Recorder : WebViewDelegate {
    int finished = 0;
    std::vector<Error> failures;
    void webViewDidFinishLoad(WebView&) override { ++finished; }
    void didFailLoadWithError(WebView&, const Error& e) override { failures.push_back(e); }
};

std::string readFixture(const std::string& name) {
    std::ifstream in(std::string(QUIVEN_MEDIA_FIXTURES) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The page records what the element tells it; the test reads that record.
constexpr const char* kPlayer = R"(<!DOCTYPE html><html><head><title>Player</title></head><body>
<video id="v" width="96" height="64"></video><script>
var v = document.getElementById('v'), events = [];
['loadedmetadata', 'playing', 'error', 'stalled'].forEach(function (e) { v.addEventListener(e, function () {
  events.push(e); }); });
v.src = location.search.slice(1);
function state() {
  return JSON.stringify({ time: v.currentTime, error: v.error ? v.error.code + ' ' + v.error.message : '',
    ready: v.readyState, paused: v.paused, events: events.join(',') });
}
</script></body></html>)";

struct Clip {
    const char* name;
    const char* file;
    const char* type;   // as the server sends it
    const char* codecs; // as a page asks whether it can play them
};
void PrintTo(const Clip& clip, std::ostream* os) { *os << clip.file; }

const Clip kClips[] = {
    {"Mp4H264Aac", "clip.mp4", "video/mp4", R"(video/mp4; codecs="avc1.42C00D, mp4a.40.2")"},
    {"WebmVp9Opus", "clip.webm", "video/webm", R"(video/webm; codecs="vp9, opus")"},
};

class MediaPlaybackTest : public ::testing::TestWithParam<Clip> {
protected:
    static void SetUpTestSuite() {
        WebContext::Configuration configuration;
        configuration.ephemeral = true;
        context_ = new WebContext(configuration);
        shown_ = new test::ShownWebView(*context_, 400, 300);
        server_ = new LoopbackHttpServer;
        server_->serve("/player", kPlayer);
        for (const Clip& clip : kClips) server_->serve(std::string("/") + clip.file, readFixture(clip.file), clip.type);
    }
    static void TearDownTestSuite() {
        delete server_;
        delete shown_;
        delete context_;
    }

    std::string evaluate(const std::string& script) {
        std::optional<std::string> result;
        view().evaluateJavaScript(script, [&](const std::string& r, const std::optional<Error>&) { result = r; });
        EXPECT_TRUE(MainQueue::runUntil([&] { return result.has_value(); }, kTimeout)) << script;
        return result.value_or("");
    }
    static WebView& view() { return shown_->view(); }

    static WebContext* context_;
    static test::ShownWebView* shown_;
    static LoopbackHttpServer* server_;
};

WebContext* MediaPlaybackTest::context_ = nullptr;
test::ShownWebView* MediaPlaybackTest::shown_ = nullptr;
LoopbackHttpServer* MediaPlaybackTest::server_ = nullptr;

TEST_P(MediaPlaybackTest, AClipOfACommonFormatPlays) {
    const Clip& clip = GetParam();
    ASSERT_FALSE(readFixture(clip.file).empty()) << "fixture missing: " << clip.file;
    Recorder recorder;
    view().setDelegate(&recorder);
    view().loadRequest(URLRequest{server_->url(std::string("/player?/") + clip.file), {}});
    ASSERT_TRUE(MainQueue::runUntil([&] { return recorder.finished > 0 || !recorder.failures.empty(); }, kTimeout));
    ASSERT_TRUE(recorder.failures.empty()) << recorder.failures.front().description;

    // The engine answers from the decoders it found: "probably" needs the picture's and the sound's.
    EXPECT_EQ(evaluate(std::string("v.canPlayType('") + clip.codecs + "')"), "probably") << clip.codecs;

    // Played: the time goes on (the clip lasts three seconds).
    evaluate("v.play().catch(function (e) { events.push('refused ' + e.name); }), ''");
    std::string state;
    const bool played = MainQueue::runUntil(
        [&] {
            state = evaluate("v.currentTime > 1 ? 'played' : (v.error ? 'failed ' : '') + state()");
            return state == "played" || state.starts_with("failed");
        },
        kTimeout);
    EXPECT_TRUE(played && state == "played") << clip.file << ": " << state;
    view().setDelegate(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Formats, MediaPlaybackTest, ::testing::ValuesIn(kClips),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace media_playback_test

#pragma once
// A form a journey posts: its page ("/form") has one large field, "note", at the page's top left, where a click finds
// it, and Return in it posts the form; the reply ("/posted", titled "Posted") says "got " and what was sent, under
// what the journey puts where the field was.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "Journey.h"
#include "LoopbackHttpServer.h"

namespace quiven::journey {

// The style of a large control at the page's top left.
inline const std::string kTopLeftControl =
    "position:absolute;left:20px;top:20px;width:700px;height:100px;font-size:40px;padding-left:10px";

inline void serveForm(test::LoopbackHttpServer& server, const std::string& title, const std::string& postedTop) {
    server.serve("/form", "<!DOCTYPE html><html><head><title>" + title + "</title></head><body><form method=post "
                          "action=/posted><input name=note style='" + kTopLeftControl + "'></form></body></html>");
    server.server().Post("/posted", [postedTop](const httplib::Request& req, httplib::Response& res) {
        res.set_content("<!DOCTYPE html><html><head><title>Posted</title></head><body>" + postedTop +
                            "<h1 style='margin-top:160px;font-size:40px'>got " + req.get_param_value("note") +
                            "</h1></body></html>",
                        "text/html");
    });
}

// Types the note into the form's field of the page shown (a tablet's window, 1024 x 768) and posts it with Return;
// waits for its reply to show it.
inline void postForm(Journey& j, const std::string& note) {
    using namespace std::chrono_literals;
    const Box page{0, 72, 1024, 696};
    j.click(300, 142);
    pause(500ms);
    j.type(note);
    j.key("Return");
    ASSERT_TRUE(eventually([&] { return j.windowTitle() == "Posted"; })) << j.windowTitle();
    ASSERT_TRUE(eventually([&] { return j.shows("got " + note, page); })) << j.readText(page);
}

}  // namespace quiven::journey

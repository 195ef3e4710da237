#pragma once
// A form a journey posts: its page ("/form") has one large field, "note", at the page's top left, where a click finds
// it, and Return in it posts the form; the reply ("/posted", titled "Posted") says "got " and what was sent, under
// what the journey puts where the field was. The bodies posted are kept for the journey to compare.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Journey.h"
#include "LoopbackHttpServer.h"

namespace quiven::journey {

// The style of a large control at the page's top left.
inline const std::string kTopLeftControl =
    "position:absolute;left:20px;top:20px;width:700px;height:100px;font-size:40px;padding-left:10px";

// The bodies of the posts the server was sent, in the order they came.
class PostedBodies {
public:
    void add(std::string body) {
        std::lock_guard lock(lock_);
        bodies_.push_back(std::move(body));
    }
    std::vector<std::string> all() const {
        std::lock_guard lock(lock_);
        return bodies_;
    }

private:
    mutable std::mutex lock_;
    std::vector<std::string> bodies_;
};

inline std::shared_ptr<const PostedBodies> serveForm(test::LoopbackHttpServer& server, const std::string& title,
                                                     const std::string& postedTop) {
    auto bodies = std::make_shared<PostedBodies>();
    server.serve("/form", "<!DOCTYPE html><html><head><title>" + title + "</title></head><body><form method=post "
                          "action=/posted><input name=note style='" + kTopLeftControl + "'></form></body></html>");
    server.server().Post("/posted", [postedTop, bodies](const httplib::Request& req, httplib::Response& res) {
        bodies->add(req.body);
        res.set_content("<!DOCTYPE html><html><head><title>Posted</title></head><body>" + postedTop +
                            "<h1 style='margin-top:160px;font-size:40px'>got " + req.get_param_value("note") +
                            "</h1></body></html>",
                        "text/html");
    });
    return bodies;
}

// Types the note into the form's field of the page shown (a tablet's window, 1024 x 768) and posts it with Return;
// waits for its reply to show it.
inline void postForm(Journey& j, const std::string& note) {
    const Box page{0, 72, 1024, 696};
    // Typed once the field's focus ring shows: on a busy machine the keys could reach the page before the click did,
    // and went into no field.
    const Rgb ring{93, 157, 233};
    const Box leftEdge{14, 86, 40, 112};
    ASSERT_TRUE(j.press(300, 142, [&] { return j.window().share(ring, leftEdge, 30) > 0.03; })) << j.readText();
    j.type(note);
    j.key("Return");
    ASSERT_TRUE(eventually([&] { return j.windowTitle() == "Posted"; })) << j.windowTitle();
    ASSERT_TRUE(eventually([&] { return j.shows("got " + note, page); })) << j.readText(page);
}

}  // namespace quiven::journey

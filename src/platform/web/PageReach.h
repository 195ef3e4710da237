#pragma once
// Where a view's pages went securely, kept for a certificate the browser withdraws: the sites (secureSite()) the page
// shown reached (its document, frames, pictures, sockets) and whether it made a dedicated worker, whose sockets cannot
// be seen; and the same of the pages it left. The engine keeps pages left for Back as they were, their sockets and
// workers still open, so what they reached goes with them, not with the page shown after them. Plain C++: the view
// tells it what happened.

#include <cstddef>
#include <deque>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quiven {

class PageReach {
public:
    enum class Holding { Nothing, ShownPage, LeftPage };

    // The page shown reached the address (https or wss; any other is nothing to withdraw).
    void reached(std::string_view url);
    // The page shown made a dedicated worker.
    void madeWorker();
    // Another page shows, reached at `url`. One shown by Back or Forward may be a page left, come back with what it
    // held: it counts as holding what any page left does.
    void committed(std::string_view url, bool backForward);
    // The page process ended, and all it held with it.
    void processEnded();
    // The engine dropped the pages it kept for Back.
    void leftPagesDropped();

    // Which page may hold something open to one of the sites: the page shown (a load of one under way counts),
    // else a page left, else none.
    Holding holding(const std::vector<std::string>& sites, std::string_view loading) const;

    // The pages left that are remembered, newest last: the engine keeps only a few, so older ones are long gone.
    static constexpr std::size_t kLeftPages = 16;

private:
    struct Page {
        std::set<std::string> sites;
        bool worker = false;
        bool mayHold(const std::vector<std::string>& sites) const;
    };
    Page shown_;
    std::deque<Page> left_;
};

}  // namespace quiven

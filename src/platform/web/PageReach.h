#pragma once
// Where a view's pages went securely, kept for a certificate the browser withdraws: the sites (secureSite()) the page
// shown reached (its document, frames, pictures, sockets) and whether it made a dedicated worker, whose sockets cannot
// be seen; and the same of the pages it left. The engine keeps pages left for Back as they were, their sockets and
// workers still open, so what they reached goes with them, not with the page shown after them. Plain C++: the view
// tells it what happened.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quiven {

class PageReach {
public:
    enum class Holding { Nothing, ShownPage, LeftPage };
    // An entry of the view's history (the engine's), never named twice; 0 for none.
    using Entry = std::uint64_t;

    // The page shown reached the address (https or wss; any other is nothing to withdraw).
    void reached(std::string_view url);
    // The page shown made a dedicated worker.
    void madeWorker();
    // The history took an entry while the page shown shows: one of its own (a same-document navigation), or that of
    // the page about to show, which takes it over when it does.
    void added(Entry entry);
    // Another page shows, at `entry`, reached at `url`. The page left goes with the entries it had. The engine keeps
    // a page left for Back under one of them, and brings it back there whole: a page shown at such an entry takes
    // back what that page held; any other starts with nothing.
    void committed(std::string_view url, Entry entry);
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
        std::set<Entry> entries;
        bool mayHold(const std::vector<std::string>& sites) const;
    };
    Page shown_;
    std::deque<Page> left_;
};

}  // namespace quiven

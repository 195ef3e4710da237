#include "platform/web/PageReach.h"

#include <algorithm>

#include "platform/web/RequestFilter.h"

namespace quiven {

void PageReach::reached(std::string_view url) {
    if (std::string site = secureSite(url); !site.empty()) shown_.sites.insert(std::move(site));
}

void PageReach::madeWorker() { shown_.worker = true; }

void PageReach::committed(std::string_view url, bool backForward) {
    if (!shown_.sites.empty() || shown_.worker) left_.push_back(std::move(shown_));
    if (left_.size() > kLeftPages) left_.pop_front();
    shown_ = {};
    if (backForward)
        for (const Page& page : left_) {
            shown_.sites.insert(page.sites.begin(), page.sites.end());
            shown_.worker = shown_.worker || page.worker;
        }
    reached(url);
}

void PageReach::processEnded() {
    shown_ = {};
    left_.clear();
}

void PageReach::leftPagesDropped() { left_.clear(); }

bool PageReach::Page::mayHold(const std::vector<std::string>& wanted) const {
    return worker || std::any_of(wanted.begin(), wanted.end(), [&](const std::string& s) { return sites.contains(s); });
}

PageReach::Holding PageReach::holding(const std::vector<std::string>& sites, std::string_view loading) const {
    const std::string loadingSite = secureSite(loading);
    if (shown_.mayHold(sites) || (!loadingSite.empty() && std::find(sites.begin(), sites.end(), loadingSite) != sites.end()))
        return Holding::ShownPage;
    if (std::any_of(left_.begin(), left_.end(), [&](const Page& page) { return page.mayHold(sites); }))
        return Holding::LeftPage;
    return Holding::Nothing;
}

}  // namespace quiven

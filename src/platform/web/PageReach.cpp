#include "platform/web/PageReach.h"

#include <algorithm>

#include "platform/web/RequestFilter.h"

namespace quiven {

void PageReach::reached(std::string_view url) {
    if (std::string site = secureSite(url); !site.empty()) shown_.sites.insert(std::move(site));
}

void PageReach::madeWorker() { shown_.worker = true; }

void PageReach::added(Entry entry) {
    if (entry != 0) shown_.entries.insert(entry);
}

void PageReach::committed(std::string_view url, Entry entry) {
    shown_.entries.erase(entry);
    if (!shown_.sites.empty() || shown_.worker) left_.push_back(std::move(shown_));
    if (left_.size() > kLeftPages) left_.pop_front();
    shown_ = {};
    // The page left at this entry comes back with it, whole (loaded afresh, it counts as its old self all the same).
    for (auto page = left_.begin(); page != left_.end();) {
        if (!page->entries.contains(entry)) {
            ++page;
            continue;
        }
        shown_.sites.merge(page->sites);
        shown_.worker = shown_.worker || page->worker;
        shown_.entries.merge(page->entries);
        page = left_.erase(page);
    }
    added(entry);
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

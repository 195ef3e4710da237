#include "FilteredCache.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/web/WebContext.h"
#include "platform/web/adblock/FilterMatch.h"
#include "store/AdFilter.h"

namespace quiven {

namespace {

struct Shared {
    // The same rules the page processes hold, for the decisions taken in this process (any thread).
    RequestFilter filter;
    // Main thread only.
    FilterSnapshot rules;
    std::vector<WebContext*> contexts;
};

Shared& shared() {
    static Shared* s = new Shared;  // never destroyed: loading threads may still ask while the program ends
    return *s;
}

std::string readResource(const char* name) {
    std::ifstream in(Paths::resource(name), std::ios::binary);
    if (!in) {
        Logf("filtered cache: resource %s is missing; its substitute is empty", name);
        return {};
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void readSwitches(FilterSnapshot& rules) {
    const UserDefaults& defaults = UserDefaults::standardUserDefaults();
    rules.adBlockEnabled = defaults.boolForKey("enableAdBlock");
    // Images are shown until the user switches them off, even before the first-run defaults are written.
    rules.displayImages = !defaults.hasKey("displayImage") || defaults.boolForKey("displayImage");
    rules.replacements = {{FilteredCache::kReadabilityStyleSheetURL, FilteredCache::kReadabilitySubstitute}};
    rules.imageExemption = FilteredCache::kExemptImageFragment;
}

// Waits for several engine calls and reports once, when the last of them has answered (the last copy of the
// pointer goes): ok when every one was.
struct Join {
    // A constructor of its own: make_shared cannot build an aggregate on every compiler we support.
    Join(std::function<void(bool)> done, bool ok) : done(std::move(done)), ok(ok) {}
    std::function<void(bool)> done;
    bool ok = true;
    ~Join() {
        if (done) done(ok);
    }
    static WebContext::Done part(const std::shared_ptr<Join>& join) {
        return [join](bool ok) { join->ok = join->ok && ok; };
    }
};

void putInForce(FilterSnapshot rules) {
    Shared& s = shared();
    s.rules = rules;
    for (WebContext* context : s.contexts) context->setFilterSnapshot(rules);
    s.filter.setRules(std::move(rules));
}

}  // namespace

FilteredCache::Attachment::Attachment(WebContext& context) : context_(context) {
    // Substitutes with their real type and length.
    context.setSubstitute(kBlankImageSubstitute, "image/jpeg", readResource(kBlankImageResource));
    context.setSubstitute(kBlockedSubstitute, "text/plain", " ");
    context.setSubstitute(kReadabilitySubstitute, "text/css", readResource(kReadabilityResource));
    context.setRequestObserver([](const RequestReport&) { sendNotification(); });
    Shared& s = shared();
    s.contexts.push_back(&context);
    context.setFilterSnapshot(s.rules);
}

FilteredCache::Attachment::~Attachment() {
    context_.setRequestObserver(nullptr);
    std::erase(shared().contexts, &context_);
}

std::unique_ptr<FilteredCache::Attachment> FilteredCache::attach(WebContext& context) {
    return std::make_unique<Attachment>(context);
}

void FilteredCache::updateFilters() {
    // The contexts and the table belong to the main thread; a call from elsewhere is carried there.
    if (!MainQueue::isMainThread()) {
        MainQueue::post([] { updateFilters(); });
        return;
    }
    FilterSnapshot rules;
    for (AdFilter& f : AdFilter::getEnabledFilters()) rules.adFilters.push_back(std::move(f.filter));
    readSwitches(rules);
    putInForce(std::move(rules));
}

bool FilteredCache::shouldFilterURL(std::string_view address) {
    if (!UserDefaults::standardUserDefaults().boolForKey("enableAdBlock")) return false;
    return shared().filter.current()->filters->shouldFilterURL(address);
}

bool FilteredCache::isImage(std::string_view address) { return adblock::isImage(address); }

bool FilteredCache::filterDoesMatch(std::string_view filter, std::string_view address) {
    return adblock::filterDoesMatch(filter, address);
}

RequestDecision FilteredCache::cachedResponseForRequest(const RequestInfo& request) {
    return shared().filter.decide(request);
}

bool FilteredCache::answersLocally(std::string_view address) {
    return cachedResponseForRequest({std::string(address), "GET", "", false}).kind != RequestDecision::Kind::Pass;
}

void FilteredCache::sendNotification() {
    auto post = [] { NotificationCenter::defaultCenter().postNotificationName(kCachedRequestNotification); };
    if (MainQueue::isMainThread())
        post();
    else
        MainQueue::post(post);
}

void FilteredCache::resetCache(std::function<void(bool)> done) {
    if (!MainQueue::isMainThread()) {
        MainQueue::post([done = std::move(done)]() mutable { resetCache(std::move(done)); });
        return;
    }
    Shared& s = shared();
    FilterSnapshot rules = s.rules;
    readSwitches(rules);
    putInForce(std::move(rules));
    std::error_code ec;
    std::filesystem::remove_all(cachePath(), ec);
    if (ec) Logf("filtered cache: the cache folder could not be removed: %s", ec.message().c_str());
    auto join = std::make_shared<Join>(std::move(done), !ec);
    for (WebContext* context : s.contexts) context->clearCache(Join::part(join));
}

void FilteredCache::resetDatabases(std::function<void(bool)> done) {
    std::error_code ec;
    std::filesystem::remove_all(Paths::library() / "WebKit" / "Databases", ec);
    if (ec) Logf("filtered cache: the web databases could not be removed: %s", ec.message().c_str());
    auto join = std::make_shared<Join>(std::move(done), !ec);
    for (WebContext* context : shared().contexts) context->clearLocalDatabases(Join::part(join));
}

std::filesystem::path FilteredCache::cachePath() { return Paths::tmp() / "QuivenCache"; }

FilterSnapshot FilteredCache::rules() { return shared().rules; }

}  // namespace quiven

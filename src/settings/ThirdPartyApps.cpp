#include "settings/ThirdPartyApps.h"

#include "platform/foundation/Log.h"
#include "platform/ui/NavigationController.h"

namespace quiven {

namespace {
ThirdPartyApps::PageFactory& accountPages() {
    static ThirdPartyApps::PageFactory factory;
    return factory;
}

struct Service {
    int type;
    const char* name;
    const char* key;
    bool hasPage;
};
constexpr Service kServices[] = {
    {ThirdPartyApps::Dropbox, "Dropbox", "Dropbox", true},
    {ThirdPartyApps::ReadItLater, "Read It Later", "ShareReadItLater", true},
    {ThirdPartyApps::Instapaper, "Instapaper", "ShareInstapaper", true},
    {ThirdPartyApps::Twitter, "Twitter", "Twitter", false},
    {ThirdPartyApps::Facebook, "Facebook", "Facebook", false},
    {ThirdPartyApps::Pinboard, "Pinboard", "SharePinboard", true},
    {ThirdPartyApps::Delicious, "Delicious", "ShareDelicious", true},
};

const Service* find(int type) {
    for (const auto& s : kServices)
        if (s.type == type) return &s;
    return nullptr;
}
}  // namespace

std::optional<std::string> ThirdPartyApps::nameForType(int type) {
    if (const Service* s = find(type)) return s->name;
    return std::nullopt;
}

std::optional<std::string> ThirdPartyApps::keyNameForType(int type) {
    if (const Service* s = find(type)) return s->key;
    return std::nullopt;
}

bool ThirdPartyApps::hasAccountPage(int type) {
    const Service* s = find(type);
    return s && s->hasPage;
}

bool ThirdPartyApps::performActionForType(int type, NavigationController& navController) {
    const Service* s = find(type);
    if (!s || !s->hasPage) return false;
    auto page = accountPages() ? accountPages()(type) : nullptr;
    if (!page) {
        Logf("Settings: the %s account page is not available", s->name);
        return false;
    }
    navController.pushViewController(std::move(page), true);
    return true;
}

Dictionary ThirdPartyApps::ThirdPartyAppDict() {
    // The cloud-storage account (type 1) has a place of its own in the settings, so it is not listed here.
    Array types;
    for (int t : {Delicious, Facebook, Instapaper, Pinboard, ReadItLater, Twitter}) types.push_back(Value(static_cast<std::int64_t>(t)));
    return Dictionary{{"sectionTitleKey", "Third Party Apps"}, {"labelKey", ""}, {"sourceKey", ""}, {"subMenuArray", types}};
}

void ThirdPartyApps::setAccountPageFactory(PageFactory factory) { accountPages() = std::move(factory); }

}  // namespace quiven

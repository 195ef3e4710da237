/*
 * Reads the note service's addresses and sign-in settings from the standard user defaults, falling
 * back to the built-in defaults when a key is absent.
 */
#include "notesvc/client/NoteSvcServiceSettings.h"

#include "common/TextUtil.h"
#include "platform/foundation/UserDefaults.h"

namespace quiven {

std::string NoteSvcServiceSettings::userStoreURL() {
    return UserDefaults::standardUserDefaults().stringForKey(kUserStoreURLKey).value_or(kDefaultUserStoreURL);
}

std::string NoteSvcServiceSettings::noteStoreURLBase() {
    return UserDefaults::standardUserDefaults().stringForKey(kNoteStoreURLBaseKey).value_or(kDefaultNoteStoreURLBase);
}

std::string NoteSvcServiceSettings::noteStoreURL(const std::string& shardId) {
    // A '/', '?' or any other byte outside the unreserved set is percent-escaped, so the whole id
    // stays one path segment.
    std::string segment = percentEscape(shardId, isUnreservedURLByte);
    // Dots are unreserved, but a segment of only dots would lead up or nowhere.
    if (segment == "." || segment == "..") segment = replaceAll(segment, ".", "%2E");
    // Nothing is inserted between base and segment, so the base must end in '/', as the default
    // does.
    return noteStoreURLBase() + segment;
}

// An absent key yields an empty string, not a built-in value.
std::string NoteSvcServiceSettings::consumerKey() {
    return UserDefaults::standardUserDefaults().stringForKey(kConsumerKeyKey).value_or("");
}

std::string NoteSvcServiceSettings::consumerSecret() {
    return UserDefaults::standardUserDefaults().stringForKey(kConsumerSecretKey).value_or("");
}

std::string NoteSvcServiceSettings::xmlHost() {
    return UserDefaults::standardUserDefaults().stringForKey(kXMLHostKey).value_or(kDefaultXMLHost);
}

std::string NoteSvcServiceSettings::webSite() {
    return UserDefaults::standardUserDefaults().stringForKey(kWebSiteKey).value_or(kDefaultWebSite);
}

}  // namespace quiven

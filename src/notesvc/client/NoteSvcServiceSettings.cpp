#include "notesvc/client/NoteSvcServiceSettings.h"

#include "platform/foundation/UserDefaults.h"

namespace quiven {

std::string NoteSvcServiceSettings::userStoreURL() {
    return UserDefaults::standardUserDefaults().stringForKey(kUserStoreURLKey).value_or(kDefaultUserStoreURL);
}

std::string NoteSvcServiceSettings::noteStoreURLBase() {
    return UserDefaults::standardUserDefaults().stringForKey(kNoteStoreURLBaseKey).value_or(kDefaultNoteStoreURLBase);
}

}  // namespace quiven

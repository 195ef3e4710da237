#include "CloudFolder.h"

#include "platform/foundation/UserDefaults.h"

namespace quiven {

std::string cloudUploadFolder() {
    return "/" + UserDefaults::standardUserDefaults().stringForKey("dropboxFolder").value_or("");
}

}  // namespace quiven

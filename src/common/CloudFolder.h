#pragma once
// Where the browser's uploads go in the linked cloud-storage account.

#include <string>

namespace quiven {

// "/" followed by the "dropboxFolder" setting.
std::string cloudUploadFolder();

}  // namespace quiven

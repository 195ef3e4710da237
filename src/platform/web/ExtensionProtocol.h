#pragma once
// What the UI process and the page-process extension say to each other.

namespace quiven {

inline constexpr const char* kExtensionLibraryName = "libquiven_webext.so";
// UI -> every page process: the rules snapshot as bytes ("ay"); the same bytes are the start-up data.
inline constexpr const char* kFilterSnapshotMessage = "FilterSnapshot";
// Page -> its view, once per request: address, outcome (0 passed, 1 blocked, 2 replaced), the page's own document.
inline constexpr const char* kRequestReportMessage = "RequestReport";
inline constexpr const char* kRequestReportSignature = "(sub)";

}  // namespace quiven

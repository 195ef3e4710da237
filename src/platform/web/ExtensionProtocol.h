#pragma once
// What the UI process and the page-process extension say to each other.

namespace quiven {

inline constexpr const char* kExtensionLibraryName = "libquiven_webext.so";
// UI -> every page process: the rules snapshot as bytes ("ay"); the same bytes are the start-up data.
inline constexpr const char* kFilterSnapshotMessage = "FilterSnapshot";
// Page process -> UI, once per request: the page's id, the address, the outcome (0 passed, 1 blocked, 2 replaced),
// and whether it is the page's own document.
inline constexpr const char* kRequestReportMessage = "RequestReport";
inline constexpr const char* kRequestReportSignature = "(tsub)";
// Page process -> UI: the page's id and an address it reached that no request report names (a socket it made, a
// request not reported); an empty address for a dedicated worker, whose own sockets cannot be seen.
inline constexpr const char* kPageReachedMessage = "PageReached";
inline constexpr const char* kPageReachedSignature = "(ts)";

}  // namespace quiven

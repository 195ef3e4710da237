#pragma once
// A note's title and tag names made to fit the service's rules (Limits.h), so that a page's title or a typed tag
// never makes the service refuse the whole note. Lengths count characters (code points), never bytes.

#include <string>
#include <string_view>
#include <vector>

namespace quiven {

// Tabs, line ends and line or paragraph separators become one blank, other control characters go, bytes that are not
// UTF-8 become U+FFFD; then blanks leave both ends and the title is cut to NOTESVC_NOTE_TITLE_LEN_MAX characters
// (and its end trimmed again). "" when nothing is left: the caller decides what a note without a title is called.
std::string noteSvcTitle(std::string_view text);

// Each name split further at "," and at control characters and line or paragraph separators (none may hold them),
// every piece trimmed of blanks and cut to NOTESVC_TAG_NAME_LEN_MAX characters; empty pieces and repeats go, and at
// most NOTESVC_NOTE_TAGS_MAX names stay, in their order.
std::vector<std::string> noteSvcTagNames(const std::vector<std::string>& names);

}  // namespace quiven

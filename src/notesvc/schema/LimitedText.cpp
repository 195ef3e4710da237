/*
 * Cleans a note title or a list of tag names to the service limits. Both decode UTF-8 into code
 * points, drop or split on control and separator characters, and pass each result through fitted,
 * which trims blanks, cuts to a length and encodes back to UTF-8.
 */
#include "notesvc/schema/LimitedText.h"

#include <algorithm>

#include "common/TextUtil.h"
#include "notesvc/schema/Limits.h"

namespace quiven {

namespace {

// Covers C0 controls below 0x20, plus DEL and the C1 range 0x7F to 0x9F.
bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }
bool isLineOrParagraphSeparator(char32_t c) { return c == 0x2028 || c == 0x2029; }
// Unicode's separators (general category Z).
bool isBlank(char32_t c) {
    return c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F ||
           c == 0x3000 || isLineOrParagraphSeparator(c);
}

std::vector<char32_t> codePoints(std::string_view text) {
    std::vector<char32_t> out;
    out.reserve(text.size());
    // nextCodePoint advances `at`; the reserve above uses the byte count, which is an upper bound
    // on the number of code points.
    for (std::size_t at = 0; at < text.size();) {
        const char32_t c = nextCodePoint(text, at);
        out.push_back(c == kMalformedUTF8 ? 0xFFFD : c);
    }
    return out;
}

// Without blanks at either end, at most `limit` characters.
std::string fitted(std::vector<char32_t> text, std::size_t limit) {
    auto first = std::find_if_not(text.begin(), text.end(), isBlank);
    text.erase(text.begin(), first);
    // The cut comes after the leading trim, and the end is trimmed again afterwards: with limit 5,
    // "abcd efg" is cut to "abcd " and then becomes "abcd".
    if (text.size() > limit) text.resize(limit);
    while (!text.empty() && isBlank(text.back())) text.pop_back();
    std::string out;
    for (char32_t c : text) appendUTF8(out, c);
    return out;
}

}  // namespace

std::string noteSvcTitle(std::string_view text) {
    std::vector<char32_t> kept;
    bool blank = false;  // a run of line ends and tabs becomes one blank
    for (char32_t c : codePoints(text)) {
        // This check runs before isControl, because tab, the line ends and U+0085 are themselves
        // control characters and would otherwise be dropped. Only runs of these merge, since a
        // plain space is kept and resets `blank`: "a \n b" gives "a   b".
        const bool spacing = c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == 0x85 ||
                             isLineOrParagraphSeparator(c);
        if (spacing) {
            if (!blank) kept.push_back(' ');
            blank = true;
        } else if (!isControl(c)) {
            kept.push_back(c);
            blank = false;
        }
    }
    return fitted(std::move(kept), static_cast<std::size_t>(NoteSvcLimitsConstants::NOTESVC_NOTE_TITLE_LEN_MAX()));
}

std::vector<std::string> noteSvcTagNames(const std::vector<std::string>& names) {
    const auto limit = static_cast<std::size_t>(NoteSvcLimitsConstants::NOTESVC_TAG_NAME_LEN_MAX());
    const auto most = static_cast<std::size_t>(NoteSvcLimitsConstants::NOTESVC_NOTE_TAGS_MAX());
    std::vector<std::string> out;
    auto add = [&](std::vector<char32_t>& piece) {
        std::string name = fitted(std::move(piece), limit);
        // Clearing leaves the moved-from piece empty for the next split. Duplicates compare
        // exactly after fitting, and pieces past the cap are still scanned but dropped.
        piece.clear();
        if (!name.empty() && out.size() < most && std::find(out.begin(), out.end(), name) == out.end())
            out.push_back(std::move(name));
    };
    // For example, {"a, b", "b,,c"} gives {"a", "b", "c"}: the repeated "b" and the empty piece
    // go.
    for (const std::string& name : names) {
        std::vector<char32_t> piece;
        for (char32_t c : codePoints(name)) {
            if (c == ',' || isControl(c) || isLineOrParagraphSeparator(c))
                add(piece);
            else
                piece.push_back(c);
        }
        add(piece);
    }
    return out;
}

}  // namespace quiven

// A reply of the bookmark import service as the import reads it: its Content-Type (the input's first line) and its
// bytes (the rest), decoded by the charset declared, then parsed. What decodes is UTF-8 without a zero character;
// with no charset declared anywhere, exactly the bytes that are such text decode, to themselves; plain ASCII
// declared as ISO-8859-1 or UTF-8 reads as itself; and a document is refused as too deep only when it has more
// headings than folders may nest.
#include <algorithm>

#include "FuzzSupport.h"
#include "common/BaseURL.h"
#include "platform/foundation/AsciiText.h"
#include "store/BookmarkImport.h"

using namespace quiven;

namespace {

std::size_t count(std::string_view text, std::string_view part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::setUpProcess();
    const std::string_view input = fuzz::text(data, size);
    const std::size_t newline = input.find('\n');
    const std::string_view contentType = input.substr(0, std::min(newline, input.size()));
    const std::string_view bytes = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);

    const auto text = BookmarkImport::decodeDocument(bytes, contentType);
    if (text) {
        FUZZ_CHECK(isValidUTF8(*text), *text);
        FUZZ_CHECK(text->find('\0') == std::string::npos, *text);
    }
    const bool noZero = bytes.find('\0') == std::string_view::npos;
    const bool declared = lower(std::string(contentType)).find("charset") != std::string::npos ||
                          lower(std::string(bytes.substr(0, 4096))).find("charset") != std::string::npos;
    if (!declared) {
        if (isValidUTF8(bytes) && noZero) FUZZ_CHECK(text == bytes, "undeclared UTF-8 read as other text");
        else FUZZ_CHECK(!text, "undeclared bytes that are not UTF-8 read as text");
    }
    const bool ascii = noZero && std::all_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) == 0; });
    for (const char* plain : {"text/html; charset=iso-8859-1", "text/html; charset=utf-8"})
        if (ascii) FUZZ_CHECK(BookmarkImport::decodeDocument(bytes, plain) == bytes, plain);

    if (!text) return 0;
    const auto items = BookmarkImport::parse(*text);
    if (!items)
        FUZZ_CHECK(count(*text, "<H3") > static_cast<std::size_t>(BookmarkImport::kMaxFolderDepth),
                   "refused as too deep with few headings");
    return 0;
}

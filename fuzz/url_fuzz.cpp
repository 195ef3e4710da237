// The address operations every layer uses on addresses from pages, servers and the user: host conversion (IDN),
// percent-encoding, the small splitters, entity decoding. Encoding and decoding are inverse for UTF-8 text.
#include <algorithm>

#include "FuzzSupport.h"
#include "common/BaseURL.h"
#include "common/TextUtil.h"
#include "common/UnicodeURL.h"

using namespace quiven;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::setUpProcess();
    const std::string text(fuzz::text(data, size));
    (void)BaseURL::domain(text);
    (void)BaseURL::removePort(text);
    (void)BaseURL::getBase(text);
    (void)BaseURL::fileName(text);
    (void)BaseURL::removeVars(text);
    (void)BaseURL::isVideo(text);
    (void)BaseURL::isHTML(text);
    (void)FavIcon::getFaviconURL(text);
    (void)EntitiesConverter().convertEntiesInString(text);

    const std::string encoded = BaseURL::urlEncodeValue(text);
    if (isValidUTF8(text)) {
        FUZZ_CHECK(BaseURL::urlDecodeValue(encoded) == text, encoded);
        FUZZ_CHECK(percentDecodeUTF8(encoded) == text, encoded);
    }
    (void)BaseURL::urlDecodeValue(text);
    (void)percentDecodeUTF8(text);

    auto ascii = UnicodeURL::asciiString(text);
    if (ascii) (void)UnicodeURL::unicodeString(*ascii);
    (void)UnicodeURL::unicodeString(text);
    (void)UnicodeURL::displayString(text);
    // An ASCII address with no punycode host is kept as given, and what the address field shows of it loads it again.
    const bool plainASCII = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (plainASCII && lower(text).find("xn--") == std::string::npos) {
        FUZZ_CHECK(UnicodeURL::unicodeString(text) == text, text);
        FUZZ_CHECK(UnicodeURL::asciiString(UnicodeURL::displayString(text)) == UnicodeURL::asciiString(text), text);
    }
    (void)UnicodeURL::URLWithUnicodeString(text);
    (void)UnicodeURL::unicodeHost(text);
    const std::string host = UnicodeURL::hostToASCII(text);
    (void)UnicodeURL::hostToUnicode(host);
    (void)UnicodeURL::hostToUnicode(text);
    auto [before, after] = UnicodeURL::splitAfterString(text, "://");
    FUZZ_CHECK(before + after == text, text);
    auto [head, tail] = UnicodeURL::splitBeforeCharactersInSet(text, "/?#");
    FUZZ_CHECK(head + tail == text, text);
    return 0;
}

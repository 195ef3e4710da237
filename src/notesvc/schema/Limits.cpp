/*
 * Supplies the service's text limits as member functions of NoteSvcLimitsConstants: validation
 * patterns, MIME type names, service name strings and two string sets. Each returns a reference to
 * a value built once, on its first call. The patterns are returned only as text; nothing here
 * compiles or applies them.
 */
#include "notesvc/schema/Limits.h"

namespace quiven {

// Each value is a function-local static, built on first use with thread-safe initialization
// guaranteed by the language. Accessors can therefore call one another from any file without
// static initialization order problems, as NOTESVC_MIME_TYPES does.
#define NOTESVC_TEXT_(name, value)                                  \
    const std::string& NoteSvcLimitsConstants::name() {            \
        static const std::string v = value;                         \
        return v;                                                   \
    }

namespace {
// Matches one to 100 characters with no control character. The first and last may not be
// separators (category Z), and inner ones may be spaces but not line or paragraph separators: "a
// b" matches, " a" does not.
const char kNameLike[] = R"(^[^\p{Cc}\p{Z}]([^\p{Cc}\p{Zl}\p{Zp}]{0,98}[^\p{Cc}\p{Z}])?$)";
}

NOTESVC_TEXT_(NOTESVC_ATTRIBUTE_REGEX, R"(^[^\p{Cc}\p{Zl}\p{Zp}]{1,4096}$)")
NOTESVC_TEXT_(NOTESVC_GUID_REGEX, R"(^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$)")
NOTESVC_TEXT_(NOTESVC_EMAIL_REGEX,
              R"(^[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+(\.[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+)*@[A-Za-z0-9-]+(\.[A-Za-z0-9-]+)*\.([A-Za-z]{2,})$)")
NOTESVC_TEXT_(NOTESVC_EMAIL_LOCAL_REGEX, R"(^[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+(\.[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+)*$)")
NOTESVC_TEXT_(NOTESVC_EMAIL_DOMAIN_REGEX, R"(^[A-Za-z0-9-]+(\.[A-Za-z0-9-]+)*\.([A-Za-z]{2,})$)")
NOTESVC_TEXT_(NOTESVC_TIMEZONE_REGEX, R"(^([A-Za-z_-]+(/[A-Za-z_-]+)*)|(GMT(-|\+)[0-9]{1,2}(:[0-9]{2})?)$)")
NOTESVC_TEXT_(NOTESVC_MIME_REGEX, R"(^[A-Za-z]+/[A-Za-z0-9._+-]+$)")
NOTESVC_TEXT_(NOTESVC_SEARCH_QUERY_REGEX, R"(^[^\p{Cc}\p{Zl}\p{Zp}]{0,1024}$)")
NOTESVC_TEXT_(NOTESVC_USER_USERNAME_REGEX, R"(^[a-z0-9]([a-z0-9_-]{0,62}[a-z0-9])?$)")
NOTESVC_TEXT_(NOTESVC_USER_NAME_REGEX, R"(^[^\p{Cc}\p{Zl}\p{Zp}]{1,255}$)")
NOTESVC_TEXT_(NOTESVC_TAG_NAME_REGEX, R"(^[^,\p{Cc}\p{Z}]([^,\p{Cc}\p{Zl}\p{Zp}]{0,98}[^,\p{Cc}\p{Z}])?$)")
NOTESVC_TEXT_(NOTESVC_NOTE_TITLE_REGEX, R"(^[^\p{Cc}\p{Z}]([^\p{Cc}\p{Zl}\p{Zp}]{0,253}[^\p{Cc}\p{Z}])?$)")
NOTESVC_TEXT_(NOTESVC_NOTEBOOK_NAME_REGEX, kNameLike)
NOTESVC_TEXT_(NOTESVC_NOTEBOOK_STACK_REGEX, kNameLike)
NOTESVC_TEXT_(NOTESVC_PUBLISHING_URI_REGEX, R"(^[a-zA-Z0-9.~_+-]{1,255}$)")
NOTESVC_TEXT_(NOTESVC_PUBLISHING_DESCRIPTION_REGEX,
              R"(^[^\p{Cc}\p{Z}]([^\p{Cc}\p{Zl}\p{Zp}]{0,198}[^\p{Cc}\p{Z}])?$)")
NOTESVC_TEXT_(NOTESVC_SAVED_SEARCH_NAME_REGEX, kNameLike)
NOTESVC_TEXT_(NOTESVC_USER_PASSWORD_REGEX, R"(^[A-Za-z0-9!#$%&'()*+,./:;<=>?@^_`{|}~\[\]\\-]{6,64}$)")

NOTESVC_TEXT_(NOTESVC_MIME_TYPE_GIF, "image/gif")
NOTESVC_TEXT_(NOTESVC_MIME_TYPE_JPEG, "image/jpeg")
NOTESVC_TEXT_(NOTESVC_MIME_TYPE_PNG, "image/png")
NOTESVC_TEXT_(NOTESVC_MIME_TYPE_WAV, "audio/wav")
NOTESVC_TEXT_(NOTESVC_MIME_TYPE_MP3, "audio/mpeg")
NOTESVC_TEXT_(NOTESVC_MIME_TYPE_AMR, "audio/amr")
NOTESVC_TEXT_(NOTESVC_MIME_TYPE_INK, "application/vnd.evernote.ink")
NOTESVC_TEXT_(NOTESVC_MIME_TYPE_PDF, "application/pdf")
NOTESVC_TEXT_(NOTESVC_MIME_TYPE_DEFAULT, "application/octet-stream")

NOTESVC_TEXT_(NOTESVC_COMMERCE_SERVICE_GOOGLE, "Google")
NOTESVC_TEXT_(NOTESVC_COMMERCE_SERVICE_PAYPAL, "Paypal")
NOTESVC_TEXT_(NOTESVC_COMMERCE_SERVICE_GIFT, "Gift")
NOTESVC_TEXT_(NOTESVC_COMMERCE_SERVICE_TRIALPAY, "TrialPay")

const std::set<std::string>& NoteSvcLimitsConstants::NOTESVC_MIME_TYPES() {
    // Holds the eight named types; the default application/octet-stream is not among them.
    static const std::set<std::string> types = {
        NOTESVC_MIME_TYPE_GIF(), NOTESVC_MIME_TYPE_JPEG(), NOTESVC_MIME_TYPE_PNG(), NOTESVC_MIME_TYPE_WAV(),
        NOTESVC_MIME_TYPE_MP3(), NOTESVC_MIME_TYPE_AMR(),  NOTESVC_MIME_TYPE_INK(), NOTESVC_MIME_TYPE_PDF()};
    return types;
}

// ".." passes the publishing URI pattern, whose character set includes dots, so it is listed here
// separately.
const std::set<std::string>& NoteSvcLimitsConstants::NOTESVC_PUBLISHING_URI_PROHIBITED() {
    static const std::set<std::string> prohibited = {".."};
    return prohibited;
}

}  // namespace quiven

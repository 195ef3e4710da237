#include "ShareItem.h"

#include <cctype>
#include <cstring>

#include "common/TextUtil.h"
#include "platform/ui/Image.h"

namespace quiven {

namespace {

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Unreserved and reserved characters of RFC 3986; "%" is handled apart.
bool isURLCharacter(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return std::isalnum(u) || (u < 0x80 && std::strchr("-._~:/?#[]@!$&'()*+,;=", c) != nullptr && c != '\0');
}

std::optional<std::string> stringFor(const Dictionary& d, std::string_view key) {
    const Value* v = d.find(key);
    if (!v || !v->isString()) return std::nullopt;
    return v->asString();
}

}  // namespace

bool isWellFormedURLString(const std::string& text) {
    if (text.empty()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
            i += 2;
        } else if (!isURLCharacter(text[i])) {
            return false;
        }
    }
    return true;
}

// Not common's percentEscape: an escape already in the text is kept, a lone "%" is escaped.
std::string escapedURLString(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool escape = c == '%' ? !(i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2]))
                                     : !isURLCharacter(c);
        if (escape) {
            const auto u = static_cast<unsigned char>(c);
            out += '%';
            out += kUpperHexDigits[u >> 4];
            out += kUpperHexDigits[u & 15];
        } else {
            out += c;
        }
    }
    return out;
}

ShareItem ShareItem::URL(std::string url, std::optional<std::string> title) {
    ShareItem item;
    item.shareType_ = ShareType::URL;
    item.url_ = std::move(url);
    item.title_ = std::move(title);
    return item;
}

ShareItem ShareItem::image(std::shared_ptr<Image> image, std::optional<std::string> title) {
    ShareItem item;
    item.shareType_ = ShareType::Image;
    item.image_ = std::move(image);
    item.title_ = std::move(title);
    return item;
}

ShareItem ShareItem::text(std::string text) {
    ShareItem item;
    item.shareType_ = ShareType::Text;
    item.text_ = std::move(text);
    return item;
}

ShareItem ShareItem::file(Data data, std::string filename, std::string mimeType, std::optional<std::string> title) {
    ShareItem item;
    item.shareType_ = ShareType::File;
    item.data_ = std::move(data);
    item.filename_ = std::move(filename);
    item.mimeType_ = std::move(mimeType);
    item.title_ = std::move(title);
    return item;
}

ShareItem ShareItem::itemFromDictionary(const Dictionary& d) {
    ShareItem item;
    item.shareType_ = static_cast<ShareType>(d["shareType"].toInteger());
    if (auto url = stringFor(d, "URL")) item.url_ = isWellFormedURLString(*url) ? *url : escapedURLString(*url);
    item.title_ = stringFor(d, "title");
    item.text_ = stringFor(d, "text");
    item.tags_ = stringFor(d, "tags");
    if (const Value* image = d.find("image"); image && image->isData()) item.image_ = Image::imageWithData(image->asData());
    if (const Value* custom = d.find("custom"); custom && custom->isDictionary()) item.custom_ = custom->asDictionary();
    return item;
}

void ShareItem::setCustomValue(const std::optional<std::string>& value, const std::string& key) {
    if (!custom_) custom_.emplace();
    if (value)
        custom_->set(key, *value);
    else
        custom_->remove(key);
}

std::optional<std::string> ShareItem::customValueForKey(const std::string& key) const {
    if (!custom_) return std::nullopt;
    const Value* v = custom_->find(key);
    if (!v || v->isNull()) return std::nullopt;
    return v->toString();
}

bool ShareItem::customBoolForSwitchKey(const std::string& key) const { return customValueForKey(key) == "1"; }

Dictionary ShareItem::dictionaryRepresentation() const {
    Dictionary d;
    d.set("shareType", static_cast<int>(shareType_));
    if (custom_) d.set("custom", *custom_);
    if (url_) d.set("URL", *url_);
    if (title_) d.set("title", *title_);
    if (text_) d.set("text", *text_);
    if (tags_) d.set("tags", *tags_);
    if (image_) d.set("image", image_->pngData());
    return d;
}

}  // namespace quiven

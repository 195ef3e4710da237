#include "BookmarkImport.h"

#include <iconv.h>

#include <cctype>
#include <cerrno>
#include <cstdint>

#include "Bookmark.h"
#include "DataBase.h"
#include "Statement.h"
#include "common/BaseURL.h"
#include "common/TextUtil.h"
#include "platform/foundation/Log.h"

namespace quiven {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// The ">" that ends the tag whose attributes start at `from`; ">" inside a quoted attribute value does not count.
std::size_t tagEnd(std::string_view line, std::size_t from) {
    char quote = 0;
    for (std::size_t i = from; i < line.size(); ++i) {
        char c = line[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    return npos;
}

// The text between the end of the tag (at `end`) and the next "<"; none when no "<" follows.
std::optional<std::string_view> textAfterTag(std::string_view line, std::size_t end) {
    if (end == npos) return std::nullopt;
    std::size_t lt = line.find('<', end + 1);
    if (lt == npos) return std::nullopt;
    return line.substr(end + 1, lt - end - 1);
}

// The character a reference body ("amp", "#38", "#x26") stands for; none when it is not one we know.
std::optional<std::string> referenced(std::string_view body) {
    static constexpr std::pair<std::string_view, std::string_view> named[] = {
        {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", "\xC2\xA0"}};
    for (auto [name, text] : named)
        if (body == name) return std::string(text);
    if (body.size() < 2 || body[0] != '#') return std::nullopt;
    bool hex = body[1] == 'x' || body[1] == 'X';
    std::string_view digits = body.substr(hex ? 2 : 1);
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    std::uint32_t cp = 0;
    for (char c : digits) {
        const int d = hex ? hexDigitValue(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
        if (d < 0) return std::nullopt;
        cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
    }
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    std::string out;
    appendUTF8(out, cp);
    return out;
}

// The charset named after the first "charset=" in `text` (lower case), quotes and blanks skipped; "" for none.
std::string charsetAfter(std::string_view text) {
    std::size_t at = text.find("charset=");
    if (at == npos) return {};
    std::size_t b = at + 8;
    while (b < text.size() && (text[b] == '"' || text[b] == '\'' || text[b] == ' ')) ++b;
    std::size_t e = b;
    while (e < text.size() && e - b < 40 &&
           (std::isalnum(static_cast<unsigned char>(text[e])) || text[e] == '-' || text[e] == '_' || text[e] == '.' ||
            text[e] == ':'))
        ++e;
    return std::string(text.substr(b, e - b));
}

// The charset a "<META ...>" near the top of the document names; "" for none.
std::string declaredInDocument(std::string_view bytes) {
    const std::string head = lower(std::string(bytes.substr(0, 4096)));
    for (std::size_t meta = head.find("<meta"); meta != npos; meta = head.find("<meta", meta + 5)) {
        std::size_t end = head.find('>', meta);
        std::string charset = charsetAfter(std::string_view(head).substr(meta, end == npos ? npos : end - meta));
        if (!charset.empty()) return charset;
    }
    return {};
}

std::optional<std::string> convertToUTF8(std::string_view bytes, const std::string& charset) {
    iconv_t cd = iconv_open("UTF-8", charset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out(bytes.size() + bytes.size() / 2 + 16, '\0');
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    std::size_t done = 0;
    bool ok = true;
    // The last round (no input) ends a stateful charset's shift sequence.
    for (bool flushing = false;;) {
        char* to = out.data() + done;
        std::size_t outLeft = out.size() - done;
        std::size_t r = flushing ? iconv(cd, nullptr, nullptr, &to, &outLeft) : iconv(cd, &in, &inLeft, &to, &outLeft);
        done = out.size() - outLeft;
        if (r != static_cast<std::size_t>(-1)) {
            if (flushing) break;
            flushing = true;
        } else if (errno == E2BIG) {
            out.resize(out.size() * 2);
        } else {
            ok = false;  // a sequence that is not of the charset, or one cut off at the end
            break;
        }
    }
    iconv_close(cd);
    if (!ok) return std::nullopt;
    out.resize(done);
    return out;
}

}  // namespace

std::optional<std::string> BookmarkImport::decodeDocument(std::string_view bytes, std::string_view contentType) {
    std::string charset = charsetAfter(lower(std::string(contentType)));
    if (charset.empty()) charset = declaredInDocument(bytes);
    std::optional<std::string> text;
    if (charset.empty() || charset == "utf-8" || charset == "utf8") {
        if (isValidUTF8(bytes)) text = std::string(bytes);
    } else {
        text = convertToUTF8(bytes, charset);
    }
    if (!text) {
        Logf("Bookmark import: the document is not text in %s", charset.empty() ? "utf-8" : charset.c_str());
        return std::nullopt;
    }
    if (text->find('\0') != std::string::npos) {
        Log("Bookmark import: the document holds a zero character");
        return std::nullopt;
    }
    return text;
}

std::string BookmarkImport::decodeEntities(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '&') {
            std::size_t semi = text.find(';', i + 1);
            if (semi != npos && semi - i <= 11) {
                if (auto ch = referenced(text.substr(i + 1, semi - i - 1))) {
                    out += *ch;
                    i = semi + 1;
                    continue;
                }
            }
        }
        out.push_back(text[i++]);
    }
    return out;
}

void BookmarkImport::parseLine(std::string_view line) {
    if (line.find("<DT>") != npos) {
        parseDt(line);
    } else if (line.find("</DL>") != npos) {
        parseDL();
    }
}

void BookmarkImport::parseDt(std::string_view line) {
    const int parent = dlArray_.back();
    // A folder heading, with attributes ("<H3 FOLDED>", "<H3 ADD_DATE=...>") or without.
    if (std::size_t h3 = line.find("<H3"); h3 != npos && h3 + 3 < line.size() &&
                                          (line[h3 + 3] == '>' || line[h3 + 3] == ' ' || line[h3 + 3] == '\t')) {
        auto name = textAfterTag(line, tagEnd(line, h3 + 3));
        if (!name) return;
        if (dlArray_.size() > static_cast<std::size_t>(kMaxFolderDepth)) {
            tooDeep_ = true;
            return;
        }
        items_.push_back({decodeEntities(*name), std::nullopt, parent});
        dlArray_.push_back(static_cast<int>(items_.size()) - 1);
        return;
    }
    std::size_t href = line.find("HREF=\"");
    if (href == npos) href = line.find("href=\"");
    if (href == npos) return;
    std::size_t start = href + 6;
    std::size_t quote = line.find('"', start);
    if (quote == npos) return;
    auto name = textAfterTag(line, tagEnd(line, quote + 1));
    if (!name) return;
    items_.push_back({decodeEntities(*name), decodeEntities(line.substr(start, quote - start)), parent});
}

void BookmarkImport::parseDL() {
    if (dlArray_.size() > 1) dlArray_.pop_back();
}

std::optional<std::vector<BookmarkImport::Item>> BookmarkImport::parse(std::string_view document) {
    BookmarkImport parser;
    std::size_t begin = 0;
    while (begin <= document.size()) {
        std::size_t end = document.find('\n', begin);
        if (end == npos) end = document.size();
        parser.parseLine(document.substr(begin, end - begin));
        if (parser.tooDeep_) {
            Logf("Bookmark import: the folders nest deeper than %d", kMaxFolderDepth);
            return std::nullopt;
        }
        begin = end + 1;
    }
    return std::move(parser.items_);
}

std::optional<int> BookmarkImport::store(const std::vector<Item>& items, Mode mode) {
    // Replacing with nothing would only delete.
    if (items.empty() && mode == Mode::Replace) return 0;
    DataBase::Session db;
    if (!db) return std::nullopt;
    Transaction transaction(db.handle());
    if (!transaction.ok()) {
        Logf("Bookmark import: could not begin. '%s'", db.errorMessage().c_str());
        return std::nullopt;
    }
    int root = 0;
    if (mode == Mode::Replace) {
        if (!Bookmark::deleteAllBookmarks()) return std::nullopt;
    } else {
        Bookmark folder;
        folder.setName(kImportedFolderName);
        folder.setType(Bookmark::kFolder);
        folder.setUrl(std::nullopt);
        folder.setParent(0);
        if (!folder.addBookmark()) return std::nullopt;
        root = folder.bookmarkID();
    }
    std::vector<int> ids(items.size(), 0);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        // A parent always comes before its children; anything else lands in the root.
        bool known = item.parent >= 0 && static_cast<std::size_t>(item.parent) < i;
        Bookmark b;
        b.setName(item.name);
        b.setUrl(item.url);
        b.setType(item.url ? Bookmark::kLink : Bookmark::kFolder);
        b.setParent(known ? ids[static_cast<std::size_t>(item.parent)] : root);
        if (!b.addBookmark()) return std::nullopt;
        ids[i] = b.bookmarkID();
    }
    if (!transaction.commit()) {
        Logf("Bookmark import: could not commit. '%s'", db.errorMessage().c_str());
        return std::nullopt;
    }
    return static_cast<int>(items.size());
}

}  // namespace quiven

#include "BookmarkImport.h"

#include <cstdint>

#include "Bookmark.h"
#include "DataBase.h"
#include "Statement.h"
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

}  // namespace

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

std::vector<BookmarkImport::Item> BookmarkImport::parse(std::string_view document) {
    BookmarkImport parser;
    std::size_t begin = 0;
    while (begin <= document.size()) {
        std::size_t end = document.find('\n', begin);
        if (end == npos) end = document.size();
        parser.parseLine(document.substr(begin, end - begin));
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

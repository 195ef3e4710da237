#pragma once
// Reading a bookmark-file HTML document (ours, or another browser's export) into the bookmark tree, line by line:
// a "<DT>" line is a folder heading ("<H3", with or without attributes) or a link ("HREF=\""); a "</DL>" line closes
// the innermost open folder, never the root. Names and addresses have their character references decoded.
//
// The whole document is parsed before anything is stored; the rows then go in in one transaction, and a document
// that yields nothing replaces nothing. Folders nest at most kMaxFolderDepth deep: the screens and the export walk
// the tree, and a document nesting deeper is refused whole.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quiven {

class BookmarkImport {
public:
    // The folder a keeping import puts everything into.
    static constexpr const char* kImportedFolderName = "Imported bookmarks";
    // Far deeper than any collection a person keeps; a document nesting deeper is refused.
    static constexpr int kMaxFolderDepth = 100;

    // One parsed folder or link. `parent` is the index of its folder in the item list, -1 for the root.
    struct Item {
        std::string name;
        std::optional<std::string> url;  // none for a folder
        int parent = -1;
        bool operator==(const Item&) const = default;
    };

    // One line of the document (its line end may still be attached).
    void parseLine(std::string_view line);
    // A "<DT>" line: a folder heading opens a folder; a link is added to the open folder.
    void parseDt(std::string_view line);
    // A "</DL>" line: closes the innermost open folder; the root stays open.
    void parseDL();

    const std::vector<Item>& items() const { return items_; }

    // Every item of a document, in document order; none when its folders nest deeper than kMaxFolderDepth.
    static std::optional<std::vector<Item>> parse(std::string_view document);

    // The bytes of a document as UTF-8 text, decoded by the charset that `contentType` (the reply's Content-Type)
    // names, else the one the document's own "<META ... charset=...>" names, else as UTF-8, the format's own. None
    // when they are not text in that charset (a zero character never is) or the charset is unknown.
    static std::optional<std::string> decodeDocument(std::string_view bytes, std::string_view contentType);

    enum class Mode { Keep, Replace };
    // Stores the items in one transaction: Keep adds them inside a new top-level folder "Imported bookmarks" (made
    // even for no items); Replace deletes every bookmark and folder and puts them at the top level, and with no items
    // changes nothing. The number of items stored, or none when the store failed (nothing changed then).
    static std::optional<int> store(const std::vector<Item>& items, Mode mode);

    // "&amp;", "&lt;", "&gt;", "&quot;", "&apos;", "&nbsp;" and numeric references decoded; anything else as written.
    static std::string decodeEntities(std::string_view text);

private:
    std::vector<Item> items_;
    // The open folders, innermost last; -1 is the root.
    std::vector<int> dlArray_{-1};
    // A folder would have opened deeper than kMaxFolderDepth.
    bool tooDeep_ = false;
};

}  // namespace quiven

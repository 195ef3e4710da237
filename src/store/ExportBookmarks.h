#pragma once
// The whole bookmark tree as one bookmark-file HTML document (the format desktop browsers export and import):
// the header resource, then each folder as a "<DT><H3 FOLDED>" heading over its own "<DL><p>" list and each link as
// a "<DT><A HREF>" line, one tab deeper per level (up to kMaxIndentation tabs), every line ending in CR LF, and the
// closing "</DL><p>". The walk takes a tree of any depth.

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "Bookmark.h"
#include "platform/foundation/Error.h"

namespace quiven {

class ExportBookmarks {
public:
    // The resource that opens the document and its top-level list; the trailer closes that list.
    static constexpr const char* kHeaderResource = "quiven-bookmarks.html";
    static constexpr const char* kTrailer = "</DL><p>\r\n";
    // The attachment's name when the file is mailed.
    static constexpr const char* kMailFileName = "Quiven_Bookmarks.html";
    static constexpr const char* kErrorDomain = "ExportBookmarksErrorDomain";
    static constexpr int kMaxIndentation = 100;

    // Folder headings without " FOLDED".
    void setInternal() { internalExport_ = true; }
    const std::string& data() const { return data_; }
    void setData(std::string data) { data_ = std::move(data); }

    // Appends `folder` (heading, children, closing) at the given depth.
    void createFileHelper(const Bookmark& folder, int indentation);
    // Builds the document afresh from the header resource and the stored tree. False when the header resource or the
    // database cannot be read (the document then lacks that part).
    bool createFile();

    // "QuivenBookmarks_MMddyyyy.html" for the day `when` falls on in the local time zone.
    static std::string documentsFileName(std::time_t when);
    // Builds the document and writes it to the Documents folder under documentsFileName(now), replacing a file of
    // the same day only once the new one is complete. The file's path, or none (with `error`) when nothing could be
    // built or written.
    static std::optional<std::filesystem::path> exportToDocuments(std::time_t now, Error* error = nullptr);

private:
    void appendLink(const Bookmark& link, int indentation);
    // A folder's heading and the line that opens its list.
    void openFolder(const Bookmark& folder, int indentation);
    void appendChildren(int folder, int indentation);

    std::string data_;
    bool internalExport_ = false;
};

}  // namespace quiven

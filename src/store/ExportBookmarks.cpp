#include "ExportBookmarks.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <unordered_set>

#include "common/TextUtil.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"

namespace quiven {

namespace {

// Tabs for a depth; past kMaxIndentation the lines stop moving right, so a deep tree's document grows linearly.
std::string indent(int indentation) {
    return std::string(static_cast<std::size_t>(std::clamp(indentation, 0, ExportBookmarks::kMaxIndentation)), '\t');
}

}  // namespace

void ExportBookmarks::appendLink(const Bookmark& link, int indentation) {
    data_ += indent(indentation);
    data_ += "<DT><A HREF=\"";
    data_ += markupEscaped(link.url().value_or(""));
    data_ += "\">";
    data_ += markupEscaped(link.name());
    data_ += "</A>\r\n";
}

void ExportBookmarks::openFolder(const Bookmark& folder, int indentation) {
    const std::string tabs = indent(indentation);
    data_ += tabs + "<DT><H3" + (internalExport_ ? "" : " FOLDED") + ">" + markupEscaped(folder.name()) + "</H3>\r\n" +
             tabs + "<DL><p>\r\n";
}

void ExportBookmarks::appendChildren(int folder, int indentation) {
    // Depth first with a stack of its own, so a tree of any depth (an older import stored thousands of levels) is
    // written in constant call depth. Each folder is entered once: a damaged tree with a cycle ends too.
    struct Level {
        std::vector<Bookmark> children;
        std::size_t next = 0;
        int indentation = 0;
    };
    std::vector<Level> open;
    std::unordered_set<int> entered{folder};
    open.push_back({Bookmark::getInitialDataToDisplay(folder), 0, indentation});
    while (!open.empty()) {
        if (open.back().next == open.back().children.size()) {
            const int inner = open.back().indentation;
            open.pop_back();
            // The list of a folder opened below ends.
            if (!open.empty()) data_ += indent(inner - 1) + kTrailer;
            continue;
        }
        Level& level = open.back();
        const Bookmark& child = level.children[level.next++];
        const int at = level.indentation;
        if (child.type() != Bookmark::kFolder) {
            appendLink(child, at);
            continue;
        }
        openFolder(child, at);
        std::vector<Bookmark> inside;
        if (entered.insert(child.bookmarkID()).second) inside = Bookmark::getInitialDataToDisplay(child.bookmarkID());
        open.push_back({std::move(inside), 0, at + 1});
    }
}

void ExportBookmarks::createFileHelper(const Bookmark& folder, int indentation) {
    openFolder(folder, indentation);
    appendChildren(folder.bookmarkID(), indentation + 1);
    data_ += indent(indentation) + kTrailer;
}

bool ExportBookmarks::createFile() {
    data_.clear();
    std::ifstream in(Paths::resource(kHeaderResource), std::ios::binary);
    bool haveHeader = static_cast<bool>(in);
    if (haveHeader) data_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // One consistent tree: no other thread's change lands between two of the listings.
    DataBase::Session db;
    if (db) appendChildren(0, 0);
    data_ += kTrailer;
    return haveHeader && db;
}

std::string ExportBookmarks::documentsFileName(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char day[16];
    if (std::strftime(day, sizeof day, "%m%d%Y", &local) == 0) day[0] = '\0';
    return std::string("QuivenBookmarks_") + day + ".html";
}

std::optional<std::filesystem::path> ExportBookmarks::exportToDocuments(std::time_t now, Error* error) {
    ExportBookmarks exporter;
    if (!exporter.createFile()) {
        Log("Bookmark export: the header resource or the bookmarks could not be read");
        if (error) *error = Error{kErrorDomain, 1, "The bookmark file could not be built.", {}};
        return std::nullopt;
    }
    std::filesystem::path file = Paths::documents() / documentsFileName(now);
    if (!writeFileAtomically(file, exporter.data().data(), exporter.data().size())) {
        Logf("Bookmark export: could not write %s", file.filename().c_str());
        if (error) *error = Error{kErrorDomain, 2, "The bookmark file could not be saved.", {}};
        return std::nullopt;
    }
    return file;
}

}  // namespace quiven

// Bookmark files: the exported document, its file, the line parser and storing what it read.

#include <gmock/gmock.h>

#include <cstdlib>
#include <ctime>

#include "StoreTest.h"
#include "platform/foundation/Paths.h"
#include "store/Bookmark.h"
#include "store/BookmarkImport.h"
#include "store/ExportBookmarks.h"

using namespace quiven;
using testing::ElementsAre;
using testing::Optional;
using Item = BookmarkImport::Item;
using Mode = BookmarkImport::Mode;

namespace {

class BookmarkFileTest : public test::StoreTest {
protected:
    static int folder(const std::string& name, int parent = 0) { return addBookmark(name, parent, std::nullopt); }
    static int link(const std::string& name, const std::string& url, int parent = 0) { return addBookmark(name, parent, url); }

    // The tree below a folder, one row per item in display order: depth, kind, name and address.
    static void dump(int folderID, int depth, std::vector<std::string>& rows) {
        for (const Bookmark& b : Bookmark::getInitialDataToDisplay(folderID)) {
            // Each level of depth adds two spaces, so a link in a folder inside the top level
            // starts with four.
            std::string row = std::string(static_cast<std::size_t>(depth) * 2, ' ');
            if (b.type() == Bookmark::kFolder) {
                // A folder that has an address is flagged " url!", so an import that mixed up
                // folders and links would change the rows.
                rows.push_back(row + "[" + b.name() + "]" + (b.url() ? " url!" : ""));
                dump(b.bookmarkID(), depth + 1, rows);
            } else {
                rows.push_back(row + b.name() + " -> " + b.url().value_or("<none>"));
            }
        }
    }
    // tree() is the whole store, and tree(id) is only what lies under that folder, without the
    // folder's own row.
    static std::vector<std::string> tree(int folderID = 0) {
        std::vector<std::string> rows;
        dump(folderID, 0, rows);
        return rows;
    }
    // Every export begins with this resource text, so the tests build their expected output as
    // header() followed by the items.
    static std::string header() { return test::readFile(Paths::resource(ExportBookmarks::kHeaderResource)); }

    // Nested folders, unicode, and every character the format gives a meaning to.
    static void buildAwkwardTree() {
        // This makes ten rows in all, which the round-trip test checks. The top level ends with an
        // empty folder and then a link, so the closing tags after an empty folder are covered too.
        link("Top & <Tops>", "http://127.0.0.1/?a=1&b=<2>");
        int news = folder("News \"daily\" & more");
        link("Zeitung für Übersee — 日本語 🌍", "http://127.0.0.1/über?q=日本", news);
        int deep = folder("<deep> folder", news);
        link("a < b > c", "http://127.0.0.1/x\"y", deep);
        link("line one\nline two", "http://127.0.0.1/lf", deep);
        folder("empty", deep);
        link("after deep", "http://127.0.0.1/after", news);
        folder("Last & empty");
        link("tail", "http://127.0.0.1/tail");
    }
};

TEST_F(BookmarkFileTest, TheDocumentNestsIndentsAndEscapes) {
    ASSERT_FALSE(header().empty());
    // The header ends by opening the root list, which is why an empty tree adds only the closing
    // tag.
    ASSERT_TRUE(header().ends_with("<DL><p>\r\n"));

    // An empty tree is the header closed at once.
    ExportBookmarks empty;
    ASSERT_TRUE(empty.createFile());
    EXPECT_EQ(empty.data(), header() + "</DL><p>\r\n");

    link("A & B <i>", "http://127.0.0.1/?a=1&b=\"2\"");
    int f1 = folder("Folder \"one\"");
    link("Line\r break", "http://127.0.0.1/one\r", f1);
    int f2 = folder("Två < tre", f1);
    link("Deep ☃", "http://127.0.0.1/deep", f2);
    link("After", "http://127.0.0.1/after");

    ExportBookmarks exporter;
    ASSERT_TRUE(exporter.createFile());
    // Top-level items have no indentation, and each nesting level adds one tab. In names, &, < and
    // > become entities, and & and " become entities in addresses. Carriage returns are dropped
    // from both. Non-ASCII text passes through unescaped, and every line ends in CR LF.
    EXPECT_EQ(exporter.data(), header() +
                                   "<DT><A HREF=\"http://127.0.0.1/?a=1&amp;b=&quot;2&quot;\">"
                                   "A &amp; B &lt;i&gt;</A>\r\n"
                                   "<DT><H3 FOLDED>Folder &quot;one&quot;</H3>\r\n"
                                   "<DL><p>\r\n"
                                   "\t<DT><A HREF=\"http://127.0.0.1/one\">Line break</A>\r\n"
                                   "\t<DT><H3 FOLDED>Två &lt; tre</H3>\r\n"
                                   "\t<DL><p>\r\n"
                                   "\t\t<DT><A HREF=\"http://127.0.0.1/deep\">Deep ☃</A>\r\n"
                                   "\t</DL><p>\r\n"
                                   "</DL><p>\r\n"
                                   "<DT><A HREF=\"http://127.0.0.1/after\">After</A>\r\n"
                                   "</DL><p>\r\n");

    // The internal form drops " FOLDED" and nothing else.
    ExportBookmarks internal;
    internal.setInternal();
    ASSERT_TRUE(internal.createFile());
    std::string expected = exporter.data();
    // Seven is the length of " FOLDED". Every occurrence is cut from a copy of the public export
    // to get the expected internal one.
    for (std::size_t at; (at = expected.find(" FOLDED")) != std::string::npos;) expected.erase(at, 7);
    EXPECT_EQ(internal.data(), expected);
}

TEST_F(BookmarkFileTest, TheDocumentsFileIsNamedByTheLocalDayAndWrittenWholeOrNotAtAll) {
    // TZ is saved here and restored at the end, so later tests keep the zone they started with.
    // tzset makes the C library's local-time functions read the new value.
    const char* previous = std::getenv("TZ");
    std::string saved = previous ? previous : "";
    setenv("TZ", "America/New_York", 1);
    tzset();
    // 2026-03-08 02:30 UTC is still March 7 in New York.
    std::time_t when = 1772937000;
    // The name holds the month, the day and the four-digit year of the local date, so this instant
    // gives the New York day rather than the UTC one.
    EXPECT_EQ(ExportBookmarks::documentsFileName(when), "QuivenBookmarks_03072026.html");
    // 86400 seconds later is the next local day, and the name moves with it.
    EXPECT_EQ(ExportBookmarks::documentsFileName(when + 86400), "QuivenBookmarks_03082026.html");
    EXPECT_STREQ(ExportBookmarks::kMailFileName, "Quiven_Bookmarks.html");

    link("first", "http://127.0.0.1/first");
    // The file goes into the documents folder under the day's name and holds exactly what a fresh
    // createFile gives.
    auto file = ExportBookmarks::exportToDocuments(when);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(*file, Paths::documents() / "QuivenBookmarks_03072026.html");
    ExportBookmarks current;
    current.createFile();
    EXPECT_EQ(test::readFile(*file), current.data());

    // The same day replaces the file.
    link("second", "http://127.0.0.1/second");
    // Sixty seconds later is the same local day and so the same name: the file is overwritten with
    // the newer tree, not written beside it.
    ASSERT_TRUE(ExportBookmarks::exportToDocuments(when + 60).has_value());
    current.createFile();
    EXPECT_EQ(test::readFile(*file), current.data());
    EXPECT_NE(current.data().find("second"), std::string::npos);

    // A write that cannot happen says so and leaves what was there.
    std::filesystem::path blocked = Paths::documents() / ExportBookmarks::documentsFileName(when + 86400);
    // A directory with a child sits under the next day's name, where the file would go, so the
    // write fails. The check after it shows the directory was neither removed nor replaced.
    std::filesystem::create_directories(blocked / "keep");
    Error error;
    EXPECT_FALSE(ExportBookmarks::exportToDocuments(when + 86400, &error).has_value());
    EXPECT_EQ(error.domain, ExportBookmarks::kErrorDomain);
    EXPECT_TRUE(std::filesystem::is_directory(blocked / "keep"));
    int stray = 0;
    // This counts entries with the export prefix. The earlier day's file and the blocking
    // directory make two, so any extra entry with that prefix fails the check.
    for (auto& entry : std::filesystem::directory_iterator(Paths::documents()))
        stray += entry.path().filename().string().starts_with("QuivenBookmarks_") ? 1 : 0;
    EXPECT_EQ(stray, 2) << "no temporary file is left behind";

    // Nor does a database that cannot be opened give an empty file in place of the day's export.
    DataBase::finalizeStatements();
    // Moving the database away and putting a directory at its path makes opening it fail.
    // Statements are finalized first.
    std::filesystem::rename(DataBase::getDBPath(), DataBase::getDBPath().string() + ".moved");
    std::filesystem::create_directories(DataBase::getDBPath() / "in-the-way");
    const std::string savedFile = test::readFile(*file);
    // This export would overwrite the earlier file of the same day. It fails instead, and the
    // file's bytes stay as they were.
    EXPECT_FALSE(ExportBookmarks::exportToDocuments(when).has_value());
    EXPECT_EQ(test::readFile(*file), savedFile);

    // Puts TZ back, or removes it if it was unset, then re-reads the zone.
    if (previous) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

// Written by hand in the format desktop browsers export: attributes everywhere, descriptions, a separator, entities.
constexpr const char* kForeignFile = R"(<!DOCTYPE NETSCAPE-Bookmark-file-1>
<!-- This is an automatically generated file. -->
<META HTTP-EQUIV="Content-Type" CONTENT="text/html; charset=UTF-8">
<TITLE>Bookmarks</TITLE>
<H1>Bookmarks</H1>
<DL><p>
    <DT><H3 ADD_DATE="1600000000" LAST_MODIFIED="1600000500" PERSONAL_TOOLBAR_FOLDER="true">Bookmarks bar</H3>
    <DL><p>
        <DT><A HREF="http://127.0.0.1/news" ADD_DATE="1600000001" ICON="data:image/png;base64,AAA=">News &amp; weather</A>
        <DD>A description line is not a bookmark
        <DT><H3 ADD_DATE="1600000002" LAST_MODIFIED="1600000003">Recipes</H3>
        <DL><p>
            <DT><A HREF="http://127.0.0.1/soup?x=1&amp;y=2" ADD_DATE="1600000004" TAGS="a>b">Soup &lt;quick&gt;</A>
            <DT><H3 ADD_DATE="1600000005">Empty</H3>
            <DL><p>
            </DL><p>
        </DL><p>
        <HR>
        <DT><a href="http://127.0.0.1/lower" add_date="1600000006">lower-case attributes</a>
    </DL><p>
    <DT><H3>Other &#8211; bookmarks</H3>
    <DL><p>
        <DT><A HREF="http://127.0.0.1/caf%C3%A9" ADD_DATE="1600000007">Caf&#xE9; &quot;Chez&quot;</A>
    </DL><p>
    <DT><A HREF="http://127.0.0.1/top" ADD_DATE="1600000008" LAST_VISIT="1600000009">Top level</A>
</DL><p>
)";

TEST_F(BookmarkFileTest, TheParserReadsAnotherBrowsersExport) {
    // Items come back flat, in document order. The third field is the index of the enclosing
    // folder's item in that list, or -1 at the top level; for example Soup names 2, the Recipes
    // heading. DD, HR, TITLE and H1 lines give no item, and extra attributes are ignored. An empty
    // folder still gives its heading, and entity and numeric references are decoded.
    EXPECT_THAT(BookmarkImport::parse(kForeignFile),
                Optional(ElementsAre(Item{"Bookmarks bar", std::nullopt, -1},
                            Item{"News & weather", "http://127.0.0.1/news", 0},
                            Item{"Recipes", std::nullopt, 0},
                            Item{"Soup <quick>", "http://127.0.0.1/soup?x=1&y=2", 2},
                            Item{"Empty", std::nullopt, 2},
                            Item{"lower-case attributes", "http://127.0.0.1/lower", 0},
                            Item{"Other – bookmarks", std::nullopt, -1},
                            Item{"Café \"Chez\"", "http://127.0.0.1/caf%C3%A9", 6},
                            Item{"Top level", "http://127.0.0.1/top", -1})));
}

TEST_F(BookmarkFileTest, TheParserKeepsTheRootAndSkipsWhatItCannotRead) {
    struct Case {
        const char* what;
        std::string document;
        std::vector<Item> expected;
    };
    // In the first case the extra closings are ignored rather than closing the root, so the link
    // after them stays at -1. The third case's lines fail in three ways (an unclosed quote, a
    // missing closing anchor, an unquoted address), and none gives an item. In the sixth, only the
    // well-formed numeric references become letters. The zero, the surrogate and &amp without its
    // semicolon stay as written, the raw & in the address is kept, and the trailing CR LF does not
    // reach the name.
    const std::vector<Case> cases = {
        {"surplus closings never close the root",
         "<DT><H3>F</H3>\n<DL><p>\n</DL><p>\n</DL><p>\n</DL><p>\n<DT><A HREF=\"http://127.0.0.1/a\">a</A>\n",
         {{"F", std::nullopt, -1}, {"a", "http://127.0.0.1/a", -1}}},
        {"a heading without a following tag is skipped",
         "<DT><H3>broken\n<DT><A HREF=\"http://127.0.0.1/a\">a</A>\n",
         {{"a", "http://127.0.0.1/a", -1}}},
        {"an unclosed address or name is skipped",
         "<DT><A HREF=\"http://127.0.0.1/a>a</A>\n<DT><A HREF=\"http://127.0.0.1/b\">b\n<DT><A HREF=http://x>x</A>\n",
         {}},
        {"a lower-case dt is not a line of ours; a lower-case href is",
         "<dt><a href=\"http://127.0.0.1/a\">a</a>\n<DT><a href=\"http://127.0.0.1/b\">b</a>\n",
         {{"b", "http://127.0.0.1/b", -1}}},
        {"a tag that only starts like a heading is not one",
         "<DT><H3X>not a folder</H3X>\n<DT><H3\tFOLDED>tabbed</H3>\n",
         {{"tabbed", std::nullopt, -1}}},
        {"unknown and malformed references stay as written",
         "<DT><A HREF=\"http://127.0.0.1/?a=1&b=2\">&bogus; &#0; &#xD800; &amp &#65;&#x42;</A>\r\n",
         {{"&bogus; &#0; &#xD800; &amp AB", "http://127.0.0.1/?a=1&b=2", -1}}},
        {"nothing at all", "", {}},
    };
    // The case's label goes into the failure message, so a failing case names itself.
    for (const Case& c : cases) EXPECT_EQ(BookmarkImport::parse(c.document), c.expected) << c.what;
}

TEST_F(BookmarkFileTest, ADocumentIsDecodedByTheCharsetItDeclaresOrRefused) {
    const std::string latinMeta = "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=ISO-8859-1\">\n";
    struct Case {
        const char* what;
        std::string contentType, bytes;
        std::optional<std::string> text;
    };
    // decodeDocument returns the text as UTF-8, or nullopt to refuse the document. A charset in
    // the content type wins over one in a META tag; the sixth case decodes UTF-8 despite a Latin-1
    // META. With no declaration, UTF-8 is assumed, and bytes that are not valid UTF-8 are refused
    // rather than guessed at. Zero bytes are refused unless the charset makes them text, as UTF-16
    // does. Unknown charsets and a multibyte character cut off at the end are refused too.
    const std::vector<Case> cases = {
        {"UTF-8 when nothing is declared", "text/html", "Caf\xC3\xA9", "Café"},
        {"the header's charset", "text/html; charset=ISO-8859-1", "Caf\xE9", "Café"},
        {"a quoted charset in any case", "text/html; Charset=\"windows-1252\"", "\x80 5", "€ 5"},
        {"the document's META", "text/html", latinMeta + "Caf\xE9", latinMeta + "Café"},
        {"an HTML5 meta", "", "<meta charset='ISO-8859-15'>\xA4", "<meta charset='ISO-8859-15'>€"},
        {"the header before the document", "text/html; charset=utf-8", latinMeta + "Caf\xC3\xA9", latinMeta + "Café"},
        {"a charset outside a META is no declaration", "text/html",
         "<DT><A HREF=\"http://127.0.0.1/?charset=latin1\">Caf\xC3\xA9</A>",
         "<DT><A HREF=\"http://127.0.0.1/?charset=latin1\">Café</A>"},
        {"UTF-16, whose zero bytes are text", "text/html; charset=UTF-16LE", std::string("<\0D\0T\0>\0", 8), "<DT>"},
        {"latin-1 bytes with nothing declared", "text/html", "Caf\xE9", std::nullopt},
        {"latin-1 bytes declared UTF-8", "text/html; charset=utf-8", latinMeta + "Caf\xE9", std::nullopt},
        {"a zero byte", "text/html", std::string("<DT>\0", 5), std::nullopt},
        {"a zero byte in latin-1", "text/html; charset=iso-8859-1", std::string("<DT>\0", 5), std::nullopt},
        {"an unknown charset", "text/html; charset=x-no-such-set", "<DT>", std::nullopt},
        {"a character cut off at the end", "text/html; charset=Shift_JIS", "<DT>\x82", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(BookmarkImport::decodeDocument(c.bytes, c.contentType), c.text) << c.what;
}

// Folders nest at most kMaxFolderDepth deep; a deeper document is refused whole, however deep, at once.
TEST_F(BookmarkFileTest, ADocumentNestingTooDeepIsRefused) {
    // Builds `levels` folders, each opened inside the one before, with one link at the bottom and
    // all the closings after it. Parsing gives levels + 1 items. With 3 levels the folders are
    // items 0, 1 and 2, and the link's parent index is 2, that is levels - 1.
    auto nested = [](int levels) {
        std::string document;
        for (int i = 0; i < levels; ++i) document += "<DT><H3>f</H3>\n<DL><p>\n";
        document += "<DT><A HREF=\"http://127.0.0.1/in\">in</A>\n";
        for (int i = 0; i < levels; ++i) document += "</DL><p>\n";
        return document;
    };
    auto deepest = BookmarkImport::parse(nested(BookmarkImport::kMaxFolderDepth));
    ASSERT_TRUE(deepest);
    ASSERT_EQ(deepest->size(), static_cast<std::size_t>(BookmarkImport::kMaxFolderDepth) + 1);
    EXPECT_EQ(deepest->back(), (Item{"in", "http://127.0.0.1/in", BookmarkImport::kMaxFolderDepth - 1}));
    // One level past the limit makes the whole parse return nullopt, not a cut-short list.
    EXPECT_EQ(BookmarkImport::parse(nested(BookmarkImport::kMaxFolderDepth + 1)), std::nullopt);
    EXPECT_EQ(BookmarkImport::parse(nested(20000)), std::nullopt);
    // Closed folders do not count: many folders side by side are no depth.
    std::string wide;
    // Each folder is closed before the next one opens, so the depth never goes past one and all
    // 500 headings come back.
    for (int i = 0; i < 500; ++i) wide += "<DT><H3>f</H3>\n<DL><p>\n</DL><p>\n";
    EXPECT_THAT(BookmarkImport::parse(wide), Optional(testing::SizeIs(500)));
}

// A tree deeper than any import now stores (an earlier release stored thousands of levels) is still exported
// whole; the lines stop moving right at kMaxIndentation tabs.
TEST_F(BookmarkFileTest, ATreeOfAnyDepthIsExported) {
    // The chain is inserted with plain SQL rather than through the import. One prepared statement
    // is rebound and reset for each row, and each row's rowid becomes the parent of the next. The
    // transaction commits all 20000 rows together.
    constexpr int kLevels = 20000;
    {
        DataBase::Session db;
        Transaction transaction(db.handle());
        Statement st(db.handle(), "INSERT INTO bookmark(name, url, parent, type, position) VALUES('f', NULL, ?, 0, 0)");
        int parent = 0;
        for (int i = 0; i < kLevels; ++i) {
            st.bindInt(1, parent);
            ASSERT_TRUE(st.stepDone());
            st.reset();
            parent = static_cast<int>(sqlite3_last_insert_rowid(db.handle()));
        }
        link("deepest", "http://127.0.0.1/deepest", parent);
        ASSERT_TRUE(transaction.commit());
    }
    ExportBookmarks exporter;
    ASSERT_TRUE(exporter.createFile());
    const std::string& data = exporter.data();
    std::size_t headings = 0;
    // Counts every heading line; one per stored folder shows that none was dropped. Moving `at` on
    // by one after each hit lets find get past it.
    for (std::size_t at = 0; (at = data.find("<DT><H3", at)) != std::string::npos; ++at) ++headings;
    EXPECT_EQ(headings, static_cast<std::size_t>(kLevels));
    const std::string tabs(ExportBookmarks::kMaxIndentation, '\t');
    // The link in the deepest folder and the two closings after it all sit at kMaxIndentation
    // tabs, the same as lines far shallower.
    const std::string deepest = "\n" + tabs + "<DT><A HREF=\"http://127.0.0.1/deepest\">deepest</A>\r\n" + tabs +
                                "</DL><p>\r\n" + tabs + "</DL><p>\r\n";
    EXPECT_NE(data.find(deepest), std::string::npos);
    // The tail winds back out: one tab, then none for the outermost folder's closing, then the
    // root's closing.
    EXPECT_TRUE(data.ends_with("\n\t</DL><p>\r\n</DL><p>\r\n</DL><p>\r\n"));
    // Each level adds a heading, an opening and a closing line, each at most kMaxIndentation tabs
    // plus about two dozen characters. So the size grows linearly with depth; tabs that grew with
    // depth would break this bound.
    EXPECT_LT(data.size(), static_cast<std::size_t>(kLevels) * 3 * (ExportBookmarks::kMaxIndentation + 24));
}

TEST_F(BookmarkFileTest, ExportThenImportGivesTheSameTreeInBothModes) {
    buildAwkwardTree();
    const std::vector<std::string> original = tree();
    ASSERT_EQ(original.size(), 10u);
    ExportBookmarks exporter;
    ASSERT_TRUE(exporter.createFile());
    auto parsed = BookmarkImport::parse(exporter.data());
    ASSERT_TRUE(parsed);
    const auto& items = *parsed;
    ASSERT_EQ(items.size(), original.size());

    // Keep: the originals stay, and a new folder holds a copy of them.
    ASSERT_EQ(BookmarkImport::store(items, Mode::Keep), 10);
    auto top = Bookmark::getInitialDataToDisplay(0);
    ASSERT_FALSE(top.empty());
    const Bookmark& imported = top.back();
    EXPECT_EQ(imported.name(), BookmarkImport::kImportedFolderName);
    EXPECT_EQ(imported.type(), Bookmark::kFolder);
    EXPECT_EQ(tree(imported.bookmarkID()), original);
    std::vector<std::string> withCopy = original;
    withCopy.push_back("[Imported bookmarks]");
    for (const std::string& row : original) withCopy.push_back("  " + row);
    EXPECT_EQ(tree(), withCopy);

    // Replace: exactly the exported tree, whatever was there before.
    link("stray", "http://127.0.0.1/stray");
    // Replace removes the stray link, the kept copy and everything else before writing, yet the
    // row with id 1 survives.
    ASSERT_EQ(BookmarkImport::store(items, Mode::Replace), 10);
    EXPECT_EQ(tree(), original);
    EXPECT_EQ(queryInt("SELECT COUNT(*) FROM bookmark WHERE id = 1"), 1) << "the reserved row stays";

    // And the file the replaced tree exports is the same file again.
    ExportBookmarks again;
    ASSERT_TRUE(again.createFile());
    // Names, nesting and order all came through, so the second export matches the first byte for
    // byte.
    EXPECT_EQ(again.data(), exporter.data());
}

// Replacing with nothing changes nothing, and keeping nothing adds only its empty folder; a store that fails halfway
// changes nothing.
TEST_F(BookmarkFileTest, StoringNothingOrFailingHalfwayChangesNothingButTheKeptFolder) {
    buildAwkwardTree();
    const std::vector<std::string> before = tree();
    // An empty Replace returns 0 and deletes nothing. An empty Keep still adds its folder, with
    // nothing in it.
    EXPECT_EQ(BookmarkImport::store({}, Mode::Replace), 0);
    EXPECT_EQ(tree(), before);
    EXPECT_EQ(BookmarkImport::store({}, Mode::Keep), 0);
    std::vector<std::string> withFolder = before;
    withFolder.push_back("[Imported bookmarks]");
    EXPECT_EQ(tree(), withFolder);

    const std::vector<std::string> original = tree();
    // Taken after the empty stores, so the failing stores below are compared with a tree that
    // already has the kept folder.
    const std::int64_t rows = queryInt("SELECT COUNT(*) FROM bookmark");

    // The third row cannot be written: the delete and the rows before it are undone too.
    {
        DataBase::Session db;
        // The trigger aborts any insert whose name is 'refused', which is the third item below. It
        // stays in place for both modes.
        ASSERT_TRUE(db.exec("CREATE TRIGGER refuse BEFORE INSERT ON bookmark WHEN NEW.name = 'refused' "
                            "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    }
    // The link and the refused row both name item 0 as their parent, so both would go inside the
    // new folder.
    std::vector<Item> items = {{"Folder", std::nullopt, -1}, {"ok", "http://127.0.0.1/ok", 0},
                               {"refused", "http://127.0.0.1/no", 0}};
    for (Mode mode : {Mode::Keep, Mode::Replace}) {
        // nullopt reports the failure. Replace's delete, Keep's new folder and the rows before the
        // refused one are all undone, leaving the tree and the row count as they were.
        EXPECT_EQ(BookmarkImport::store(items, mode), std::nullopt);
        EXPECT_EQ(tree(), original);
        EXPECT_EQ(queryInt("SELECT COUNT(*) FROM bookmark"), rows);
    }
}

}  // namespace

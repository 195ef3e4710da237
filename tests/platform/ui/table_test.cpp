// Table views: rows from a data source, selection through the delegate, deleting and moving rows, and the rows
// GTK shows staying in step with the model.
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Window.h"

namespace quiven {
namespace {

using TableTest = test::UiTest;

// A small bookmarks-like model: sections of names; section 0 may not be edited or moved.
struct Model : TableViewDataSource, TableViewDelegate {
    std::vector<std::string> headers{"Pinned", "Bookmarks"};
    std::vector<std::vector<std::string>> rows{{"Home"}, {"News", "Mail", "Maps"}};
    std::vector<std::string> journal;
    bool deleteBadly = false;  // forgets to remove the item from the model
    std::optional<IndexPath> redirect;

    std::size_t numberOfSectionsInTableView(TableView&) override { return rows.size(); }
    std::size_t numberOfRowsInSection(TableView&, std::size_t s) override { return rows[s].size(); }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, IndexPath ip) override {
        auto cell = std::make_shared<TableViewCell>(TableViewCell::Style::Subtitle);
        cell->text = rows[ip.section][ip.row];
        cell->detailText = "section " + std::to_string(ip.section);
        cell->accessoryType = ip.section == 0 ? TableViewCell::Accessory::Checkmark : TableViewCell::Accessory::DisclosureIndicator;
        return cell;
    }
    std::string titleForHeaderInSection(TableView&, std::size_t s) override { return headers[s]; }
    std::string titleForFooterInSection(TableView&, std::size_t s) override { return s == 1 ? "Drag to reorder" : ""; }
    bool canEditRowAtIndexPath(TableView&, IndexPath ip) override { return ip.section == 1; }
    bool canMoveRowAtIndexPath(TableView&, IndexPath ip) override { return ip.section == 1; }
    void commitEditingStyle(TableView& table, EditingStyle style, IndexPath ip) override {
        journal.push_back("commit " + rows[ip.section][ip.row]);
        if (style != EditingStyle::Delete) return;
        if (!deleteBadly) rows[ip.section].erase(rows[ip.section].begin() + static_cast<std::ptrdiff_t>(ip.row));
        table.deleteRowsAtIndexPaths({ip});
    }
    void moveRowAtIndexPath(TableView&, IndexPath from, IndexPath to) override {
        std::string item = rows[from.section][from.row];
        rows[from.section].erase(rows[from.section].begin() + static_cast<std::ptrdiff_t>(from.row));
        rows[to.section].insert(rows[to.section].begin() + static_cast<std::ptrdiff_t>(to.row), item);
    }
    IndexPath targetIndexPathForMoveFromRowAtIndexPath(TableView&, IndexPath from, IndexPath proposed) override {
        return proposed.section == from.section ? proposed : IndexPath{from.section, 0};  // stay in the section
    }
    std::optional<IndexPath> willSelectRowAtIndexPath(TableView&, IndexPath ip) override {
        if (ip.section == 0) return std::nullopt;
        return redirect ? redirect : ip;
    }
    void didSelectRowAtIndexPath(TableView& table, IndexPath ip) override {
        journal.push_back("select " + table.cellForRowAtIndexPath(ip)->text);
    }
    void didDeselectRowAtIndexPath(TableView&, IndexPath ip) override {
        journal.push_back("deselect " + std::to_string(ip.section) + "." + std::to_string(ip.row));
    }
    // Becomes the table's data source and delegate, and loads it.
    void serve(TableView& table) {
        table.setDataSource(this);
        table.setDelegate(this);
        table.reloadData();
    }
};

std::vector<std::string> shownTexts(const TableView& table) {
    std::vector<std::string> out;
    for (std::size_t s = 0; s < table.numberOfSections(); ++s)
        for (std::size_t r = 0; r < table.numberOfRowsInSection(s); ++r) out.push_back(table.cellForRowAtIndexPath({s, r})->text);
    return out;
}

// The texts of the labels of every GTK row, in the order GTK shows them.
std::vector<std::string> gtkRowTexts(const TableView& table) {
    GtkWidget* list = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(table.contentWidget()));
    if (GTK_IS_VIEWPORT(list)) list = gtk_viewport_get_child(GTK_VIEWPORT(list));
    std::vector<std::string> out;
    std::function<void(GtkWidget*, std::string&)> collect = [&](GtkWidget* w, std::string& acc) {
        if (GTK_IS_LABEL(w)) acc += std::string(acc.empty() ? "" : "|") + gtk_label_get_text(GTK_LABEL(w));
        for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) collect(c, acc);
    };
    for (GtkWidget* row = gtk_widget_get_first_child(list); row; row = gtk_widget_get_next_sibling(row)) {
        std::string text;
        collect(row, text);
        out.push_back(text);
    }
    return out;
}

GtkWidget* gtkRow(const TableView& table, std::size_t index) {
    GtkWidget* list = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(table.contentWidget()));
    if (GTK_IS_VIEWPORT(list)) list = gtk_viewport_get_child(GTK_VIEWPORT(list));
    return GTK_WIDGET(gtk_list_box_get_row_at_index(GTK_LIST_BOX(list), static_cast<int>(index)));
}

TEST_F(TableTest, RowsHeadersAndFootersComeFromTheDataSource) {
    Model model;
    TableView table({0, 0, 320, 480}, TableView::Style::Grouped);
    model.serve(table);
    EXPECT_EQ(table.numberOfSections(), 2u);
    EXPECT_EQ(shownTexts(table), (std::vector<std::string>{"Home", "News", "Mail", "Maps"}));
    EXPECT_EQ(table.headerTitleForSection(1), "Bookmarks");
    EXPECT_EQ(table.footerTitleForSection(1), "Drag to reorder");
    EXPECT_EQ(table.cellForRowAtIndexPath({0, 0})->accessoryType, TableViewCell::Accessory::Checkmark);
    EXPECT_EQ(table.cellForRowAtIndexPath({1, 0})->detailText, "section 1");
    EXPECT_EQ(table.cellForRowAtIndexPath({1, 3}), nullptr);
    EXPECT_EQ(gtkRowTexts(table), (std::vector<std::string>{"Pinned", "Home|section 0", "Bookmarks", "News|section 1",
                                                            "Mail|section 1", "Maps|section 1", "Drag to reorder"}));
}

TEST_F(TableTest, ALongListBuildsOnlyWhatIsOnScreenAndTheRestAsItIsReached) {
    Model model;
    model.rows = {{}, {}};
    for (int i = 0; i < 5000; ++i) model.rows[1].push_back("Page " + std::to_string(i));
    struct Counting : Model {
        int asked = 0;
        std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& t, IndexPath ip) override {
            ++asked;
            return Model::cellForRowAtIndexPath(t, ip);
        }
    } counting;
    counting.rows = model.rows;
    counting.headers = model.headers;
    Window window({0, 0, 320, 480});
    auto shown = std::make_shared<TableView>(Rect{0, 0, 320, 480});
    TableView& table = *shown;
    table.setDataSource(&counting);
    table.setDelegate(&counting);
    table.reloadData();
    window.addSubview(shown);
    window.makeKeyAndVisible();
    EXPECT_EQ(table.numberOfRowsInSection(1), 5000u);
    // Two screens' worth of rows at most, with the headers, not five thousand.
    EXPECT_GT(counting.asked, 0);
    EXPECT_LE(counting.asked, 30);
    auto texts = gtkRowTexts(table);
    EXPECT_EQ(texts[0], "Pinned");
    EXPECT_EQ(texts[2], "Page 0|section 1");

    // A row far down is there when code reaches it, and so is every row before it, in order.
    EXPECT_EQ(table.cellForRowAtIndexPath({1, 4999})->text, "Page 4999");
    table.selectRowAtIndexPath(IndexPath{1, 3000});
    texts = gtkRowTexts(table);
    ASSERT_GE(texts.size(), 3003u);
    EXPECT_EQ(texts[2 + 3000], "Page 3000|section 1");
    EXPECT_EQ(table.indexPathForSelectedRow(), (IndexPath{1, 3000}));

    // Deleting and inserting beyond what is built keeps the counts and the order.
    counting.rows[1].erase(counting.rows[1].begin() + 4000);
    table.deleteRowsAtIndexPaths({{1, 4000}});
    counting.rows[1].insert(counting.rows[1].begin() + 10, "Inserted");
    table.insertRowsAtIndexPaths({{1, 10}});
    EXPECT_EQ(table.numberOfRowsInSection(1), 5000u);
    EXPECT_EQ(table.cellForRowAtIndexPath({1, 4001})->text, "Page 4001");
    EXPECT_EQ(gtkRowTexts(table)[2 + 10], "Inserted|section 1");

    // Scrolling to the end builds the rest, footer last.
    GtkAdjustment* scroll = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(table.contentWidget()));
    for (int i = 0; i < 400 && gtkRowTexts(table).back() != "Drag to reorder"; ++i) {
        gtk_adjustment_set_value(scroll, gtk_adjustment_get_upper(scroll));
        waitFor([] { return false; }, 0.02);
    }
    std::vector<std::string> expected{"Pinned", "Bookmarks"};
    for (const auto& row : counting.rows[1]) expected.push_back(row + "|section 1");
    expected.push_back("Drag to reorder");
    texts = gtkRowTexts(table);
    for (std::size_t i = 0; i < std::min(texts.size(), expected.size()); ++i) ASSERT_EQ(texts[i], expected[i]) << "at " << i;
    EXPECT_EQ(texts.size(), expected.size());
}

TEST_F(TableTest, TappingARowAsksTheDelegateAndSelects) {
    Model model;
    TableView table({0, 0, 320, 480});
    model.serve(table);

    table.tapRowAtIndexPath({1, 1});
    g_signal_emit_by_name(gtk_widget_get_parent(gtkRow(table, 3)), "row-activated", gtkRow(table, 3));  // a click on "News"
    table.tapRowAtIndexPath({0, 0});  // refused by willSelect
    model.redirect = IndexPath{1, 2};
    table.tapRowAtIndexPath({1, 0});
    EXPECT_EQ(model.journal, (std::vector<std::string>{"select Mail", "deselect 1.1", "select News", "deselect 1.0", "select Maps"}));
    EXPECT_EQ(table.indexPathForSelectedRow(), (IndexPath{1, 2}));

    // Selection in code calls no delegate; editing blocks taps by default.
    model.journal.clear();
    table.selectRowAtIndexPath(IndexPath{1, 0});
    table.setEditing(true);
    table.tapRowAtIndexPath({1, 1});
    EXPECT_TRUE(model.journal.empty());
    EXPECT_EQ(table.indexPathForSelectedRow(), (IndexPath{1, 0}));
}

TEST_F(TableTest, DeleteButtonOfAnEditedRowCommitsTheDelete) {
    Model model;
    TableView table({0, 0, 320, 480});
    model.serve(table);
    table.selectRowAtIndexPath(IndexPath{1, 2});
    table.setEditing(true);
    EXPECT_EQ(test::findButton(gtkRow(table, 1), "Delete"), nullptr);  // "Home" cannot be edited

    GtkWidget* deleteMail = test::findButton(gtkRow(table, 4), "Delete");
    ASSERT_NE(deleteMail, nullptr);
    g_signal_emit_by_name(deleteMail, "clicked");
    EXPECT_EQ(model.journal, (std::vector<std::string>{"commit Mail"}));
    EXPECT_EQ(shownTexts(table), (std::vector<std::string>{"Home", "News", "Maps"}));
    EXPECT_EQ(gtkRowTexts(table).size(), 6u);
    EXPECT_EQ(table.indexPathForSelectedRow(), (IndexPath{1, 1}));  // "Maps" moved up
    table.commitDeleteAtIndexPath({0, 0});  // not editable: nothing happens
    EXPECT_EQ(model.journal.size(), 1u);

    // A data source that does not remove the item gets its rows back rather than a table that lies.
    model.deleteBadly = true;
    table.commitDeleteAtIndexPath({1, 0});
    EXPECT_EQ(shownTexts(table), (std::vector<std::string>{"Home", "News", "Maps"}));
}

// Outside editing, a swipe (the Delete key) uncovers one row's delete button at its end: only on a table that allows
// it, only for rows the data source can edit, and only until another row is swiped or tapped.
TEST_F(TableTest, ASwipeOffersOneRowsDeleteButtonOutsideEditing) {
    Model model;
    TableView table({0, 0, 320, 480});
    model.serve(table);
    EXPECT_FALSE(table.swipeRowAtIndexPath({1, 1}));  // not allowed by this table
    table.setSwipeToDeleteEnabled(true);
    EXPECT_FALSE(table.swipeRowAtIndexPath({0, 0}));  // "Home" cannot be edited

    ASSERT_TRUE(table.swipeRowAtIndexPath({1, 1}));
    EXPECT_EQ(gtkRowTexts(table)[4], "Mail|section 1|Delete");
    ASSERT_TRUE(table.swipeRowAtIndexPath({1, 2}));
    EXPECT_EQ(gtkRowTexts(table)[4], "Mail|section 1");
    EXPECT_EQ(gtkRowTexts(table)[5], "Maps|section 1|Delete");
    table.tapRowAtIndexPath({1, 0});
    EXPECT_EQ(table.swipedRow(), std::nullopt);
    EXPECT_EQ(gtkRowTexts(table)[5], "Maps|section 1");

    ASSERT_TRUE(table.swipeRowAtIndexPath({1, 2}));
    g_signal_emit_by_name(test::findButton(gtkRow(table, 5), "Delete"), "clicked");
    EXPECT_EQ(model.journal.back(), "commit Maps");
    EXPECT_EQ(shownTexts(table), (std::vector<std::string>{"Home", "News", "Mail"}));
    EXPECT_EQ(table.swipedRow(), std::nullopt);
    // Editing shows every row's button; the swipe is over.
    ASSERT_TRUE(table.swipeRowAtIndexPath({1, 0}));
    table.setEditing(true);
    EXPECT_EQ(table.swipedRow(), std::nullopt);
    EXPECT_FALSE(table.swipeRowAtIndexPath({1, 0}));
}

TEST_F(TableTest, MovingARowMovesTheItemAndTheRowTogether) {
    Model model;
    TableView table({0, 0, 320, 480});
    model.serve(table);
    table.setEditing(true);

    EXPECT_TRUE(table.moveRowAtIndexPath({1, 0}, {1, 2}));
    EXPECT_EQ(model.rows[1], (std::vector<std::string>{"Mail", "Maps", "News"}));
    EXPECT_EQ(shownTexts(table), (std::vector<std::string>{"Home", "Mail", "Maps", "News"}));
    EXPECT_EQ(gtkRowTexts(table)[5], "Delete|News|section 1");

    // The delegate keeps rows in their section; the pinned row may not move; a place past the end is refused.
    EXPECT_TRUE(table.moveRowAtIndexPath({1, 2}, {0, 0}));
    EXPECT_EQ(model.rows[0], (std::vector<std::string>{"Home"}));
    EXPECT_EQ(model.rows[1], (std::vector<std::string>{"News", "Mail", "Maps"}));
    EXPECT_FALSE(table.moveRowAtIndexPath({0, 0}, {1, 0}));
    EXPECT_FALSE(table.moveRowAtIndexPath({1, 0}, {1, 3}));
    EXPECT_EQ(shownTexts(table), (std::vector<std::string>{"Home", "News", "Mail", "Maps"}));
}

TEST_F(TableTest, CellsCarryTheirOwnViews) {
    struct Settings : TableViewDataSource {
        std::shared_ptr<Switch> toggle = std::make_shared<Switch>();
        std::size_t numberOfRowsInSection(TableView&, std::size_t) override { return 1; }
        std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, IndexPath) override {
            auto cell = std::make_shared<TableViewCell>();
            cell->text = "Private Mode";
            cell->accessoryView = toggle;
            return cell;
        }
    } settings;
    TableView table({0, 0, 320, 200});
    table.setDataSource(&settings);
    table.reloadData();
    table.reloadData();  // the same switch moves to the new row
    EXPECT_TRUE(gtk_widget_is_ancestor(settings.toggle->widget(), gtkRow(table, 0)));
    int flips = 0;
    settings.toggle->addTarget(nullptr, [&](Control&) { ++flips; }, Control::ValueChanged);
    settings.toggle->toggle();
    EXPECT_EQ(flips, 1);
    EXPECT_TRUE(settings.toggle->isOn());
}

}  // namespace
}  // namespace quiven

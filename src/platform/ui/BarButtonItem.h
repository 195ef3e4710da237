#pragma once
// A button of a navigation bar or a toolbar: a title, an image, a system item (an icon of the theme or a standard
// title), a space, or any view. A click runs its action.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

typedef struct _GtkWidget GtkWidget;

namespace quiven {

class Image;
class TableView;
class View;

class BarButtonItem : public std::enable_shared_from_this<BarButtonItem> {
public:
    enum class SystemItem {
        Done, Cancel, Edit, Save, Add, FlexibleSpace, FixedSpace, Compose, Reply, Action, Organize, Bookmarks, Search,
        Refresh, Stop, Camera, Trash, Play, Pause, Rewind, FastForward, Undo, Redo,
    };
    enum class Style { Plain, Bordered, Done };
    using Action = std::function<void(BarButtonItem& sender)>;

    BarButtonItem(const std::string& title, Style style, Action action);
    BarButtonItem(std::shared_ptr<Image> image, Style style, Action action);
    BarButtonItem(SystemItem item, Action action);
    explicit BarButtonItem(std::shared_ptr<View> customView);
    // The "Edit" / "Done" button of a table screen: a tap turns the table's editing on or off (through `changed`,
    // which gets the new state) and shows the other title.
    static std::shared_ptr<BarButtonItem> editButton(TableView& table, std::function<void(bool editing)> changed);
    ~BarButtonItem();
    BarButtonItem(const BarButtonItem&) = delete;
    BarButtonItem& operator=(const BarButtonItem&) = delete;

    const std::string& title() const { return title_; }
    void setTitle(const std::string& title);
    std::shared_ptr<Image> image() const { return image_; }
    void setImage(std::shared_ptr<Image> image);
    Style style() const { return style_; }
    void setStyle(Style style);
    bool isSystemItem() const { return system_; }
    SystemItem systemItem() const { return systemItem_; }
    bool isSpace() const { return system_ && (systemItem_ == SystemItem::FlexibleSpace || systemItem_ == SystemItem::FixedSpace); }
    std::shared_ptr<View> customView() const { return customView_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    std::int64_t tag() const { return tag_; }
    void setTag(std::int64_t tag) { tag_ = tag; }
    // The width of a fixed space (or of the button, 0 for its natural width).
    double width() const { return width_; }
    void setWidth(double width);
    void setAction(Action action) { action_ = std::move(action); }

    // What a click does (nothing while disabled).
    void tap();

    // The widget that shows the item in a bar (made on first use, owned by the item).
    GtkWidget* widget();

private:
    void rebuild();
    std::string title_;
    std::shared_ptr<Image> image_;
    Style style_ = Style::Bordered;
    bool system_ = false;
    SystemItem systemItem_ = SystemItem::Done;
    std::shared_ptr<View> customView_;
    bool enabled_ = true;
    std::int64_t tag_ = 0;
    double width_ = 0;
    Action action_;
    GtkWidget* widget_ = nullptr;
};

}  // namespace quiven

#pragma once
// The shared clipboard. Writing sets the desktop's clipboard at once; reading gives what was last copied here or
// by another program (the latter follows the desktop's clipboard as it changes, a moment after it changes).

#include <memory>
#include <string>

namespace quiven {

class Image;

class Pasteboard {
public:
    static Pasteboard& generalPasteboard();

    std::string string() const { return string_; }
    void setString(const std::string& text);
    // A URL is kept as its text.
    std::string URL() const { return string_; }
    void setURL(const std::string& url) { setString(url); }
    std::shared_ptr<Image> image() const { return image_; }
    void setImage(std::shared_ptr<Image> image);

private:
    Pasteboard();
    friend struct PasteboardSignals;
    std::string string_;
    std::shared_ptr<Image> image_;
    bool settingHere_ = false;
};

}  // namespace quiven

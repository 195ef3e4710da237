#pragma once
// Saves the picture at an address into the user's pictures folder, under the address's file name (a number is
// added when the name is taken). An alert tells how it went; a reply that is not a picture is not written.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "http/HttpRequest.h"

namespace quiven {

class SaveUIImage : public HttpRequestDelegate, public std::enable_shared_from_this<SaveUIImage> {
public:
    // Called with the saved file, or nullopt when the picture could not be fetched or written.
    using Completion = std::function<void(const std::optional<std::filesystem::path>&)>;
    static void saveImageFromURLString(const std::string& url, Completion done = {});
    static constexpr const char* kSaved = "The Image was saved successfully.";
    static constexpr const char* kFailed = "Failed to save image.";
    // An alert titled with the text and an "OK" button.
    static void displayImageResult(const std::string& text);

    // A free name in the folder for the address's file name ("image" when it has none).
    static std::filesystem::path destinationFor(const std::filesystem::path& folder, const std::string& url);

    void requestFinished(HttpRequest& request) override;
    void requestFailed(HttpRequest& request) override;

private:
    void finish(const std::optional<std::filesystem::path>& saved);
    std::shared_ptr<HttpRequest> request_;
    std::shared_ptr<SaveUIImage> self_;  // alive until the request answers
    Completion done_;
};

}  // namespace quiven

#include "SaveUIImage.h"

#include <fstream>

#include "common/BaseURL.h"
#include "common/TextUtil.h"
#include "platform/foundation/LocalizedString.h"
#include "platform/foundation/Paths.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Image.h"

namespace quiven {

std::filesystem::path SaveUIImage::destinationFor(const std::filesystem::path& folder, const std::string& url) {
    std::string name = BaseURL::fileName(url);
    // Only the last part of a name counts: no folder of the address reaches the file system.
    name = std::filesystem::path(name).filename().string();
    if (name.empty() || name == "." || name == "..") name = "image";
    std::filesystem::path path = folder / fitFileName(name);
    for (int n = 1; std::filesystem::exists(path); ++n) {
        // The number goes in front of the extension, so it must not be what a long name loses.
        const std::string number = "-" + std::to_string(n);
        const std::string fitted = fitFileName(name, kMaxFileNameBytes - number.size());
        const std::string ext = fileExtension(fitted);
        path = folder / (fitted.substr(0, fitted.size() - (ext.empty() ? 0 : ext.size() + 1)) + number +
                         (ext.empty() ? "" : "." + ext));
    }
    return path;
}

void SaveUIImage::saveImageFromURLString(const std::string& url, Completion done) {
    auto saver = std::make_shared<SaveUIImage>();
    saver->done_ = std::move(done);
    saver->self_ = saver;
    saver->request_ = HttpRequest::requestWithURL(url);
    saver->request_->setDelegate(saver.get());
    saver->request_->startAsynchronous();
}

void SaveUIImage::requestFinished(HttpRequest& request) {
    auto body = request.responseData();
    int status = request.responseStatusCode();
    if (!body || body->empty() || status >= 400) return finish(std::nullopt);
    // Only a picture is saved as one: an error page or any other reply is refused, not written under its name.
    if (!Image::imageWithData(*body)) return finish(std::nullopt);
    auto path = destinationFor(Paths::pictures(), request.url());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(body->data()), static_cast<std::streamsize>(body->size()));
    out.close();
    if (!out) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
        return finish(std::nullopt);
    }
    finish(path);
}

void SaveUIImage::requestFailed(HttpRequest&) { finish(std::nullopt); }

void SaveUIImage::displayImageResult(const std::string& text) {
    std::make_shared<AlertView>(text, "", nullptr, "OK")->show();
}

void SaveUIImage::finish(const std::optional<std::filesystem::path>& saved) {
    if (request_) request_->setDelegate(nullptr);
    displayImageResult(LocalizedString(saved ? kSaved : kFailed));
    if (done_) done_(saved);
    auto keep = std::move(self_);
}

}  // namespace quiven

#include "MailComposer.h"

#include <gio/gio.h>

#include <memory>

#include "platform/foundation/Log.h"

namespace quiven {

namespace {

std::string escaped(const std::string& text) {
    char* e = g_uri_escape_string(text.c_str(), nullptr, false);
    std::string s = e;
    g_free(e);
    return s;
}

std::string fileURI(const std::string& path) {
    char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string s = uri ? uri : "";
    g_free(uri);
    return s;
}

}  // namespace

bool MailComposer::canSendMail() {
    if (char* tool = g_find_program_in_path("xdg-email")) {
        g_free(tool);
        return true;
    }
    GAppInfo* app = g_app_info_get_default_for_uri_scheme("mailto");
    if (!app) return false;
    g_object_unref(app);
    return true;
}

void MailComposer::addAttachment(const std::string& path, const std::string& mimeType, const std::string& fileName) {
    attachments_.push_back({path, mimeType, fileName});
}

std::string MailComposer::mailtoURL() const {
    std::string url = "mailto:?subject=" + escaped(subject_);
    if (!body_.empty()) url += "&body=" + escaped(body_);
    for (const auto& a : attachments_) url += "&attach=" + escaped(fileURI(a.path));
    return url;
}

bool MailComposer::send() const {
    if (char* tool = g_find_program_in_path("xdg-email")) {
        std::vector<std::string> args{tool, "--utf8", "--subject", subject_};
        g_free(tool);
        if (!body_.empty()) args.insert(args.end(), {"--body", body_});
        for (const auto& a : attachments_) args.insert(args.end(), {"--attach", a.path});
        std::vector<char*> argv;
        for (auto& s : args) argv.push_back(s.data());
        argv.push_back(nullptr);
        GError* error = nullptr;
        bool ok = g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &error);
        if (!ok) {
            Logf("Could not start the mail program: %s", error ? error->message : "");
            g_clear_error(&error);
        }
        return ok;
    }
    GError* error = nullptr;
    bool ok = g_app_info_launch_default_for_uri(mailtoURL().c_str(), nullptr, &error);
    if (!ok) {
        Logf("Could not hand the mail over: %s", error ? error->message : "");
        g_clear_error(&error);
    }
    return ok;
}

}  // namespace quiven

#include "MailComposer.h"

#include <gio/gio.h>

#include <stdlib.h>

#include <chrono>
#include <memory>

#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"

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

bool MailComposer::canAttach() {
    char* tool = g_find_program_in_path("xdg-email");
    g_free(tool);
    return tool != nullptr;
}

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

std::optional<std::filesystem::path> MailComposer::attachmentFolder() {
    std::error_code ec;
    const auto cutoff = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
    for (const auto& entry : std::filesystem::directory_iterator(Paths::tmp(), ec)) {
        std::error_code entryError;
        if (!entry.is_directory(entryError) || !entry.path().filename().string().starts_with("mail-")) continue;
        const auto modified = entry.last_write_time(entryError);
        if (!entryError && modified < cutoff) std::filesystem::remove_all(entry.path(), entryError);
    }
    std::string pattern = (Paths::tmp() / "mail-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return std::nullopt;
    return std::filesystem::path(pattern);
}

void MailComposer::addAttachment(const std::string& path, const std::string& mimeType, const std::string& fileName) {
    attachments_.push_back({path, mimeType, fileName});
}

std::string MailComposer::mailtoURL() const {
    std::string url = "mailto:";
    for (std::size_t i = 0; i < to_.size(); ++i) url += (i ? "," : "") + escaped(to_[i]);
    std::string query;
    auto add = [&](const std::string& name, const std::string& value) {
        query += (query.empty() ? "?" : "&") + name + "=" + value;
    };
    if (!subject_.empty() || (to_.empty() && body_.empty())) add("subject", escaped(subject_));
    if (!body_.empty()) add("body", escaped(body_));
    for (const auto& a : attachments_) add("attach", escaped(fileURI(a.path)));
    return url + query;
}

bool MailComposer::send(std::function<void()> failed) const {
    if (char* tool = g_find_program_in_path("xdg-email")) {
        std::vector<std::string> args{tool, "--utf8"};
        g_free(tool);
        if (!subject_.empty()) args.insert(args.end(), {"--subject", subject_});
        if (!body_.empty()) args.insert(args.end(), {"--body", body_});
        for (const auto& a : attachments_) args.insert(args.end(), {"--attach", a.path});
        // A recipient starting with "-" would read as an option.
        for (const auto& to : to_)
            if (!to.empty() && to[0] != '-') args.push_back(to);
        std::vector<char*> argv;
        for (auto& s : args) argv.push_back(s.data());
        argv.push_back(nullptr);
        GError* error = nullptr;
        GPid pid = 0;
        bool ok = g_spawn_async(nullptr, argv.data(), nullptr,
                                static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
                                nullptr, &pid, &error);
        if (!ok) {
            Logf("Could not start the mail program: %s", error ? error->message : "");
            g_clear_error(&error);
            return false;
        }
        // It may wait for the mail program to close; only a failure is worth hearing of.
        g_child_watch_add(
            pid,
            [](GPid child, gint status, gpointer data) {
                std::unique_ptr<std::function<void()>> failed(static_cast<std::function<void()>*>(data));
                g_spawn_close_pid(child);
                GError* exit = nullptr;
                if (g_spawn_check_wait_status(status, &exit)) return;
                Logf("The mail was not handed over: xdg-email: %s", exit ? exit->message : "failed");
                g_clear_error(&exit);
                if (*failed) (*failed)();
            },
            new std::function<void()>(std::move(failed)));
        return true;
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

#pragma once
// A loopback note service answered by our own processors: one account ("alice" / "s3cret", shard "s7"), the
// notebooks it lists, the notes created, and a failure that may be armed for one operation. Like the service, it
// refuses a note whose title, tag names or markup break the service's rules. Every request body is kept by the
// address it was sent to.

#include <glib.h>
#include <httplib.h>
#include <libxml/parser.h>

#include <thrift/transport/TBufferTransports.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "notesvc/client/NoteSvcNoteStoreProcessor.h"
#include "notesvc/client/NoteSvcUserStoreProcessor.h"
#include "notesvc/schema/Errors.h"
#include "notesvc/schema/Protocol.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
// Every operation refuses, unless the service below answers it. (The signature macros name the schema's kinds
// unqualified, so this lives in the schema's namespace.)
namespace quiven::notesvc::test {
class UnusedService : public NoteSvcUserStore, public NoteSvcNoteStore {
public:
#define UNUSED_OP_(Prefix, op, Op) \
    NOTESVC_RETURN_(Op) op(NOTESVC_PARAMS_(Prefix##ARGS_##op)) override { throw std::logic_error("unused " #op); }
#define UNUSED_US_(op, Op) UNUSED_OP_(US_, op, Op)
#define UNUSED_NS_(op, Op) UNUSED_OP_(NS_, op, Op)
    NOTESVC_USER_STORE_OPERATIONS(UNUSED_US_)
    NOTESVC_NOTE_STORE_OPERATIONS(UNUSED_NS_)
#undef UNUSED_US_
#undef UNUSED_NS_
#undef UNUSED_OP_
};


// Whether a title or tag name keeps the service's rule: 1 to `most` characters, no control character, no line or
// paragraph separator, no blank at either end (and for a tag name no ","). Read with GLib's character classes, not
// the sharer's own.
inline bool keepsNameRule(const std::string& text, long most, bool isTag) {
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return false;
    const long length = g_utf8_strlen(text.data(), static_cast<gssize>(text.size()));
    if (length < 1 || length > most) return false;
    long index = 0;
    for (const char* p = text.data(); p < text.data() + text.size(); p = g_utf8_next_char(p), ++index) {
        const gunichar c = g_utf8_get_char(p);
        const GUnicodeType type = g_unichar_type(c);
        const bool lineOrParagraph = type == G_UNICODE_LINE_SEPARATOR || type == G_UNICODE_PARAGRAPH_SEPARATOR;
        const bool blank = lineOrParagraph || type == G_UNICODE_SPACE_SEPARATOR;
        if (type == G_UNICODE_CONTROL || lineOrParagraph || (isTag && c == ',')) return false;
        if ((index == 0 || index == length - 1) && blank) return false;
    }
    return true;
}

// Whether the note's markup is a well-formed XML document (nothing is loaded from its document type).
inline bool isWellFormedXML(const std::string& markup) {
    xmlDocPtr doc = xmlReadMemory(markup.data(), static_cast<int>(markup.size()), nullptr, "UTF-8",
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) return false;
    xmlFreeDoc(doc);
    return true;
}

// A note service with one account: "alice" / "s3cret", shard "s7", the notebooks it lists, and the notes created.
// A failure may be armed for one operation.
class NoteService final : public UnusedService {
public:
    std::string shardId = "s7";
    bool versionAccepted = true;
    std::vector<NoteSvcNotebook> notebooks;
    std::string failingOperation;
    std::function<void()> failure;

    bool checkVersion(const std::optional<std::string>&, std::int16_t, std::int16_t) override {
        fail("checkVersion");
        return versionAccepted;
    }
    NoteSvcAuthenticationResult authenticate(const std::optional<std::string>& username,
                                             const std::optional<std::string>& password,
                                             const std::optional<std::string>&,
                                             const std::optional<std::string>&) override {
        fail("authenticate");
        if (username != "alice" || password != "s3cret") {
            NoteSvcUserException e;
            e.setErrorCode(2);
            e.setParameter("password");
            throw e;
        }
        NoteSvcUser user;
        user.setUsername("alice");
        user.setShardId(shardId);
        NoteSvcAuthenticationResult result;
        result.setUser(user);
        result.setAuthenticationToken("token-1");
        return result;
    }
    std::vector<NoteSvcNotebook> listNotebooks(const std::optional<std::string>& token) override {
        fail("listNotebooks");
        std::lock_guard lock(mutex);
        tokens.push_back(token.value_or(""));
        return notebooks;
    }
    NoteSvcNote createNote(const std::optional<std::string>& token, const std::optional<NoteSvcNote>& note) override {
        fail("createNote");
        // The service refuses the whole note for one field outside its rules.
        auto refuse = [](const char* field) {
            NoteSvcUserException e;
            e.setErrorCode(2);
            e.setParameter(field);
            throw e;
        };
        if (!keepsNameRule(note->title().value_or(""), 255, false)) refuse("Note.title");
        for (const std::string& tag : note->tagNames().value_or(std::vector<std::string>{}))
            if (!keepsNameRule(tag, 100, true)) refuse("Tag.name");
        if (note->tagNames() && note->tagNames()->size() > 100) refuse("Note.tagNames");
        if (!isWellFormedXML(note->content().value_or(""))) refuse("Note.content");
        std::lock_guard lock(mutex);
        tokens.push_back(token.value_or(""));
        created.push_back(*note);
        return *note;
    }

    std::mutex mutex;
    std::vector<std::string> tokens;
    std::vector<NoteSvcNote> created;

private:
    void fail(const char* operation) {
        if (failingOperation == operation && failure) failure();
    }
};

// Both processors over HTTP on 127.0.0.1; every request body is kept with the address it was sent to, as sent.
class NoteServer {
public:
    NoteServer() : service(std::make_shared<NoteService>()), userStore_(service), noteStore_(service) {
        server_.Post("/user", [this](const httplib::Request& req, httplib::Response& res) { serve(userStore_, req, res); });
        server_.Post(R"(/note/.+)",
                     [this](const httplib::Request& req, httplib::Response& res) { serve(noteStore_, req, res); });
        // Anything else is recorded and not answered by the service.
        server_.Post(R"(.*)", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            requests_.emplace_back(req.target, req.body);
            res.status = 404;
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::yield();
    }
    ~NoteServer() {
        server_.stop();
        thread_.join();
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    std::vector<std::pair<std::string, std::string>> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    void forget() {
        std::lock_guard lock(mutex_);
        requests_.clear();
    }
    // The next replies have this status instead (0: the processors answer).
    std::atomic<int> forcedStatus{0};

    std::shared_ptr<NoteService> service;

private:
    void serve(apache::thrift::TProcessor& processor, const httplib::Request& req, httplib::Response& res) {
        {
            std::lock_guard lock(mutex_);
            requests_.emplace_back(req.target, req.body);
        }
        if (forcedStatus) {
            res.status = forcedStatus;
            return;
        }
        using apache::thrift::transport::TMemoryBuffer;
        auto in = std::make_shared<TMemoryBuffer>(reinterpret_cast<std::uint8_t*>(const_cast<char*>(req.body.data())),
                                                  static_cast<std::uint32_t>(req.body.size()), TMemoryBuffer::COPY);
        auto out = std::make_shared<TMemoryBuffer>();
        processor.process(notesvc::makeProtocol(in), notesvc::makeProtocol(out), nullptr);
        res.set_content(out->getBufferAsString(), "application/x-thrift");
    }

    NoteSvcUserStoreProcessor userStore_;
    NoteSvcNoteStoreProcessor noteStore_;
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> requests_;
};

inline NoteSvcNotebook notebook(const std::string& guid, bool isDefault) {
    NoteSvcNotebook n;
    n.setGuid(guid);
    n.setDefaultNotebook(isDefault);
    return n;
}

}  // namespace quiven::notesvc::test

#pragma GCC diagnostic pop

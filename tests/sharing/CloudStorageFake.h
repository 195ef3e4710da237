/*
 * Runs a loopback cloud-storage service: the constructor registers its handlers, and they share
 * one mutex-guarded set of accounts, issued tokens and seen nonces. Every handler passes its
 * request through check, which verifies the consumer, a fresh nonce, the token and an HMAC-SHA1
 * signature over the request's own parameters, and answers 401 on any failure. Login and account
 * creation pass check without a token, and uploads reach it only after their body has fully
 * arrived. Metadata, folder and download handlers map a remote path onto a file under the storage
 * folder. Uploads go to a temporary file while they stream in and are moved into place only after
 * check. Test-facing setters switch on held or refused logins, a one-shot garbage reply or slow
 * uploads through atomics that the handlers read.
 */
#pragma once
// A cloud-storage service on 127.0.0.1 for the tests and journeys: accounts, tokens, folders and files kept in a
// folder of its own on disk. It checks every request's OAuth signature with our own code (ServiceFakeSupport.h),
// refuses a nonce seen before, and streams uploads to disk as they arrive, so a large upload costs it no memory.

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "LoopbackHttpServer.h"
#include "ServiceFakeSupport.h"

namespace quiven::test {

class CloudStorageFake {
public:
    // An account as stored: the password compared at login and the name reported by account info.
    struct Account {
        std::string password;
        std::string displayName;
    };

    CloudStorageFake(std::string consumerKey, std::string consumerSecret, std::filesystem::path storage)
        : consumerKey_(std::move(consumerKey)), consumerSecret_(std::move(consumerSecret)), storage_(std::move(storage)) {
        // The storage folder must exist before any handler maps a remote path under it or an
        // upload opens its temporary file there.
        std::filesystem::create_directories(storage_);
        auto& s = server_.server();
        s.Post("/0/token", [this](const httplib::Request& req, httplib::Response& res) { token(req, res); });
        s.Post("/0/account", [this](const httplib::Request& req, httplib::Response& res) { createAccount(req, res); });
        s.Get("/0/account/info", [this](const httplib::Request& req, httplib::Response& res) { accountInfo(req, res); });
        // The trailing group is optional, so the bare prefix addresses the root folder, which
        // remotePath turns into "/".
        s.Get(R"(/0/metadata/dropbox(/.*)?)",
              [this](const httplib::Request& req, httplib::Response& res) { metadata(req, res); });
        s.Post("/0/fileops/create_folder",
               [this](const httplib::Request& req, httplib::Response& res) { createFolder(req, res); });
        // This route takes a ContentReader instead of a parsed body, so the multipart data reaches
        // upload in chunks and can be written to disk as it arrives.
        s.Post(R"(/0/files/dropbox(/.*)?)",
               [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
                   upload(req, res, reader);
               });
        s.Get(R"(/0/files/dropbox(/.*)?)", [this](const httplib::Request& req, httplib::Response& res) { file(req, res); });
    }

    // "127.0.0.1:port": the value of the host settings.
    std::string host() const { return "127.0.0.1:" + std::to_string(server_.port()); }
    LoopbackHttpServer& server() { return server_; }
    const std::filesystem::path& storage() const { return storage_; }

    // Adding an e-mail that already exists replaces its password and display name.
    void addAccount(const std::string& email, const std::string& password, const std::string& name = "Test User") {
        std::lock_guard lock(mutex_);
        accounts_[email] = {password, name};
    }
    // Every token issued so far stops working (401).
    void revokeTokens() {
        std::lock_guard lock(mutex_);
        // Only the token table is cleared; seen nonces and the issue counter stay, so tokens
        // issued later get new numbers.
        tokens_.clear();
    }
    // Tokens issued, by token: (e-mail, secret).
    std::map<std::string, std::pair<std::string, std::string>> tokens() const {
        std::lock_guard lock(mutex_);
        return tokens_;
    }
    // Counts of requests that passed or failed check, across all endpoints. A 403 for a wrong
    // password or a 400 for a bad path still counts as verified, since those are decided after
    // check.
    int verified() const { return verified_; }
    int refused() const { return refused_; }
    // Requests whose upload body began to arrive.
    int uploadsBegun() const { return uploadsBegun_; }
    // Each entry is "path: reason", in the order the refusals happened.
    std::vector<std::string> refusals() const {
        std::lock_guard lock(mutex_);
        return refusals_;
    }
    // Logins are refused (403) while on, as for a wrong password.
    void refuseLogins(bool on) { refuseLogins_ = on; }
    // While held, a login waits to be answered until it is let go (a test watches the screen meanwhile).
    void holdLogins(bool on) {
        std::lock_guard lock(holdMutex_);
        hold_ = on;
        if (!on) held_.notify_all();
    }
    // How many login requests are blocked in token at this moment, waiting for hold_ to be
    // released.
    int loginsWaiting() const { return waiting_; }
    // Wakes any login handler still blocked in token before the members it waits on are destroyed.
    ~CloudStorageFake() { holdLogins(false); }
    // Account-creation requests that reached the service with a good signature.
    int accountRequests() const { return accountRequests_; }
    // The display name of an account ("" when there is none).
    std::string accountName(const std::string& email) const {
        std::lock_guard lock(mutex_);
        auto it = accounts_.find(email);
        return it == accounts_.end() ? std::string() : it->second.displayName;
    }
    // The next reply to a metadata or upload request: a body that is not JSON.
    void answerNextWithGarbage() { garbage_ = true; }
    // Upload bodies arrive this slowly (a 20 ms pause every `every` bytes), so a test can act or watch while one runs.
    void slowUploads(bool on, std::uint64_t every = 65536) {
        // slowEvery_ is stored before slow_, so a handler that sees slow_ on also sees the new
        // interval. `every` must not be 0, since it divides the byte counts.
        slowEvery_ = every;
        slow_ = on;
    }
    // What the service received under a remote path.
    std::filesystem::path stored(const std::string& remotePath) const { return storage_ / remotePath.substr(1); }

private:
    using Params = std::multimap<std::string, std::string>;

    // The address as the client wrote it: the server hands the path over decoded.
    std::string signedURL(const httplib::Request& req) const {
        // Each byte other than "/" is re-encoded with oauthEncode, so the URL has the form the
        // client signed rather than the decoded form httplib hands over.
        std::string path;
        for (unsigned char c : req.path) {
            if (c == '/') path += '/';
            else path += oauthEncode(std::string(1, static_cast<char>(c)));
        }
        return "http://" + host() + path;
    }

    // The e-mail of the token's account ("" for a consumer-only request) or, on a refusal, nullopt.
    std::optional<std::string> check(const httplib::Request& req, httplib::Response& res, Params params,
                                     bool needsToken) {
        // Records the reason, counts it, and answers 401 with the reason as a JSON error. It
        // returns nullopt, so callers can return its result directly.
        auto refuse = [&](const std::string& why) -> std::optional<std::string> {
            {
                std::lock_guard lock(mutex_);
                refusals_.push_back(req.path + ": " + why);
            }
            ++refused_;
            res.status = 401;
            res.set_content("{\"error\": \"" + why + "\"}", "application/json");
            return std::nullopt;
        };
        // Consumer key, method and version are tested before the nonce, so a request failing one
        // of them leaves its nonce unrecorded.
        if (valueOf(params, "oauth_consumer_key") != consumerKey_) return refuse("unknown consumer");
        if (valueOf(params, "oauth_signature_method") != "HMAC-SHA1") return refuse("signature method");
        if (valueOf(params, "oauth_version") != "1.0") return refuse("version");
        const std::string nonce = valueOf(params, "oauth_nonce");
        std::string email, tokenSecret;
        const std::string token = valueOf(params, "oauth_token");
        // The refusal takes the lock itself, so it is decided here and said after.
        const char* why = nullptr;
        {
            std::lock_guard lock(mutex_);
            // An empty nonce is refused. A fresh nonce is recorded before the token and signature
            // are judged, so a request refused later still has used it up. The token lookup shares
            // this lock with revokeTokens.
            if (nonce.empty() || !nonces_.insert(nonce).second) {
                why = "nonce used before";
            } else if (!token.empty()) {
                auto it = tokens_.find(token);
                if (it == tokens_.end()) {
                    why = "token unknown or revoked";
                } else {
                    email = it->second.first;
                    tokenSecret = it->second.second;
                }
            }
        }
        if (why) return refuse(why);
        // A consumer-only request passes with an empty e-mail and an empty token secret; endpoints
        // that need an account refuse it here.
        if (needsToken && token.empty()) return refuse("no token");
        // The signature covers the request's query or form parameters, oauth_ ones included, with
        // the consumer secret and the token secret found above.
        if (expectedSignature(req.method, signedURL(req), {}, params, consumerSecret_, tokenSecret) !=
            valueOf(params, "oauth_signature"))
            return refuse("bad signature");
        ++verified_;
        return email;
    }

    // Copies httplib's parameters into a multimap of their own, so upload can add the multipart
    // file name before signing.
    static Params paramsOf(const httplib::Request& req) { return Params(req.params.begin(), req.params.end()); }

    // Only quotes and backslashes are escaped; every other byte is copied as it is.
    static std::string jsonString(const std::string& s) {
        std::string out = "\"";
        for (char c : s) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        return out + "\"";
    }

    // With prefix "/0/metadata/dropbox", a request for that path alone gives "/", and one for
    // ".../dropbox/Photos" gives "/Photos".
    std::string remotePath(const httplib::Request& req, const std::string& prefix) const {
        std::string p = req.path.substr(prefix.size());
        return p.empty() ? "/" : p;
    }

    // Each call advances revision_, children included, so a listing of two files uses three
    // numbers. Children are described without contents, so a listing goes one level deep.
    std::string metadataJSON(const std::string& path, const std::filesystem::path& local, bool withContents) {
        std::error_code ec;
        const bool dir = std::filesystem::is_directory(local, ec);
        const auto bytes = dir ? 0 : std::filesystem::file_size(local, ec);
        std::string json = "{\"path\": " + jsonString(path) + ", \"is_dir\": " + (dir ? "true" : "false") +
                           ", \"bytes\": " + std::to_string(bytes) + ", \"root\": \"dropbox\", \"revision\": " +
                           std::to_string(++revision_) + ", \"modified\": \"Sat, 21 Aug 2010 22:31:20 +0000\"";
        if (dir) {
            std::vector<std::string> names;
            for (const auto& entry : std::filesystem::directory_iterator(local, ec))
                names.push_back(entry.path().filename().string());
            // Sorting makes the listing and the hash independent of directory order. For entries
            // "b.txt" and "Photos", the hash source is "2:Photos:b.txt", because "P" sorts before
            // "b" by byte.
            std::sort(names.begin(), names.end());
            std::string hash = std::to_string(names.size());
            for (const auto& n : names) hash += ":" + n;
            json += ", \"hash\": " + jsonString(oauthEncode(hash));
            if (withContents) {
                json += ", \"contents\": [";
                for (std::size_t i = 0; i < names.size(); ++i) {
                    // The root's children become "/a", and the children of "/Photos" become
                    // "/Photos/a".
                    const std::string child = (path == "/" ? "" : path) + "/" + names[i];
                    json += (i ? ", " : "") + metadataJSON(child, local / names[i], false);
                }
                json += "]";
            }
        }
        return json + "}";
    }

    void token(const httplib::Request& req, httplib::Response& res) {
        {
            // The hold is waited out before check, so a held login has not yet used its nonce or
            // been counted.
            std::unique_lock lock(holdMutex_);
            ++waiting_;
            held_.wait(lock, [this] { return !hold_; });
            --waiting_;
        }
        // A login is signed by the consumer alone, so no token is required.
        if (!check(req, res, paramsOf(req), false)) return;
        const std::string email = req.get_param_value("email");
        std::lock_guard lock(mutex_);
        auto it = accounts_.find(email);
        // Refused logins, unknown e-mails and wrong passwords all get the same 403 reply.
        if (refuseLogins_ || it == accounts_.end() || it->second.password != req.get_param_value("password")) {
            res.status = 403;
            res.set_content("{\"error\": \"Invalid email or password.\"}", "application/json");
            return;
        }
        // The first login gives token "tok1" with secret "sec1~/+". issued_ also names upload
        // files, so the numbers can skip.
        const std::string t = "tok" + std::to_string(++issued_);
        const std::string secret = "sec" + std::to_string(issued_) + "~/+";
        tokens_[t] = {email, secret};
        res.set_content("{\"token\": " + jsonString(t) + ", \"secret\": " + jsonString(secret) + "}", "application/json");
    }

    void createAccount(const httplib::Request& req, httplib::Response& res) {
        if (!check(req, res, paramsOf(req), false)) return;
        const std::string email = req.get_param_value("email");
        // This is counted after check but before the duplicate test, so a refused duplicate still
        // counts.
        ++accountRequests_;
        std::lock_guard lock(mutex_);
        if (accounts_.count(email)) {
            res.status = 400;
            res.set_content("{\"error\": {\"email\": \"That e-mail is already taken.\"}}", "application/json");
            return;
        }
        // The display name is "first last"; with both names missing it is a single space.
        accounts_[email] = {req.get_param_value("password"),
                            req.get_param_value("first_name") + " " + req.get_param_value("last_name")};
        res.set_content("{}", "application/json");
    }

    void accountInfo(const httplib::Request& req, httplib::Response& res) {
        auto email = check(req, res, paramsOf(req), true);
        if (!email) return;
        std::string name;
        {
            std::lock_guard lock(mutex_);
            // The e-mail belongs to a token issued for an account, and no code here removes
            // accounts.
            name = accounts_[*email].displayName;
        }
        res.set_content("{\"country\": \"DE\", \"display_name\": " + jsonString(name) +
                            ", \"uid\": 12345, \"referral_link\": \"https://cloud.invalid/r/1\", \"quota_info\": "
                            "{\"normal\": 3000000000, \"shared\": 2000000000, \"quota\": 10000000000}}",
                        "application/json");
    }

    void metadata(const httplib::Request& req, httplib::Response& res) {
        if (!check(req, res, paramsOf(req), true)) return;
        const std::string path = remotePath(req, "/0/metadata/dropbox");
        const auto local = storage_ / path.substr(1);
        std::error_code ec;
        if (!std::filesystem::exists(local, ec)) {
            res.status = 404;
            res.set_content("{\"error\": \"Path not found\"}", "application/json");
            return;
        }
        // The garbage reply is spent only on a path that exists, so a 404 leaves it armed.
        if (garbage_.exchange(false)) return res.set_content("<html>maintenance</html>", "text/html");
        // Building the reply advances revision_ even when it ends as a 304.
        const std::string json = metadataJSON(path, local, true);
        const std::string hash = req.get_param_value("hash");
        // A client that sends the hash it already holds gets 304 with no body while the folder's
        // names are unchanged.
        if (!hash.empty() && json.find("\"hash\": " + jsonString(hash)) != std::string::npos) {
            res.status = 304;
            return;
        }
        res.set_content(json, "application/json");
    }

    void createFolder(const httplib::Request& req, httplib::Response& res) {
        if (!check(req, res, paramsOf(req), true)) return;
        const std::string path = req.get_param_value("path");
        // The path must be absolute under the root name and free of "..".
        if (req.get_param_value("root") != "dropbox" || path.empty() || path[0] != '/' ||
            path.find("..") != std::string::npos) {
            res.status = 400;
            res.set_content("{\"error\": \"bad path\"}", "application/json");
            return;
        }
        std::error_code ec;
        std::filesystem::create_directories(storage_ / path.substr(1), ec);
        // An existing folder gets the same metadata reply as a new one.
        res.set_content(metadataJSON(path, storage_ / path.substr(1), false), "application/json");
    }

    void upload(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
        const std::string folder = remotePath(req, "/0/files/dropbox");
        std::string fileName;
        // The temporary name takes a fresh issued_ number, so concurrent uploads never share a
        // file.
        const std::filesystem::path partial = storage_ / (".upload-" + std::to_string(++issued_));
        std::ofstream out;
        // Counted before any body byte is read, so a test can see an upload start even if it is
        // refused later.
        ++uploadsBegun_;
        std::uint64_t received = 0;
        const bool whole = reader(
            [&](const httplib::MultipartFormData& part) {
                // Only a part named "file" is accepted. Any other part ends the read, which then
                // counts as incomplete.
                if (part.name != "file") return false;
                fileName = part.filename;
                out.open(partial, std::ios::binary);
                return true;
            },
            [&](const char* data, std::size_t length) {
                out.write(data, static_cast<std::streamsize>(length));
                const std::uint64_t before = received;
                received += length;
                // With every = 65536, a chunk that takes received from 65000 to 66000 crosses a
                // boundary and adds one 20 ms pause.
                if (slow_ && before / slowEvery_ != received / slowEvery_)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                // A failed write stops the read, so the upload is treated as incomplete and the
                // partial file is removed.
                return static_cast<bool>(out);
            });
        out.close();
        std::error_code ec;
        // A body that stopped arriving (the client went) stores nothing.
        if (!whole) return (void)std::filesystem::remove(partial, ec);
        Params params = paramsOf(req);
        // The multipart file name is part of what the client signed, so it joins the parameters
        // before the signature is checked.
        params.emplace("file", fileName);
        // The signature can be checked only after the whole body has arrived; a refused upload
        // leaves nothing stored.
        if (!check(req, res, params, true)) return (void)std::filesystem::remove(partial, ec);
        if (fileName.empty() || fileName.find('/') != std::string::npos || folder.find("..") != std::string::npos) {
            std::filesystem::remove(partial, ec);
            res.status = 400;
            res.set_content("{\"error\": \"bad upload\"}", "application/json");
            return;
        }
        // The file "a.jpg" in folder "/" becomes "/a.jpg", and in "/Photos" it becomes
        // "/Photos/a.jpg".
        const std::string path = (folder == "/" ? "" : folder) + "/" + fileName;
        std::filesystem::create_directories(storage_ / folder.substr(1), ec);
        // The temporary file is moved into place whole. Under POSIX, an existing file of that name
        // is replaced.
        std::filesystem::rename(partial, storage_ / path.substr(1), ec);
        // A garbage reply comes after the file is stored, so the service keeps the upload while
        // the client gets truncated JSON.
        if (garbage_.exchange(false)) return res.set_content("{\"path\": ", "application/json");
        res.set_content(metadataJSON(path, storage_ / path.substr(1), false), "application/json");
    }

    void file(const httplib::Request& req, httplib::Response& res) {
        if (!check(req, res, paramsOf(req), true)) return;
        const std::string path = remotePath(req, "/0/files/dropbox");
        std::ifstream in(storage_ / path.substr(1), std::ios::binary);
        // A directory path is answered as missing too, so only regular files are served.
        if (!in || std::filesystem::is_directory(storage_ / path.substr(1))) {
            res.status = 404;
            res.set_content("{\"error\": \"File not found\"}", "application/json");
            return;
        }
        std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The Etag shows the current revision without advancing it.
        res.set_header("Etag", "\"r" + std::to_string(revision_) + "\"");
        res.set_content(body, "application/octet-stream");
    }

    std::string consumerKey_, consumerSecret_;
    std::filesystem::path storage_;
    // hold_, held_ and waiting_ use their own mutex, so a held login blocks no other handler on
    // mutex_.
    std::mutex holdMutex_;
    std::condition_variable held_;
    bool hold_ = false;
    std::atomic<int> waiting_{0};
    LoopbackHttpServer server_;
    // mutable so the const accessors can lock it.
    mutable std::mutex mutex_;
    std::map<std::string, Account> accounts_;
    std::map<std::string, std::pair<std::string, std::string>> tokens_;
    // Nonces are never cleared, so a nonce seen by any endpoint is refused everywhere afterwards.
    std::set<std::string> nonces_;
    std::vector<std::string> refusals_;
    std::atomic<int> verified_{0}, refused_{0}, uploadsBegun_{0};
    // issued_ numbers both tokens and temporary upload files.
    std::atomic<int> issued_{0}, accountRequests_{0};
    std::atomic<bool> refuseLogins_{false};
    std::atomic<long> revision_{0};
    std::atomic<bool> garbage_{false}, slow_{false};
    std::atomic<std::uint64_t> slowEvery_{65536};
};

}  // namespace quiven::test

#pragma once
// An HTTP server on 127.0.0.1 and a free port, run on its own thread for the life of the object. It records every
// request it receives (before routing), so a test can tell what reached the network and what did not.

#include <arpa/inet.h>
#include <dirent.h>
#include <httplib.h>
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#endif
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quiven::test {

class LoopbackHttpServer {
public:
    struct Seen {
        std::string method;
        std::string path;
        httplib::Headers headers;
        std::string header(const std::string& name) const {
            auto it = headers.find(name);
            return it == headers.end() ? std::string() : it->second;
        }
    };

    // Plain HTTP, or HTTPS with the certificate and key (PEM files) given.
    LoopbackHttpServer() : LoopbackHttpServer(std::make_unique<httplib::Server>(), "http") {}
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
    LoopbackHttpServer(const std::string& certificatePem, const std::string& keyPem)
        : LoopbackHttpServer(std::make_unique<httplib::SSLServer>(certificatePem.c_str(), keyPem.c_str()), "https") {}
#endif

private:
    LoopbackHttpServer(std::unique_ptr<httplib::Server> server, std::string scheme)
        : owned_(std::move(server)), server_(*owned_), scheme_(std::move(scheme)) {
        // One request per connection: stopping never waits for an idle keep-alive connection to time out.
        server_.set_keep_alive_max_count(1);
        // The engine opens a connection before it decides to load (while the program's policy decision runs) and
        // sends its request on it later: a busy machine can take seconds over that decision, and a server that
        // closes an unused connection sooner makes the load fail ("Connection terminated unexpectedly"). The
        // destructor ends such waits at once.
        server_.set_keep_alive_timeout(10);
        // The wait for a connection's first request is the keep-alive's; this one bounds a request (or a TLS
        // handshake) already begun, which a busy machine can stall for more than a second.
        server_.set_read_timeout(10, 0);
        server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
            std::lock_guard lock(mutex_);
            seen_.push_back({req.method, req.path, req.headers});
            return httplib::Server::HandlerResponse::Unhandled;
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        for (int i = 0; i < 5000 && !server_.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

public:
    ~LoopbackHttpServer() {
        server_.stop();
        shutDownAcceptedConnections();
        if (thread_.joinable()) thread_.join();
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
        X509_free(lookCertificate_);
        EVP_PKEY_free(lookKey_);
#endif
    }
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    httplib::Server& server() { return server_; }
    int port() const { return port_; }
    std::string url(const std::string& path) const {
        return scheme_ + "://127.0.0.1:" + std::to_string(port_) + path;
    }
    // A port of 127.0.0.1 where nothing listens: a server's, once it is gone.
    static int unusedPort() {
        LoopbackHttpServer gone;
        return gone.port();
    }

    // Serves fixed content at a path.
    void serve(const std::string& path, const std::string& body, const std::string& type = "text/html") {
        server_.Get(path, [body, type](const httplib::Request&, httplib::Response& res) { res.set_content(body, type); });
    }

    std::vector<Seen> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    // The requests made for a path (query excluded).
    std::vector<Seen> seen(const std::string& path) const {
        std::vector<Seen> out;
        for (auto& s : seen())
            if (s.path == path) out.push_back(s);
        return out;
    }
    bool saw(const std::string& path) const { return !seen(path).empty(); }

    // From a handler: closes the request's connection without a reply, as a server that dropped the line.
    void hangUp(const httplib::Request& req) const {
        forEachAcceptedConnection([&](int fd, const sockaddr_in& peer) {
            if (ntohs(peer.sin_port) == req.remote_port) shutdown(fd, SHUT_RDWR);
        });
    }
    void forget() {
        std::lock_guard lock(mutex_);
        seen_.clear();
    }

#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
    // A secure server that shows a handshake offering no application protocol, as a client that only looks at the
    // certificate makes, this certificate (PEM files) in place of its own, which an HTTP client's handshake (offering
    // one) still gets. Before the first connection.
    void showToALook(const std::string& certificatePem, const std::string& keyPem) {
        FILE* certificate = std::fopen(certificatePem.c_str(), "r");
        FILE* key = std::fopen(keyPem.c_str(), "r");
        if (certificate) lookCertificate_ = PEM_read_X509(certificate, nullptr, nullptr, nullptr);
        if (key) lookKey_ = PEM_read_PrivateKey(key, nullptr, nullptr, nullptr);
        if (certificate) std::fclose(certificate);
        if (key) std::fclose(key);
        auto* secure = dynamic_cast<httplib::SSLServer*>(&server_);
        if (!secure || !lookCertificate_ || !lookKey_) throw std::runtime_error("cannot show a look a certificate");
        SSL_CTX_set_client_hello_cb(
            secure->ssl_context(),
            [](SSL* ssl, int*, void* data) {
                auto* self = static_cast<LoopbackHttpServer*>(data);
                const unsigned char* protocols = nullptr;
                std::size_t length = 0;
                if (!SSL_client_hello_get0_ext(ssl, TLSEXT_TYPE_application_layer_protocol_negotiation, &protocols,
                                               &length)) {
                    SSL_use_certificate(ssl, self->lookCertificate_);
                    SSL_use_PrivateKey(ssl, self->lookKey_);
                    ++self->looks_;
                }
                return SSL_CLIENT_HELLO_SUCCESS;
            },
            this);
    }
    // The handshakes shown that certificate so far.
    int looksShown() const { return looks_; }
#endif

private:
    // The server's workers wait out the keep-alive time on connections nobody has used yet (an engine in this
    // process keeps them open); shutting down our side of every accepted connection ends those waits. Only sockets
    // whose local end is this server's port are touched: clients in this process have it as their peer's.
    void shutDownAcceptedConnections() const {
        forEachAcceptedConnection([](int fd, const sockaddr_in&) { shutdown(fd, SHUT_RDWR); });
    }
    template <class F>
    void forEachAcceptedConnection(F f) const {
        DIR* fds = opendir("/proc/self/fd");
        if (!fds) return;
        while (dirent* entry = readdir(fds)) {
            const int fd = std::atoi(entry->d_name);
            if (fd <= 2 || fd == dirfd(fds)) continue;
            sockaddr_in local{}, peer{};
            socklen_t length = sizeof local, peerLength = sizeof peer;
            if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 || local.sin_family != AF_INET ||
                ntohs(local.sin_port) != port_)
                continue;
            if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0) f(fd, peer);
        }
        closedir(fds);
    }

    std::unique_ptr<httplib::Server> owned_;
    httplib::Server& server_;
    std::string scheme_;
    std::thread thread_;
    int port_ = -1;
    mutable std::mutex mutex_;
    std::vector<Seen> seen_;
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
    X509* lookCertificate_ = nullptr;
    EVP_PKEY* lookKey_ = nullptr;
    std::atomic<int> looks_{0};
#endif
};

#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
// The reply that accepts a WebSocket opening handshake; what the response sends after it goes over the socket.
inline void acceptWebSocket(const httplib::Request& req, httplib::Response& res) {
    const std::string key = req.get_header_value("Sec-WebSocket-Key") + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(key.data(), key.size(), digest, &length, EVP_sha1(), nullptr);
    unsigned char accept[64] = {};
    EVP_EncodeBlock(accept, digest, static_cast<int>(length));
    res.status = 101;
    res.set_header("Upgrade", "websocket");
    res.set_header("Connection", "Upgrade");
    res.set_header("Sec-WebSocket-Accept", reinterpret_cast<const char*>(accept));
}

// Answers WebSocket opening handshakes on the paths matching the pattern (the reply only: the connection closes
// after it, so a client sees its socket open, then close). The server records each handshake as a request.
inline void answerWebSocketHandshakes(httplib::Server& server, const std::string& pattern) {
    server.Get(pattern, [](const httplib::Request& req, httplib::Response& res) { acceptWebSocket(req, res); });
}

// WebSockets the server keeps open, sending a message every 50 ms, until a message can no longer be sent (the client
// went) or the object goes.
struct LiveSockets {
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        int open = 0, opened = 0;
        bool stopping = false;
    };
    std::shared_ptr<State> state = std::make_shared<State>();

    void serve(httplib::Server& server, const std::string& path) {
        server.Get(path, [state = state](const httplib::Request& req, httplib::Response& res) {
            acceptWebSocket(req, res);
            res.set_content_provider(std::size_t{1} << 30, "application/octet-stream",
                                     [state](std::size_t, std::size_t, httplib::DataSink& sink) {
                                         {
                                             std::lock_guard lock(state->mutex);
                                             ++state->open;
                                             ++state->opened;
                                         }
                                         const char message[] = {'\x81', 4, 't', 'i', 'c', 'k'};
                                         std::unique_lock lock(state->mutex);
                                         while (!state->stopping) {
                                             lock.unlock();
                                             const bool sent = sink.write(message, sizeof message);
                                             lock.lock();
                                             if (!sent) break;
                                             state->changed.wait_for(lock, std::chrono::milliseconds(50));
                                         }
                                         --state->open;
                                         state->changed.notify_all();
                                         return false;
                                     });
        });
    }
    int open() const {
        std::lock_guard lock(state->mutex);
        return state->open;
    }
    int opened() const {
        std::lock_guard lock(state->mutex);
        return state->opened;
    }
    ~LiveSockets() {
        std::lock_guard lock(state->mutex);
        state->stopping = true;
        state->changed.notify_all();
    }
};
#endif

}  // namespace quiven::test

#pragma once
// What the download benches compare with: libcurl's own easy interface writing the body to a file, in the same
// process as ours and timed the same way, and a check that a file holds exactly the body the bench server sends.

#include <curl/curl.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace quiven::bench {

// Byte i of every bench body is chunk[i % chunk.size()].
inline std::string bodyChunk() {
    std::string chunk(1 << 20, '\0');
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 31 + i / 977);
    return chunk;
}

// The receive buffer our HTTP library asks libcurl for; the peer asks for the same, so that the two differ only in
// what each does around libcurl (libcurl's own default, 16 KiB, costs it a third to a half more time here).
constexpr long kReceiveBuffer = 262144;

// GET url into file with a fresh easy handle (a fresh connection, as ours opens); false on any failure.
inline bool curlDownload(const std::string& url, const std::filesystem::path& file) {
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (!out) return false;
    CURL* curl = curl_easy_init();
    bool ok = curl != nullptr;
    if (ok) {
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_PROXY, "");  // loopback only, whatever the environment says
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, out);  // the default writer is fwrite
        curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceiveBuffer);
        long status = 0;
        ok = curl_easy_perform(curl) == CURLE_OK &&
             curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200;
        curl_easy_cleanup(curl);
    }
    return std::fclose(out) == 0 && ok;
}

// True when the file holds the body of `size` bytes made of bodyChunk().
inline bool holdsBody(const std::filesystem::path& file, const std::string& chunk, std::size_t size) {
    std::FILE* in = std::fopen(file.c_str(), "rb");
    if (!in) return false;
    std::string buffer(chunk.size(), '\0');
    std::size_t total = 0;
    bool same = true;
    for (std::size_t n; same && (n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0; total += n)
        same = total % chunk.size() == 0 && buffer.compare(0, n, chunk, 0, n) == 0;
    std::fclose(in);
    return same && total == size;
}

}  // namespace quiven::bench

/*
 * Runs one blocking GET with libcurl and collects the body in memory. https_get keeps a Transfer
 * on its stack, and libcurl passes it to on_body with each piece of the body; on_body checks
 * status and size before it stores the piece and reports progress. A refusal is noted in the
 * Transfer, and https_get turns it into the error once libcurl has returned.
 */
#include "updater_download.hpp"

#include <curl/curl.h>

#include <memory>

namespace fw::plugins {
namespace {

struct Transfer {
    const HttpsGet* request;
    CURL* curl;
    std::string body;
    bool started = false;
    std::optional<std::string> failure;  // why the write callback stopped the transfer
};

void start(Transfer& t) {
    if (t.started) return;
    t.started = true;
    // libcurl reports -1 for an unknown length, which reaches on_start as nullopt; an announced 0
    // stays 0.
    curl_off_t length = -1;
    curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (t.request->on_start)
        t.request->on_start(length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length))
                                        : std::nullopt);
}

long status_of(CURL* curl) {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

// Returning 0 for a non-empty piece makes libcurl abort. Exceptions must not unwind through its C
// frames, so they become a failure here.
size_t on_body(char* data, size_t size, size_t count, void* user) noexcept {
    auto& t = *static_cast<Transfer*>(user);
    size_t length = size * count;
    // An error page is not read, and neither is a body that would go over the limit.
    if (long status = status_of(t.curl); status != 200) {
        t.failure = "the server answered " + std::to_string(status);
        return 0;
    }
    // The body never exceeds max_bytes, so the subtraction cannot wrap. With a limit of 10 and 8
    // bytes held, a piece of 2 fits and one of 3 is refused.
    if (length > t.request->max_bytes - t.body.size()) {
        t.failure = "larger than " + std::to_string(t.request->max_bytes) + " bytes";
        return 0;
    }
    try {
        start(t);
        t.body.append(data, length);
        if (t.request->on_chunk) t.request->on_chunk(length);
    } catch (...) {
        t.failure = "out of memory";
        return 0;
    }
    return length;
}

}  // namespace

void init_https() { curl_global_init(CURL_GLOBAL_DEFAULT); }

Result<std::string> https_get(const HttpsGet& request) {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return make_error("cannot start a transfer for " + request.url);
    Transfer t{&request, curl.get(), {}, false, std::nullopt};
    char message[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
    // A stalled server ends the transfer instead of holding the worker for ever.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
    // This refuses an announced length above the limit early; on_body still counts the bytes when
    // none was announced.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_bytes));
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, message);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);

    CURLcode code = curl_easy_perform(c);
    // Checked before the code, because an abort by on_body shows up there only as a general write
    // error.
    if (t.failure) return make_error("download of " + request.url + " failed: " + *t.failure);
    if (code == CURLE_FILESIZE_EXCEEDED)
        return make_error("download of " + request.url + " failed: larger than " + std::to_string(request.max_bytes) +
                          " bytes");
    if (code != CURLE_OK)
        return make_error("download of " + request.url + " failed: " +
                          (message[0] ? std::string(message) : std::string(curl_easy_strerror(code))));
    // A redirect that was not followed, or an answer without a body.
    if (long status = status_of(c); status != 200)
        return make_error("download of " + request.url + " failed: the server answered " + std::to_string(status));
    // An empty body never reaches on_body, so on_start is called here; after a non-empty one this
    // does nothing.
    start(t);
    return std::move(t.body);
}

}  // namespace fw::plugins

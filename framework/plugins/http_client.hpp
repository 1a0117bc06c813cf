// The HTTP client behind the http plugin's commands: requests run on one worker thread of its
// own (libcurl's multi interface), so the caller's thread never waits on the network. Every
// call only queues work and returns; the answers go to the call's responder from the worker.
//
// The response body reaches the caller in chunks that it asks for one at a time. At most
// `chunk_limit` bytes wait in the client for each request: when the caller does not read, the
// transfer pauses, so a large body never sits whole in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../core/invoke.hpp"
#include "../core/url.hpp"
#include "http_cookies.hpp"
#include "http_scope.hpp"

namespace fw::http {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct Request {
    std::string method = "GET";
    Url url;
    HeaderList headers;
    std::optional<std::string> body;
    std::optional<std::uint32_t> connect_timeout_ms;
    std::uint32_t max_redirections = 20;
    std::string owner;  // the window that made it; the other calls must come from it
    UrlScope scope;     // the first URL and every redirect target must lie in it
};

// The cookie jar, shared by the worker (which reads and fills it) and the plugin (which loads
// and saves it).
struct SharedJar {
    std::mutex mutex;
    CookieJar jar;
};

struct ClientOptions {
    // The protocols libcurl may use, as CURLOPT_PROTOCOLS_STR takes them.
    std::string protocols = "https";
    std::size_t chunk_limit = std::size_t{1} << 20;
};

class Client {
public:
    Client(ClientOptions options, std::shared_ptr<SharedJar> cookies);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Starts the request; the id names it in the calls below.
    std::uint32_t start(Request request);
    // Answers {status, statusText, url, headers, rid} once the final response's head is
    // there (after the redirects), or the request's error.
    void send(std::uint32_t rid, const std::string& caller, std::shared_ptr<Responder> responder);
    // Answers the next chunk of the body as raw bytes followed by one byte: 0 when more
    // follows, 1 when the body ends with this chunk. The request is forgotten after its end.
    void read_body(std::uint32_t rid, const std::string& caller, std::shared_ptr<Responder> responder);
    // Ends the request wherever it is; its waiting calls fail with "request cancelled".
    void cancel(std::uint32_t rid, const std::string& caller, std::shared_ptr<Responder> responder);
    // Drops the rest of the body; a waiting read gets the end.
    void cancel_body(std::uint32_t rid, const std::string& caller, std::shared_ptr<Responder> responder);

    // Ends every request and the worker; nothing is answered afterwards. Called at exit.
    void stop();

    struct Worker;  // the worker thread and its transfers

private:
    std::unique_ptr<Worker> m_worker;
};

}  // namespace fw::http

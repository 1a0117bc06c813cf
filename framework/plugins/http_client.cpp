/*
 * Runs HTTP requests on one libcurl multi handle, driven by a single worker thread, and hands the
 * responses out as a head and a series of body chunks. The public calls only queue tasks; the
 * worker runs them between rounds of curl_multi_perform, so the table of transfers needs no lock,
 * while the queue and the shared cookie jar have one each. A request is set up once and then goes
 * out hop by hop: the libcurl callbacks collect the head and body, and the end of a hop either
 * follows a redirect or finishes the transfer. Each body chunk ends in a marker byte, 1 for the
 * last and 0 otherwise. A transfer stays in the table until head and body end are both answered,
 * it fails or it is cancelled.
 */
#include "http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <thread>
#include <utility>

#include "../core/ascii.hpp"

namespace fw::http {
namespace {

using Clock = std::chrono::steady_clock;

// A read that waits for data is answered once this much has come, once the transfer ends, or
// this long after its first byte: fewer, larger answers without holding back a slow stream.
constexpr std::size_t kEagerChunk = 64 * 1024;
// Counted from the first byte that arrives while a read waits, not from the read itself.
constexpr auto kReadDelay = std::chrono::milliseconds(2);
// The floor for ClientOptions::chunk_limit; it equals kEagerChunk, so a buffer can reach the eager
// size before it is held back.
constexpr std::size_t kSmallestChunkLimit = 64 * 1024;
// The longest single poll. New tasks do not wait for it, since post wakes the poll.
constexpr long kIdlePollMs = 1000;

std::int64_t now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A header line without its line end and the blanks around it.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
    return trim_blanks(s);
}

// The first match wins. The pointer goes into the list and is good only until the list changes.
const std::string* find_header(const HeaderList& headers, std::string_view name) {
    for (const auto& [k, v] : headers)
        if (equal_ignoring_ascii_case(k, name)) return &v;
    return nullptr;
}

void erase_headers(HeaderList& headers, std::initializer_list<std::string_view> names) {
    std::erase_if(headers, [&](const auto& h) {
        return std::any_of(names.begin(), names.end(), [&](std::string_view n) { return equal_ignoring_ascii_case(h.first, n); });
    });
}

// Other 3xx answers, such as 300 and 304, go to the page as final responses.
bool is_redirect(long status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

// Works on a copy, so the transfer's own URL keeps its fragment, and so does the `url` reported in
// the head.
std::string url_for_curl(Url url) {
    url.fragment.clear();
    return url.to_string();
}

void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

// The constructor, destructor, post and stop run on the callers' threads; everything else runs on
// the worker thread, either as a queued task or from within run.
struct Client::Worker {
    // One request, from its start until both its head and its body were answered.
    struct Transfer {
        std::uint32_t rid = 0;
        Request request;
        CURL* easy = nullptr;
        curl_slist* header_list = nullptr;
        char error[CURL_ERROR_SIZE] = {};
        // The way back from libcurl's static callbacks, which receive only the Transfer.
        Worker* worker = nullptr;

        // The hop in flight: the first URL, then each redirect's.
        Url url;
        std::string method;
        std::optional<std::string> body;
        HeaderList headers;
        std::uint32_t redirects = 0;
        // Whether the easy handle is attached to the multi handle; it must be detached before the
        // Transfer is destroyed.
        bool in_multi = false;

        // The hop's response as it comes.
        long status = 0;
        std::string reason;
        HeaderList response_headers;
        bool hop_head_done = false;
        std::optional<Url> redirect_to;  // the hop's response is a redirect that will be followed

        std::optional<nlohmann::json> head;  // the final response's head
        std::string buffer;                  // body bytes not yet read
        bool paused = false;
        bool finished = false;
        // A request is forgotten once both its head and its body's end (or its failure) went out,
        // in whichever order the page asked for them.
        bool head_sent = false;
        bool body_done = false;
        std::optional<std::string> failure;

        // Several calls may wait for the head, but only one read may wait for the body.
        std::vector<std::shared_ptr<Responder>> sends;
        std::shared_ptr<Responder> read;
        // Set by the first bytes that arrive while a read waits; give_chunk clears it.
        std::optional<Clock::time_point> read_data_since;

        // The easy handle goes first because it still refers to the header list.
        ~Transfer() {
            if (easy) curl_easy_cleanup(easy);
            if (header_list) curl_slist_free_all(header_list);
        }
    };

    ClientOptions options;
    std::shared_ptr<SharedJar> cookies;
    CURLM* multi = nullptr;
    // Atomic because ids are handed out on the callers' threads, before the worker sees the
    // request.
    std::atomic<std::uint32_t> next_rid{1};

    std::mutex mutex;  // guards the queue, `stopping` and the start of the thread
    std::vector<std::function<void()>> queue;
    bool stopping = false;
    std::thread thread;

    // Worker thread only.
    std::map<std::uint32_t, std::unique_ptr<Transfer>> transfers;

    Worker(ClientOptions o, std::shared_ptr<SharedJar> jar) : options(std::move(o)), cookies(std::move(jar)) {
        init_curl_once();
        // A limit of 1000 becomes 65536; larger limits stay as they are.
        options.chunk_limit = std::max(options.chunk_limit, kSmallestChunkLimit);
        multi = curl_multi_init();
    }

    ~Worker() {
        // The thread must be gone and the easy handles detached before the multi handle is cleaned
        // up.
        stop();
        transfers.clear();
        if (multi) curl_multi_cleanup(multi);
    }

    // Tasks run in the order they were queued; after stop they are dropped. The thread starts with
    // the first task, so an application that sends no request has none.
    void post(std::function<void()> task) {
        {
            std::lock_guard lock(mutex);
            if (stopping) return;
            queue.push_back(std::move(task));
            if (!thread.joinable()) thread = std::thread([this] { run(); });
        }
        // May be called from any thread. A wakeup sent while the worker is not polling ends its
        // next poll at once, so a task queued just after the swap in run is not left waiting.
        curl_multi_wakeup(multi);
    }

    // Can be called twice: the second call finds no joinable thread and an empty table. It must
    // not run on the worker thread, which would then join itself.
    void stop() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        if (multi) curl_multi_wakeup(multi);
        if (thread.joinable()) thread.join();
        // Touching the table here is sound only after the join.
        for (auto& [rid, t] : transfers)
            if (t->in_multi) curl_multi_remove_handle(multi, t->easy);
        transfers.clear();
    }

    void run() {
        for (;;) {
            std::vector<std::function<void()>> tasks;
            {
                std::lock_guard lock(mutex);
                if (stopping) return;
                // Swapped out so that the tasks run without the lock and callers can go on posting
                // meanwhile.
                tasks.swap(queue);
            }
            for (auto& task : tasks) task();
            int running = 0;
            curl_multi_perform(multi, &running);
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
                if (message->msg != CURLMSG_DONE) continue;
                Transfer* t = nullptr;
                curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &t);
                // The result is passed by value because hop_done detaches the handle, after which
                // libcurl's message may no longer be read.
                if (t) hop_done(*t, message->data.result);
            }
            long timeout = kIdlePollMs;
            for (auto it = transfers.begin(); it != transfers.end();) {
                Transfer& t = *(it++)->second;  // answering may forget the transfer
                // Every waiting read is looked at in each round, and the poll is shortened to the
                // earliest kReadDelay that runs out.
                if (auto wait = serve_waiting_read(t)) timeout = std::min(timeout, *wait);
            }
            curl_multi_poll(multi, nullptr, 0, static_cast<int>(timeout), nullptr);
        }
    }

    // ---- requests

    void begin(std::uint32_t rid, Request request) {
        auto t = std::make_unique<Transfer>();
        t->rid = rid;
        t->worker = this;
        // The hop's fields are copies, as redirects rewrite them; `request` keeps the owner, the
        // scope and the redirect limit.
        t->url = request.url;
        t->method = request.method;
        t->body = request.body;
        t->headers = request.headers;
        t->request = std::move(request);
        t->easy = curl_easy_init();
        Transfer& ref = *t;
        // Entered before the handle is checked, so that a failure to create it is still found by
        // the page's next call.
        transfers[rid] = std::move(t);
        if (!ref.easy) {
            ref.failure = "error sending request for url (" + ref.url.to_string() + "): out of memory";
            answer(ref);
            return;
        }
        CURL* e = ref.easy;
        // libcurl keeps this address. It stays good because the table holds the Transfer by
        // pointer and never moves the object itself.
        curl_easy_setopt(e, CURLOPT_PRIVATE, &ref);
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, ref.error);
        // Keeps libcurl from using signals for timeouts, which do not mix with several threads.
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, options.protocols.c_str());
        curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, options.protocols.c_str());
        // Redirects are followed here, each target checked against the scope first.
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
        // Without this, a proxy's answer to CONNECT would reach on_header and look like a response
        // head.
        curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Worker::on_header);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, &ref);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Worker::on_body);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &ref);
        if (ref.request.connect_timeout_ms)
            curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(*ref.request.connect_timeout_ms));
        start_hop(ref);
    }

    // Sends the request for the current hop on the same easy handle. The previous hop must already
    // be detached from the multi handle, since its options, header list and body are replaced
    // here.
    void start_hop(Transfer& t) {
        CURL* e = t.easy;
        t.status = 0;
        t.reason.clear();
        t.response_headers.clear();
        t.hop_head_done = false;
        t.redirect_to.reset();
        t.error[0] = '\0';
        std::string url = url_for_curl(t.url);
        // libcurl copies this string, so the local may go out of scope.
        curl_easy_setopt(e, CURLOPT_URL, url.c_str());

        // Options stay on the handle between hops: without these resets, a POST answered with 303
        // would go out as a POST again.
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, nullptr);
        curl_easy_setopt(e, CURLOPT_NOBODY, 0L);
        if (t.method == "HEAD") {
            // Naming HEAD through CURLOPT_CUSTOMREQUEST would leave libcurl waiting for a body
            // that never comes.
            curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
        } else if (t.body || t.method == "POST") {
            // The size is given explicitly because the body may hold NUL bytes. libcurl does not
            // copy the data, so t.body must stay unchanged until the hop is done.
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.body ? t.body->size() : 0));
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, t.body ? t.body->data() : "");
            // Setting the post fields makes the request a POST; for a PUT or PATCH with a body
            // only the method name is then replaced.
            if (t.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, t.method.c_str());
        } else if (t.method != "GET") {
            curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, t.method.c_str());
        }

        if (t.header_list) curl_slist_free_all(t.header_list);
        t.header_list = nullptr;
        std::string cookie;
        {
            std::lock_guard lock(cookies->mutex);
            cookie = cookies->jar.header_for(t.url, now_seconds());
        }
        for (const auto& [name, value] : t.headers) {
            // The framing of the request is libcurl's own.
            if (equal_ignoring_ascii_case(name, "content-length") || equal_ignoring_ascii_case(name, "transfer-encoding")) continue;
            if (equal_ignoring_ascii_case(name, "cookie") && !cookie.empty()) {
                // Page and jar cookies share one header: "a=1" from the page and "b=2" from the
                // jar give "Cookie: a=1; b=2". With nothing from the jar, the page's header passes
                // through below like any other.
                cookie = value + "; " + cookie;
                continue;
            }
            // libcurl reads "Name:" as "leave the header out" and "Name;" as an empty value.
            t.header_list = curl_slist_append(t.header_list, (name + (value.empty() ? ";" : ": " + value)).c_str());
        }
        if (!cookie.empty()) t.header_list = curl_slist_append(t.header_list, ("Cookie: " + cookie).c_str());
        // No type the page did not give, and no wait for "100 Continue" before a large body.
        if ((t.body || t.method == "POST") && !find_header(t.headers, "content-type"))
            t.header_list = curl_slist_append(t.header_list, "Content-Type:");
        t.header_list = curl_slist_append(t.header_list, "Expect:");
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.header_list);

        // Only attaches the handle; the next curl_multi_perform in run starts the work.
        curl_multi_add_handle(multi, e);
        t.in_multi = true;
    }

    // Called by libcurl once per header line. Returning anything but the line's size makes libcurl
    // end the transfer.
    static size_t on_header(char* data, size_t size, size_t count, void* user) noexcept {
        auto& t = *static_cast<Transfer*>(user);
        size_t n = size * count;
        std::string_view line = trim(std::string_view(data, n));
        // A status line starts a new head, so whatever an interim response such as 103 left behind
        // is dropped.
        if (line.starts_with("HTTP/")) {
            t.status = 0;
            t.reason.clear();
            t.response_headers.clear();
            t.hop_head_done = false;
            size_t sp = line.find(' ');
            if (sp != std::string_view::npos) {
                std::string_view rest = line.substr(sp + 1);
                size_t sp2 = rest.find(' ');
                std::string_view code = rest.substr(0, sp2);
                t.status = 0;
                // "HTTP/1.1 404 Not Found" gives the code "404", built up as 4, 40, 404, and the
                // reason "Not Found". "HTTP/2 200" has no second space, so the code is the rest of
                // the line and the reason stays empty.
                for (char c : code) t.status = c >= '0' && c <= '9' ? t.status * 10 + (c - '0') : t.status;
                if (sp2 != std::string_view::npos) t.reason = std::string(trim(rest.substr(sp2 + 1)));
            }
            return n;
        }
        if (t.hop_head_done) return n;  // trailers after the body
        if (line.empty()) return t.worker->head_done(t) ? n : 0;
        // A continuation of the previous header. The raw first byte is tested because `line` has
        // already lost its leading blanks.
        if ((data[0] == ' ' || data[0] == '\t') && !t.response_headers.empty()) {
            t.response_headers.back().second += " " + std::string(line);
            return n;
        }
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) return n;
        std::string name(trim(line.substr(0, colon)));
        std::string value(trim(line.substr(colon + 1)));
        // Stored as the line arrives, on redirects too, so that the next hop's Cookie header can
        // already carry it.
        if (equal_ignoring_ascii_case(name, "set-cookie")) {
            std::lock_guard lock(t.worker->cookies->mutex);
            t.worker->cookies->jar.store(value, t.url, now_seconds());
        }
        t.response_headers.emplace_back(std::move(name), std::move(value));
        return n;
    }

    // The end of a response's head. False ends the transfer (with t.failure set).
    bool head_done(Transfer& t) {
        if (t.status >= 100 && t.status < 200) return true;  // an interim response; the real one follows
        t.hop_head_done = true;
        const std::string* location = find_header(t.response_headers, "location");
        // With a limit of 2, two redirects are followed and a third goes to the page as the final
        // response; with 0 the first one does. A redirect without a Location header is final too.
        if (is_redirect(t.status) && location && t.redirects < t.request.max_redirections) {
            auto target = t.url.resolve(*location);
            if (!target) {
                t.failure = "error following redirect for url (" + t.url.to_string() + "): invalid location " + *location;
                return false;
            }
            if (!t.request.scope.allows(*target)) {
                t.failure = scope_refusal(target->to_string());
                return false;
            }
            // Only noted here, inside a libcurl callback; hop_done starts the next hop once this
            // one has ended.
            t.redirect_to = std::move(target).value();
            return true;
        }
        // An array of [name, value] pairs rather than an object, so repeated headers and their
        // order survive.
        nlohmann::json headers = nlohmann::json::array();
        for (const auto& [k, v] : t.response_headers) headers.push_back({k, v});
        t.head = nlohmann::json{{"status", t.status},
                                {"statusText", t.reason},
                                {"url", t.url.to_string()},
                                {"headers", std::move(headers)},
                                {"rid", t.rid}};
        answer_sends(t);
        return true;
    }

    static size_t on_body(char* data, size_t size, size_t count, void* user) noexcept {
        auto& t = *static_cast<Transfer*>(user);
        size_t n = size * count;
        if (t.redirect_to) return n;  // the body of a redirect that is followed
        const size_t limit = t.worker->options.chunk_limit;
        // Holds the network back while the page is slower: with a limit of 65536 and 60000 bytes
        // waiting, 16384 more are refused, and libcurl keeps them to deliver again after resume.
        // An empty buffer takes any size, so the transfer cannot get stuck on one large piece.
        if (!t.buffer.empty() && t.buffer.size() + n > limit) {
            t.paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        // One allocation for a large body, which also leaves room for the end marker.
        size_t need = t.buffer.size() + n + 1;
        if (need > t.buffer.capacity())
            t.buffer.reserve(need > kEagerChunk ? std::max(need, limit + CURL_MAX_WRITE_SIZE + 1)
                                                : std::max(need, 2 * t.buffer.capacity()));
        t.buffer.append(data, n);
        if (t.read && !t.read_data_since) t.read_data_since = Clock::now();
        return n;
    }

    void hop_done(Transfer& t, CURLcode result) {
        // Detached first, because follow attaches the same handle again.
        curl_multi_remove_handle(multi, t.easy);
        t.in_multi = false;
        // A failure set by head_done comes first; libcurl's own error would only say that the
        // callback stopped the transfer.
        if (!t.failure && result != CURLE_OK)
            t.failure = "error sending request for url (" + t.url.to_string() + "): " +
                        (t.error[0] ? std::string(t.error) : std::string(curl_easy_strerror(result)));
        if (!t.failure && t.redirect_to) {
            follow(t);
            return;
        }
        if (!t.failure && !t.head)
            t.failure = "error sending request for url (" + t.url.to_string() + "): no response";
        t.finished = true;
        answer(t);
    }

    // Re-issues the request to the redirect's target, as browsers do: 303 (and 301 or 302 after a
    // POST) turn into a GET without body; credentials never go on to another server.
    void follow(Transfer& t) {
        Url target = std::move(*t.redirect_to);
        ++t.redirects;
        // A POST answered with 302 becomes a GET, a PUT answered with 302 stays a PUT with its
        // body, and 307 or 308 change nothing.
        if ((t.status == 303 && t.method != "HEAD") || ((t.status == 301 || t.status == 302) && t.method == "POST")) {
            t.method = "GET";
            t.body.reset();
            erase_headers(t.headers, {"content-type", "content-encoding", "content-language", "content-location"});
        }
        if (!target.same_origin(t.url)) erase_headers(t.headers, {"authorization"});
        t.url = std::move(target);
        start_hop(t);
    }

    // ---- answers

    void answer_sends(Transfer& t) {
        for (auto& r : t.sends) {
            if (t.head) r->respond(InvokeResponse::json(*t.head));
            else r->respond(InvokeResponse::err(*t.failure));
        }
        if (t.head && !t.sends.empty()) t.head_sent = true;
        t.sends.clear();
    }

    // May destroy the transfer, so callers must not touch it afterwards; the same holds for
    // answer, serve_waiting_read and give_chunk.
    void end_body(Transfer& t) {
        t.body_done = true;
        if (t.head_sent) forget(t);
    }

    // Answers what can be answered after a change; forgets the transfer once nothing can follow.
    // A request that failed before anyone asked keeps its failure for the first call.
    void answer(Transfer& t) {
        // A failure after the head was received concerns only the body and is left to the waiting
        // read.
        if (!t.head && t.failure) {
            if (t.sends.empty() && !t.read) return;
            answer_sends(t);
            if (t.read) t.read->respond(InvokeResponse::err(*t.failure));
            forget(t);
            return;
        }
        (void)serve_waiting_read(t);
    }

    // Answers the waiting read when it is time; else how long until it is, in milliseconds.
    std::optional<long> serve_waiting_read(Transfer& t) {
        if (!t.read) return std::nullopt;
        // Buffered bytes go out before a failure or the end is reported, so data that did arrive
        // is not lost.
        if (t.buffer.empty()) {
            if (t.failure) {
                std::exchange(t.read, nullptr)->respond(InvokeResponse::err(*t.failure));
                end_body(t);
            } else if (t.finished) {
                // No data is left, so the answer is the end marker alone.
                std::exchange(t.read, nullptr)->respond(InvokeResponse::raw(std::string(1, '\1')));
                end_body(t);
            }
            return std::nullopt;
        }
        auto since = t.read_data_since.value_or(Clock::now());
        auto waited = Clock::now() - since;
        if (t.finished || t.paused || t.buffer.size() >= kEagerChunk || waited >= kReadDelay) {
            give_chunk(t);
            return std::nullopt;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(kReadDelay - waited).count();
        // After 1.5 ms of the 2 ms, the rest truncates to 0; the floor of 1 keeps the poll from
        // spinning.
        return std::max<long>(1, static_cast<long>(left));
    }

    void give_chunk(Transfer& t) {
        std::string chunk;
        chunk.swap(t.buffer);
        // A finished "abc" goes out as "abc" plus byte 1. If the transfer failed, the marker is 0
        // and the next read gets the error.
        const bool end = t.finished && !t.failure;
        // Runs after the swap, so data that libcurl hands over at once lands in the emptied
        // buffer. It also precedes the clearing of read_data_since, which that data may set.
        if (t.paused) resume(t);
        chunk.push_back(end ? '\1' : '\0');
        auto read = std::move(t.read);
        t.read.reset();
        t.read_data_since.reset();
        read->respond(InvokeResponse::raw(std::move(chunk)));
        if (end) end_body(t);
    }

    // Lets a paused transfer go on; libcurl may hand over the data it held at once.
    void resume(Transfer& t) {
        // Cleared before the call, since on_body can run inside it and pause the transfer again;
        // clearing it afterwards would lose that.
        t.paused = false;
        curl_easy_pause(t.easy, CURLPAUSE_CONT);
    }

    // Destroys the transfer, so `t` is dangling on return. It must not be reached from a libcurl
    // callback on the same handle.
    void forget(Transfer& t) {
        if (t.in_multi) curl_multi_remove_handle(multi, t.easy);
        transfers.erase(t.rid);
    }

    // ---- calls of the pages

    Transfer* find(std::uint32_t rid, const std::string& caller, Responder& responder) {
        auto it = transfers.find(rid);
        // Another window's id gets the same answer as an unknown one, so a caller cannot tell
        // which ids exist.
        if (it == transfers.end() || it->second->request.owner != caller) {
            responder.respond(InvokeResponse::err("unknown request id " + std::to_string(rid)));
            return nullptr;
        }
        return it->second.get();
    }

    void send(std::uint32_t rid, const std::string& caller, std::shared_ptr<Responder> responder) {
        Transfer* t = find(rid, caller, *responder);
        if (!t) return;
        t->sends.push_back(std::move(responder));
        // The head can be asked for again until the transfer is forgotten. If the body was already
        // read to its end, this answer is the last one.
        if (t->head) {
            answer_sends(*t);
            if (t->body_done) forget(*t);
        } else if (t->failure) {
            answer(*t);
        }
    }

    void read_body(std::uint32_t rid, const std::string& caller, std::shared_ptr<Responder> responder) {
        Transfer* t = find(rid, caller, *responder);
        if (!t) return;
        if (t->read) {
            responder->respond(InvokeResponse::err("a read of the body of request " + std::to_string(rid) + " is already waiting"));
            return;
        }
        t->read = std::move(responder);
        // Data already there goes at once: the reader is behind the network.
        if (!t->buffer.empty()) give_chunk(*t);
        else (void)serve_waiting_read(*t);
    }

    // Drops the whole transfer in both cases; `body_only` only decides whether a waiting read sees
    // a normal end of body or an error.
    void cancel(std::uint32_t rid, const std::string& caller, std::shared_ptr<Responder> responder, bool body_only) {
        Transfer* t = find(rid, caller, *responder);
        if (!t) return;
        const std::string cancelled = "request cancelled";
        for (auto& r : t->sends) r->respond(t->head ? InvokeResponse::json(*t->head) : InvokeResponse::err(cancelled));
        t->sends.clear();
        if (t->read)
            t->read->respond(body_only ? InvokeResponse::raw(std::string(1, '\1')) : InvokeResponse::err(cancelled));
        forget(*t);
        responder->respond(InvokeResponse::json(nullptr));
    }
};

Client::Client(ClientOptions options, std::shared_ptr<SharedJar> cookies)
    : m_worker(std::make_unique<Worker>(std::move(options), std::move(cookies))) {}

// Defined here because destroying the unique_ptr needs the complete Worker type.
Client::~Client() = default;

std::uint32_t Client::start(Request request) {
    std::uint32_t rid = m_worker->next_rid.fetch_add(1);
    // The task that begins the request is queued before the id is returned, so it runs ahead of
    // any call that names this id. The raw Worker pointer is good because the thread is joined
    // before the Worker goes away.
    m_worker->post([w = m_worker.get(), rid, request = std::move(request)]() mutable { w->begin(rid, std::move(request)); });
    return rid;
}

void Client::send(std::uint32_t rid, const std::string& caller, std::shared_ptr<Responder> responder) {
    // The caller's label is captured by value, since the task runs after this call has returned.
    m_worker->post([w = m_worker.get(), rid, caller, responder] { w->send(rid, caller, responder); });
}

void Client::read_body(std::uint32_t rid, const std::string& caller, std::shared_ptr<Responder> responder) {
    m_worker->post([w = m_worker.get(), rid, caller, responder] { w->read_body(rid, caller, responder); });
}

void Client::cancel(std::uint32_t rid, const std::string& caller, std::shared_ptr<Responder> responder) {
    m_worker->post([w = m_worker.get(), rid, caller, responder] { w->cancel(rid, caller, responder, false); });
}

void Client::cancel_body(std::uint32_t rid, const std::string& caller, std::shared_ptr<Responder> responder) {
    m_worker->post([w = m_worker.get(), rid, caller, responder] { w->cancel(rid, caller, responder, true); });
}

void Client::stop() { m_worker->stop(); }


}  // namespace fw::http

// The HTTP client's request plumbing against a local plain-HTTP server: bodies and headers both
// ways, bounded chunks, redirects under the scope, cookies, cancelling, errors. (The https-only
// client and real TLS are covered end to end, in the program.)
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "framework/plugins/http_client.hpp"

namespace {

using namespace std::chrono_literals;
using fw::InvokeResponse;

// The server's map keys and the fixture's header() both pass through here, since header names are
// case-insensitive. The cast is needed because std::tolower is undefined for a negative char,
// which a UTF-8 byte can be.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Byte i is i % 251, so the pattern does not line up with power-of-two blocks: offset 65536 holds
// 25, not 0. A chunk that is repeated or out of order therefore shows up in a comparison.
std::string pattern_bytes(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i % 251);
    return s;
}

// An HTTP/1.1 server on 127.0.0.1, one thread per connection, with the routes the tests use:
//   /echo            200; the request's body back, its method and some headers as X-Seen-*
//   /login           200; sets the cookie sid=s3cret
//   /redirect/<code> <code> to the `to` query value (taken as is), setting the cookie hop=1
//   /big/<n>         200 with n bytes of pattern_bytes()
//   /stall           200 announcing 10 MiB, sends 128 KiB, then waits for the client to go away
class TestServer {
public:
    // The address has port 0, so the kernel picks a free port and getsockname() reads it back.
    // listen() runs before the thread starts, so a client can connect as soon as the constructor
    // returns and waits in the backlog.
    TestServer() {
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        listen(m_listener, 16);
        m_accept = std::thread([this] { accept_loop(); });
    }
    // The order matters: shutdown() on the listener wakes the blocked accept4(), and joining
    // m_accept means that no connection or thread is added afterwards. Shutting the connections
    // down then makes blocked recv() calls return, so the serving threads can be joined.
    ~TestServer() {
        m_stop = true;
        shutdown(m_listener, SHUT_RDWR);
        close(m_listener);
        m_accept.join();
        {
            std::lock_guard lock(m_mutex);
            for (int fd : m_connections) shutdown(fd, SHUT_RDWR);
        }
        for (auto& t : m_threads) t.join();
    }

    int port() const { return m_port; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    bool stall_ended() const { return m_stall_ended; }
    int connections() const { return m_connection_count; }

private:
    void accept_loop() {
        while (!m_stop) {
            int fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            std::lock_guard lock(m_mutex);
            ++m_connection_count;
            m_connections.push_back(fd);
            m_threads.emplace_back([this, fd] { serve(fd); });
        }
    }

    // send() may take only part of the data, so the view advances until it is empty. MSG_NOSIGNAL
    // turns writing to a closed connection into an error return; otherwise SIGPIPE would end the
    // whole test program.
    static bool write_all(int fd, std::string_view data) {
        while (!data.empty()) {
            ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // Serves requests one after another on a kept-alive connection. The input string lives outside
    // the loop because one recv() can bring the start of the next request too; only consumed bytes
    // are erased.
    void serve(int fd) {
        std::string in;
        char buffer[65536];
        for (;;) {
            size_t end;
            while ((end = in.find("\r\n\r\n")) == std::string::npos) {
                ssize_t n = recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) return;
                in.append(buffer, static_cast<std::size_t>(n));
            }
            std::string head = in.substr(0, end);
            in.erase(0, end + 4);
            std::map<std::string, std::string> headers;
            size_t line_end = head.find("\r\n");
            std::string request_line = head.substr(0, line_end);
            // Each pass starts at the CRLF before a header line. For "GET / HTTP/1.1", CRLF,
            // "Host: a", the CRLF is at 14, the line starts at 16 and its colon is at 4, giving
            // host = a. The head was cut before its blank line, so the last header finds no
            // further CRLF and npos ends the loop.
            for (size_t at = line_end; at != std::string::npos && at < head.size();) {
                size_t next = head.find("\r\n", at + 2);
                std::string line = head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
                size_t colon = line.find(':');
                if (colon != std::string::npos)
                    headers[lower(line.substr(0, colon))] = line.substr(line.find_first_not_of(' ', colon + 1));
                at = next;
            }
            // Without a Content-Length the body counts as empty. The loop below waits for the
            // announced bytes, so a length larger than the real body stalls the request.
            std::size_t length = headers.count("content-length") ? std::stoul(headers["content-length"]) : 0;
            while (in.size() < length) {
                ssize_t n = recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) return;
                in.append(buffer, static_cast<std::size_t>(n));
            }
            std::string body = in.substr(0, length);
            in.erase(0, length);
            std::string method = request_line.substr(0, request_line.find(' '));
            std::string target = request_line.substr(method.size() + 1, request_line.rfind(' ') - method.size() - 1);
            if (!respond(fd, method, target, headers, body)) return;
        }
    }

    // Returns whether serve() should go on with this connection. The headers are not const because
    // operator[] adds an empty string for a missing name, so /echo reports an absent header as an
    // empty X-Seen-* value.
    bool respond(int fd, const std::string& method, const std::string& target, std::map<std::string, std::string>& headers,
                 const std::string& body) {
        auto reply = [&](int status, const std::string& extra, const std::string& content) {
            return write_all(fd, "HTTP/1.1 " + std::to_string(status) + " Status " + std::to_string(status) +
                                     "\r\nContent-Length: " + std::to_string(content.size()) + "\r\n" + extra + "\r\n" +
                                     content);
        };
        if (target == "/echo" || target.starts_with("/echo?")) {
            return reply(200,
                         "X-Seen-Method: " + method + "\r\nX-Seen-Cookie: " + headers["cookie"] +
                             "\r\nX-Seen-Authorization: " + headers["authorization"] + "\r\nX-Seen-Type: " +
                             headers["content-type"] + "\r\nX-Seen-Test: " + headers["x-test"] + "\r\n",
                         body);
        }
        if (target == "/login") return reply(200, "Set-Cookie: sid=s3cret; Path=/\r\n", "ok");
        if (target.starts_with("/redirect/")) {
            // The prefix /redirect/ is 10 characters long, so the code is the 3 after it. In
            // /redirect/302?to=/echo, ?to= is at 13 and the location starts at 17.
            int code = std::stoi(target.substr(10, 3));
            std::string to = target.substr(target.find("?to=") + 4);
            return reply(code, "Location: " + to + "\r\nSet-Cookie: hop=1; Path=/\r\n", "moved");
        }
        if (target.starts_with("/big/")) {
            std::size_t n = std::stoul(target.substr(5));
            std::string all = pattern_bytes(n);
            if (!write_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(n) + "\r\n\r\n")) return false;
            for (std::size_t at = 0; at < n; at += 65536)
                if (!write_all(fd, std::string_view(all).substr(at, 65536))) return false;
            return true;
        }
        if (target == "/stall") {
            write_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 10485760\r\n\r\n" + std::string(128 * 1024, 'x'));
            char c;
            // Blocks until the client closes the connection or the destructor shuts it down. The
            // flag set afterwards is what the cancelling test polls.
            while (!m_stop && recv(fd, &c, 1, 0) > 0) {
            }
            m_stall_ended = true;
            return false;
        }
        return reply(404, "", "not found");
    }

    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_stall_ended{false};
    std::atomic<int> m_connection_count{0};
    std::thread m_accept;
    // Guards m_connections and m_threads while accept_loop() can still add to them; the destructor
    // goes through m_threads without it, after m_accept is joined.
    std::mutex m_mutex;
    std::vector<int> m_connections;
    std::vector<std::thread> m_threads;
};

// One answer, waited for from the test's thread.
class Answer {
public:
    // The callback holds a plain pointer to this Answer, which must therefore live until it has
    // been called. Notifying under the lock keeps wait() from returning, and the condition
    // variable from being destroyed, before notify_all() is done.
    std::shared_ptr<fw::Responder> responder() {
        return std::make_shared<fw::Responder>([this](InvokeResponse r) {
            std::lock_guard lock(m_mutex);
            m_response = std::move(r);
            m_cv.notify_all();
        });
    }
    // The predicate also covers an answer that came before the wait. The result is a copy, so the
    // same answer can be fetched again. After 20 seconds a failure is recorded and an error
    // returned, so the test does not hang.
    InvokeResponse wait() {
        std::unique_lock lock(m_mutex);
        if (!m_cv.wait_for(lock, 20s, [&] { return m_response.has_value(); })) {
            ADD_FAILURE() << "no answer";
            return InvokeResponse::err("no answer");
        }
        return *m_response;
    }
    bool answered() {
        std::lock_guard lock(m_mutex);
        return m_response.has_value();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::optional<InvokeResponse> m_response;
};

fw::Scope url_scope(std::initializer_list<std::string> patterns) {
    fw::Scope scope;
    for (const auto& p : patterns) scope.allowed.push_back({{"url", p}});
    return scope;
}

class HttpClient : public testing::Test {
protected:
    static constexpr std::size_t kLimit = 64 * 1024;

    // The owner is main, the caller that call() assumes by default; the client answers other
    // callers as if the id were unknown. A URL that does not parse is recorded as a failure and
    // leaves r.url default-constructed.
    fw::http::Request request(const std::string& url, const std::string& method = "GET") {
        fw::http::Request r;
        auto parsed = fw::Url::parse(url);
        EXPECT_TRUE(parsed) << url;
        if (parsed) r.url = *parsed;
        r.method = method;
        r.owner = "main";
        const fw::Scope* scopes[] = {&m_scope};
        r.scope = fw::http::UrlScope::from(scopes);
        return r;
    }
    // Makes an asynchronous client operation blocking. The responder points into the local Answer,
    // so wait() has to come before the return.
    InvokeResponse call(void (fw::http::Client::*op)(std::uint32_t, const std::string&, std::shared_ptr<fw::Responder>),
                        std::uint32_t rid, const std::string& caller = "main") {
        Answer a;
        (m_client.*op)(rid, caller, a.responder());
        return a.wait();
    }
    InvokeResponse send(std::uint32_t rid) { return call(&fw::http::Client::send, rid); }
    // The whole body, checking that no chunk is larger than the limit; counts the chunks.
    std::string read_all(std::uint32_t rid, int* chunks = nullptr) {
        std::string body;
        // A chunk is the data followed by one flag byte: 1 for the end, 0 for more to come. Hence
        // the allowance of kLimit + 1 bytes and the last byte cut off before appending. An answer
        // that is not raw, or is empty, also stops the loop.
        for (int n = 1;; ++n) {
            InvokeResponse r = call(&fw::http::Client::read_body, rid);
            EXPECT_EQ(r.kind, InvokeResponse::Kind::Raw) << r.error;
            if (r.kind != InvokeResponse::Kind::Raw || r.bytes.empty()) return body;
            EXPECT_LE(r.bytes.size(), kLimit + 1);
            char end = r.bytes.back();
            body.append(r.bytes, 0, r.bytes.size() - 1);
            if (end == '\1') {
                if (chunks) *chunks = n;
                return body;
            }
            EXPECT_EQ(end, '\0');
        }
    }
    // The name must be given in lower case, as only the received one is lowered. The first match
    // wins, and "(none)" tells a missing header from an empty one.
    static std::string header(const InvokeResponse& head, const std::string& name) {
        for (const auto& h : head.value.at("headers"))
            if (lower(h[0].get<std::string>()) == name) return h[1].get<std::string>();
        return "(none)";
    }

    TestServer m_server;
    // Needs m_server's port, so m_server must stay declared before it. Both patterns reach the
    // same listener under different hosts, which lets a redirect change servers and still be in
    // scope.
    fw::Scope m_scope = url_scope({m_server.base() + "/*", "http://localhost:" + std::to_string(m_server.port()) + "/*"});
    std::shared_ptr<fw::http::SharedJar> m_jar = std::make_shared<fw::http::SharedJar>();
    // Declared last and so destroyed first, while the server it talks to is still running.
    fw::http::Client m_client{fw::http::ClientOptions{"http", kLimit}, m_jar};
};

TEST_F(HttpClient, RequestBodyAndHeadersGoOutAndTheResponseComesBack) {
    auto r = request(m_server.base() + "/echo?x=1", "POST");
    // The server waits for as many body bytes as the header announces. If 999 went out for the
    // 9-byte body below, it would never answer and send() would run into its timeout.
    r.headers = {{"X-Test", "một"}, {"Content-Type", "application/json"}, {"Content-Length", "999"}};
    std::string body = "{\"a\":1}" + std::string(1, '\0') + "\xff";
    r.body = body;
    auto rid = m_client.start(std::move(r));
    InvokeResponse head = send(rid);
    ASSERT_EQ(head.kind, InvokeResponse::Kind::Json) << head.error;
    EXPECT_EQ(head.value["status"], 200);
    EXPECT_EQ(head.value["statusText"], "Status 200");
    EXPECT_EQ(head.value["url"], m_server.base() + "/echo?x=1");
    EXPECT_EQ(head.value["rid"], rid);
    EXPECT_EQ(header(head, "x-seen-method"), "POST");
    EXPECT_EQ(header(head, "x-seen-test"), "một");
    EXPECT_EQ(header(head, "x-seen-type"), "application/json");
    EXPECT_EQ(read_all(rid), body) << "the page's Content-Length never replaces the real one";
    EXPECT_EQ(call(&fw::http::Client::read_body, rid).error, "unknown request id " + std::to_string(rid))
        << "a request is forgotten after its body's end";

    auto put = request(m_server.base() + "/echo", "PUT");
    put.body = "x";
    auto put_rid = m_client.start(std::move(put));
    EXPECT_EQ(header(send(put_rid), "x-seen-type"), "") << "no content type the page did not give";
    EXPECT_EQ(read_all(put_rid), "x");
}

TEST_F(HttpClient, LargeBodiesComeInChunksNoLargerThanTheLimit) {
    constexpr std::size_t kSize = 6u << 20;
    auto rid = m_client.start(request(m_server.base() + "/big/" + std::to_string(kSize)));
    ASSERT_EQ(send(rid).kind, InvokeResponse::Kind::Json);
    // Not reading for a while: the transfer pauses instead of filling memory.
    std::this_thread::sleep_for(300ms);
    int chunks = 0;
    std::string body = read_all(rid, &chunks);
    EXPECT_EQ(body.size(), kSize);
    EXPECT_TRUE(body == pattern_bytes(kSize));
    // 6 MiB in chunks of at most 64 KiB takes at least 96 of them; smaller chunks make more, so no
    // exact count is expected.
    EXPECT_GE(chunks, static_cast<int>(kSize / kLimit));
}

TEST_F(HttpClient, RedirectsAreFollowedOnlyInsideTheScope) {
    const std::string echo = m_server.base() + "/echo";
    {
        auto r = request(m_server.base() + "/redirect/302?to=/echo", "POST");
        r.body = "dropped";
        r.headers = {{"Content-Type", "text/plain"}, {"Authorization", "Bearer t"}};
        auto rid = m_client.start(std::move(r));
        auto head = send(rid);
        ASSERT_EQ(head.kind, InvokeResponse::Kind::Json) << head.error;
        EXPECT_EQ(head.value["url"], echo);
        EXPECT_EQ(header(head, "x-seen-method"), "GET") << "302 after a POST is a GET";
        EXPECT_EQ(header(head, "x-seen-type"), "");
        EXPECT_EQ(header(head, "x-seen-authorization"), "Bearer t") << "same server";
        EXPECT_EQ(header(head, "x-seen-cookie"), "hop=1") << "the redirect's cookie is kept";
        EXPECT_EQ(read_all(rid), "");
    }
    {
        const std::string other = "http://localhost:" + std::to_string(m_server.port()) + "/echo";
        auto r = request(m_server.base() + "/redirect/307?to=" + other, "POST");
        r.body = "kept";
        r.headers = {{"Authorization", "Bearer t"}};
        auto rid = m_client.start(std::move(r));
        auto head = send(rid);
        ASSERT_EQ(head.kind, InvokeResponse::Kind::Json) << head.error;
        EXPECT_EQ(head.value["url"], other);
        EXPECT_EQ(header(head, "x-seen-method"), "POST");
        EXPECT_EQ(header(head, "x-seen-authorization"), "") << "credentials stay with their server";
        EXPECT_EQ(read_all(rid), "kept");
    }
    // One target differs from an allowed pattern only in its port, the other only in its host. The
    // expected error is the scope's, not that of a failed connection.
    for (const std::string& outside : {std::string("http://127.0.0.1:1/echo"), std::string("http://127.0.0.2:") +
                                                                                    std::to_string(m_server.port()) + "/echo"}) {
        auto rid = m_client.start(request(m_server.base() + "/redirect/301?to=" + outside));
        std::this_thread::sleep_for(200ms);  // the refusal waits for the page's send
        auto head = send(rid);
        EXPECT_EQ(head.kind, InvokeResponse::Kind::Error);
        EXPECT_EQ(head.error, "url not allowed on the configured scope: " + outside);
    }
    {
        // With a limit of 0 the 302 itself is the response, and its headers and body can be read
        // as usual.
        auto r = request(m_server.base() + "/redirect/302?to=/echo");
        r.max_redirections = 0;
        auto rid = m_client.start(std::move(r));
        auto head = send(rid);
        EXPECT_EQ(head.value["status"], 302) << "no redirect is followed beyond the limit";
        EXPECT_EQ(header(head, "location"), "/echo");
        EXPECT_EQ(read_all(rid), "moved");
    }
}

TEST_F(HttpClient, CookiesSetByTheServerGoBackOnLaterRequests) {
    auto login = m_client.start(request(m_server.base() + "/login"));
    ASSERT_EQ(send(login).kind, InvokeResponse::Kind::Json);
    EXPECT_EQ(read_all(login), "ok");
    auto r = request(m_server.base() + "/echo");
    r.headers = {{"Cookie", "mine=1"}};
    auto rid = m_client.start(std::move(r));
    // The page's own Cookie value comes first and the jar's cookies are added to it in one header.
    EXPECT_EQ(header(send(rid), "x-seen-cookie"), "mine=1; sid=s3cret");
    (void)read_all(rid);
    // The client shares this jar, so its mutex is taken before looking inside. The page's mine=1
    // was sent but not stored; the stored cookie keeps its attributes as the server wrote them.
    std::lock_guard lock(m_jar->mutex);
    ASSERT_EQ(m_jar->jar.cookies().size(), 1u);
    EXPECT_EQ(m_jar->jar.cookies()[0].raw, "sid=s3cret; Path=/");
}

TEST_F(HttpClient, CancellingInTheMiddleOfTheBodyEndsTheTransfer) {
    auto rid = m_client.start(request(m_server.base() + "/stall"));
    ASSERT_EQ(send(rid).kind, InvokeResponse::Kind::Json);
    auto first = call(&fw::http::Client::read_body, rid);
    ASSERT_EQ(first.kind, InvokeResponse::Kind::Raw);
    EXPECT_EQ(first.bytes.back(), '\0');
    Answer waiting;
    std::string received = first.bytes.substr(0, first.bytes.size() - 1);
    for (;;) {  // read until the read has to wait for data that never comes
        // This Answer lives for one pass, and both branches wait for it before it goes away. A
        // read still unanswered after 100 ms is taken to be waiting; cancelling must then answer
        // both itself and that pending read.
        Answer next;
        m_client.read_body(rid, "main", next.responder());
        std::this_thread::sleep_for(100ms);
        if (!next.answered()) {
            auto cancelled = call(&fw::http::Client::cancel, rid);
            EXPECT_EQ(cancelled.kind, InvokeResponse::Kind::Json);
            EXPECT_EQ(next.wait().error, "request cancelled");
            break;
        }
        received += next.wait().bytes.substr(0, next.wait().bytes.size() - 1);
    }
    EXPECT_EQ(received, std::string(128 * 1024, 'x'));
    // The server notices the close on its own thread, so this polls for up to about 2 seconds (100
    // times 20 ms).
    for (int i = 0; i < 100 && !m_server.stall_ended(); ++i) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(m_server.stall_ended()) << "the connection is closed";
    EXPECT_EQ(send(rid).error, "unknown request id " + std::to_string(rid));

    // Cancelling by cancel_body also forgets the id. At 64 KiB a chunk, 1000000 bytes need at
    // least 16 reads, and none has been made yet.
    auto body_rid = m_client.start(request(m_server.base() + "/big/1000000"));
    ASSERT_EQ(send(body_rid).kind, InvokeResponse::Kind::Json);
    EXPECT_EQ(call(&fw::http::Client::cancel_body, body_rid).kind, InvokeResponse::Kind::Json);
    EXPECT_EQ(call(&fw::http::Client::read_body, body_rid).error, "unknown request id " + std::to_string(body_rid));
}

TEST_F(HttpClient, FailuresAreAnsweredWithTheirCause) {
    // This URL matches no pattern of m_scope, yet the expected error comes from sending: the
    // client applies the scope to redirects, not to the first URL. The pause lets the failure
    // happen before send() asks, so it has to be kept until then.
    auto refused = m_client.start(request("http://localhost:1/x"));
    std::this_thread::sleep_for(200ms);
    auto head = send(refused);
    EXPECT_EQ(head.kind, InvokeResponse::Kind::Error);
    EXPECT_TRUE(head.error.starts_with("error sending request for url (http://localhost:1/x): ")) << head.error;

    auto rid = m_client.start(request(m_server.base() + "/echo"));
    // Another caller gets the same error as for an id that does not exist, and the attempt must
    // not use up the request: the owner's send() below still succeeds.
    EXPECT_EQ(call(&fw::http::Client::send, rid, "toast").error, "unknown request id " + std::to_string(rid))
        << "only the window that made the request reaches it";
    EXPECT_EQ(call(&fw::http::Client::send, 424242).error, "unknown request id 424242");
    ASSERT_EQ(send(rid).kind, InvokeResponse::Kind::Json);
    (void)read_all(rid);

    // Default options, unlike the fixture's, do not accept plain http, so the same /echo URL that
    // worked above is answered with an error.
    fw::http::Client https_only(fw::http::ClientOptions{}, m_jar);
    Answer a;
    https_only.send(https_only.start(request(m_server.base() + "/echo")), "main", a.responder());
    auto plain = a.wait();
    EXPECT_EQ(plain.kind, InvokeResponse::Kind::Error);
    EXPECT_NE(plain.error.find("http"), std::string::npos) << plain.error;
}

}  // namespace

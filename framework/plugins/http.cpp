// The HTTP client of the pages: fetch and its companions, under the URL scope of the commands'
// grants, with a cookie jar kept in ".cookies" in the application's data folder.
//
// fetch {clientConfig: {method, url, headers: [[name, value]...], data?, connectTimeout?,
// maxRedirections?}} starts a request and answers its id. The body is `data` (an array of byte
// values, or null), or comes as raw bytes: a raw call whose body is the JSON arguments, one NUL
// byte, then the request body.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "../core/acl.hpp"
#include "../core/ascii.hpp"
#include "../core/files.hpp"
#include "../core/invoke.hpp"
#include "../core/json.hpp"
#include "../core/paths.hpp"
#include "http_client.hpp"
#include "plugins.hpp"

namespace fw::plugins {
namespace {

// Lives in the application's data folder: initialize reads it and the Exit event replaces it.
constexpr const char* kCookieFile = ".cookies";
// The bound given to read_small_file for the cookie file: 16 * 1,048,576 = 16,777,216 bytes.
constexpr std::size_t kCookieFileLimit = 16u << 20;

// Wall-clock time rather than a steady clock, because cookie expiry times are saved and must still
// mean the same in the next run.
std::int64_t now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Whether the text is an HTTP token, the form of methods and header names. Spaces, colons, line
// breaks and non-ASCII bytes are refused, so a name cannot spill into the rest of the request. The
// empty test is needed because all_of is true for an empty range.
bool is_token(std::string_view s) {
    static constexpr std::string_view kSpecial = "!#$%&'*+-.^_`|~";
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               kSpecial.find(c) != std::string_view::npos;
    });
}

// Methods as browsers write them: the common ones in upper case whatever the page wrote.
std::string normal_method(std::string method) {
    // Later checks compare exactly with "GET", "HEAD" and "POST", so this must run before them:
    // "post" becomes "POST", while an unlisted "purge" keeps its case.
    for (const char* m : {"DELETE", "GET", "HEAD", "OPTIONS", "POST", "PUT", "PATCH"})
        if (equal_ignoring_ascii_case(method, m)) return m;
    return method;
}

// The URL stays text here; fetch parses it and quotes it as the page wrote it when it refuses.
struct FetchArgs {
    http::Request request;
    std::string url_text;
};

Error bad_arg(const char* name, const std::string& why) {
    return make_error("invalid args `" + std::string(name) + "` for command `fetch`: " + why);
}

// Reads {clientConfig: {...}}; `raw_body` is the request body of a raw call.
Result<FetchArgs> read_fetch_args(const nlohmann::json& args, std::optional<std::string> raw_body) {
    auto it = args.find("clientConfig");
    if (it == args.end()) return bad_arg("clientConfig", "command fetch missing required key clientConfig");
    const nlohmann::json& config = *it;
    if (!config.is_object()) return bad_arg("clientConfig", "expected an object");
    FetchArgs out;
    http::Request& r = out.request;

    auto url = config.find("url");
    if (url == config.end() || !url->is_string()) return bad_arg("clientConfig", "`url` must be a string");
    out.url_text = url->get<std::string>();

    // An absent or null member leaves the Request's default in place, here and for the members
    // below.
    if (auto m = config.find("method"); m != config.end() && !m->is_null()) {
        if (!m->is_string() || !is_token(m->get_ref<const std::string&>()))
            return bad_arg("clientConfig", "`method` must be an HTTP method name");
        r.method = normal_method(m->get<std::string>());
        // normal_method leaves these names as written, so "trace" arrives in lower case and the
        // comparison has to ignore case.
        for (const char* forbidden : {"CONNECT", "TRACE", "TRACK"})
            if (equal_ignoring_ascii_case(r.method, forbidden))
                return bad_arg("clientConfig", "method " + r.method + " is not allowed");
    }

    if (auto h = config.find("headers"); h != config.end() && !h->is_null()) {
        if (!h->is_array()) return bad_arg("clientConfig", "`headers` must be an array of [name, value] pairs");
        for (const auto& pair : *h) {
            if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
                return bad_arg("clientConfig", "`headers` must be an array of [name, value] pairs");
            const auto& name = pair[0].get_ref<const std::string&>();
            const auto& value = pair[1].get_ref<const std::string&>();
            if (!is_token(name)) return bad_arg("clientConfig", "invalid header name " + name);
            // The explicit length 3 keeps the NUL in the set; a plain literal would end before it.
            // CR or LF would start a new header line, and a NUL would cut the value short once it
            // is passed to libcurl as a C string.
            if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
                return bad_arg("clientConfig", "invalid value for header " + name);
            // Repeated names are kept, in the page's order.
            r.headers.emplace_back(name, value);
        }
    }

    if (auto d = config.find("data"); d != config.end() && !d->is_null()) {
        if (raw_body) return bad_arg("clientConfig", "`data` must be null when the body comes as raw bytes");
        if (!d->is_array()) return bad_arg("clientConfig", "`data` must be an array of bytes or null");
        std::string body;
        body.reserve(d->size());
        for (const auto& b : *d) {
            // Negative numbers and fractions are not of the unsigned kind, so -1 and 1.0 fail the
            // first test and 256 fails the second.
            if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255)
                return bad_arg("clientConfig", "`data` must be an array of bytes or null");
            body.push_back(static_cast<char>(b.get<std::uint64_t>()));
        }
        r.body = std::move(body);
    } else if (raw_body) {
        r.body = std::move(raw_body);
    }
    // Tests whether a body is present, not its size: `data: []` gives an empty body, which still
    // counts and is refused for GET.
    if (r.body && (r.method == "GET" || r.method == "HEAD"))
        return bad_arg("clientConfig", "a " + r.method + " request cannot have a body");

    // Reads an optional whole number: false when absent or null, with the target untouched, true
    // when stored, an error otherwise. 4294967295 is the largest value taken; 4294967296 is
    // refused rather than wrapped to 0 by the cast.
    auto number = [&](const char* key, std::uint32_t& target) -> Result<bool> {
        auto v = config.find(key);
        if (v == config.end() || v->is_null()) return false;
        if (!v->is_number_unsigned() || v->get<std::uint64_t>() > 0xFFFFFFFFull)
            return bad_arg("clientConfig", "`" + std::string(key) + "` must be a whole number");
        target = static_cast<std::uint32_t>(v->get<std::uint64_t>());
        return true;
    };
    // Goes through a local because the request's timeout is itself optional: an absent key must
    // stay absent and not become 0.
    std::uint32_t timeout = 0;
    auto has_timeout = number("connectTimeout", timeout);
    if (!has_timeout) return has_timeout.error();
    if (*has_timeout) r.connect_timeout_ms = timeout;
    auto has_max = number("maxRedirections", r.max_redirections);
    if (!has_max) return has_max.error();
    return out;
}

class Http final : public Plugin {
public:
    std::string name() const override { return "http"; }

    // A cookie file that cannot be opened or is not a regular file fails the plugin, while
    // unreadable contents only cost the stored cookies and a line on stderr.
    Result<void> initialize(const AppHandle& app, const nlohmann::json& config) override {
        (void)config;
        std::string folder = user_data_dir() + "/" + app.config().identifier;
        m_path = folder + "/" + kCookieFile;
        if (auto made = create_folders(folder, 0700); !made)
            return make_error("cannot create the cookie folder: " + made.error().message);
        // O_CREAT makes an empty file on the first start. O_NONBLOCK keeps the open from hanging
        // when the path is a FIFO with no writer, which the regular-file test then refuses.
        int fd = ::open(m_path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
        if (fd < 0) return make_error("cannot open the cookie file " + m_path + ": " + std::strerror(errno));
        struct stat st{};
        bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        ::close(fd);
        if (!regular) return make_error("cannot open the cookie file " + m_path + ": not a regular file");

        auto text = read_small_file(m_path, kCookieFileLimit);
        // An empty file, as the open above leaves on a first start, is not parsed and gives no
        // message.
        if (text && !text->empty()) {
            std::size_t skipped = 0;
            auto jar = http::CookieJar::from_json(*text, now_seconds(), &skipped);
            if (jar) {
                // Replaced without taking the mutex: the client's thread starts with the first
                // request, so this has to run before any fetch.
                m_cookies->jar = std::move(jar).value();
                if (skipped) std::fprintf(stderr, "http: %zu malformed records of %s skipped\n", skipped, m_path.c_str());
            } else {
                std::fprintf(stderr, "http: the cookie file %s is not readable (%s); starting with no cookies\n",
                             m_path.c_str(), jar.error().message.c_str());
            }
        } else if (!text) {
            std::fprintf(stderr, "http: the cookie file is not readable (%s); starting with no cookies\n",
                         text.error().message.c_str());
        }
        return {};
    }

    void on_event(const AppHandle& app, const RunEvent& event) override {
        (void)app;
        if (!std::holds_alternative<Exit>(event) || m_path.empty()) return;
        // Stopping joins the client's thread, so no response can store another cookie after the
        // jar is written out below.
        m_client.stop();
        std::string text;
        {
            // The lock covers only the conversion to text, not the disk writes.
            std::lock_guard lock(m_cookies->mutex);
            text = m_cookies->jar.to_json(now_seconds());
        }
        std::string folder = m_path.substr(0, m_path.rfind('/'));
        auto saved = create_folders(folder, 0700);
        if (saved) saved = write_file_atomically(m_path, text, 0600);
        if (!saved) std::fprintf(stderr, "http: failed to save the cookies: %s\n", saved.error().message.c_str());
    }

    bool invoke(Invoke& call) override {
        std::string_view command(call.command);
        // Keeps what follows the '|'. Without one, find gives npos and npos + 1 wraps to 0, so the
        // whole command stays.
        command.remove_prefix(command.find('|') + 1);
        if (command == "fetch") {
            fetch(call);
            return true;
        }
        using Op = void (http::Client::*)(std::uint32_t, const std::string&, std::shared_ptr<Responder>);
        // The four follow-up commands share one signature, so only the member pointer differs.
        // They return at once; the client answers through the responder later, from its own
        // thread.
        Op op = command == "fetch_send"          ? &http::Client::send
                : command == "fetch_read_body"   ? &http::Client::read_body
                : command == "fetch_cancel"      ? &http::Client::cancel
                : command == "fetch_cancel_body" ? &http::Client::cancel_body
                                                 : nullptr;
        if (!op) return false;
        auto rid = call.arg_u32("rid");
        if (!rid) {
            call.reject(rid.error().message);
            return true;
        }
        (m_client.*op)(*rid, call.window.label(), call.responder);
        return true;
    }

private:
    void fetch(Invoke& call) {
        nlohmann::json args = call.args;
        std::optional<std::string> raw_body;
        if (call.raw) {
            // JSON text cannot hold a raw NUL (it must be written as an escape), so the first one
            // always ends the arguments. Further NULs belong to the request body.
            size_t nul = call.raw_body.find('\0');
            if (nul == std::string::npos)
                return call.reject("invalid arguments for command fetch: expected JSON arguments, a NUL byte and the body");
            auto parsed = parse_json(std::string_view(call.raw_body).substr(0, nul));
            if (!parsed || !parsed->is_object())
                return call.reject("invalid arguments for command fetch: expected a JSON object before the body");
            args = std::move(parsed).value();
            raw_body = call.raw_body.substr(nul + 1);
        }
        auto fetch_args = read_fetch_args(args, std::move(raw_body));
        if (!fetch_args) return call.reject(fetch_args.error().message);
        http::Request& request = fetch_args->request;

        // Both the command's own scopes and the global one go into a single URL scope. It travels
        // with the request, since each redirect target is checked against it as well.
        std::vector<const Scope*> scopes = call.command_scopes;
        if (call.global_scope) scopes.push_back(call.global_scope);
        request.scope = http::UrlScope::from(scopes);
        auto url = Url::parse(fetch_args->url_text);
        if (!url || !request.scope.allows(*url)) return call.reject(http::scope_refusal(fetch_args->url_text));
        request.url = std::move(url).value();
        // Later calls for this id are answered only when they come from the window with this
        // label.
        request.owner = call.window.label();
        // The id is answered before the request has begun; connection failures come out through
        // fetch_send or fetch_read_body.
        call.resolve(m_client.start(std::move(request)));
    }

    std::string m_path;
    // Declared before m_client, whose initialiser uses it. Client and plugin share this jar, so
    // both lock its mutex.
    std::shared_ptr<http::SharedJar> m_cookies = std::make_shared<http::SharedJar>();
    http::Client m_client{http::ClientOptions{}, m_cookies};
};

}  // namespace

std::unique_ptr<Plugin> http() { return std::make_unique<Http>(); }

}  // namespace fw::plugins

#include "http_cookies.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <limits>

#include <nlohmann/json.hpp>

#include "../core/ascii.hpp"
#include "../core/json.hpp"
#include "../core/utf8.hpp"

namespace fw::http {
namespace {

bool has_control(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) {
        auto b = static_cast<unsigned char>(c);
        return (b < 0x20 && b != '\t') || b == 0x7f;
    });
}

// What a Set-Cookie value says, before it is tied to the URL that set it.
struct Attributes {
    std::string name;
    std::string value;
    std::optional<std::string> domain;  // lower case, without a leading dot
    std::optional<std::string> path;
    std::optional<std::int64_t> max_age;
    std::optional<std::int64_t> expires;
    bool secure = false;
};

std::optional<Attributes> parse_attributes(std::string_view raw) {
    if (!is_valid_utf8(raw) || has_control(raw)) return std::nullopt;
    size_t semicolon = raw.find(';');
    std::string_view pair = raw.substr(0, semicolon);
    size_t equals = pair.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    Attributes a;
    a.name = std::string(trim_blanks(pair.substr(0, equals)));
    a.value = std::string(trim_blanks(pair.substr(equals + 1)));
    if (a.name.empty()) return std::nullopt;
    std::string_view rest = semicolon == std::string_view::npos ? std::string_view() : raw.substr(semicolon + 1);
    while (!rest.empty()) {
        size_t end = rest.find(';');
        std::string_view attribute = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        size_t eq = attribute.find('=');
        std::string_view key = trim_blanks(attribute.substr(0, eq));
        std::string_view value = eq == std::string_view::npos ? std::string_view() : trim_blanks(attribute.substr(eq + 1));
        if (equal_ignoring_ascii_case(key, "expires")) {
            time_t t = curl_getdate(std::string(value).c_str(), nullptr);
            if (t != -1) a.expires = static_cast<std::int64_t>(t);
        } else if (equal_ignoring_ascii_case(key, "max-age")) {
            std::int64_t delta = 0;
            bool negative = value.starts_with('-');
            std::string_view digits = negative ? value.substr(1) : value;
            auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), delta);
            if (!digits.empty() && ptr == digits.data() + digits.size()) {
                if (ec == std::errc::result_out_of_range) delta = std::numeric_limits<std::int64_t>::max();
                a.max_age = negative ? -1 : delta;
            }
        } else if (equal_ignoring_ascii_case(key, "domain")) {
            if (value.starts_with('.')) value.remove_prefix(1);
            if (!value.empty()) a.domain = ascii_lower(value);
            else a.domain.reset();
        } else if (equal_ignoring_ascii_case(key, "path")) {
            if (value.starts_with('/')) a.path = std::string(value);
            else a.path.reset();
        } else if (equal_ignoring_ascii_case(key, "secure")) {
            a.secure = true;
        }
    }
    return a;
}

bool is_ip_address(const std::string& host) {
    if (host.starts_with('[')) return true;
    return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

bool domain_matches(const std::string& host, const Cookie& cookie) {
    if (host == cookie.domain) return true;
    if (cookie.host_only || is_ip_address(host)) return false;
    return host.size() > cookie.domain.size() && host.ends_with(cookie.domain) &&
           host[host.size() - cookie.domain.size() - 1] == '.';
}

bool path_matches(std::string_view request_path, std::string_view cookie_path) {
    if (request_path == cookie_path) return true;
    return request_path.starts_with(cookie_path) &&
           (cookie_path.ends_with('/') || request_path[cookie_path.size()] == '/');
}

// The folder part of the request's path: where a cookie without a Path attribute applies.
std::string default_path(const std::string& path) {
    if (!path.starts_with('/')) return "/";
    size_t last = path.rfind('/');
    return last == 0 ? "/" : path.substr(0, last);
}

bool expired(const Cookie& cookie, std::int64_t now) { return cookie.expires && *cookie.expires <= now; }

bool is_secure_scheme(const std::string& scheme) { return scheme == "https" || scheme == "wss"; }

}  // namespace

void CookieJar::store(std::string_view set_cookie, const Url& url, std::int64_t now) {
    set_cookie = trim_blanks(set_cookie);
    auto a = parse_attributes(set_cookie);
    if (!a || !url.has_authority || url.host.empty()) return;
    Cookie cookie;
    cookie.raw = std::string(set_cookie);
    cookie.name = std::move(a->name);
    cookie.value = std::move(a->value);
    cookie.secure = a->secure;
    if (cookie.secure && !is_secure_scheme(url.scheme)) return;
    if (a->domain) {
        cookie.domain = *a->domain;
        cookie.host_only = false;
        if (!domain_matches(url.host, cookie)) return;
    } else {
        cookie.domain = url.host;
    }
    cookie.path = a->path ? *a->path : default_path(url.path);
    if (a->max_age) {
        std::int64_t delta = *a->max_age;
        cookie.expires = delta <= 0 ? std::numeric_limits<std::int64_t>::min()
                         : delta > std::numeric_limits<std::int64_t>::max() - now ? std::numeric_limits<std::int64_t>::max()
                                                                                : now + delta;
    } else {
        cookie.expires = a->expires;
    }

    auto same = std::find_if(m_cookies.begin(), m_cookies.end(), [&](const Cookie& c) {
        return c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path;
    });
    if (expired(cookie, now)) {
        if (same != m_cookies.end()) m_cookies.erase(same);
    } else if (same != m_cookies.end()) {
        *same = std::move(cookie);
    } else {
        m_cookies.push_back(std::move(cookie));
    }
}

std::string CookieJar::header_for(const Url& url, std::int64_t now) const {
    std::vector<const Cookie*> matching;
    for (const Cookie& c : m_cookies)
        if (!expired(c, now) && domain_matches(url.host, c) && path_matches(url.path, c.path) &&
            (!c.secure || is_secure_scheme(url.scheme)))
            matching.push_back(&c);
    std::stable_sort(matching.begin(), matching.end(),
                     [](const Cookie* a, const Cookie* b) { return a->path.size() > b->path.size(); });
    std::string header;
    for (const Cookie* c : matching) {
        if (!header.empty()) header += "; ";
        header += c->name + "=" + c->value;
    }
    return header;
}

std::string CookieJar::to_json(std::int64_t now) const {
    nlohmann::json records = nlohmann::json::array();
    for (const Cookie& c : m_cookies) {
        if (expired(c, now)) continue;
        records.push_back({{"raw_cookie", c.raw},
                           {"path", c.path},
                           {"domain", c.domain},
                           {"expires", c.expires ? nlohmann::json(*c.expires) : nlohmann::json(nullptr)}});
    }
    return records.dump(1, '\t');
}

Result<CookieJar> CookieJar::from_json(std::string_view text, std::int64_t now, std::size_t* skipped) {
    auto parsed = parse_json(text);
    if (!parsed) return parsed.error();
    if (!parsed->is_array()) return make_error("expected a JSON array of cookies");
    CookieJar jar;
    std::size_t bad = 0;
    for (const auto& record : *parsed) {
        auto text_of = [&](const char* key) -> const std::string* {
            if (!record.is_object()) return nullptr;
            auto it = record.find(key);
            return it != record.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
        };
        const std::string* raw = text_of("raw_cookie");
        const std::string* path = text_of("path");
        const std::string* domain = text_of("domain");
        auto expires = record.is_object() ? record.find("expires") : record.end();
        std::optional<Attributes> a;
        if (raw) a = parse_attributes(*raw);
        if (!a || !path || !path->starts_with('/') || !domain || domain->empty() || *domain != ascii_lower(*domain) ||
            expires == record.end() || !(expires->is_null() || expires->is_number_integer())) {
            ++bad;
            continue;
        }
        Cookie cookie;
        cookie.raw = *raw;
        cookie.name = std::move(a->name);
        cookie.value = std::move(a->value);
        cookie.secure = a->secure;
        cookie.host_only = !a->domain.has_value();
        cookie.domain = *domain;
        cookie.path = *path;
        if (!expires->is_null()) cookie.expires = expires->get<std::int64_t>();
        if (expired(cookie, now)) continue;
        auto same = std::find_if(jar.m_cookies.begin(), jar.m_cookies.end(), [&](const Cookie& c) {
            return c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path;
        });
        if (same != jar.m_cookies.end()) *same = std::move(cookie);
        else jar.m_cookies.push_back(std::move(cookie));
    }
    if (skipped) *skipped = bad;
    return jar;
}

}  // namespace fw::http

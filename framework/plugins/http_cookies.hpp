// The HTTP client's cookie jar: what servers set with Set-Cookie, sent back on later requests to
// the same site, and kept in a file between runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../core/result.hpp"
#include "../core/url.hpp"

namespace fw::http {

struct Cookie {
    std::string raw;     // the Set-Cookie value as the server sent it
    std::string name;
    std::string value;
    std::string domain;  // lower case, without a leading dot
    bool host_only = true;  // sent to `domain` alone, not to its subdomains
    std::string path;
    std::optional<std::int64_t> expires;  // seconds since the epoch; none for a session cookie
    bool secure = false;
};

class CookieJar {
public:
    // Takes one Set-Cookie value of a response to `url`: adds the cookie, replaces the one of
    // the same name, domain and path, or removes it when the cookie has expired. A cookie
    // for another site than the URL's, or without a name, is ignored.
    void store(std::string_view set_cookie, const Url& url, std::int64_t now);
    // The Cookie header value for a request to the URL ("a=1; b=2"), empty when none apply:
    // cookies of its host (or a parent domain, for domain cookies) whose path holds the URL's
    // path, secure ones only over https, expired ones never; longer paths first.
    std::string header_for(const Url& url, std::int64_t now) const;

    // The jar as the cookie file holds it: a JSON array of {"raw_cookie", "path", "domain",
    // "expires"} (expires: seconds since the epoch, or null), in the order the cookies came.
    // Expired cookies are left out.
    std::string to_json(std::int64_t now) const;
    // Reads a cookie file. Fails when the text is not such a JSON array; records of another
    // shape and expired cookies are skipped (`skipped` counts the malformed ones).
    static Result<CookieJar> from_json(std::string_view text, std::int64_t now, std::size_t* skipped = nullptr);

    const std::vector<Cookie>& cookies() const { return m_cookies; }

private:
    std::vector<Cookie> m_cookies;  // in the order they were first set
};

}  // namespace fw::http

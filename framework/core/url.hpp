// A parsed absolute URL in its normal form, so that two texts that name the same resource give
// equal values: scheme and host in lower case, the scheme's default port dropped, a non-ASCII
// host of a web scheme in its ASCII (punycode) form, percent-escapes in the host decoded, dot
// segments of the path resolved, and characters that may not appear in a URL percent-encoded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "result.hpp"

namespace fw {

struct Url {
    std::string scheme;    // lower case, without ":"
    std::string username;  // percent-encoded; empty when absent
    std::string password;  // percent-encoded; empty when absent
    // Lower case; empty for URLs without an authority. For the web schemes (http, https, ws,
    // wss, ftp, file): ASCII only, IPv4 addresses in dotted decimal, IPv6 ones in brackets.
    std::string host;
    std::optional<std::uint16_t> port;  // absent when not given or the scheme's default
    std::string path;      // "/" at least for the web schemes
    std::string query;     // without "?"
    std::string fragment;  // without "#"
    bool has_authority = false;

    // Accepts "scheme://[userinfo@]host[:port][/path][?query][#fragment]" and, for schemes
    // other than the web schemes, "scheme:rest". Fails with "invalid URL: " and the text for
    // anything else: a web scheme without "//", an empty or malformed host, a port outside
    // 1..65535 digits, a backslash before the query, control characters, space around the
    // text, malformed UTF-8.
    static Result<Url> parse(std::string_view text);
    // A reference (a redirect's Location: absolute, "//host/…", "/path", "path", "?query")
    // read against this URL, which must have an authority. Fails as parse() does.
    Result<Url> resolve(std::string_view reference) const;

    // The normal form as text; parse(to_string()) gives the same value back.
    std::string to_string() const;
    // Scheme, host and port: what decides which server a request reaches.
    bool same_origin(const Url& other) const;
    bool operator==(const Url&) const = default;
};

// True for the schemes whose URLs name a server by host name: http, https, ws, wss, ftp, file.
bool is_web_scheme(std::string_view scheme);
// The scheme's default port, if it has one.
std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace fw

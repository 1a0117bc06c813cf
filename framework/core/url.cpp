/*
 * Splits URL text into normalised parts and joins them again, so that different spellings of one
 * host compare equal. Url::parse cuts the text from the outside in: scheme, fragment, query, path,
 * user information, port and finally the host, with separate host and encoding rules for web
 * schemes and others. The helpers keep no state, and the host parsers return an empty optional for
 * a bad host, which parse turns into its error. Url::resolve joins base and reference as text and
 * parses the result, so relative references pass the same checks as full URLs.
 */
#include "url.hpp"

#include <arpa/inet.h>
#include <idn2.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <vector>

#include "ascii.hpp"
#include "utf8.hpp"

namespace fw {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Takes only characters that is_hex accepts. Setting bit 0x20 turns a capital into its small
// letter: 'B' (0x42) becomes 'b' (0x62), which gives 11.
int hex_value(char c) { return is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

bool valid_scheme(std::string_view s) {
    if (s.empty() || !is_alpha(s[0])) return false;
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.'; });
}

// The characters percent-encoded in each part, beyond controls, space and non-ASCII bytes.
constexpr std::string_view kFragmentSet = "\"<>`";
// The two query sets differ in the apostrophe alone, which is escaped for web schemes only.
constexpr std::string_view kQuerySet = "\"#<>";
constexpr std::string_view kWebQuerySet = "\"#<>'";
constexpr std::string_view kPathSet = "\"#<>?^`{}";
constexpr std::string_view kUserinfoSet = "\"#<>?^`{}/:;=@[\\]|";
constexpr std::string_view kOpaqueSet = "";

// Percent-encodes the bytes of the set; escapes already present stay as they are.
std::string encode(std::string_view text, std::string_view set) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        auto b = static_cast<unsigned char>(c);
        // None of the sets holds "%", so encoding a text twice gives the same as once. resolve
        // depends on this, since it parses parts that are encoded already. A space comes out as
        // "%20": 0x20 has the halves 2 and 0.
        if (b <= 0x20 || b >= 0x7f || set.find(c) != std::string_view::npos) {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        } else {
            out += c;
        }
    }
    return out;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A "%" without two hex digits after it is copied as it stands. The text is decoded in one
        // pass, so "%2541" becomes "%41" and not "A".
        if (text[i] == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Characters that end or split a host, or may not be part of a domain name.
bool forbidden_in_domain(unsigned char c) {
    // "%" is forbidden here because domain names are tested after decoding, when one that remains
    // is no escape.
    return c <= 0x20 || c == 0x7f || std::string_view("#%/:<>?@[\\]^|").find(static_cast<char>(c)) != std::string_view::npos;
}
// The same characters without "%", because the hosts tested here keep their escapes.
bool forbidden_in_host(unsigned char c) {
    return c <= 0x20 || c == 0x7f || std::string_view("#/:<>?@[\\]^|").find(static_cast<char>(c)) != std::string_view::npos;
}

// Gives one part more than there are separators, so the result is never empty and callers may use
// back(): "a..b" gives "a", an empty part and "b". The parts are views into the caller's text.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

// One part of an IPv4 address: decimal, octal with a leading 0, or hexadecimal after "0x".
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
    if (part.empty()) return std::nullopt;
    int base = 10;
    // The size tests keep a lone "0" decimal; a zero counts as a prefix only when something
    // follows it.
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        base = 16;
        part.remove_prefix(2);
    } else if (part.size() >= 2 && part[0] == '0') {
        base = 8;
        part.remove_prefix(1);
    }
    // Reached by a bare "0x", which counts as zero.
    if (part.empty()) return 0;
    std::uint64_t value = 0;
    for (char c : part) {
        int digit = base == 16 ? (is_hex(c) ? hex_value(c) : -1) : (is_digit(c) ? c - '0' : -1);
        // The comparison with the base refuses 8 and 9 in octal parts, so "09" is no number.
        if (digit < 0 || digit >= base) return std::nullopt;
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
        // Stopping here keeps the 64-bit value from overflowing on long input. The result, 2^33,
        // is above every limit that parse_ipv4 sets, so the address is refused there.
        if (value > 0xFFFFFFFFull) return std::uint64_t{1} << 33;  // too large whatever follows
    }
    return value;
}

// A host whose last label is a number names an IPv4 address, in any of the forms that
// resolvers accept ("127.1", "0x7f000001"); those are one address, written one way.
bool ends_in_number(std::string_view host) {
    auto parts = split(host, '.');
    // A closing dot, as in "127.0.0.1.", leaves an empty last part, which is dropped. A sole empty
    // part stays, so that back() has something to return.
    if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
    std::string_view last = parts.back();
    if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit)) return true;
    return ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view host) {
    auto parts = split(host, '.');
    if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
    if (parts.size() > 4) return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto n = ipv4_number(part);
        if (!n) return std::nullopt;
        numbers.push_back(*n);
    }
    // Each number but the last stands for one byte.
    for (size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255) return std::nullopt;
    if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) return std::nullopt;
    std::uint64_t address = numbers.back();
    for (size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 255) + "." +
           std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

std::optional<std::string> parse_ipv6(std::string_view inside) {
    // inet_pton needs a string that ends in a zero, which a view does not promise.
    std::string text(inside);
    std::array<unsigned char, 16> address{};
    if (inet_pton(AF_INET6, text.c_str(), address.data()) != 1) return std::nullopt;
    char out[INET6_ADDRSTRLEN];
    // Writing the address back from its 16 bytes gives one spelling for all: "0:0:0:0:0:0:0:1" and
    // "::1" both become "[::1]".
    if (!inet_ntop(AF_INET6, address.data(), out, sizeof out)) return std::nullopt;
    return "[" + std::string(out) + "]";
}

// The host of a web-scheme URL in its ASCII form: escapes decoded, international names
// mapped (UTS #46, non-transitional) and written in punycode, IPv4 numbers in dotted decimal.
std::optional<std::string> web_host(std::string_view text) {
    if (text.starts_with('[')) {
        if (!text.ends_with(']')) return std::nullopt;
        return parse_ipv6(text.substr(1, text.size() - 2));
    }
    // Decoding comes before the checks, so that an escaped delimiter is caught: "a%2Fb" becomes
    // "a/b" and is refused for its slash. Escapes can also form arbitrary bytes, hence the UTF-8
    // test on the decoded text.
    std::string host = percent_decode(text);
    if (host.empty() || !is_valid_utf8(host)) return std::nullopt;
    if (std::any_of(host.begin(), host.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
        char* ascii = nullptr;
        int rc = idn2_to_ascii_8z(host.c_str(), &ascii, IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
        if (rc != IDN2_OK || !ascii) return std::nullopt;
        // The name is copied before the library's buffer is freed.
        host = ascii;
        idn2_free(ascii);
    }
    host = ascii_lower(host);
    auto forbidden = [](char c) { return forbidden_in_domain(static_cast<unsigned char>(c)); };
    // Tested after the mapping, since that can change the characters or the length of the name.
    if (host.empty() || std::any_of(host.begin(), host.end(), forbidden))
        return std::nullopt;
    // A host that ends in a number must be a valid IPv4 address; it does not fall back to a domain
    // name, so "1.2.3.4.5" is refused.
    if (ends_in_number(host)) return parse_ipv4(host);
    return host;
}

// The host of another scheme's URL: kept as written, less case, with non-ASCII escaped.
std::optional<std::string> opaque_host(std::string_view text) {
    if (text.empty()) return std::nullopt;
    if (text.starts_with('[')) {
        if (!text.ends_with(']')) return std::nullopt;
        return parse_ipv6(text.substr(1, text.size() - 2));
    }
    // This has to come before encoding, which would turn a forbidden space into "%20" and hide it.
    if (std::any_of(text.begin(), text.end(), [](char c) { return forbidden_in_host(static_cast<unsigned char>(c)); }))
        return std::nullopt;
    // Lower case, except in the escapes, which come out with upper-case digits either way.
    std::string host = encode(text, kOpaqueSet);
    for (size_t i = 0; i < host.size(); ++i) {
        if (host[i] == '%' && i + 2 < host.size() && is_hex(host[i + 1]) && is_hex(host[i + 2])) {
            host[i + 1] = static_cast<char>(std::toupper(static_cast<unsigned char>(host[i + 1])));
            host[i + 2] = static_cast<char>(std::toupper(static_cast<unsigned char>(host[i + 2])));
            i += 2;
        } else {
            host[i] = ascii_lower(host[i]);
        }
    }
    return host;
}

// "." and ".." segments, also when written with escapes ("%2e", ".%2E").
bool is_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }
bool is_dot_dot(std::string_view s) {
    if (s.size() < 2) return false;
    if (s.size() == 2) return s == "..";
    return s == ".%2e" || s == ".%2E" || s == "%2e." || s == "%2E." || ascii_lower(s) == "%2e%2e";
}

// The path with its dot segments resolved and its characters encoded; "/" at least.
std::string normal_path(std::string_view path) {
    // Without this the split would yield an empty first segment, and the result would start with
    // two slashes.
    if (path.starts_with('/')) path.remove_prefix(1);
    auto segments = split(path, '/');
    std::vector<std::string_view> out;
    for (size_t i = 0; i < segments.size(); ++i) {
        bool last = i + 1 == segments.size();
        if (is_dot_dot(segments[i])) {
            // At the root there is nothing to remove and the segment is dropped, so "/../a"
            // becomes "/a".
            if (!out.empty()) out.pop_back();
            // A dot segment at the end names a folder, and the empty segment keeps its closing
            // slash: "/a/b/.." becomes "/a/", not "/a".
            if (last) out.emplace_back();
        } else if (is_dot(segments[i])) {
            if (last) out.emplace_back();
        } else {
            out.push_back(segments[i]);
        }
    }
    std::string result;
    for (auto segment : out) result += "/" + encode(segment, kPathSet);
    return result.empty() ? "/" : result;
}

}  // namespace

// Compares exactly, so the scheme must be in lower case already, as parse makes it.
bool is_web_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
           scheme == "file";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

Result<Url> Url::parse(std::string_view text) {
    auto bad = [&] { return make_error("invalid URL: " + std::string(text)); };
    // Spaces at either end are refused, not trimmed; one inside a path or query is percent-encoded
    // later.
    if (text.empty() || text.front() == ' ' || text.back() == ' ' || !is_valid_utf8(text)) return bad();
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) return bad();
    size_t colon = text.find(':');
    if (colon == std::string_view::npos || !valid_scheme(text.substr(0, colon))) return bad();
    Url url;
    url.scheme = ascii_lower(text.substr(0, colon));
    const bool web = is_web_scheme(url.scheme);
    std::string_view rest = text.substr(colon + 1);
    // The fragment is cut off before the query is looked for, because a "?" after the "#" belongs
    // to the fragment: "#b?c" is the fragment "b?c" and no query.
    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        url.fragment = encode(rest.substr(hash + 1), kFragmentSet);
        rest = rest.substr(0, hash);
    }
    if (auto q = rest.find('?'); q != std::string_view::npos) {
        url.query = encode(rest.substr(q + 1), web ? kWebQuerySet : kQuerySet);
        rest = rest.substr(0, q);
    }
    // Browsers read a backslash as a slash in web URLs, other clients do not; a URL that
    // would name different servers to the two is refused.
    if (web && rest.find('\\') != std::string_view::npos) return bad();
    // Without "//" a web URL is refused. For other schemes the rest is one opaque path, as in
    // "mailto:a@b", with no host and with its dot segments untouched.
    if (!rest.starts_with("//")) {
        if (web) return bad();
        url.path = encode(rest, kOpaqueSet);
        return url;
    }
    url.has_authority = true;
    rest.remove_prefix(2);
    size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    // The position is tested because substr throws when given npos. A URL that stops after its
    // authority gets the path "/".
    url.path = normal_path(slash == std::string_view::npos ? std::string_view() : rest.substr(slash));

    // The last "@" ends the user information; the host cannot hold one.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
        std::string_view userinfo = authority.substr(0, at);
        authority.remove_prefix(at + 1);
        // The first colon separates the name from the password, and later ones are escaped into
        // the password: "u:p:q@" gives "u" and "p%3Aq".
        size_t split_at = userinfo.find(':');
        url.username = encode(userinfo.substr(0, split_at), kUserinfoSet);
        if (split_at != std::string_view::npos) url.password = encode(userinfo.substr(split_at + 1), kUserinfoSet);
    }
    std::string_view host = authority;
    // An IPv6 address has colons of its own, so for a bracketed host the search starts at the "]".
    // When that is missing, no port is found and the host parser refuses the whole text.
    size_t port_colon = authority.starts_with('[') ? authority.find(':', authority.find(']')) : authority.find(':');
    if (port_colon != std::string_view::npos) {
        host = authority.substr(0, port_colon);
        std::string_view port = authority.substr(port_colon + 1);
        // A colon with nothing after it, as in "host:", counts as no port.
        if (!port.empty()) {
            std::uint16_t p = 0;
            auto [ptr, ec] = std::from_chars(port.data(), port.data() + port.size(), p);
            // All characters must be used and the value must fit 16 bits, so "80x" and "65536" are
            // refused.
            if (ec != std::errc() || ptr != port.data() + port.size() || !is_digit(port[0])) return bad();
            if (p != default_port(url.scheme)) url.port = p;
        }
    }
    auto normal = web ? web_host(host) : opaque_host(host);
    if (!normal) return bad();
    url.host = std::move(*normal);
    return url;
}

// A reference with a scheme of its own is parsed alone and the base is ignored. When it has none
// of "/?#", find_first_of gives npos, which is greater than any colon's position.
Result<Url> Url::resolve(std::string_view reference) const {
    size_t colon = reference.find(':');
    if (colon != std::string_view::npos && valid_scheme(reference.substr(0, colon)) &&
        reference.find_first_of("/?#") > colon)
        return parse(reference);
    // A base with an opaque path has nothing a relative reference could be joined to, not even a
    // fragment.
    if (!has_authority) return make_error("invalid URL: " + std::string(reference));
    if (reference.starts_with("//")) return parse(scheme + ":" + std::string(reference));
    Url base = *this;
    // The base loses its parts from the end, fragment, then query, then path, and each kind of
    // reference is appended once everything it replaces is gone. An empty reference therefore
    // gives the base without its fragment.
    base.fragment.clear();
    if (reference.starts_with('#') || reference.empty()) return parse(base.to_string() + std::string(reference));
    base.query.clear();
    if (reference.starts_with('?')) return parse(base.to_string() + std::string(reference));
    // The base path is kept up to its last slash: "/a/b" with "c" gives "/a/c". Dot segments are
    // left to parse: "/a/b/c" with "../d" is joined as "/a/b/../d" and comes out as "/a/d".
    base.path = reference.starts_with('/') ? std::string() : path.substr(0, path.rfind('/') + 1);
    return parse(base.to_string() + std::string(reference));
}

std::string Url::to_string() const {
    std::string s = scheme + ":";
    if (has_authority) {
        s += "//";
        // The "@" is written for a password without a name too, so that it is read back as user
        // information and not as part of the host.
        if (!username.empty() || !password.empty()) {
            s += username;
            if (!password.empty()) s += ":" + password;
            s += "@";
        }
        s += host;
        if (port) s += ":" + std::to_string(*port);
    }
    s += path;
    if (!query.empty()) s += "?" + query;
    if (!fragment.empty()) s += "#" + fragment;
    return s;
}

// Plain comparison is enough for parsed URLs, because parse has put scheme and host into one form
// and dropped default ports. User information, path, query and fragment do not count.
bool Url::same_origin(const Url& other) const {
    return scheme == other.scheme && host == other.host && port == other.port;
}

}  // namespace fw

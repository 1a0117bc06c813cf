/*
 * Splits an absolute URL into its parts and joins them again. Parsing takes the scheme up to the
 * first colon, then cuts off the fragment, then the query, and reads the rest as authority and
 * path or as a bare path. Each cut narrows what the next one searches, so the order decides which
 * part a delimiter belongs to. Scheme and host are lowered; the other parts keep their case.
 */
#include "url.hpp"

#include <algorithm>
#include <charconv>

namespace fw {
namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return out;
}

bool valid_scheme(std::string_view s) {
    if (s.empty() || !((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z'))) return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    });
}

}  // namespace

Result<Url> Url::parse(std::string_view text) {
    auto bad = [&] { return make_error("invalid URL: " + std::string(text)); };
    // Refuses spaces, control characters and DEL anywhere in the text. The unsigned type matters:
    // as negative chars, bytes from 0x80 up would fall under the first test.
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7f) return bad();
    size_t colon = text.find(':');
    if (colon == std::string_view::npos || !valid_scheme(text.substr(0, colon))) return bad();
    Url url;
    url.scheme = lower(text.substr(0, colon));
    std::string_view rest = text.substr(colon + 1);
    // The fragment is cut before the query because it may itself hold a "?": "a:b#c?d" has the
    // fragment "c?d" and no query.
    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        url.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    if (auto q = rest.find('?'); q != std::string_view::npos) {
        url.query = std::string(rest.substr(q + 1));
        rest = rest.substr(0, q);
    }
    if (rest.starts_with("//")) {
        url.has_authority = true;
        rest.remove_prefix(2);
        size_t slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        url.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
        if (authority.find('@') != std::string_view::npos) return bad();
        if (auto pc = authority.rfind(':'); pc != std::string_view::npos) {
            std::string_view port = authority.substr(pc + 1);
            authority = authority.substr(0, pc);
            if (!port.empty()) {
                std::uint16_t p = 0;
                auto [ptr, ec] = std::from_chars(port.data(), port.data() + port.size(), p);
                // from_chars reports 65536 as out of range, but for "80x" it succeeds and stops at
                // the "x", which only the pointer check catches. An empty port, as in "h:", never
                // gets here and counts as none.
                if (ec != std::errc() || ptr != port.data() + port.size()) return bad();
                url.port = p;
            }
        }
        if (authority.empty()) return bad();
        url.host = lower(authority);
    } else {
        url.path = std::string(rest);
    }
    return url;
}

std::string Url::to_string() const {
    std::string s = scheme + ":";
    if (has_authority) {
        s += "//" + host;
        if (port) s += ":" + std::to_string(*port);
    }
    s += path;
    // An empty query or fragment is written without its delimiter, so "a:b?" comes back as "a:b".
    if (!query.empty()) s += "?" + query;
    if (!fragment.empty()) s += "#" + fragment;
    return s;
}

}  // namespace fw

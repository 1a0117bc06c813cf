// Wildcard patterns (window and webview labels, the opener's URL scope) and URL patterns
// (remote pages, the HTTP client's URL scope).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "result.hpp"
#include "url.hpp"

namespace fw {

// A pattern matched against a whole text, case-sensitively, in which "*" stands for any run
// of characters (the empty run included). No other character is special, so every text is a
// valid pattern and compiling cannot fail.
class WildcardPattern {
public:
    static WildcardPattern compile(std::string text);

    // The source text the pattern was compiled from.
    const std::string& text() const { return m_text; }
    bool matches(std::string_view subject) const;

private:
    std::string m_text;
    // The literal runs between stars, as (offset, length) into m_text. Empty when the text has
    // no star: then the pattern matches only the text itself.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> m_pieces;
};

// A URL pattern of the form "scheme://host[:port][path]": the scheme is literal, host and path
// are wildcard patterns, and an absent port stands for the scheme's default port. Query and
// fragment of a URL are not constrained. This covers patterns such as "https://example.com/*":
// https to that host on its default port, any path.
class UrlPattern {
public:
    // Fails with "invalid URL pattern: " and the text when it is not of the form above.
    static Result<UrlPattern> create(std::string_view text);

    const std::string& text() const { return m_text; }
    // A text that does not parse as an absolute URL with an authority matches nothing.
    bool matches(std::string_view url) const;
    bool matches(const Url& url) const;

private:
    std::string m_text;
    std::string m_scheme;  // lower case
    WildcardPattern m_host = WildcardPattern::compile({});  // lower case
    std::optional<std::uint16_t> m_port;  // explicit port, or none for the scheme's default
    WildcardPattern m_path = WildcardPattern::compile({});
};

}  // namespace fw

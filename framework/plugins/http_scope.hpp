// The URL scope of the HTTP client's commands: which URLs a page may request.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "../core/acl.hpp"
#include "../core/pattern.hpp"
#include "../core/url.hpp"

namespace fw::http {

// The URL patterns of the scopes that came with a call. A URL is allowed when a pattern of an
// allowed list matches it and none of a denied list does; the match is made on the parsed URL
// part by part (scheme, host, port, path), never on the text.
class UrlScope {
public:
    // Reads the {"url": pattern} values of the scopes; values of another shape and patterns
    // that do not compile match nothing.
    static UrlScope from(std::span<const Scope* const> scopes);
    bool allows(const Url& url) const;

private:
    std::vector<UrlPattern> m_allowed;
    std::vector<UrlPattern> m_denied;
};

// The error a page gets for a URL outside the scope.
std::string scope_refusal(std::string_view url);

}  // namespace fw::http

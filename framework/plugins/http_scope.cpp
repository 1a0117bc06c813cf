/*
 * Gathers the URL patterns of a call's scopes into one allowed and one denied list, and tests
 * parsed URLs against both.
 */
#include "http_scope.hpp"

namespace fw::http {
namespace {

void add_patterns(const std::vector<nlohmann::json>& values, std::vector<UrlPattern>& out) {
    for (const auto& value : values) {
        if (!value.is_object()) continue;
        auto it = value.find("url");
        if (it == value.end() || !it->is_string()) continue;
        auto pattern = UrlPattern::create(it->get_ref<const std::string&>());
        if (pattern) out.push_back(std::move(pattern).value());
    }
}

}  // namespace

UrlScope UrlScope::from(std::span<const Scope* const> scopes) {
    UrlScope scope;
    for (const Scope* s : scopes) {
        // Null entries in the span are skipped and add no patterns.
        if (!s) continue;
        add_patterns(s->allowed, scope.m_allowed);
        add_patterns(s->denied, scope.m_denied);
    }
    return scope;
}

bool UrlScope::allows(const Url& url) const {
    // Denied patterns are tried first, so a denial from one scope overrides an allowance from
    // another. With both lists empty, every URL is refused.
    for (const auto& pattern : m_denied)
        if (pattern.matches(url)) return false;
    for (const auto& pattern : m_allowed)
        if (pattern.matches(url)) return true;
    return false;
}

std::string scope_refusal(std::string_view url) {
    return "url not allowed on the configured scope: " + std::string(url);
}

}  // namespace fw::http

/*
 * Builds the Content-Security-Policy value for a page from a configured directive map.
 * extend_csp_for_page() works on a copy of the base policy, adding sources through directive() and
 * append_source(), and render_csp() flattens the result into header text.
 */
#include "csp.hpp"

#include <algorithm>
#include <vector>

namespace fw {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

void append_source(std::string& sources, std::string_view source) {
    if (!sources.empty() && !is_space(sources.back())) sources += ' ';
    sources += source;
}

// The subscript creates a missing directive as an empty list, which then becomes 'self'. The
// returned reference stays valid when further directives are inserted, as unordered_map keeps its
// elements in place.
std::string& directive(CspDirectives& policy, const char* name) {
    std::string& sources = policy[name];
    if (!csp_has_source(sources, "'self'")) append_source(sources, "'self'");
    return sources;
}

}  // namespace

bool csp_has_source(std::string_view sources, std::string_view source) {
    std::size_t i = 0;
    while (i < sources.size()) {
        while (i < sources.size() && is_space(sources[i])) ++i;
        std::size_t end = i;
        while (end < sources.size() && !is_space(sources[end])) ++end;
        // Whole tokens are compared, quotes included: 'SELF' matches 'self', but a bare self does
        // not.
        if (end > i && iequals(sources.substr(i, end - i), source)) return true;
        i = end;
    }
    return false;
}

std::string render_csp(const CspDirectives& directives) {
    // Pointers are sorted so that no strings are copied. A map with b holding "x" and a holding
    // nothing renders as "a; b x".
    std::vector<const CspDirectives::value_type*> sorted;
    sorted.reserve(directives.size());
    for (const auto& entry : directives) sorted.push_back(&entry);
    std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->first < b->first; });

    std::string out;
    for (const auto* entry : sorted) {
        if (!out.empty()) out += "; ";
        out += entry->first;
        if (!entry->second.empty()) {
            out += ' ';
            out += entry->second;
        }
    }
    return out;
}

CspDirectives extend_csp_for_page(const CspDirectives& base,
                                  std::span<const std::string_view> script_hashes,
                                  std::span<const std::uint64_t> style_nonces) {
    CspDirectives policy = base;

    std::string& scripts = directive(policy, "script-src");
    // Hashes are appended verbatim, so they must arrive with their quotes; the nonces below are
    // quoted here.
    for (const auto hash : script_hashes) append_source(scripts, hash);

    std::string& styles = directive(policy, "style-src");
    if (!csp_has_source(styles, "'unsafe-inline'")) {
        for (const auto nonce : style_nonces)
            append_source(styles, "'nonce-" + std::to_string(nonce) + "'");
    }
    return policy;
}

}  // namespace fw

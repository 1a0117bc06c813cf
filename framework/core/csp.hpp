// Content-security policy as a directive map, its header form and its per-page extension.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace fw {

// Directive name to its sources, joined by single spaces. The map keeps no order.
using CspDirectives = std::unordered_map<std::string, std::string>;

// The header value: "name sources; name sources", directives in ascending name order so
// that one map always renders alike. A directive with no sources is written as its name.
std::string render_csp(const CspDirectives& directives);

// Whether a space-separated source list holds source, compared without regard to ASCII case
// as the engine compares keywords, schemes and hosts. Not meant for nonce or hash values.
bool csp_has_source(std::string_view sources, std::string_view source);

// The policy of one HTML answer. script-src gets 'self' when it lacks it, then the given
// hashes in order. style-src gets 'self' when it lacks it, then one 'nonce-N' per style
// nonce, except when it already holds 'unsafe-inline': a nonce source would make the engine
// ignore 'unsafe-inline' and refuse every other inline style, so none is added then.
// A directive that is missing is created. The other directives are kept as they are.
CspDirectives extend_csp_for_page(const CspDirectives& base,
                                  std::span<const std::string_view> script_hashes,
                                  std::span<const std::uint64_t> style_nonces);

}  // namespace fw

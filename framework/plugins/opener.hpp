// The opener's URL check, apart from the plugin for its tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace fw {
struct Scope;
}

namespace fw::plugins {

// The text the opener hands to the system's handler for `url`: the URL parsed and written out
// again, when it holds no whitespace or control character, parses, and the scope allows the
// written text (a pattern of its allowed list matches it and none of its denied list). Nothing
// otherwise; no scope allows nothing.
std::optional<std::string> opener_url_in_scope(const Scope* scope, std::string_view url);

}  // namespace fw::plugins

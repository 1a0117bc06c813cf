// JSON from outside the program (page requests, files on disk, network answers): parsed with a
// bound on nesting, so that no later walk over the value can recurse without limit.
#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "result.hpp"

namespace fw {

// Deeper values are refused: every copy, dump and comparison of a JSON value recurses.
inline constexpr std::size_t kMaxJsonDepth = 128;

// Parses one JSON text. Fails on a syntax error or on nesting deeper than max_depth, with a
// text that says which.
Result<nlohmann::json> parse_json(std::string_view text, std::size_t max_depth = kMaxJsonDepth);

}  // namespace fw

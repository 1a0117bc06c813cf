// A parsed absolute URL (scheme, host, port, path, query, fragment).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "result.hpp"

namespace fw {

struct Url {
    std::string scheme;  // lower case, without ":"
    std::string host;    // lower case; empty for URLs without an authority
    std::optional<std::uint16_t> port;
    std::string path;    // "/" at least when there is an authority
    std::string query;   // without "?"
    std::string fragment;
    bool has_authority = false;

    // Accepts "scheme://host[:port][/path][?query][#fragment]" and "scheme:rest".
    static Result<Url> parse(std::string_view text);
    std::string to_string() const;
    bool operator==(const Url&) const = default;
};

}  // namespace fw

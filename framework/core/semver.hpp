// Semantic versions (major.minor.patch[-pre][+build]).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "result.hpp"

namespace fw {

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre;    // empty when there is no pre-release
    std::string build;  // empty when there is no build metadata

    static Result<SemVer> parse(std::string_view text);
    std::string to_string() const;
    bool operator==(const SemVer&) const = default;
};

// Orders two versions by semantic-version precedence: negative when a comes before b, zero
// when they rank the same (build metadata never counts), positive otherwise.
int compare_precedence(const SemVer& a, const SemVer& b);

}  // namespace fw

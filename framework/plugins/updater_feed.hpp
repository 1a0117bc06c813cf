// The update feed: one JSON object naming the newest version and, per platform, where its
// package lies and the package's minisign signature.
//
//   {"version": "0.5.0", "notes": "…", "pub_date": "2025-03-01T08:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://…", "signature": "<Base64 of the .minisig file>"}}}
//
// "version" and "platforms" are required; "notes" and "pub_date" may be missing or null.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "../core/result.hpp"
#include "../core/semver.hpp"

namespace fw::plugins {

struct UpdatePackage {
    std::string url;
    std::string signature;  // as the feed gives it: the Base64 of the signature file
};

struct UpdateFeed {
    SemVer version;
    std::string version_text;  // as the feed writes it
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::map<std::string, UpdatePackage> platforms;
};

// Largest feed body that is read.
inline constexpr size_t kMaxFeedBytes = 1 << 20;

Result<UpdateFeed> parse_update_feed(std::string_view body);

// The feed's platform key of this build, "<os>-<architecture>" (for example "linux-x86_64").
std::string_view current_platform();

}  // namespace fw::plugins

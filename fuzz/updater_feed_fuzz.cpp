// Feeds arbitrary bytes to the update feed parser: it answers a feed or an error, never more.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "framework/core/semver.hpp"
#include "framework/plugins/updater_feed.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    std::string_view body(reinterpret_cast<const char*>(data), size);
    auto feed = fw::plugins::parse_update_feed(body);
    if (!feed) {
        if (!std::string_view(feed.error().message).starts_with("invalid update feed: ")) __builtin_trap();
        return 0;
    }
    // A version read from the feed writes back as the feed wrote it and ranks equal to itself.
    if (feed->version.to_string() != feed->version_text) __builtin_trap();
    if (fw::compare_precedence(feed->version, feed->version) != 0) __builtin_trap();
    static const fw::SemVer current{0, 4, 22, {}, {}};
    int order = fw::compare_precedence(feed->version, current);
    if ((order > 0) != (fw::compare_precedence(current, feed->version) < 0)) __builtin_trap();
    return 0;
}

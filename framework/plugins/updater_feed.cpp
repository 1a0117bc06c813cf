/*
 * Turns the feed's JSON text into an UpdateFeed and names the key this build looks up in its
 * platforms. Parsing stops at the first problem and returns it as an error, so a caller never sees
 * a half-filled feed. The text helpers check presence and type, and feed_error gives the messages
 * their common prefix.
 */
#include "updater_feed.hpp"

#include "../core/json.hpp"

namespace fw::plugins {
namespace {

Error feed_error(const std::string& why) { return make_error("invalid update feed: " + why); }

// An optional text member: missing and null are none, anything but a string an error.
Result<std::optional<std::string>> optional_text(const nlohmann::json& object, const char* name) {
    auto it = object.find(name);
    if (it == object.end() || it->is_null()) return std::optional<std::string>();
    if (!it->is_string()) return feed_error(std::string("`") + name + "` is not a string");
    return std::optional<std::string>(it->get<std::string>());
}

// Unlike in optional_text, null is an error here. `where` locates the member: an entry without a
// url gives "platform `linux-x86_64`: `url` is missing", while root members pass an empty one.
Result<std::string> required_text(const nlohmann::json& object, const char* name, const std::string& where) {
    auto it = object.find(name);
    if (it == object.end()) return feed_error(where + "`" + name + "` is missing");
    if (!it->is_string()) return feed_error(where + "`" + name + "` is not a string");
    return it->get<std::string>();
}

}  // namespace

Result<UpdateFeed> parse_update_feed(std::string_view body) {
    if (body.size() > kMaxFeedBytes) return feed_error("larger than " + std::to_string(kMaxFeedBytes) + " bytes");
    auto parsed = parse_json(body);
    if (!parsed) return feed_error(parsed.error().message);
    const nlohmann::json& root = *parsed;
    if (!root.is_object()) return feed_error("not a JSON object");

    UpdateFeed feed;
    auto version = required_text(root, "version", "");
    if (!version) return version.error();
    // The text is kept as the feed wrote it, beside the parsed form that is used for comparing.
    feed.version_text = *version;
    auto semver = SemVer::parse(feed.version_text);
    if (!semver) return feed_error(semver.error().message);
    feed.version = std::move(semver).value();

    auto notes = optional_text(root, "notes");
    if (!notes) return notes.error();
    feed.notes = std::move(notes).value();
    auto date = optional_text(root, "pub_date");
    if (!date) return date.error();
    feed.pub_date = std::move(date).value();

    auto platforms = root.find("platforms");
    if (platforms == root.end()) return feed_error("`platforms` is missing");
    if (!platforms->is_object()) return feed_error("`platforms` is not an object");
    // Every entry is checked, not just this platform's, so one malformed entry refuses the whole
    // feed. An empty object passes.
    for (const auto& [name, entry] : platforms->items()) {
        std::string where = "platform `" + name + "`: ";
        if (!entry.is_object()) return feed_error(where + "not an object");
        auto url = required_text(entry, "url", where);
        if (!url) return url.error();
        auto signature = required_text(entry, "signature", where);
        if (!signature) return signature.error();
        feed.platforms.emplace(name, UpdatePackage{std::move(url).value(), std::move(signature).value()});
    }
    return feed;
}

// Chosen when compiling, not from the running machine: a 32-bit x86 build gives linux-i686 even on
// a 64-bit system. The updater looks for exactly this name among the feed's platforms, so a
// changed string no longer matches existing feeds.
std::string_view current_platform() {
#if defined(__x86_64__)
    return "linux-x86_64";
#elif defined(__aarch64__)
    return "linux-aarch64";
#elif defined(__i386__)
    return "linux-i686";
#elif defined(__arm__)
    return "linux-armv7";
#else
    return "linux-unknown";
#endif
}

}  // namespace fw::plugins

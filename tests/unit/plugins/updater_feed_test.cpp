// The update feed's parser and the version order that decides whether it names an update.
#include <gtest/gtest.h>

#include "framework/core/semver.hpp"
#include "framework/plugins/updater_feed.hpp"

namespace {

// A parse failure is recorded without stopping the test, and the default `SemVer` returned then
// keeps the code from dereferencing an empty result. `ASSERT_TRUE` could not stand here, since it
// needs a function returning void.
fw::SemVer v(const char* text) {
    auto parsed = fw::SemVer::parse(text);
    EXPECT_TRUE(parsed) << text;
    return parsed ? *parsed : fw::SemVer{};
}

// Reduces a comparison result to -1, 0 or 1, so the tests depend on its sign and not its size: 7
// gives 1 - 0 = 1, -3 gives 0 - 1 = -1.
int sign(int n) { return (n > 0) - (n < 0); }

TEST(UpdaterVersions, SemanticVersionOrder) {
    struct Case {
        const char* a;
        const char* b;
        int order;  // of a against b
    };
    // `beta.2` sorts before `beta.11` because numeric identifiers compare as numbers, and `-1`
    // before `-a` because numeric identifiers rank below alphanumeric ones. In `x-y` the second
    // hyphen belongs to the identifier, so it is one longer text than `x`. The last row uses 2^64
    // - 1 and its neighbour 2^64 - 2: a major number has to keep the full unsigned 64-bit range,
    // or the two would be rejected or compare equal.
    const Case cases[] = {
        {"0.4.22", "0.4.22", 0},
        {"0.4.23", "0.4.22", 1},
        {"0.4.3", "0.4.22", -1},  // numbers, not text
        {"0.10.0", "0.9.99", 1},
        {"1.0.0", "0.99.99", 1},
        {"0.5.0", "0.4.22", 1},
        {"0.4.22-rc.1", "0.4.22", -1},  // a pre-release comes before its release
        {"0.5.0-beta", "0.4.22", 1},
        {"0.4.22+build.7", "0.4.22", 0},  // build metadata does not count
        {"0.4.22-rc.1+a", "0.4.22-rc.1+b", 0},
        // The precedence chain of the semantic-versioning rules.
        {"1.0.0-alpha", "1.0.0-alpha.1", -1},
        {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
        {"1.0.0-alpha.beta", "1.0.0-beta", -1},
        {"1.0.0-beta", "1.0.0-beta.2", -1},
        {"1.0.0-beta.2", "1.0.0-beta.11", -1},
        {"1.0.0-beta.11", "1.0.0-rc.1", -1},
        {"1.0.0-rc.1", "1.0.0", -1},
        {"1.0.0-1", "1.0.0-a", -1},
        {"1.0.0-x-y", "1.0.0-x", 1},
        {"18446744073709551615.0.0", "18446744073709551614.9.9", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sign(fw::compare_precedence(v(c.a), v(c.b))), c.order) << c.a << " vs " << c.b;
        // The swapped pair must give the opposite sign, which catches a comparison that is right
        // in one direction only. Rows of order 0 stay 0.
        EXPECT_EQ(sign(fw::compare_precedence(v(c.b), v(c.a))), -c.order) << c.b << " vs " << c.a;
    }
}

// Also the source of the truncated case below, whose first 80 bytes end early in the `pub_date`
// line, inside an unfinished object.
constexpr const char* kFeed = R"({
  "version": "0.5.0",
  "notes": "Sửa lỗi đồng bộ",
  "pub_date": "2025-03-01T08:00:00Z",
  "platforms": {
    "linux-x86_64": {"url": "https://zorvatech.vn/desktop/zorva-erp-0.5.0", "signature": "dW50cnVzdGVk"},
    "windows-x86_64": {"url": "https://zorvatech.vn/desktop/zorva-erp-0.5.0.msi", "signature": "c2ln"}
  }
})";

TEST(UpdaterFeed, ReadsTheVersionNotesDateAndPackages) {
    auto feed = fw::plugins::parse_update_feed(kFeed);
    // Has to be fatal: the lines after it dereference `feed`.
    ASSERT_TRUE(feed) << feed.error().message;
    EXPECT_EQ(feed->version, v("0.5.0"));
    EXPECT_EQ(feed->version_text, "0.5.0");
    EXPECT_EQ(feed->notes, "Sửa lỗi đồng bộ");
    EXPECT_EQ(feed->pub_date, "2025-03-01T08:00:00Z");
    // Checked before the `at` calls, which throw if a key is absent.
    ASSERT_EQ(feed->platforms.size(), 2u);
    EXPECT_EQ(feed->platforms.at("linux-x86_64").url, "https://zorvatech.vn/desktop/zorva-erp-0.5.0");
    // The signature stays in the Base64 text the feed carries; parsing the feed does not decode
    // it.
    EXPECT_EQ(feed->platforms.at("linux-x86_64").signature, "dW50cnVzdGVk");

    // An explicit null for `notes` and a missing `pub_date` both end as an empty optional, and an
    // empty `platforms` object is accepted although a missing one is an error.
    auto minimal = fw::plugins::parse_update_feed(R"({"version":"1.2.3-rc.1","notes":null,"platforms":{}})");
    ASSERT_TRUE(minimal) << minimal.error().message;
    EXPECT_FALSE(minimal->notes);
    EXPECT_FALSE(minimal->pub_date);
    EXPECT_TRUE(minimal->platforms.empty());
}

TEST(UpdaterFeed, MalformedFeedsAreClearErrors) {
    struct Case {
        const char* name;
        std::string body;
        const char* error;  // a part of the text after "invalid update feed: "
    };
    // Each object row breaks one thing and keeps the other required members valid, so the error
    // can be tied to that member. The major number 99999999999999999999 is above 2^64 - 1 and must
    // be refused, not wrapped. The deep row nests 10000 arrays under the unknown member `x`, so
    // the depth limit holds for ignored members too. The notes of the last row are 1048576 bytes
    // by themselves, so the JSON around them takes the body over the limit.
    const Case cases[] = {
        {"empty", "", ""},
        {"not_json", "<html>503</html>", ""},
        {"truncated", std::string(kFeed).substr(0, 80), ""},
        {"array", "[]", "not a JSON object"},
        {"no_version", R"({"platforms":{}})", "`version` is missing"},
        {"version_number", R"({"version":0.5,"platforms":{}})", "`version` is not a string"},
        {"version_prefixed", R"({"version":"v0.5.0","platforms":{}})", "invalid version v0.5.0"},
        {"version_two_parts", R"({"version":"0.5","platforms":{}})", "invalid version 0.5"},
        {"version_leading_zero", R"({"version":"0.05.0","platforms":{}})", "invalid version 0.05.0"},
        {"version_too_large", R"({"version":"99999999999999999999.0.0","platforms":{}})", "invalid version"},
        {"notes_number", R"({"version":"0.5.0","notes":5,"platforms":{}})", "`notes` is not a string"},
        {"date_object", R"({"version":"0.5.0","pub_date":{},"platforms":{}})", "`pub_date` is not a string"},
        {"no_platforms", R"({"version":"0.5.0"})", "`platforms` is missing"},
        {"platforms_array", R"({"version":"0.5.0","platforms":[]})", "`platforms` is not an object"},
        {"platform_text", R"({"version":"0.5.0","platforms":{"linux-x86_64":"https://x"}})",
         "platform `linux-x86_64`: not an object"},
        {"no_url", R"({"version":"0.5.0","platforms":{"linux-x86_64":{"signature":"x"}}})",
         "platform `linux-x86_64`: `url` is missing"},
        {"signature_array", R"({"version":"0.5.0","platforms":{"linux-x86_64":{"url":"https://x","signature":[]}}})",
         "platform `linux-x86_64`: `signature` is not a string"},
        {"deep", std::string(R"({"version":"0.5.0","platforms":{},"x":)") + std::string(10000, '[') +
                     std::string(10000, ']') + "}",
         "deeper"},
        {"too_large", std::string(R"({"version":"0.5.0","platforms":{}, "notes":")") + std::string(1 << 20, 'a') + "\"}",
         "larger than 1048576 bytes"},
    };
    for (const Case& c : cases) {
        auto feed = fw::plugins::parse_update_feed(c.body);
        // Stops the whole test at the first accepted body, because `error()` is read next.
        ASSERT_FALSE(feed) << c.name;
        const std::string& message = feed.error().message;
        // The prefix is tested apart from the fragment, so a row holds just the part that tells
        // its failure from the others.
        EXPECT_TRUE(message.starts_with("invalid update feed: ")) << c.name << ": " << message;
        EXPECT_NE(message.find(c.error), std::string::npos) << c.name << ": " << message;
    }
}

TEST(UpdaterFeed, ThisBuildsPlatformKey) {
    std::string_view platform = fw::plugins::current_platform();
    // The expected form is that of the keys under `platforms`, system then architecture. On
    // architectures other than x86_64 just the system part is checked.
    EXPECT_TRUE(platform.starts_with("linux-")) << platform;
#if defined(__x86_64__)
    EXPECT_EQ(platform, "linux-x86_64");
#endif
}

}  // namespace
